#pragma once

#include "EditorFrame.h"
#include "EqGraph.h"
#include "EqTabPage.h"
#include "PluginProcessor.h"

#include <memory>

/** The equaliser's editor, 450 x 500: the response graph with the band handles on top, one tab
    page per band below it, the output gain, and the title strip with the order badge.

    Its 33 ms timer designs the bands from their parameters for the response curve (the same
    designs the audio thread makes, never touching the filters), draws the analysers' new frames
    and rebuilds the graph's curves. While it exists the processor feeds the analysers; closing it
    empties them. Message thread only. */
class TonalisAudioProcessorEditor : public vanto::EditorFrame
{
public:
    TonalisAudioProcessorEditor (TonalisAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TonalisAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The product of the active bands' magnitude responses on the processor's grid, up to half
        the design rate, into the processor's responseMagnitudes. */
    void updateResponse();

    static constexpr int editorWidth = 450, editorHeight = 500;

    TonalisAudioProcessor& processor;

    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtBottom };
    std::unique_ptr<EqGraph> graph;
    juce::Slider outputGainSlider;
    juce::Label outputGainLabel;
    /** The band pages; deleted before the tabbed component that shows them. */
    juce::OwnedArray<EqTabPage> tabPages;

    /** The panel behind the tabs. */
    juce::Rectangle<int> tabArea;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputGainAttachment;
    /** Holds each band's design while its response is evaluated. */
    juce::dsp::IIR::Coefficients<double>::Ptr bandSection;
    std::vector<double> bandMagnitudes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonalisAudioProcessorEditor)
};
