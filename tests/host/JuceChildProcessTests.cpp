#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<int> closesOfClosedHandles { 0 };

int openHandles()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
}
} // namespace

// Every close of this executable, JUCE's included (it is linked in statically), comes here first.
// A close of a number that is not open is counted: in a process with other threads, such as a
// host, that number may already belong to a file or socket someone else has just opened.
extern "C" int close (int fd)
{
    const int saved = errno;
    if (::fcntl (fd, F_GETFD) == -1 && errno == EBADF)
        ++closesOfClosedHandles;
    errno = saved;
    return (int) ::syscall (SYS_close, fd);
}

// JUCE starts a child process (gsettings) whenever it creates its Desktop on Linux without an
// XSETTINGS manager, so this runs in every plug-in that opens an editor or asks for the displays.
// Its output pipe is closed exactly once, whether the output was read or not.
TEST (JuceChildProcess, ClosesItsOutputPipeOnce)
{
    struct Case
    {
        const char* what;
        bool readsOutput;
    };
    for (const auto& c : { Case { "output read", true }, Case { "output never read", false } })
    {
        const int handlesBefore = openHandles();
        const int closesBefore = closesOfClosedHandles.load();
        {
            juce::ChildProcess process;
            ASSERT_TRUE (process.start (juce::StringArray { "/bin/echo", "Adwaita-dark" }, juce::ChildProcess::wantStdOut))
                << c.what;
            if (c.readsOutput)
                EXPECT_EQ (process.readAllProcessOutput().trim(), "Adwaita-dark");
            else
                EXPECT_TRUE (process.waitForProcessToFinish (5000));
        }
        EXPECT_EQ (closesOfClosedHandles.load() - closesBefore, 0) << c.what << ": a number closed a second time";
        EXPECT_EQ (openHandles(), handlesBefore) << c.what << ": the pipe is left open";
    }
}
