#pragma once

#include "BusFrame.h"
#include "HostIdentity.h"
#include "OrderDetection.h"
#include "StateBlob.h"

namespace vanto
{
/** What every processor of the suite answers the same way: no MIDI, no tail, one program, an
    editor; plus the highest order and the REAPER flag, fixed once from the host identity. */
class ProcessorFrame : public juce::AudioProcessor
{
public:
    ProcessorFrame (const BusesProperties& buses, const juce::String& pluginName);

    const juce::String getName() const override { return pluginName; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }

    // One program. It has a name because JUCE exposes it to VST3 hosts as a program list, and
    // hosts treat an unnamed program as an error.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** The highest Ambisonic order this instance handles; never changes. */
    const int maxOrder;
    /** Whether the host is REAPER, whatever its version; only layout checks read it. */
    const bool isReaper;

private:
    const juce::String pluginName;
};

/** The frame of the six sound-field effects: their bus set, layout check and order detection. */
class SoundFieldProcessor : public ProcessorFrame
{
public:
    explicit SoundFieldProcessor (const juce::String& pluginName);

    /** The bus set the constructor hands to the base: see soundFieldBusSetFor. */
    static BusesProperties createBusLayout();

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    /** Runs the order detection on the block as the host passed it and returns the working order,
        bounded by maxOrder. */
    template <typename SampleType>
    int detectInputOrder (const juce::AudioBuffer<SampleType>& buffer) noexcept
    {
        return orderDetection.detectInputOrder (buffer, maxOrder);
    }

    int getWorkingOrder() const noexcept { return orderDetection.workingOrder.load(); }

    /** Works at `order` in every block from now on, whatever the input carries (within the
        channels and maxOrder); a negative order gives detection back. See OrderDetection::holdOrder. */
    void holdWorkingOrder (int order) noexcept { orderDetection.holdOrder (order); }

protected:
    /** Sets the detection period for a scan every periodMs; call from prepareToPlay. */
    void prepareOrderDetection (double sampleRate, int samplesPerBlock, float periodMs = 100.0f)
    {
        orderDetection.prepare (sampleRate, samplesPerBlock, periodMs);
    }

    OrderDetection orderDetection;
};
} // namespace vanto
