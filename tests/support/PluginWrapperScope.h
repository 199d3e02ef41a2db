#pragma once

#include "HostIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vanto::test
{
/** Makes processors constructed while it lives believe they run under a given plug-in wrapper
    (and, optionally, in a given host), as JUCE's own client does before it creates a processor.
    Without it a processor built in a test has no buses. */
class PluginWrapperScope
{
public:
    explicit PluginWrapperScope (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3,
                                 std::optional<HostIdentity> host = std::nullopt)
        : previousClient (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        if (host)
            hostOverride.emplace (*host);
    }

    ~PluginWrapperScope()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previousClient;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

private:
    juce::AudioProcessor::WrapperType previousClient;
    std::optional<ScopedHostIdentityOverride> hostOverride;
};
} // namespace vanto::test
