/*
 * Set names are turned into display texts, folders and file names here, and names that could lead
 * outside the HRTFs folder are refused. Folder lookup runs the name check first and yields an
 * empty File on refusal.
 */
#include "HrtfSetFolders.h"

namespace HrtfSetFolders
{
const char* const builtInSetName = "Google Resonance (YouTube360)";
const char* const builtInSetDisplayName = "Built-in (MIT KEMAR)";

juce::String displayNameFor (const juce::String& name)
{
    return name == builtInSetName ? juce::String (builtInSetDisplayName) : name;
}

bool isValidSetName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.equalsIgnoreCase (builtInSetName))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    }

    // The longest file of a set, name_10_192000.wav, within the usual 255-byte limit.
    constexpr std::size_t longestSuffix = sizeof ("_10_192000.wav") - 1;
    // The suffix is 14 bytes without its terminator, so a name may take 241 bytes; accented
    // letters count as several.
    return name.getNumBytesAsUTF8() + longestSuffix <= 255;
}

juce::File folderForSet (const juce::File& hrtfsFolder, const juce::String& name)
{
    if (hrtfsFolder == juce::File() || ! isValidSetName (name))
        return {};
    const auto folder = hrtfsFolder.getChildFile (name);
    // Tested on the resolved path, so a name that resolves elsewhere is refused too.
    if (folder.getParentDirectory() != hrtfsFolder || ! folder.isAChildOf (hrtfsFolder))
        return {};
    return folder;
}

juce::String fileNameFor (const juce::String& name, int order, int sampleRate)
{
    return name + "_" + juce::String (order) + "_" + juce::String (sampleRate) + ".wav";
}
} // namespace HrtfSetFolders
