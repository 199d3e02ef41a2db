#pragma once

#include "EditorFrame.h"
#include "HrtfManager.h"
#include "MethodImageDraw.h"
#include "PluginProcessor.h"

#include <memory>

/** VantoMonitor's editor, 375 x 200: the method selector over a pictogram of the method, the
    output gain fader in its own panel, the working-order badge, red warnings for an unsupported
    sample rate and, in the binaural method, for a missing SH-HRTF set, and in the binaural method
    the set in use and the "HRTF" button that opens the HRTF panel over the whole editor.

    Everything it shows is read again from the processor on its 33 ms timer. Message thread only. */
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
    /** The column at the right that holds the gain panel. */
    static constexpr int rightColumnWidth = 75;

    /** The selector's texts, by method; the first stands for what the host calls "Stereo Decode". */
    static const juce::StringArray methodItems;

    /** The panel of the method selector and the pictogram, and the gain panel, as painted. */
    juce::Rectangle<int> methodPanelArea() const;
    juce::Rectangle<int> gainPanelArea() const;

    // The controls; public so tests can reach them.
    juce::ComboBox methodBox;
    juce::Slider gainSlider;
    juce::Label gainLabel;
    /** The name of the set in use, in the binaural method. */
    juce::Label currentHrtfLabel;
    MethodImageDraw methodImage;
    juce::TextButton hrtfButton { "HRTF" };
    juce::Label sampleRateWarning, hrtfWarning;
    /** Hidden until "HRTF" is pressed; covers the whole editor while shown. */
    HrtfManager hrtfManager;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    DuophonAudioProcessor& audioProcessor;
    // Declared after the controls, so each attachment goes before the control it binds.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> methodAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuophonAudioProcessorEditor)
};
