/*
 * Fixes a sound-field processor's buses, highest order and REAPER flag at construction, all from
 * the same cached host identity.
 */
#include "ProcessorFrame.h"

namespace vanto
{
ProcessorFrame::ProcessorFrame (const BusesProperties& buses, const juce::String& name)
    : juce::AudioProcessor (buses),
      maxOrder (highestOrderFor (wrapperType, hostIdentity())),
      isReaper (hostIdentity().isReaper),
      pluginName (name)
{
}

SoundFieldProcessor::SoundFieldProcessor (const juce::String& name)
    : ProcessorFrame (createBusLayout(), name)
{
}

juce::AudioProcessor::BusesProperties SoundFieldProcessor::createBusLayout()
{
    // As an argument to the base constructor, this runs before the wrapperType member exists,
    // hence JUCE's static value.
    return toBusesProperties (soundFieldBusSetFor (juce::PluginHostType::jucePlugInClientCurrentWrapperType,
                                                   hostIdentity()));
}

bool SoundFieldProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return isSoundFieldLayoutSupported (layout, isReaper);
}
} // namespace vanto
