/*
 * Decides which buses the monitor offers and which layouts it accepts. The offered set is built as
 * plain data from the wrapper, the host and the highest describable order, then converted to
 * JUCE's bus properties. The layout check is separate and works from its own host flags, so a
 * change to the offered buses must also be accepted there.
 */
#include "MonitorBuses.h"

#include "AmbisonicOrder.h"

namespace vanto::monitor
{
namespace
{
const juce::String stereoOutputName ("Stereo Output");

juce::AudioChannelSet busOrDisabled (const juce::Array<juce::AudioChannelSet>& buses, int index)
{
    // A disabled set equals neither stereo nor a sound field, so a missing main bus fails the
    // comparisons without a special case.
    return index < buses.size() ? buses.getReference (index) : juce::AudioChannelSet::disabled();
}

bool isAmbisonicOfOrder1To7 (const juce::AudioChannelSet& set)
{
    for (int order = 1; order <= 7; ++order)
        if (const auto ambisonic = ambisonicSet (order); ambisonic && set == *ambisonic)
            return true;
    return false;
}

bool isSoundFieldInput (const juce::AudioChannelSet& set)
{
    return isAmbisonicOfOrder1To7 (set) || set == juce::AudioChannelSet::discreteChannels (numChannelsForOrder (7));
}
} // namespace

MonitorBusSet monitorBusSetFor (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                                int maxDescribableOrder)
{
    MonitorBusSet set;
    const MonitorBus stereoOutput { stereoOutputName, juce::AudioChannelSet::stereo() };

    // The input buses by name and order as the sound-field effects have them.
    const auto inputsOf = [maxDescribableOrder] (const BusSetSpec& spec) {
        std::vector<MonitorBus> buses;
        // A bus whose order cannot be described is left out, so the list may be shorter than the
        // spec.
        for (const auto& bus : spec.inputs)
            if (const auto ambisonic = ambisonicSet (bus.order, maxDescribableOrder))
                buses.push_back ({ bus.name, *ambisonic });
        return buses;
    };

    if (host.isCubaseOrNuendo)
    {
        const auto seventhOrder = ambisonicSet (7, maxDescribableOrder);
        // Only the name comes from the seventh-order spec; the layout is one bus of (7 + 1) * (7 +
        // 1) = 64 channels.
        set.inputs.push_back ({ seventhOrderBusSet().inputs.front().name,
                                seventhOrder ? *seventhOrder
                                             : juce::AudioChannelSet::discreteChannels (numChannelsForOrder (7)) });
    }
    else if (clientWrapper == juce::AudioProcessor::wrapperType_VST3)
    {
        set.inputs = inputsOf (tenthOrderMode (host, maxDescribableOrder) ? tenthOrderBusSet() : seventhOrderBusSet());
    }
    else
    {
        // Returns before the output is added, so both lists stay empty.
        return set;
    }
    set.outputs.push_back (stereoOutput);
    return set;
}

BusesProperties toBusesProperties (const MonitorBusSet& set)
{
    BusesProperties props;
    // withInput returns a changed copy, so the result must be assigned back.
    for (const auto& bus : set.inputs)
        props = props.withInput (bus.name, bus.layout, true);
    for (const auto& bus : set.outputs)
        props = props.withOutput (bus.name, bus.layout, true);
    return props;
}

bool isMonitorLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, const LayoutCheckContext& context)
{
    const auto mainIn = busOrDisabled (layout.inputBuses, 0);
    const auto mainOut = busOrDisabled (layout.outputBuses, 0);
    const bool stereoOut = mainOut == juce::AudioChannelSet::stereo();

    if (context.isAax)
        return stereoOut && isAmbisonicOfOrder1To7 (mainIn);

    if (context.isCubaseOrNuendo)
        return (stereoOut || mainOut == mainIn) && isSoundFieldInput (mainIn);

    if (! stereoOut || ! isSoundFieldInput (mainIn))
        return false;

    // Must come before the loop below, which would refuse the unequal orders 7, 3, 3, 3, 2.
    if (context.isReaper && layout.inputBuses.size() == 5)
        return isTenthOrderBusLayout (layout.inputBuses);

    // Four buses of order 3 pass; 3, 3, 3, 2 fails, as does a disabled extra bus.
    for (const auto& bus : layout.inputBuses)
        if (bus != mainIn)
            return false;
    return true;
}
} // namespace vanto::monitor
