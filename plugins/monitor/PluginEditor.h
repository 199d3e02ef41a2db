#pragma once

#include "EditorFrame.h"
#include "PluginProcessor.h"

/** VantoMonitor's editor, plain for now: the method selector, the output gain fader, the working
    order badge, and red warnings for an unsupported sample rate and, in the binaural method, for a
    missing SH-HRTF set. Message thread only. */
class DuophonAudioProcessorEditor : public vanto::EditorFrame, private juce::ComboBox::Listener
{
public:
    DuophonAudioProcessorEditor (DuophonAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~DuophonAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int editorWidth = 375;
    static constexpr int editorHeight = 200;

    /** The selector's texts, by method; the first stands for what the host calls "Stereo Decode". */
    static const juce::StringArray methodItems;

    // The controls; public so tests can reach them.
    juce::ComboBox methodBox;
    juce::Slider gainSlider;
    juce::Label gainLabel, sampleRateWarning, hrtfWarning;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    juce::Rectangle<int> methodPanelArea() const;
    juce::Rectangle<int> gainPanelArea() const;

    DuophonAudioProcessor& audioProcessor;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> methodAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuophonAudioProcessorEditor)
};
