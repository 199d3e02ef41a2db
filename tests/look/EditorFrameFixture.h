/*
 * Supplies a small processor and editor pair for testing the editor frame without real audio. The
 * processor publishes two parameters and ignores audio and saved state; the editor binds a slider
 * to each by its ID string, so the IDs in both classes must agree. The processor does not create
 * the editor: a test builds the processor first, passes it to the editor and keeps it alive for
 * longer.
 */
#pragma once

#include "EditorFrame.h"
#include "ProcessorFrame.h"

namespace vanto::test
{
/** A sound-field processor with two parameters whose working order a test sets directly. */
class FrameTestProcessor : public SoundFieldProcessor
{
public:
    FrameTestProcessor()
        : SoundFieldProcessor ("OrvelFrameTest"),
          parameters (*this, nullptr, "FrameTestParams", createLayout())
    {
    }

    // Writes the detected order directly, with no range check and no audio block to process.
    void setWorkingOrder (int order) { orderDetection.workingOrder.store (order); }

    void prepareToPlay (double, int) override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;

private:
    // Static because it runs in the constructor's initialiser list, before the parameters member
    // exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "azimuth", 1 }, "Azimuth",
                                                                 juce::NormalisableRange<float> (-180.0f, 180.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain_dB", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-60.0f, 12.0f), 0.0f));
        return layout;
    }
};

/** An editor on the frame, 350 x 410, with two bound sliders, a label and a button. It paints one
    flat colour that a test can change, so saved screenshots can be told apart. */
class FrameTestEditor : public EditorFrame
{
public:
    explicit FrameTestEditor (FrameTestProcessor& p, Settings frameSettings = { {}, "9.9.9" })
        : EditorFrame (p, std::move (frameSettings))
    {
        // The list type is spelled out because pointers to different component classes would not
        // deduce to a common one.
        for (auto* c : std::initializer_list<juce::Component*> { &gain, &azimuth, &caption, &button })
            addAndMakeVisible (c);

        bindControlToParameter (gain, "gain_dB");
        bindControlToParameter (azimuth, "azimuth");
        finishSetUp (350, 410);
    }

    void paint (juce::Graphics& g) override
    {
        // Must come before the title strip, which the fill would otherwise cover.
        g.fillAll (fill);
        drawTitleStrip (g);
    }

    void resized() override
    {
        gain.setBounds (20, 20, 150, 150);
        azimuth.setBounds (180, 20, 150, 150);
        caption.setBounds (20, 180, 100, 20);
        button.setBounds (20, 210, 100, 30);
        placeOrderDisplay();
    }

    // Assigning a new colour does not trigger a repaint; it shows the next time the editor is
    // painted.
    juce::Colour fill { 0xff336699 };
    juce::Slider gain { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider azimuth { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label caption { {}, "Caption" };
    juce::TextButton button { "Reset" };
};
} // namespace vanto::test
