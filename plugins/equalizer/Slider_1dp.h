#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider that shows its value with one decimal, or as a whole number when the value has no
    decimals to show or is within 0.1 of zero: 1000 Hz reads "1000.0 Hz", -3.27 dB "-3.3 dB",
    0.05 dB "0 dB". */
class Slider_1dp : public juce::Slider
{
public:
    using juce::Slider::Slider;

    juce::String getTextFromValue (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider_1dp)
};
