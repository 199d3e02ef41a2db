#pragma once

#include "BinauralRenderer.h"
#include "HrtfSetFolders.h"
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

    Binaural rendering convolves every channel of the working order with its response in the
    SH-HRTF set named by "currentHRTF" (BinauralRenderer). Sets change by request (useHrtfSet, a
    restored state, a new working order): the renderer's loader thread prepares them and the audio
    thread cross-fades to them, never reading a file or allocating itself. */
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

    /** A root property of the parameter tree, read under the lock that saving and every write of
        the tree hold: a host may save or restore on any thread while the editor reads. */
    juce::var getStateProperty (const juce::Identifier& property) const;

    /** Whether the host is Cubase or Nuendo; only the bus set and the layout check read it. */
    const bool isCubaseOrNuendo;

    juce::AudioProcessorValueTreeState parameters;

    /** The method asked for, which the current block plays or fades to; the editor may also store
        a new choice here at once. */
    std::atomic<int> methodIndex { 0 };

    /** How long a switch of method fades from the old method's output to the new one's. */
    static constexpr double methodFadeSeconds = 0.02;
    /** The name of the built-in SH-HRTF set, the first value of "currentHRTF". */
    const juce::String builtInHrtfName { HrtfSetFolders::builtInSetName };

    /** The order processed in the current block, for the editor. */
    int getWorkingOrder() const noexcept { return orderDetection.workingOrder.load(); }
    /** Works at `order` from now on whatever the input carries; negative: detected again. */
    void holdWorkingOrder (int order) noexcept { orderDetection.holdOrder (order); }

    /** Whether the rate last prepared is one of the supported ones, and that rate (for the editor's warning). */
    std::atomic<bool> sampleRateSupported { false };
    std::atomic<double> preparedSampleRate { 44100.0 };
    /** Whether the SH-HRTF set playing has responses for its order and rate; false while binaural
        rendering plays silence because they are missing or unusable. */
    std::atomic<bool> hrtfAvailable { false };

    //==============================================================================
    // SH-HRTF sets.

    /** "Use HRTF": renders the set `name` from now on (the built-in set's name or a user set's
        folder name) and records it in "currentHRTF". False, and nothing changes, for a name that
        can name no set. Message thread. */
    bool useHrtfSet (const juce::String& name);

    /** The order of the SH-HRTF set playing (0 before the first preparation). */
    int getHrtfOrder() const noexcept { return binauralRenderer.getPlayingOrder(); }

    /** Why the set playing is not available, for the HRTF panel; empty when it is. Not on the audio thread. */
    juce::String getHrtfProblem() const { return binauralRenderer.getProblem(); }

    /** True when the set playing is the one last asked for, for tests and tools. */
    bool isHrtfSettled() const noexcept { return binauralRenderer.isSettled(); }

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

    /** Binaural rendering of the ACN channels below numChannels (the channels of the working order
        the input carries) into left and right, which may be the buffer's channels 0 and 1. */
    void renderBinaural (juce::AudioBuffer<float>& buffer, int numChannels, float* left, float* right) noexcept;

    /** Decodes the buffer's input by the method `which` into left and right (the buffer's first two
        channels, or the fade buffer); `order` is the detected input order. */
    void decodeMethod (int which, juce::AudioBuffer<float>& buffer, int ins, int order, float* left, float* right) noexcept;

    void applyOutputGain (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept;

    /** Sets a root property of the parameter tree under stateLock. */
    void setStateProperty (const juce::Identifier& property, const juce::var& value);

    /** Held while the tree is saved, replaced or has a root property written or read: hosts save
        and restore on threads of their own, the worker records its conversions and the panel
        chooses sets, and a tree copied while another thread writes it is torn. */
    mutable juce::CriticalSection stateLock;

    const juce::File hrtfSetsFolder;

    vanto::OrderDetection orderDetection;
    std::atomic<float>* method = nullptr;
    std::atomic<float>* gainDb = nullptr;

    /** The gain the last block ended with. */
    float previousGain = 1.0f;

    vanto::monitor::StereoUhjDecoder decoder;

    BinauralRenderer binauralRenderer { hrtfSetsFolder };
    /** Whether the last block was rendered binaurally: rendering that resumes starts afresh. */
    bool binauralRunning = false;

    // A switch of method fades from the old method's output to the new one's over fadeLength
    // samples; both are decoded meanwhile, the old one into fadeBuffer. A switch back to the old
    // method during a fade turns the fade round; a switch to a third method waits for its end.
    int activeMethod = 0;  // the method the output plays or fades to
    int fadingMethod = 0;  // the method faded out while fadeRemaining > 0
    int fadeRemaining = 0; // samples left of the fade
    int fadeLength = 1;
    juce::AudioBuffer<float> fadeBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuophonAudioProcessor)
};
