#pragma once

#include "DelayTabPage.h"
#include "EditorFrame.h"
#include "PluginProcessor.h"

/** The delay's editor: the dry and wet faders on the left, one tab page per tap on the right
    (tabs "1" to "5" along the bottom), the title strip with the order badge below. Every control
    is bound to its parameter; the editor keeps no audio state of its own. When the processor
    could not have its delay lines, a warning at the top of the taps' panel says so. Message thread only. */
class EchonaAudioProcessorEditor : public vanto::EditorFrame
{
public:
    EchonaAudioProcessorEditor (EchonaAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~EchonaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int editorWidth = 475, editorHeight = 370;

    /** Where the panels, faders and tabs of an editor of width x height go, with a title strip of
        the given height along the bottom. */
    struct Layout
    {
        juce::Rectangle<int> sliderPanel, drySlider, dryLabel, wetSlider, wetLabel, tabPanel, tabs, linesWarning;
    };
    static Layout layOut (int width, int height, int titleStripHeight);

    /** What the warning says when the delay lines could not be had. */
    static const char* const linesUnavailableText;

    juce::Slider drySlider, wetSlider;
    juce::Label dryLabel, wetLabel;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    juce::OwnedArray<DelayTabPage> tabPages;
    juce::Label linesWarning;
    juce::Rectangle<int> sliderPanelArea, tabPanelArea;

private:
    EchonaAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    // Declared after the faders, so each attachment goes before the fader it binds.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> dryAttachment, wetAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchonaAudioProcessorEditor)
};
