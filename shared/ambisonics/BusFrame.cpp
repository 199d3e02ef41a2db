/*
 * Chooses the Ambisonic buses for a wrapper and host, and judges the layouts a host proposes. A
 * bus set is first picked as plain orders, which toBusesProperties() then turns into JUCE buses.
 * Declaring and recognising both go through ambisonicSet(), so no Ambisonic set beyond JUCE's
 * limit is requested.
 */
#include "BusFrame.h"

#include "AmbisonicOrder.h"

namespace vanto
{
std::optional<juce::AudioChannelSet> ambisonicSet (int order, int maxDescribableOrder)
{
    // Both limits apply: with maxDescribableOrder raised to 7, order 6 still yields nothing,
    // because JUCE's own limit is 5.
    if (order < 0 || order > maxDescribableOrder || order > kJuceMaxAmbisonicOrder)
        return std::nullopt;
    return juce::AudioChannelSet::ambisonic (order);
}

bool tenthOrderMode (const HostIdentity& host, int maxDescribableOrder)
{
    // With the default limit of 5 the last condition fails, so even REAPER 7 gets false.
    return host.isReaper && host.majorVersion >= 7 && maxDescribableOrder >= 7;
}

int highestOrderFor (juce::AudioProcessor::WrapperType wrapper, const HostIdentity& host, int maxDescribableOrder)
{
    switch (wrapper)
    {
        case juce::AudioProcessor::wrapperType_VST3:
        case juce::AudioProcessor::wrapperType_AudioUnit:
            return tenthOrderMode (host, maxDescribableOrder) ? 10 : 7;
        case juce::AudioProcessor::wrapperType_AAX:
            return 7;
        default:
            // Other wrappers are not shipped; order 7 keeps every structure usable.
            return 7;
    }
}

BusSetSpec seventhOrderBusSet()
{
    BusSetSpec s;
    for (int i = 0; i < 4; ++i)
    {
        s.inputs.push_back ({ "7th Order input", 3 });
        s.outputs.push_back ({ "7th Order output", 3 });
    }
    return s;
}

BusSetSpec tenthOrderBusSet()
{
    BusSetSpec s;
    // The channels add up to 64 + 16 + 16 + 16 + 9 = 121 = (10 + 1)^2.
    for (int order : { 7, 3, 3, 3, 2 })
    {
        s.inputs.push_back ({ "10th Order Input", order });
        s.outputs.push_back ({ "10th Order Output", order });
    }
    return s;
}

BusSetSpec soundFieldBusSetFor (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                                int maxDescribableOrder)
{
    if (clientWrapper != juce::AudioProcessor::wrapperType_VST3)
        return {};
    return tenthOrderMode (host, maxDescribableOrder) ? tenthOrderBusSet() : seventhOrderBusSet();
}

BusesProperties toBusesProperties (const BusSetSpec& spec)
{
    BusesProperties props;
    // A bus whose order has no set is skipped, so the result can hold fewer buses than the spec.
    for (const auto& b : spec.inputs)
        if (auto set = ambisonicSet (b.order))
            props = props.withInput (b.name, *set, true);
    for (const auto& b : spec.outputs)
        if (auto set = ambisonicSet (b.order))
            props = props.withOutput (b.name, *set, true);
    return props;
}

bool isTenthOrderBusLayout (const juce::Array<juce::AudioChannelSet>& buses)
{
    const auto spec = tenthOrderBusSet().inputs;
    if (buses.size() != static_cast<int> (spec.size()))
        return false;
    for (int i = 0; i < buses.size(); ++i)
    {
        const auto expected = ambisonicSet (spec[static_cast<size_t> (i)].order);
        if (! expected || buses.getReference (i) != *expected)
            return false;
    }
    return true;
}

bool isSoundFieldLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, bool isReaper)
{
    // Five buses each way in REAPER are decided here alone, without falling back to the main-bus
    // check below.
    if (isReaper && layout.inputBuses.size() == 5 && layout.outputBuses.size() == 5)
        return isTenthOrderBusLayout (layout.inputBuses) && isTenthOrderBusLayout (layout.outputBuses);

    // A missing main bus counts as disabled, which matches no accepted set and is therefore
    // refused.
    const auto mainIn = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layout.inputBuses.getReference (0);
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layout.outputBuses.getReference (0);

    // Order 7 is accepted as 64 discrete channels, since ambisonicSet() yields nothing for orders
    // 6 and 7 in the loop.
    bool accepted = mainIn == juce::AudioChannelSet::discreteChannels (numChannelsForOrder (7));
    for (int order = 1; order <= 7 && ! accepted; ++order)
        if (const auto set = ambisonicSet (order))
            accepted = mainIn == *set;

    return accepted && mainOut == mainIn;
}
} // namespace vanto
