#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <map>
#include <sstream>
#include <optional>
#include <set>
#include <pthread.h>
#include <sys/wait.h>

using namespace vanto::test;

namespace
{
/** One panner instance in a child process (the link peer helper), driven over its stdin and
    stdout. Every wait is bounded. */
class PeerProcess
{
public:
    explicit PeerProcess (int port)
    {
        int toChild[2], fromChild[2];
        if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (toChild[0], 0);
            ::dup2 (fromChild[1], 1);
            ::close (toChild[1]);
            ::close (fromChild[0]);
            const auto portText = std::to_string (port);
            ::execl (VANTO_LINK_PEER_PATH, VANTO_LINK_PEER_PATH, portText.c_str(), (char*) nullptr);
            ::_exit (127);
        }
        ::close (toChild[0]);
        ::close (fromChild[1]);
        input = toChild[1];
        output = fromChild[0];

        if (const auto ready = readLine (10000); ready && ready->rfind ("ready ", 0) == 0)
            uuid = ready->substr (6);
    }

    ~PeerProcess()
    {
        kill();
        if (input >= 0)
            ::close (input);
        if (output >= 0)
            ::close (output);
    }

    /** Sends one command and waits (bounded) for its one-line answer. */
    std::optional<std::string> command (const std::string& line, int timeoutMs = 5000)
    {
        const auto text = line + "\n";
        if (pid <= 0 || writeWithoutSigpipe (text) != (ssize_t) text.size())
        {
            reportIfEnded();
            return std::nullopt;
        }
        auto answer = readLine (timeoutMs);
        if (! answer)
            reportIfEnded();
        return answer;
    }

    struct State
    {
        std::string uuid, owner;
        bool server = false;
        std::set<std::string> listed;
        std::map<std::string, double> azimuths;

        /** The azimuth listed for an instance, NaN when it is not listed. */
        double azimuthOf (const std::string& u) const
        {
            const auto it = azimuths.find (u);
            return it == azimuths.end() ? std::nan ("") : it->second;
        }
    };

    std::optional<State> state()
    {
        const auto line = command ("state");
        if (! line)
            return std::nullopt;
        std::istringstream in (*line);
        std::string word;
        State s;
        int server = 0, count = 0;
        in >> word >> s.uuid >> server >> s.owner >> count;
        if (word != "state")
            return std::nullopt;
        s.server = server != 0;
        for (int i = 0; i < count; ++i)
        {
            std::string u;
            double az = 0;
            in >> u >> az;
            s.listed.insert (u);
            s.azimuths[u] = az;
        }
        return s;
    }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        pid = -1;
    }

    /** Asks the peer to quit and waits for it to exit. */
    bool quit()
    {
        const bool answered = command ("quit") == std::optional<std::string> ("bye");
        int status = 0;
        for (int i = 0; i < 500 && pid > 0; ++i)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return answered && WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }
            juce::Thread::sleep (10);
        }
        return false;
    }

    bool running() const { return pid > 0 && ! uuid.empty(); }

    std::string uuid;

private:
    /** A write to a peer that died must fail the test with the peer's fate, not end this process
        by SIGPIPE. The signal is blocked in this thread for the write and a pending one taken
        away, so the process's own handling of SIGPIPE (which other tests check) stays as it is. */
    ssize_t writeWithoutSigpipe (const std::string& text)
    {
        sigset_t pipeOnly, previous;
        sigemptyset (&pipeOnly);
        sigaddset (&pipeOnly, SIGPIPE);
        sigset_t pendingBefore;
        sigpending (&pendingBefore);
        ::pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);
        const auto written = ::write (input, text.data(), text.size());
        if (written < 0 && errno == EPIPE && ! sigismember (&pendingBefore, SIGPIPE))
        {
            const timespec none { 0, 0 };
            ::sigtimedwait (&pipeOnly, nullptr, &none);
        }
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return written;
    }

    /** A peer that ended unasked fails the test, saying how it ended. */
    void reportIfEnded()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid (pid, &status, WNOHANG) != pid)
            return;
        pid = -1;
        if (WIFSIGNALED (status))
            ADD_FAILURE() << "peer " << uuid << " was killed by signal " << WTERMSIG (status);
        else
            ADD_FAILURE() << "peer " << uuid << " exited with status " << WEXITSTATUS (status);
    }

    std::optional<std::string> readLine (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            if (const auto end = buffered.find ('\n'); end != std::string::npos)
            {
                auto line = buffered.substr (0, end);
                buffered.erase (0, end + 1);
                return line;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return std::nullopt;
            pollfd p { output, POLLIN, 0 };
            if (::poll (&p, 1, (int) (deadline - now)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const auto n = ::read (output, chunk, sizeof (chunk));
            if (n <= 0)
                return std::nullopt;
            buffered.append (chunk, (size_t) n);
        }
    }

    pid_t pid = -1;
    int input = -1, output = -1;
    std::string buffered;
};

/** Polls the peers' states until the condition holds for all of them, or the time is up. */
bool waitForAll (std::vector<PeerProcess*> peers, const std::function<bool (const PeerProcess::State&)>& condition,
                 int timeoutMs = 8000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        bool all = true;
        for (auto* p : peers)
        {
            const auto s = p->state();
            all = all && s && condition (*s);
        }
        if (all)
            return true;
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (20);
    }
}

