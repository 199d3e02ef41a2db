#pragma once

#include "PluginProcessor.h"

/** The compressor's editor: for now the framework's generic one, a control per parameter. */
class SqueezoAudioProcessorEditor final : public juce::GenericAudioProcessorEditor
{
public:
    SqueezoAudioProcessorEditor (SqueezoAudioProcessor& p, juce::AudioProcessorValueTreeState&)
        : juce::GenericAudioProcessorEditor (p)
    {
    }
};

/** The gate's editor: for now the framework's generic one, a control per parameter. */
class FloorixAudioProcessorEditor final : public juce::GenericAudioProcessorEditor
{
public:
    FloorixAudioProcessorEditor (FloorixAudioProcessor& p, juce::AudioProcessorValueTreeState&)
        : juce::GenericAudioProcessorEditor (p)
    {
    }
};
