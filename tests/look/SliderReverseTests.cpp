// The reversed slider: mirrored mappings and typed angles.

#include "Slider_reverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vanto;

namespace
{
// Slider_reverse set up for angles, with a continuous range and a unit after the number, as the
// tests below need it.
struct AngleSlider : Slider_reverse
{
    AngleSlider()
    {
        setRange (-180.0, 180.0);
        // The sign is given as its two UTF-8 bytes, which keeps the source independent of the
        // file's encoding.
        setTextValueSuffix (juce::String::fromUTF8 ("\xc2\xb0")); // degree sign
    }
};
} // namespace

// Spaces, plus signs and the unit are dropped before the number is read, then the number is folded
// into -180 up to but not including 180. Typing 180 therefore gives -180, the same direction,
// while 190 gives 190 - 360 = -170.
TEST (SliderReverse, TypedTextIsFoldedIntoTheRangeOfAngles)
{
    const juce::String degree = juce::String::fromUTF8 ("\xc2\xb0");
    const struct
    {
        juce::String text;
        double value;
    } cases[] {
        { "190", -170.0 },
        { "180", -180.0 },
        { "-180", -180.0 },
        { "45" + degree, 45.0 },
        { "  45" + degree, 45.0 },
        { "+ 30", 30.0 },
        { "+30", 30.0 },
        { "++ +7.5", 7.5 },
        { "-10", -10.0 },
        { "370", 10.0 },
        { "720", 0.0 },
        { "-190", 170.0 }, // both directions wrap alike
        { "-540", -180.0 },
        { "-181", 179.0 },
        { "abc", 0.0 },    // no digits read as 0
        { "", 0.0 },
        { "12abc", 12.0 },
    };

    AngleSlider slider;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toStdString());
        EXPECT_DOUBLE_EQ (slider.getValueFromText (c.text), c.value);
    }
}

// The result equals v - 360 * floor ((v + 180) / 360). For -190 the floor is -1, giving 170;
// rounding towards zero would leave -190, outside the range. For 1e6 the floor is 2778, and
// 1000000 - 1000080 = -80.
TEST (SliderReverse, FoldIsAFlooredModulo)
{
    const struct
    {
        double in, out;
    } cases[] { { 0, 0 }, { 179.5, 179.5 }, { 180, -180 }, { -180, -180 }, { 540, -180 }, { -190, 170 }, { -370, -10 }, { 1e6, -80 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (foldAngleDegrees (c.in), c.out) << c.in;
}

// Infinity has no remainder to fold, so the slider's current value is returned in its place.
TEST (SliderReverse, NonFiniteNumbersLeaveTheValueAlone)
{
    AngleSlider slider;
    slider.setValue (42.0);

    // Four hundred nines exceed the largest double, about 1.8e308.
    const auto tooLong = juce::String::repeatedString ("9", 400); // reads as infinity
    EXPECT_TRUE (std::isinf (readTypedAngle (tooLong, {})));
    EXPECT_DOUBLE_EQ (slider.getValueFromText (tooLong), 42.0);
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("-" + tooLong), 42.0);
}

TEST (SliderReverse, TypingIntoTheTextBoxSetsTheFoldedValue)
{
    AngleSlider slider;
    // The text box has to be requested, as it is the child component searched for below.
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    slider.setBounds (0, 0, 200, 20);
    slider.setValue (42.0);

    // The slider offers no access to its text box, so it is looked up among the children by type.
    auto* box = [&]() -> juce::Label* {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }();
    // ASSERT ends the test here, because the loop below dereferences the pointer.
    ASSERT_NE (box, nullptr);

    const struct
    {
        juce::String typed;
        // The order matters: the unreadable number keeps the value of the row before it, 170.
        double value;
    } cases[] { { "190", -170.0 }, { "-190", 170.0 }, { juce::String::repeatedString ("9", 400), 170.0 }, { "+ 30", 30.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 10).toStdString());
        // The synchronous notification makes the slider take over the text before setText returns,
        // so its value can be read on the next line.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (slider.getValue(), c.value);
        EXPECT_TRUE (std::isfinite (slider.getValue()));
    }
}

TEST (SliderReverse, TravelRunsTheOtherWay)
{
    AngleSlider slider;
    // Left (or top, or the rotary start) shows +180, right shows -180.
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.0), 180.0);
    // The ends of the travel still reach both +180 and -180; only typed text folds 180 to -180.
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (1.0), -180.0);
    EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (180.0), 0.0);
    EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (-180.0), 1.0);
    EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (0.0), 0.5);

    // Dragging to the right lowers the value.
    double previous = std::numeric_limits<double>::max();
    // 0.125 is exact in binary, so the loop reaches 1.0 precisely and lowers the value by 45
    // degrees per step.
    for (double p = 0.0; p <= 1.0; p += 0.125)
    {
        const auto v = slider.proportionOfLengthToValue (p);
        EXPECT_LT (v, previous);
        previous = v;
    }

    // The plain slider for comparison: a mirror image.
    juce::Slider plain;
    // In a lopsided range, mirroring the travel differs from negating the value: -30 lies at 0.417
    // here and at 0.583 on the reversed slider.
    plain.setRange (-60.0, 12.0);
    Slider_reverse reversed;
    reversed.setRange (-60.0, 12.0);
    for (const double v : { -60.0, -30.0, 0.0, 12.0 })
        EXPECT_NEAR (reversed.valueToProportionOfLength (v), 1.0 - plain.valueToProportionOfLength (v), 1e-12);
}

TEST (SliderReverse, MappingsAreInverses)
{
    Slider_reverse plainRange, withInterval, skewed;
    plainRange.setRange (-180.0, 180.0);
    withInterval.setRange (-180.0, 180.0, 0.1);
    skewed.setRange (0.0, 100.0);
    // A skew bends the mapping, so mirroring has to be undone in the right order for the round
    // trip to return p.
    skewed.setSkewFactor (0.3);

    for (double p = 0.0; p <= 1.0; p += 0.05)
    {
        SCOPED_TRACE (p);
        EXPECT_NEAR (plainRange.valueToProportionOfLength (plainRange.proportionOfLengthToValue (p)), p, 1e-12);
        // The skewed mapping goes through powers, which lose more precision than the linear one,
        // hence the looser tolerance.
        EXPECT_NEAR (skewed.valueToProportionOfLength (skewed.proportionOfLengthToValue (p)), p, 1e-9);
        // The interval snaps the value, so the round trip is exact to a tenth of a degree.
        EXPECT_NEAR (withInterval.valueToProportionOfLength (withInterval.snapValue (withInterval.proportionOfLengthToValue (p),
                                                                                      juce::Slider::notDragging)),
                     p, 0.1 / 360.0 + 1e-12);
    }
}

TEST (SliderReverse, ItsOwnTextReadingWinsOverAnAttachmentsReading)
{
    // Parameter attachments install a reading of their own; typed angles must still be folded.
    AngleSlider slider;
    // The value 99 is a valid angle, so a result of -170 can only come from reading and folding
    // the text.
    slider.valueFromTextFunction = [] (const juce::String&) { return 99.0; };
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("190"), -170.0);
}
