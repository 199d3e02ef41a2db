#pragma once

#include "BusFrame.h"

#include <vector>

namespace vanto::monitor
{
/** One bus of the monitor's bus set, as data, so the choice of set can be checked without a processor. */
struct MonitorBus
{
    juce::String name;
    juce::AudioChannelSet layout;

    bool operator== (const MonitorBus& o) const { return name == o.name && layout == o.layout; }
};

struct MonitorBusSet
{
    std::vector<MonitorBus> inputs, outputs;
};

/** The monitor's buses: a sound field in, two channels out. Tested in this order:
    - Cubase or Nuendo, under any wrapper: one input "7th Order input" of 64 channels;
    - the VST3 client in tenth-order mode: five inputs "10th Order Input" of orders 7, 3, 3, 3, 2;
    - the VST3 client in any other host: four inputs "7th Order input" of order 3, 64 channels in all;
    - otherwise no buses at all.
    Every set has the one output "Stereo Output". The host concatenates the inputs into one ACN field.

    The 64-channel input of Cubase and Nuendo is the Ambisonic set of order 7 where the framework
    can describe it, and 64 discrete channels otherwise, which the layout check accepts in those
    hosts; tenth-order mode needs the same order-7 set and falls back to the four buses without it. */
MonitorBusSet monitorBusSetFor (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                                int maxDescribableOrder = kJuceMaxAmbisonicOrder);

BusesProperties toBusesProperties (const MonitorBusSet& set);

/** What the layout check knows of the instance: its wrapper and its host. */
struct LayoutCheckContext
{
    bool isAax = false;
    bool isCubaseOrNuendo = false;
    bool isReaper = false;
};

/** The monitor's layout check, three rules tested in this order:
    - AAX: a stereo main output and an Ambisonic main input of order 1 to 7;
    - Cubase or Nuendo: a main input Ambisonic of order 1 to 7 or 64 discrete channels, and a main
      output that is stereo or equal to the input;
    - any other host: a stereo main output and a main input as for Cubase; then in REAPER with five
      input buses exactly orders 7, 3, 3, 3, 2, otherwise every input bus equal to the main input.
    A missing bus counts as disabled and fails. */
bool isMonitorLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, const LayoutCheckContext& context);
} // namespace vanto::monitor
