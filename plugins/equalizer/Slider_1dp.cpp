#include "Slider_1dp.h"

#include <cmath>

juce::String Slider_1dp::getTextFromValue (double value)
{
    // The threshold is the single-precision 0.1, a hair above the double one.
    if (getNumDecimalPlacesToDisplay() > 0 && std::abs (value) > static_cast<double> (0.1f))
        return juce::String (value, 1) + getTextValueSuffix();

    return juce::String (juce::roundToInt (value)) + getTextValueSuffix();
}
