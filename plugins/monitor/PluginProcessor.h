#pragma once

#include "HrtfStorage.h"
#include "MonitorBuses.h"
#include "ProcessorFrame.h"
#include "SofaRequests.h"
#include "StereoUhjDecoder.h"

#include <atomic>
#include <functional>

namespace vanto::monitor
{
/** The decoding methods, numbered as the "method" parameter counts them. */
enum class DecodingMethod
{
    stereo = 0,
    uhjIir = 1,
    uhjFir = 2,
    binaural = 3
};

} // namespace vanto::monitor

/** VantoMonitor's processor: renders an Ambisonic sound field of up to order 7 (10 where the
    framework can describe it) to two channels, as a cardioid stereo decode, as UHJ Super Stereo
    through an IIR or a FIR phase network, or binaurally, then applies the output gain, ramped over
    one block whenever it changes.

    The processor is also the "SofaProcess" thread that converts a SOFA file into an SH-HRTF set on
    request (requestSofaConversion), through the hand-over in sofaRequests.

    Binaural rendering is not built yet: method 3 gives silence (see renderBinaural). */
class DuophonAudioProcessor : public vanto::ProcessorFrame,
                              public juce::Thread,
                              private juce::Timer
{
public:
    /** applicationDataRoot: where the user's SH-HRTF sets live (tests give a folder of their own). */
    explicit DuophonAudioProcessor (const juce::File& applicationDataRoot = vanto::monitor::userApplicationDataRoot());
    ~DuophonAudioProcessor() override;

    static BusesProperties createBusLayout();
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Both bases have listener lists; from here "listener" means the processor's.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The text of a "method" value, by its integer part: "Stereo Decode", "UHJ Super Stereo (IIR)",
        "UHJ Super Stereo (FIR)", "Binaural"; empty for any other value. The length limit is not applied. */
    static juce::String methodToText (float value, int maximumLength);

    /** The rates the binaural sets and the editor count as supported: 44.1, 48, 88.2, 96, 192 kHz. */
    static bool isSupportedSampleRate (double sampleRate) noexcept;

    /** Latency of a method in samples: the FIR pair's delay for UHJ (FIR), else none. */
    static int latencyForMethod (int method) noexcept;

    // The tree's root properties, saved and restored with the state.
    static const juce::Identifier propertyDefaultHRTF;    // bool, true
    static const juce::Identifier propertyCustomHRTFPath; // the SOFA file of the last conversion
    static const juce::Identifier propertyCurrentHRTF;    // the SH-HRTF set in use, by name

    /** Whether the host is Cubase or Nuendo; only the bus set and the layout check read it. */
    const bool isCubaseOrNuendo;

    juce::AudioProcessorValueTreeState parameters;

    /** The method of the current block; the editor may also store a new choice here at once. */
    std::atomic<int> methodIndex { 0 };
    /** The name of the built-in SH-HRTF set, the first value of "currentHRTF". */
    const juce::String builtInHrtfName { "Google Resonance (YouTube360)" };

    /** Makes `name` the SH-HRTF set in use ("currentHRTF"), as the HRTF panel's "Use HRTF" asks.
        Message thread. */
    void useHrtfSet (const juce::String& name);

    /** The order processed in the current block, for the editor. */
    int getWorkingOrder() const noexcept { return orderDetection.workingOrder.load(); }

    /** Whether the rate last prepared is one of the supported ones, and that rate (for the editor's warning). */
    std::atomic<bool> sampleRateSupported { false };
    std::atomic<double> preparedSampleRate { 44100.0 };
    /** Whether an SH-HRTF set is loaded for the working order; false until binaural rendering exists. */
    std::atomic<bool> hrtfAvailable { false };

    //==============================================================================
    // SOFA conversion on the "SofaProcess" thread.

    /** The folder of the user's SH-HRTF sets. */
    juce::File getHrtfSetsFolder() const { return hrtfSetsFolder; }

    /** The HRTF panel's SOFA conversions: the pending request, the running conversion's progress
        and the outcome the panel collects once. The worker thread runs them. */
    SofaRequests sofaRequests;

    /** What the worker's conversions produce (rates, orders, lengths): the whole set unless a test
        shortens it. Set on the message thread before the first request. */
    SofaConversion::Options sofaOptions;

    /** Asks the worker to convert a SOFA file into the set named after it, starting the thread on
        the first request and waking it. False, and nothing changes, while a request waits or runs,
        while its outcome has not been collected, or when the thread cannot start. Message thread. */
    bool requestSofaConversion (const juce::File& file);

    /** The worker loop: sleeps until woken, runs the pending request with the thread's exit flag as
        the conversion's cancel check, records the converted file in "customHRTFPath", and leaves
        as soon as the thread is asked to exit. */
    void run() override;

private:
    /** Reports the latency of the method the "method" parameter holds. Message thread: telling the
        host takes locks, which the audio thread must not. */
    void timerCallback() override;
    int currentMethod() const noexcept;

    /** Where binaural rendering goes: one convolution per ACN channel below numChannels (the
        channels of the working order the input carries) with the loaded SH-HRTF set's response
        for that channel, summed into the left channel and, with the channels of negative index m
        negated, into the right. The engines (numChannelsForOrder (maxOrder) of them, best on one
        shared juce::dsp::ConvolutionMessageQueue) and the set's loading are prepared in
        prepareToPlay; the responses change only through a hand-over the audio thread takes
        without waiting. Until then the output stays silent and hrtfAvailable false. */
    void renderBinaural (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    void applyOutputGain (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept;

    const juce::File hrtfSetsFolder;

    vanto::OrderDetection orderDetection;
    std::atomic<float>* method = nullptr;
    std::atomic<float>* gainDb = nullptr;

    /** The gain the last block ended with. */
    float previousGain = 1.0f;

    vanto::monitor::StereoUhjDecoder decoder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuophonAudioProcessor)
};
