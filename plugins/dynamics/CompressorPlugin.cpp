// The entry point of the VantoCompressor bundle.
#include "PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SqueezoAudioProcessor();
}
