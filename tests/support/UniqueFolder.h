#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vanto::test
{
/** Makes a new, empty folder in the temporary folder, named prefix-<process>-<random>, and returns
    it. The folder is created atomically, so tests running in parallel processes never share one
    (juce::File::getNonexistentChildFile only checks, and two processes can pick the same name). */
inline juce::File makeUniqueTemporaryFolder (const juce::String& prefix)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    temp.createDirectory();
    juce::Random random;
    for (;;)
    {
        const auto folder = temp.getChildFile (prefix + "-" + juce::String (static_cast<int> (::getpid())) + "-"
                                               + juce::String::toHexString (random.nextInt64()));
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return folder;
    }
}

/** A new, empty folder of its own in the temporary folder (see makeUniqueTemporaryFolder), deleted
    with everything in it when this goes, however the test ends. */
struct ScopedUniqueFolder
{
    explicit ScopedUniqueFolder (const juce::String& prefix) : folder (makeUniqueTemporaryFolder (prefix)) {}
    ~ScopedUniqueFolder() { folder.deleteRecursively(); }

    ScopedUniqueFolder (const ScopedUniqueFolder&) = delete;
    ScopedUniqueFolder& operator= (const ScopedUniqueFolder&) = delete;

    const juce::File folder;
};
} // namespace vanto::test
