#pragma once

#include "HostIdentity.h"

#include <optional>
#include <vector>

namespace vanto
{
/** The highest Ambisonic order JUCE 7.0.5 can describe as a channel set (channel types exist up
    to ACN 35). Sets beyond it cannot be offered to, or recognised from, a host. */
inline constexpr int kJuceMaxAmbisonicOrder = 5;

/** A JUCE Ambisonic channel set of the given order, or nothing when the framework cannot describe it. */
std::optional<juce::AudioChannelSet> ambisonicSet (int order, int maxDescribableOrder = kJuceMaxAmbisonicOrder);

/** REAPER 7 or later, where the suite works at order 10 - provided the framework can describe the
    order-7 bus that carries the first 64 channels of such a field. */
bool tenthOrderMode (const HostIdentity& host, int maxDescribableOrder = kJuceMaxAmbisonicOrder);

/** The highest order an instance handles, fixed by its wrapper and its host. */
int highestOrderFor (juce::AudioProcessor::WrapperType wrapper, const HostIdentity& host,
                     int maxDescribableOrder = kJuceMaxAmbisonicOrder);

/** JUCE lets only processors name their bus description; this makes it nameable by the frame. */
struct ProcessorTypes : juce::AudioProcessor
{
    using juce::AudioProcessor::BusesProperties;
};
using BusesProperties = ProcessorTypes::BusesProperties;

/** One bus of a bus set, as data, so the choice of set can be checked without building it. */
struct BusSpec
{
    juce::String name;
    int order = 0;

    bool operator== (const BusSpec& o) const { return name == o.name && order == o.order; }
};

struct BusSetSpec
{
    std::vector<BusSpec> inputs, outputs;
    bool isEmpty() const noexcept { return inputs.empty() && outputs.empty(); }
};

/** Four 16-channel buses each way, together ACN 0-63. */
BusSetSpec seventhOrderBusSet();
/** Five buses each way of orders 7, 3, 3, 3, 2, together ACN 0-120. */
BusSetSpec tenthOrderBusSet();

/** The bus set of the sound-field effects: none outside the VST3 client, the tenth-order set in
    tenth-order mode, the seventh-order set otherwise. */
BusSetSpec soundFieldBusSetFor (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                                int maxDescribableOrder = kJuceMaxAmbisonicOrder);

BusesProperties toBusesProperties (const BusSetSpec& spec);

/** Whether buses are exactly the five of the tenth-order set, orders 7, 3, 3, 3, 2 (never where
    the framework cannot describe order 7). */
bool isTenthOrderBusLayout (const juce::Array<juce::AudioChannelSet>& buses);

/** The layout check of the sound-field effects. */
bool isSoundFieldLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, bool isReaper);
} // namespace vanto