int countServers (std::vector<PeerProcess*> peers)
{
    int n = 0;
    for (auto* p : peers)
        if (const auto s = p->state(); s && s->server)
            ++n;
    return n;
}
} // namespace

// One instance per process. The server, which owns the overlay, is killed outright: the others
// elect a new server quickly, forget its source, free the overlay and keep sharing sources.
// Then a client is killed while the new server is busy broadcasting, which must not take the
// server down with it (no SIGPIPE).
TEST (LinkProcesses, ServerKilledOthersCarryOn)
{
    const int port = freeLoopbackPort();
    PeerProcess a (port);
    ASSERT_TRUE (a.running());
    PeerProcess b (port), c (port);
    ASSERT_TRUE (b.running() && c.running());
    const std::set<std::string> everyone { a.uuid, b.uuid, c.uuid };

    ASSERT_TRUE (waitForAll ({ &a, &b, &c }, [&] (auto& s) { return s.listed == everyone; }));
    EXPECT_EQ (countServers ({ &a, &b, &c }), 1);
    ASSERT_TRUE (a.state()->server) << "the first instance listens";
    ASSERT_TRUE (a.command ("own"));
    ASSERT_TRUE (waitForAll ({ &a, &b, &c }, [&] (auto& s) { return s.owner == a.uuid; }));
    ASSERT_TRUE (b.command ("set azimuth 33"));
    ASSERT_TRUE (waitForAll ({ &a, &c }, [&] (auto& s) { return s.azimuthOf (b.uuid) == 33.0; }));

    const auto killedAt = juce::Time::getMillisecondCounter();
    a.kill();
    const std::set<std::string> survivors { b.uuid, c.uuid };
    ASSERT_TRUE (waitForAll ({ &b, &c }, [&] (auto& s) { return s.listed == survivors && s.owner == "none"; }))
        << "no ghost of the killed server, and the overlay is free again";
    const auto recoveredMs = juce::Time::getMillisecondCounter() - killedAt;
    EXPECT_EQ (countServers ({ &b, &c }), 1);
    EXPECT_LT (recoveredMs, 5000u) << "generous bound; re-election normally takes a few milliseconds";
    RecordProperty ("recovery_ms", (int) recoveredMs);

    ASSERT_TRUE (waitForAll ({ &c }, [&] (auto& s) { return s.azimuthOf (b.uuid) == 33.0; }))
        << "sources are re-announced to the new server";
    ASSERT_TRUE (c.command ("set azimuth -70"));
    ASSERT_TRUE (waitForAll ({ &b }, [&] (auto& s) { return s.azimuthOf (c.uuid) == -70.0; }));

    // Kill a client in the middle of a stream of broadcasts from the server.
    auto& server = b.state()->server ? b : c;
    auto& client = &server == &b ? c : b;
    for (int i = 0; i < 200; ++i)
    {
        server.command ("set azimuth " + std::to_string (i % 90));
        if (i == 100)
            client.kill();
    }
    const auto alone = std::set<std::string> { server.uuid };
    EXPECT_TRUE (waitForAll ({ &server }, [&] (auto& s) { return s.listed == alone && s.server; }))
        << "the server survived and forgot the killed client";
    EXPECT_TRUE (server.quit()) << "and still shuts down cleanly";
}

// A clean exit of the server: it says goodbye, the others take over.
TEST (LinkProcesses, ServerQuitsCleanly)
{
    const int port = freeLoopbackPort();
    PeerProcess a (port);
    PeerProcess b (port), c (port);
    ASSERT_TRUE (a.running() && b.running() && c.running());
    ASSERT_TRUE (waitForAll ({ &a, &b, &c }, [&] (auto& s) { return s.listed.size() == 3; }));
    EXPECT_TRUE (a.quit());
    const std::set<std::string> survivors { b.uuid, c.uuid };
    EXPECT_TRUE (waitForAll ({ &b, &c }, [&] (auto& s) { return s.listed == survivors; }));
    EXPECT_EQ (countServers ({ &b, &c }), 1);
}
