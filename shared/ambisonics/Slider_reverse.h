#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vanto
{
/** A slider whose travel runs the other way: its minimum at the right end (horizontal), the top
    (vertical) or the clockwise end (rotary). The suite uses it for angles, where positive angles
    turn to the left. Typed values are folded into the range of angles, -180 to 180.

    Painting and dragging both go through the two reversed mappings, so thumbs, value arcs and the
    zero origin of "FromCentre" follow the reversal. Everything else is the base slider's. */
class Slider_reverse : public juce::Slider
{
public:
    using juce::Slider::Slider;
    ~Slider_reverse() override;

    /** The angle for a typed text; a text whose number is not finite leaves the value as it is. */
    double getValueFromText (const juce::String& text) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;
};

/** An angle in degrees folded into [-180, 180): a floored modulo, so both directions wrap alike
    (190 gives -170 and -190 gives 170). */
double foldAngleDegrees (double degrees);

/** The number in a typed angle: leading white space, the slider's suffix and leading "+" signs
    (with any white space after them) are dropped, then the leading run of "0123456789.,-" is read;
    an empty run reads 0. Very long digit runs read as infinity. */
double readTypedAngle (const juce::String& text, const juce::String& suffix);
} // namespace vanto
