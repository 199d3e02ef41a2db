#pragma once

#include "Echona.h"
#include "Gyrex.h"
#include "ProcessorFrame.h"

#include <array>
#include <atomic>
#include <optional>

/** The delay: five taps that work in parallel on the incoming sound field. Each tap is a feedback
    delay line over the channels of the working order (free time, or synced to the host's tempo),
    followed by its own rotation by yaw, pitch and roll; the rotated taps are summed into the wet
    signal, and the output is the input times the dry gain plus the wet sum times the wet gain.

    Feedback stays inside each tap's line, ahead of the rotation, so every repeat of a tap leaves
    through the same rotation. Times, levels, feedback and angles are taken once per block; a
    change of angles fades over the block.

    The audio thread reads parameters from their atomics only and never writes the parameter tree:
    the time a synced tap runs at is kept in an atomic and published into its parameter by a
    message-thread timer (and before every state save). */
class EchonaAudioProcessor : public vanto::SoundFieldProcessor, private juce::Timer
{
public:
    EchonaAudioProcessor();
    ~EchonaAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    /** Frees the delay lines; the next prepareToPlay makes them again. */
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    /** Empties every line and starts every rotation afresh, without a fade. */
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Publishes the synced tap times into their parameters, then writes the parameter tree. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static constexpr int numTaps = 5;
    /** Per-tap parameter suffixes, in the order of their host indices (2 + 9 x tap + k). */
    static constexpr const char* tapParameterSuffixes[] = { "_time", "_syncFactor", "_sync", "_dBgain", "_dBfeedback",
                                                            "_yaw", "_pitch", "_roll", "_bypass" };
    /** "Delay", the tap index counting from 0, the suffix: "Delay0_time". */
    static juce::String tapParameterID (int tap, const char* suffix);

    /** Tap lengths in beats per sync-factor index. */
    static constexpr int numSyncFactors = 20;
    static constexpr std::array<float, numSyncFactors> syncFactors {
        1.0f / 32.0f, 1.0f / 24.0f, 1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 5.0f,
        1.0f / 4.0f,  1.0f / 3.0f,  1.0f / 2.0f,  2.0f / 3.0f,  3.0f / 4.0f, 1.0f,        3.0f / 2.0f,
        2.0f,         3.0f,         4.0f,         5.0f,         6.0f,        8.0f
    };

    /** The time in ms of a tap synced to a tempo: syncFactors[factorIndex] x 60000 / tempo in single
        precision, held at 10000 ms at most. A tempo that is missing, not finite or not above 0
        counts as none and gives 10000 ms. The index is kept within 0 .. 19. */
    static float syncedTimeMs (int factorIndex, std::optional<double> beatsPerMinute) noexcept;

    /** Settles the time tap `tap` runs at in this block, from its sync switch, sync factor, the
        host tempo and its time parameter, and leaves it in tapTimes[tap]. Audio thread. */
    float setDelayTime (int tap) noexcept;

    /** Sets each synced tap's time parameter to the time the tap runs at, on the parameter's
        grid, when the parameter differs from it. Called by a timer on the message thread and by
        getStateInformation. */
    void publishTapTimes();

    /** Whether the delay lines could not be had at the last prepareToPlay (not enough memory):
        the plug-in then passes the dry signal alone. */
    bool delayLinesUnavailable() const noexcept { return linesUnavailable.load(); }

    /** Bytes the five lines of one instance may take together; larger lines are refused as if
        their memory could not be had. Physical memory by default. Read by prepareToPlay only. */
    std::size_t lineMemoryLimitBytes;

    juce::AudioProcessorValueTreeState parameters;

    /** The time in ms each tap runs at, as the last block (or reset) settled it. */
    std::array<std::atomic<float>, numTaps> tapTimes {};

    /** Audio thread only; public for tests. */
    juce::OwnedArray<vanto::Echona<float>> delayLines;
    juce::OwnedArray<vanto::Gyrex<float>> rotators;

    /** The host position of the current block. Audio thread. */
    juce::Optional<juce::AudioPlayHead::PositionInfo> lastPosition;

private:
    void timerCallback() override;

    /** A parameter's raw value as the audio thread reads it: within the parameter's range when it
        is a finite number, else the last such value. Hosts and stored state reach the atomics
        through the parameters, which keep finite values in range; this keeps a faulty value from
        ever reaching a gain, a delay length, an index or a matrix. */
    struct BoundedValue
    {
        void bind (juce::AudioProcessorValueTreeState& tree, const juce::String& id);
        float read() noexcept;

        std::atomic<float>* value = nullptr;
        float lowest = 0.0f, highest = 0.0f;
        float last = 0.0f; // audio thread only
    };

    struct TapParameters
    {
        BoundedValue time, syncFactor, gain, feedback, yaw, pitch, roll;
        std::atomic<float>* sync = nullptr;
        std::atomic<float>* bypass = nullptr;
        juce::AudioParameterFloat* timeParameter = nullptr;
    };

    /** Brings a tap's line and rotator up to the parameters for the coming block. */
    void setUpTap (int tap, int order) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int order, float dry, float wet,
                       const int* activeTaps, int numActive) noexcept;
    /** The energy of the block's channels from those of inputOrder up to those of order. */
    static double energyAbove (const juce::AudioBuffer<float>& buffer, int inputOrder, int order) noexcept;
    /** After a block: keeps the lines at its order while echoes still come out above the input's
        order, and lets them fall to the input's order once nothing can come out there any more. */
    void followRinging (const juce::AudioBuffer<float>& buffer, int inputOrder, int order, double inputEnergyAbove,
                        float dry, const int* activeTaps, int numActive) noexcept;
    std::optional<double> hostTempo() const noexcept;
    /** Frees every line and rotator and the work buffers. */
    void releaseTaps();

    std::array<TapParameters, numTaps> tapParameters;
    /** The time each synced tap runs at; NaN for a tap that runs free. */
    std::array<std::atomic<float>, numTaps> syncedTimes {};

    BoundedValue dryGain, wetGain;
    vanto::DecibelGain<float> dryGainFactor, wetGainFactor; // audio thread only

    /** One tap's output before its rotation, and the sum of the rotated taps; channels of the
        prepared order. */
    juce::AudioBuffer<float> tapOutputBuffer, wetSumBuffer;
    int preparedOrder = -1;    // the lines' order; -1 when there are none
    /** The order up to which the lines may still sound, and how long the channels above the
        input's order have been quiet at the output; audio thread. */
    int ringingOrder = -1;
    int quietSamplesAbove = 0;
    int preparedBlockSize = 0; // longer blocks are processed in pieces of this length
    std::atomic<bool> linesUnavailable { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchonaAudioProcessor)
};
