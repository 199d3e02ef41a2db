#pragma once

#include <juce_core/juce_core.h>

namespace vanto
{
/** The user's desktop folder, where the screenshot key saves its images: JUCE's
    userDesktopDirectory (on Linux XDG_DESKTOP_DIR, else ~/Desktop), unless a test redirected it. */
juce::File desktopFolder();

/** Makes desktopFolder() return another folder for as long as it lives; for tests, so that nothing
    is ever written into the real home. Message thread only; overrides nest. */
class ScopedDesktopFolderOverride
{
public:
    explicit ScopedDesktopFolderOverride (juce::File folder);
    ~ScopedDesktopFolderOverride();

    ScopedDesktopFolderOverride (const ScopedDesktopFolderOverride&) = delete;
    ScopedDesktopFolderOverride& operator= (const ScopedDesktopFolderOverride&) = delete;

private:
    const juce::File* previous;
    juce::File folder;
};
} // namespace vanto
