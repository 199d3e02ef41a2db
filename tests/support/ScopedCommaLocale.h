#pragma once

#include "UniqueFolder.h"

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace vanto::test
{
/** Sets the C library's numeric locale to one whose decimal separator is a comma (German or
    French) while it lives, as GUI toolkits do for a user's locale when a host starts. When the
    machine has none installed, one is generated from the system's locale sources into a
    temporary folder first. isActive() tells whether the comma is in force. */
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        if (const char* current = std::setlocale (LC_NUMERIC, nullptr))
            previous = current;

        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR" })
            if (trySet (name))
                return;

        // None installed: generate one where only this process looks for it.
        folder = makeUniqueTemporaryFolder ("vanto-locales");
        juce::ChildProcess localedef;
        const auto target = folder.getChildFile ("de_DE.UTF-8").getFullPathName();
        if (localedef.start (juce::StringArray { "localedef", "-c", "-i", "de_DE", "-f", "UTF-8", target }))
            localedef.waitForProcessToFinish (60000);
        if (const char* old = std::getenv ("LOCPATH"))
            previousLocPath = old;
        hadLocPath = std::getenv ("LOCPATH") != nullptr;
        ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        setLocPath = true;
        trySet ("de_DE.UTF-8");
    }

    ~ScopedCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.c_str());
        if (setLocPath)
        {
            if (hadLocPath)
                ::setenv ("LOCPATH", previousLocPath.c_str(), 1);
            else
                ::unsetenv ("LOCPATH");
        }
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isActive() const { return active; }
    juce::String name() const { return activeName; }

private:
    bool trySet (const char* localeName)
    {
        if (std::setlocale (LC_NUMERIC, localeName) == nullptr)
            return false;
        if (std::localeconv()->decimal_point == std::string (","))
        {
            active = true;
            activeName = localeName;
            return true;
        }
        std::setlocale (LC_NUMERIC, previous.c_str());
        return false;
    }

    std::string previous { "C" }, previousLocPath;
    bool hadLocPath = false, setLocPath = false, active = false;
    juce::String activeName;
    juce::File folder;
};
} // namespace vanto::test
