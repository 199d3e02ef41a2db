#pragma once

#include "DeesserSignalPath.h"
#include "ProcessorFrame.h"

#include <atomic>

/** The de-esser: tames sibilance across a whole sound field. A virtual microphone steered at the
    voice feeds a band-limited detector, and one gain reduction is applied to the sibilant band of
    every channel, so the directions of the field stay intact (see deesser::DeesserSignalPath).

    The editor reads workingOrder (through the frame), bandLevel and gainLevel from its timer; all
    else is the audio thread's. */
class OrvelDeesserAudioProcessor : public vanto::SoundFieldProcessor
{
public:
    OrvelDeesserAudioProcessor();
    ~OrvelDeesserAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The parameter values the signal path reads, once per block; a value that is not a finite
        number reads as the parameter's default. */
    deesser::DeesserSettings readSettings() const noexcept;

    /** One-pole coefficient of the two meters for blocks of this size: 1 - exp(-4 n / fs), a time
        constant of a quarter of a second whatever the block size. */
    static float meterCoefficientFor (double sampleRate, int samplesPerBlock) noexcept;

    juce::AudioProcessorValueTreeState parameters;

    /** Smoothed RMS of the detector signal, linear; 0 after construction. */
    std::atomic<float> bandLevel { 0.0f };
    /** Smoothed RMS of the de-essing gain, linear; 1 (no reduction) after construction. */
    std::atomic<float> gainLevel { 1.0f };

    /** Audio thread only, except while no block is processed. */
    deesser::DeesserSignalPath signalPath;

    float getMeterCoefficient() const noexcept { return meterCoefficient; }

private:
    /** A meter's next value: one step of the one-pole towards the block's level. A value that is
        not a finite number starts over from the block's level. */
    void stepMeter (std::atomic<float>& meter, float blockLevel) noexcept;

    float meterCoefficient = 0.088697f; // 1024 samples at 44100 Hz

    std::atomic<float>* virtualMicAzimuth = nullptr;
    std::atomic<float>* virtualMicElevation = nullptr;
    std::atomic<float>* virtualMicFocus = nullptr;
    std::atomic<float>* bandCentre = nullptr;
    std::atomic<float>* bandWidth = nullptr;
    std::atomic<float>* threshold = nullptr;
    std::atomic<float>* ratio = nullptr;
    std::atomic<float>* attackTime = nullptr;
    std::atomic<float>* releaseTime = nullptr;
    std::atomic<float>* monitorBand = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDeesserAudioProcessor)
};
