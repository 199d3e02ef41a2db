#pragma once

#include "DisplayGR.h"
#include "EditorFrame.h"
#include "Label_attachBelow.h"
#include "PluginProcessor.h"

#include <array>
#include <memory>

namespace vanto::dynamics
{
/** Where the dynamics editor puts its parts, for an editor of the given size. */
struct EditorLayout
{
    juce::Rectangle<int> topPanel, displayArea, bottomPanel;
    /** In the parameter order: input gain, threshold, ratio, knee width, attack, release, make-up
        gain, level detection. */
    std::array<juce::Rectangle<int>, 8> sliders;
    /** The captions of the first seven sliders (the detector switch has end labels instead). */
    std::array<juce::Rectangle<int>, 7> captions;
    juce::Rectangle<int> peakLabel, rmsLabel;
};

EditorLayout layOutEditor (int width, int height);
} // namespace vanto::dynamics

/** The editor of the compressor and of the gate: an upper panel with the input-gain fader, the
    gain-reduction display and the output-gain fader; a lower panel with five knobs (threshold,
    ratio, knee width, attack, release) and the peak / RMS switch; the title strip with the order
    badge below. Every control is bound to its parameter; a 22 ms timer keeps the display's range
    and the stored one together (the one the user picks is stored, the one a loaded state brings
    is shown) and keeps the badge current. Message thread only. */
class DynamicsAudioProcessorEditor : public vanto::EditorFrame
{
public:
    ~DynamicsAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int defaultWidth = 590;
    static constexpr int defaultHeight = 365;

    // The controls, public so tests can reach them.
    std::array<juce::Slider, 8> sliders;
    /** The captions of sliders 0 to 6; the input gain's comes from the deriving editor. */
    std::array<std::unique_ptr<juce::Label>, 7> captions;
    juce::Label peakLabel, rmsLabel;
    DisplayGR display;

    juce::Rectangle<int> topPanel, displayArea, bottomPanel;

protected:
    DynamicsAudioProcessorEditor (DynamicsAudioProcessor&, juce::AudioProcessorValueTreeState&, const juce::String& title,
                                  std::unique_ptr<juce::Label> inputGainCaption);

private:
    DynamicsAudioProcessor& dynamicsProcessor;
    /** The range the display and the processor agreed on at the last tick. */
    float agreedRangeDb = 0.0f;

    // After the sliders, so each attachment goes before the slider it binds.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 8> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsAudioProcessorEditor)
};

/** VantoCompressor's editor. */
class SqueezoAudioProcessorEditor final : public DynamicsAudioProcessorEditor
{
public:
    SqueezoAudioProcessorEditor (SqueezoAudioProcessor&, juce::AudioProcessorValueTreeState&);
};

/** VantoGate's editor: the compressor's, with its own title and a caption for the input gain
    that could sit below a component it is attached to. */
class FloorixAudioProcessorEditor final : public DynamicsAudioProcessorEditor
{
public:
    FloorixAudioProcessorEditor (FloorixAudioProcessor&, juce::AudioProcessorValueTreeState&);
};
