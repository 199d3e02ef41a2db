#pragma once

#include "Slider_reverse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** One tap's page in the delay editor: its time (or, with tempo sync, its sync factor), level and
    feedback, its rotation dials and its bypass button.

    The page follows its two buttons: a bypassed tap disables everything but the bypass button
    (and the sync-factor box, which only the sync switch drives); with sync on the time slider is
    disabled and the sync-factor box enabled, with sync off the other way round. The page listens
    to its buttons before attach() binds them, so it opens in the state of its parameters, and
    host automation that moves a button updates the page too. Message thread only. */
class DelayTabPage : public juce::Component, private juce::Button::Listener
{
public:
    /** labelFont: the captions' font, the editor's look's. */
    explicit DelayTabPage (const juce::Font& labelFont);
    ~DelayTabPage() override;

    /** Binds every control to its tap's parameter: the sliders, then bypass, then sync, then the
        sync factor. */
    void attach (juce::AudioProcessorValueTreeState& parameters, int tap);

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Where every control of a page of width x height goes. */
    struct Layout
    {
        juce::Rectangle<int> syncButton, syncFactorBox;
        juce::Rectangle<int> delayLabel, levelLabel, feedbackLabel, delayTimeSlider, gainSlider, feedbackSlider;
        juce::Rectangle<int> yawSlider, pitchSlider, rollSlider, yawLabel, pitchLabel, rollLabel;
        juce::Rectangle<int> bypassButton;
    };
    static Layout layOut (int width, int height);

    /** The sync-factor box's items, in the order of the processor's sync factors. */
    static const juce::StringArray syncFactorTexts;

    juce::Slider delayTimeSlider, gainSlider, feedbackSlider;
    vanto::Slider_reverse yawSlider, pitchSlider, rollSlider;
    juce::ToggleButton syncButton { "Tempo Sync" };
    juce::TextButton bypassButton { "Active" };
    juce::ComboBox syncFactorBox;
    juce::Label delayLabel, levelLabel, feedbackLabel, yawLabel, pitchLabel, rollLabel;

private:
    void buttonClicked (juce::Button*) override;
    /** Enables the controls for the buttons' states, as a click on `changed` leaves them. */
    void followButton (const juce::Button& changed);

    // Declared after the controls, so each attachment goes before the control it binds.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> delayTimeAttachment, gainAttachment, feedbackAttachment, yawAttachment,
        pitchAttachment, rollAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> syncFactorAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTabPage)
};
