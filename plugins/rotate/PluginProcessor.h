#pragma once

#include "Gyrex.h"
#include "HeadTracker.h"
#include "ProcessorFrame.h"

#include <atomic>
#include <memory>

/** The rotator: turns an Ambisonic sound field by yaw, pitch and roll, from its parameters or a
    head tracker, with optional micro head movements. Every change of the rotation fades linearly
    from the old to the new matrix over one sub-block, so automation and tracking are click-free. */
class GyrexAudioProcessor : public vanto::SoundFieldProcessor
{
public:
    /** The tracker defaults to the stand-in that never finds a device. */
    explicit GyrexAudioProcessor (std::unique_ptr<vanto::HeadTracker> headTracker = nullptr);
    ~GyrexAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Sub-blocks are never shorter than this, so no "updateRate" can outrun real time. */
    static constexpr double minSubBlockSeconds = 0.001;
    /** Largest "updateRate": a block is split into at most 2^(updateRateSteps + 1) sub-blocks. */
    static constexpr int updateRateSteps = 8;
    static constexpr float microPeriodSeconds = 0.4f;
    static constexpr int defaultOscPort = 9001;

    /** How many sub-blocks a block of numSamples is split into for a given "updateRate" while the
        tracker or micro movements are active: 2^updateRate, halved until no sub-block is shorter
        than minSubBlockSeconds (at least one). */
    static int subBlockCount (float updateRate, int numSamples, double sampleRate) noexcept;

    juce::AudioProcessorValueTreeState parameters;

    /** Audio thread only, except Gyrex::setTrackerResetMatrix, which the editor may call. */
    vanto::Gyrex<float> rotator;

    // Read by the editor.
    std::atomic<bool> trackerConnected { false };
    std::atomic<bool> trackerEnabled { false };
    std::atomic<bool> microActive { false };
    std::atomic<bool> updateRateTextsPending { true };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<double> lastSampleRate { 0.0 };

private:
    /** The three angles as the parameters and flips give them, before micro movements. */
    void readParameterAngles (float& yaw, float& pitch, float& roll) const noexcept;
    void applyAnglesToRotator (float yaw, float pitch, float roll) noexcept;
    float nextMicroTarget (float maxDegrees) noexcept;
    float microMovementStep (float maxDegrees, int numSamples) noexcept;
    bool readTracker (float& yaw, float& pitch, float& roll) noexcept;
    static void writeAngle (juce::RangedAudioParameter& parameter, float degrees) noexcept;
    void rotateSubBlock (juce::AudioBuffer<float>& buffer, int start, int numSamples, int order) noexcept;

    std::unique_ptr<vanto::HeadTracker> tracker;

    int microCounter = 0;
    float microOffset = 0.0f;
    int microPeriod = 19200;
    float microSlope = 0.0f, microTarget = 0.0f, microStart = 0.0f;
    juce::Random microRandom;

    double currentSampleRate = 48000.0;

    juce::RangedAudioParameter* yawParameter = nullptr;
    juce::RangedAudioParameter* pitchParameter = nullptr;
    juce::RangedAudioParameter* rollParameter = nullptr;
    juce::RangedAudioParameter* enableConnectionParameter = nullptr;

    std::atomic<float>* enableConnection = nullptr;
    std::atomic<float>* yaw = nullptr;
    std::atomic<float>* pitch = nullptr;
    std::atomic<float>* roll = nullptr;
    std::atomic<float>* updateRate = nullptr;
    std::atomic<float>* microMovements = nullptr;
    std::atomic<float>* yawFlip = nullptr;
    std::atomic<float>* pitchFlip = nullptr;
    std::atomic<float>* rollFlip = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyrexAudioProcessor)
};
