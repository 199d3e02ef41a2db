#include "Slider_reverse.h"

#include <cmath>

namespace vanto
{
Slider_reverse::~Slider_reverse() = default;

double Slider_reverse::getValueFromText (const juce::String& text)
{
    const auto number = readTypedAngle (text, getTextValueSuffix());

    // A number too long for a double would fold to NaN, which the slider and its parameter would
    // take as a value; keep the current angle instead.
    if (! std::isfinite (number))
        return getValue();

    return foldAngleDegrees (number);
}

double Slider_reverse::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (1.0 - proportion);
}

double Slider_reverse::valueToProportionOfLength (double value)
{
    return 1.0 - juce::Slider::valueToProportionOfLength (value);
}

double foldAngleDegrees (double degrees)
{
    auto folded = std::fmod (degrees + 180.0, 360.0);
    if (folded < 0.0)
        folded += 360.0;

    return folded - 180.0;
}

double readTypedAngle (const juce::String& text, const juce::String& suffix)
{
    auto t = text.trimStart();

    if (suffix.isNotEmpty() && t.endsWith (suffix))
        t = t.dropLastCharacters (suffix.length());

    while (t.startsWith ("+"))
        t = t.substring (1).trimStart();

    return t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
}
} // namespace vanto
