#pragma once

#include <juce_core/juce_core.h>

/** Where SH-HRTF sets live on disk: one folder per set inside the HRTFs folder, holding one WAV file
    per order and sample rate, named name_order_rate.wav.

    A set's name (a SOFA file's base name, or a name from stored state) becomes a folder only when it
    is one plain path component; anything else could read or write outside the HRTFs folder. */
namespace HrtfSetFolders
{
/** The name of the set compiled into the plug-in; no folder may take it. Saved sessions name the
    set by it, so it stays as it is. */
extern const char* const builtInSetName;

/** What the editor and the HRTF list show for the built-in set: what it is made from. */
extern const char* const builtInSetDisplayName;

/** The text to show for a set's name: the built-in set's display name for it, else the name. */
juce::String displayNameFor (const juce::String& name);

/** True when `name` can name a set's folder: not empty, no path separators or control characters,
    not "." or "..", not the built-in set's name (in any letter case), and short enough that
    name_10_192000.wav is a legal file name (255 bytes of UTF-8). */
bool isValidSetName (const juce::String& name);

/** The folder of the set `name` inside `hrtfsFolder`, or juce::File() when the name is not valid or
    the folder would not lie directly inside `hrtfsFolder`. */
juce::File folderForSet (const juce::File& hrtfsFolder, const juce::String& name);

/** name_order_rate.wav, the order and the rate as decimal integers. */
juce::String fileNameFor (const juce::String& name, int order, int sampleRate);
} // namespace HrtfSetFolders
