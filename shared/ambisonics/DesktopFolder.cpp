/*
 * Resolves the desktop folder through one shared pointer that scoped overrides redirect and later
 * restore.
 */
#include "DesktopFolder.h"

namespace vanto
{
namespace
{
const juce::File* overrideFolder = nullptr;
} // namespace

juce::File desktopFolder()
{
    if (overrideFolder != nullptr)
        return *overrideFolder;

    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

ScopedDesktopFolderOverride::ScopedDesktopFolderOverride (juce::File f)
    : previous (overrideFolder), folder (std::move (f))
{
    overrideFolder = &folder;
}

ScopedDesktopFolderOverride::~ScopedDesktopFolderOverride()
{
    // Overrides must end in reverse order, or this could reinstate a pointer to a destroyed one.
    overrideFolder = previous;
}
} // namespace vanto
