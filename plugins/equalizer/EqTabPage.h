#pragma once

#include "OrvelLookAndFeel.h"
#include "Slider_1dp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The tab page of one band: gain, frequency and Q sliders with their captions, the bypass
    switch and the filter type, each bound to the band's parameter. Message thread only. */
class EqTabPage : public juce::Component
{
    // Declared first, so it outlives every control that draws with it.
    vanto::OrvelLookAndFeel look;

public:
    EqTabPage (juce::AudioProcessorValueTreeState& parameters, int band);
    ~EqTabPage() override;

    void resized() override;

    /** The filter types in the order of their parameter values. */
    static const juce::StringArray typeNames;

    Slider_1dp gainSlider, freqSlider, qSlider;
    juce::ToggleButton bypassButton { "Bypass" };
    juce::ComboBox typeBox;
    juce::Label gainLabel, freqLabel, qLabel;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment, freqAttachment, qAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;

    static constexpr int labelWidth = 90;
    static constexpr int typeBoxWidth = 120;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqTabPage)
};
