// The entry point of the VantoGate bundle.
#include "PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorixAudioProcessor();
}
