#pragma once

#include <juce_core/juce_core.h>

namespace vanto::monitor
{
/** The user's application-data folder: JUCE's userApplicationDataDirectory, except on Linux, where
    the XDG rule applies: $XDG_CONFIG_HOME when it holds an absolute path, else ~/.config. (JUCE
    itself does not read the variable.) */
juce::File userApplicationDataRoot();

/** The folder of the user's SH-HRTF sets under an application-data folder:
    root/Corvana/VantoMonitor/HRTFs, one subfolder per set. Nothing is created. */
juce::File hrtfSetsFolder (const juce::File& applicationDataRoot);
} // namespace vanto::monitor
