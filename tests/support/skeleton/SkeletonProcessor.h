#pragma once

#include "ProcessorFrame.h"

/** A minimal sound-field effect on the shared frame: it passes audio with one gain applied to the
    channels of the working order, detects and publishes that order, and keeps its parameter tree
    in the host's state. Used to test the frame in a real VST3 host. */
class SkeletonAudioProcessor : public vanto::SoundFieldProcessor
{
public:
    SkeletonAudioProcessor();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void reset() override {}

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState parameters;

private:
    template <typename SampleType>
    void process (juce::AudioBuffer<SampleType>& buffer);

    std::atomic<float>* gainDb = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkeletonAudioProcessor)
};
