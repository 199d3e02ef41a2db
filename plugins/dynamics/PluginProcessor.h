#pragma once

#include "GainComputer.h"
#include "ProcessorFrame.h"
#include "WaveformGainReductionVisualiser.h"

#include <array>
#include <atomic>

/** What the compressor and the gate share: the eight parameters, the frame (buses, layout check,
    order detection), the state with the display range, and the body of processBlock. Each of the
    two processors adds its gain computer.

    A block: the working order from the input as it arrives; the input gain on the channels outside
    the working order; outputs without an input cleared; then, from channel 0 with the input gain,
    the detector, the static curve and the attack / release smoothing give one gain per sample,
    which multiplies, with the input gain, every channel of the working order in one pass, and the
    gain-reduction history records what happened. */
class DynamicsAudioProcessor : public vanto::SoundFieldProcessor
{
public:
    ~DynamicsAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The parameter IDs in the order of the layout (and of the host's parameter indices). */
    static constexpr std::array<const char*, 8> parameterIDs { "inputGain",   "threshold", "ratio",      "kneeWidth",
                                                               "attack",      "release",   "makeUpGain", "levelDetect" };

    /** The root property of the stored state that keeps the display range. */
    static const juce::Identifier visualiserRangeID;

    /** From the editor (message thread): the range the user chose for its display. A range
        outside (0, 90] is not stored. */
    void setVisualiserRange (float rangeDb);

    /** The range the next saved state holds: the last one stored or loaded. Any thread. */
    float getVisualiserRange() const noexcept { return storedVisualiserRange.load(); }

    /** Seconds of history across the view's width. */
    static constexpr double displayTimeSpanSeconds = 8.0;

    juce::AudioProcessorValueTreeState parameters;

    /** Owned here so the history runs on while no editor is open; editors show it. */
    WaveformGainReductionVisualiser visualiser;

protected:
    DynamicsAudioProcessor (const juce::String& name, const juce::Identifier& stateType);

    /** The whole block for one gain computer. */
    template <typename Computer>
    void processDynamics (juce::AudioBuffer<float>& buffer, Computer& computer) noexcept;

private:
    /** The parameters of this block; a value that is not a finite number is replaced by the last
        finite one (at first the default), so no such value ever reaches the gain computer. */
    struct BlockParameters
    {
        float inputGainDb = 0.0f, makeUpGainDb = 0.0f;
        vanto::dynamics::BlockSettings settings;
    };
    BlockParameters readParameters() noexcept;

    /** The gain of every sample of a chunk of the block, input gain included, into `gains`;
        feeds the history. channel0 is the input as it arrived. */
    template <typename Computer>
    void computeGains (Computer& computer, const float* channel0, int numSamples, float inputGain, float makeUpGainDb,
                       bool recording) noexcept;

    std::array<std::atomic<float>*, parameterIDs.size()> rawValues {};
    std::array<float, parameterIDs.size()> lastFiniteValues {};

    /** Per-sample gain changes and gains of the chunk of the block being processed. */
    static constexpr int gainChunkLength = 512;
    std::array<float, gainChunkLength> gainChangesDb {};
    std::array<float, gainChunkLength> gains {};

    std::atomic<float> storedVisualiserRange { vanto::dynamics::defaultRangeDb };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsAudioProcessor)
};

//==================================================================================================
/** The body with one gain computer: the overrides that differ only by the computer's law. */
template <typename Law>
class DynamicsProcessorWith : public DynamicsAudioProcessor
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void reset() override;

    vanto::dynamics::GainComputer<Law> computer;

protected:
    using DynamicsAudioProcessor::DynamicsAudioProcessor;
};

/** VantoCompressor: compresses the whole sound field with one gain from its omnidirectional
    channel; detector and gain computer in double precision. */
class SqueezoAudioProcessor final : public DynamicsProcessorWith<vanto::dynamics::CompressorLaw>
{
public:
    SqueezoAudioProcessor();
    juce::AudioProcessorEditor* createEditor() override;
    static juce::Identifier stateType();
};

/** VantoGate: expands downwards, and gates at the top of the ratio range, with the compressor's
    controls; detector and gain computer in single precision. */
class FloorixAudioProcessor final : public DynamicsProcessorWith<vanto::dynamics::GateLaw>
{
public:
    FloorixAudioProcessor();
    juce::AudioProcessorEditor* createEditor() override;
    static juce::Identifier stateType();
};
