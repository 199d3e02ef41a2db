// Linear and rotary sliders in both forms, painted into images and probed at the positions the
// track geometry fixes: 200 x 20 horizontal sliders have a 4-pixel track on y = 10, a 10-pixel
// thumb and a 9-pixel gap around it; 220 x 220 rotaries have radius 100 around (110, 110).

#include "LookGeometry.h"
#include "LookTestSupport.h"
#include "Slider_reverse.h"

#include <array>
#include <memory>

using namespace vanto;
using namespace vanto::test;

namespace
{
// Each part gets an opaque colour of its own, so a single probed pixel tells which part was
// painted there. Anti-aliased edges mix these colours, which is why the probes sit inside a part
// or inside a gap.
constexpr juce::uint32 track = 0xffff0000;      // red
constexpr juce::uint32 thumb = 0xff00ff00;      // green
constexpr juce::uint32 background = 0xff0000ff; // blue: linear background, rotary outline
constexpr juce::uint32 rotaryFill = 0xffff00ff; // magenta: only the plain rotary uses it
constexpr float pi = juce::MathConstants<float>::pi;

// JUCE's darker divides each colour channel by 1 + amount and keeps alpha, so the red channel 255
// becomes 255 / 1.4 = 182.
Expect dimmed (juce::uint32 argb)
{
    return Expect::is (juce::Colour (argb).darker (0.4f));
}

// The cases fill this aggregate by position, so the order of the members is part of every table
// below. For example, { LinearHorizontal, 0, 1, 0.5, {}, false } sets enabled to false; a field
// inserted before it would silently shift the meaning.
struct SliderSetUp
{
    juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal;
    double minimum = 0.0, maximum = 1.0, value = 0.5;
    // Entries that a case leaves out are null, and paint skips them. A case can name at most three
    // properties.
    std::array<const char*, 3> properties {}; // names of drawing-variant properties to set
    bool enabled = true;
    bool reversed = false;
    bool lookColours = false; // keep the look's colours instead of the test colours
};

/** A slider configured for one case, and the look drawing it directly with the arguments JUCE
    would pass for a slider filling the image. */
struct SliderPainter
{
    // Declared before the slider, so it is destroyed after it and outlives the component that uses
    // it.
    OrvelLookAndFeel look;
    std::unique_ptr<juce::Slider> slider;

    // Builds a new slider for the set-up, then calls the look's drawing method itself instead of
    // painting the component. What lands in the image is therefore the output of that one method.
    // The slider stays in the member because the drawing method reads its colours, properties and
    // state.
    juce::Image paint (const SliderSetUp& s, int width, int height)
    {
        // Both kinds end up as a pointer to juce::Slider, so everything after this line is the
        // same for either. The reversed one differs through its overridden value mapping, which
        // moves the position computed below.
        slider = s.reversed ? std::make_unique<Slider_reverse>() : std::make_unique<juce::Slider>();
        slider->setLookAndFeel (&look);
        slider->setSliderStyle (s.style);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The range has to come before the value, because setValue clamps to the range in force.
        // With JUCE's default range of 0 to 10, a value of -30 would become 0.
        slider->setRange (s.minimum, s.maximum);
        slider->setValue (s.value, juce::dontSendNotification);
        slider->setBounds (0, 0, width, height);
        slider->setEnabled (s.enabled);
        for (auto* name : s.properties)
            if (name != nullptr)
                slider->getProperties().set (name, true);
        // Colours set on the component take precedence over those of the look. Skipping this block
        // lets the look's own colours show through.
        if (! s.lookColours)
        {
            slider->setColour (juce::Slider::trackColourId, juce::Colour (track));
            slider->setColour (juce::Slider::thumbColourId, juce::Colour (thumb));
            slider->setColour (juce::Slider::backgroundColourId, juce::Colour (background));
            slider->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (background));
            slider->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (rotaryFill));
        }

        // The slider's own mapping is asked, so a reversed slider yields the mirrored proportion.
        // Value -30 on -60 to 12 gives 30 / 72 = 0.417 on a plain slider and 0.583 on a reversed
        // one.
        const auto proportion = static_cast<float> (slider->valueToProportionOfLength (s.value));
        return paintImage (width, height, [&] (juce::Graphics& g) {
            if (slider->isRotary())
            {
                // No case sets rotary parameters, so these are JUCE's defaults, and the angles
                // probed in the rotary drawing tests depend on them.
                const auto params = slider->getRotaryParameters();
                look.drawRotarySlider (g, 0, 0, width, height, proportion, params.startAngleRadians,
                                       params.endAngleRadians, *slider);
                // Leaves only the drawing lambda; paintImage still delivers the image.
                return;
            }
            const bool horizontal = slider->isHorizontal();
            // Image y grows downwards while a vertical slider's value grows upwards, hence the
            // flip. At 0.25 on a height of 200 the position is 200 * 0.75 = 150.
            const auto pos = horizontal ? proportion * static_cast<float> (width)
                                        : static_cast<float> (height) * (1.0f - proportion);
            // The same position serves as the current, minimum and maximum position. Two-value
            // styles therefore get an empty span between their two ends.
            look.drawLinearSlider (g, 0, 0, width, height, pos, pos, pos, s.style, *slider);
        });
    }

    // The body runs before the members are destroyed, so the slider lets go of the look while both
    // still exist.
    ~SliderPainter()
    {
        // The slider exists only once paint has been called.
        if (slider != nullptr)
            slider->setLookAndFeel (nullptr);
    }
};

// Width and height come last so that horizontal cases can omit them, while vertical ones append
// 20, 200 after their probes.
struct SliderCase
{
    const char* name;
    SliderSetUp setUp;
    std::vector<Probe> probes;
    int width = 200, height = 20;
};

// Every case gets a fresh painter, so no property, colour or value carries over from the case
// before. The probes use EXPECT, so one wrong pixel does not hide the others.
void checkCases (const std::vector<SliderCase>& cases)
{
    for (const auto& c : cases)
    {
        // Adds the case's name to every failure reported until the end of this loop pass; the
        // probe's coordinates alone would not identify the case.
        SCOPED_TRACE (c.name);
        SliderPainter painter;
        const auto image = painter.paint (c.setUp, c.width, c.height);
        for (const auto& p : c.probes)
            EXPECT_TRUE (pixelMatches (image, p)) << "at (" << p.x << ", " << p.y << ")";
    }
}

// Gives all cases one size, overwriting whatever size they carried. The list is taken by value
// because it is modified here.
void checkCases (std::vector<SliderCase> cases, int width, int height)
{
    for (auto& c : cases)
    {
        c.width = width;
        c.height = height;
    }
    // With one argument this resolves to the overload above, so it does not recurse.
    checkCases (cases);
}

/** A point on the rotary circle of radius 100 around (110, 110). */
Probe onDial (float angle, Expect expect, float radius = 100.0f)
{
    // JUCE measures these angles clockwise from twelve o'clock. With radius 100, 2 pi is the top
    // at (110, 10), 2.5 pi the right at (210, 110) and 1.5 pi the left at (10, 110).
    const auto p = juce::Point<float> (110.0f, 110.0f).getPointOnCircumference (radius, angle);
    return { p.x, p.y, expect };
}
} // namespace

//==================================================================================================
TEST (LinearGeometry, TrackSizesAndOrigin)
{
    // The arguments are the orientation, the bounds, the thumb's position in pixels, whether to
    // fill from the centre, and the proportion at which the value 0 lies.
    const auto h = linearTrack (true, 0, 0, 200, 20, 100.0f, false, 0.0);
    EXPECT_FLOAT_EQ (h.trackWidth, 4.0f);
    EXPECT_FLOAT_EQ (h.thumbDiameter, 10.0f);
    EXPECT_FLOAT_EQ (h.gap, 9.0f);
    EXPECT_EQ (h.start, juce::Point<float> (0.0f, 10.0f));
    EXPECT_EQ (h.end, juce::Point<float> (200.0f, 10.0f));

    // On a slider 8 pixels high the track narrows to 2 pixels, but the thumb keeps its diameter.
    const auto thin = linearTrack (true, 0, 0, 200, 8, 100.0f, false, 0.0);
    EXPECT_FLOAT_EQ (thin.trackWidth, 2.0f);
    EXPECT_FLOAT_EQ (thin.thumbDiameter, 10.0f);

    // Bounds away from (0, 0) show that the offset is included: x = 5 + 20 / 2 = 15. A vertical
    // track starts at the bottom, 7 + 200 = 207, and ends at the top, 7.
    const auto v = linearTrack (false, 5, 7, 20, 200, 50.0f, false, 0.0);
    EXPECT_EQ (v.start, juce::Point<float> (15.0f, 207.0f));
    EXPECT_EQ (v.end, juce::Point<float> (15.0f, 7.0f));

    // The origin lies at 60 / 72 of the 200 pixels, independent of the thumb, which stands at 100.
    const auto centred = linearTrack (true, 0, 0, 200, 20, 100.0f, true, 60.0 / 72.0);
    EXPECT_NEAR (centred.origin.x, 166.667f, 0.01f);
}

// The segment runs from the track's start, or from the zero point when filling from the centre,
// towards the thumb, and ends 9 pixels before the thumb's centre. If the origin is nearer than
// that, both ends fall together at the origin and there is nothing to draw.
TEST (LinearGeometry, ValueSegmentStopsAGapShortOfTheThumb)
{
    const struct
    {
        const char* name;
        bool horizontal, fromCentre;
        float pos;
        // Where the value 0 lies, as a proportion of the track; 0.5 on 200 pixels puts the origin
        // at 100.
        double zero;
        // Pixels along the slider's axis, in drawing direction, so from may be greater than to.
        // Vertical from the bottom with the thumb at 150 runs from 200 down to 150 + 9 = 159.
        float from, to;
    } cases[] {
        { "horizontal from the start", true, false, 100.0f, 0.0, 0.0f, 91.0f },
        { "horizontal at the minimum: nothing", true, false, 0.0f, 0.0, 0.0f, 0.0f },
        { "horizontal closer than the gap: nothing", true, false, 8.0f, 0.0, 0.0f, 0.0f },
        { "vertical from the bottom", false, false, 150.0f, 0.0, 200.0f, 159.0f },
        { "from centre, thumb right of the origin", true, true, 150.0f, 0.5, 100.0f, 141.0f },
        { "from centre, thumb left of the origin", true, true, 50.0f, 0.5, 100.0f, 59.0f },
        { "from centre, thumb within the gap: nothing", true, true, 105.0f, 0.5, 100.0f, 100.0f },
        { "vertical from centre, thumb below the origin", false, true, 150.0f, 0.5, 100.0f, 141.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The vertical track swaps width and height, so both orientations are 200 pixels long and
        // share one scale of expected numbers.
        const auto t = c.horizontal ? linearTrack (true, 0, 0, 200, 20, c.pos, c.fromCentre, c.zero)
                                    : linearTrack (false, 0, 0, 20, 200, c.pos, c.fromCentre, c.zero);
        const auto segment = valueSegment (t);
        EXPECT_FLOAT_EQ (segment.from, c.from);
        EXPECT_FLOAT_EQ (segment.to, c.to);
    }
}

// Probes sit on both sides of each boundary. With the thumb at x = 100 the fill ends at 91, the
// ring crosses the track near 95 and 105, and the background resumes at 109.
TEST (LinearSlider, SuiteFormBreaksTheTrackAroundARingThumb)
{
    using E = Expect;
    // At the minimum and maximum the ring is centred on the very end of the track, so half of it
    // falls outside the image. At x = 0 only its right edge near 5 is visible, and at x = 200 only
    // its left edge near 195.
    checkCases ({
        { "middle value",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5 },
          { { 50, 10, E::is (track) },
            { 90, 10, E::is (track) },     // the fill ends 9 pixels before the thumb's centre
            { 92, 10, E::clear() },        // gap before the ring
            { 95, 10, E::is (thumb) },     // the ring
            { 100, 10, E::clear() },       // hollow thumb
            { 107, 10, E::clear() },       // gap after the ring
            { 112, 10, E::is (background) },
            { 190, 10, E::is (background) },
            { 50, 6, E::clear() },         // track is 4 pixels wide
            { 50, 13, E::clear() } } },
        { "minimum: no fill, the ring sits over the start",
          { juce::Slider::LinearHorizontal, 0, 1, 0.0 },
          { { 2, 10, E::clear() }, { 4, 10, E::is (thumb) }, { 7, 10, E::clear() }, { 12, 10, E::is (background) } } },
        { "maximum: the ring sits over the end",
          { juce::Slider::LinearHorizontal, 0, 1, 1.0 },
          { { 180, 10, E::is (track) }, { 195, 10, E::is (thumb) }, { 198, 10, E::clear() } } },
        { "vertical, a quarter up",
          { juce::Slider::LinearVertical, 0, 1, 0.25 },
          { { 10, 185, E::is (track) }, { 10, 145, E::is (thumb) }, { 10, 150, E::clear() },
            { 10, 100, E::is (background) }, { 5, 185, E::clear() }, { 14, 100, E::clear() } },
          20, 200 },
        { "disabled: fill and thumb dimmed, background not",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5, {}, false },
          { { 50, 10, dimmed (track) }, { 95, 10, dimmed (thumb) }, { 150, 10, E::is (background) } } },
        { "the look's own colours",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5, {}, true, false, true },
          { { 50, 10, E::is (customBlue) }, { 95, 10, E::is (customBlue) }, { 150, 10, E::is (customLightGrey) } } },
        { "the look's own colours, disabled",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5, {}, false, false, true },
          { { 50, 10, E::is (0xff3d8aa9) }, { 150, 10, E::is (customLightGrey) } } },
        { "two-value styles are drawn from the main value",
          { juce::Slider::TwoValueHorizontal, 0, 1, 0.5 },
          { { 50, 10, E::is (track) }, { 95, 10, E::is (thumb) }, { 150, 10, E::is (background) } } },
    });
}

// With the thumb at 83.3 the fill spans 166.7 down to 92.3. At +6 the thumb is at 183.3, so the
// fill is only 166.7 to 174.3 and x = 190 still lies in the gap. On the reversed slider the origin
// moves to 200 - 166.7 = 33.3, and value -30 puts the thumb at 116.7.
TEST (LinearSlider, FromCentreFillsFromTheZeroValue)
{
    using E = Expect;
    // Range -60 to +12: the value 0 lies at 5/6 of the track, x = 166.7.
    checkCases ({
        { "value -30: fill from zero leftwards",
          { juce::Slider::LinearHorizontal, -60, 12, -30, { "FromCentre" } },
          { { 160, 10, E::is (track) },
            { 100, 10, E::is (track) },
            { 90, 10, E::clear() },        // gap before the thumb at x = 83.3 ...
            { 78, 10, E::is (thumb) },
            { 83, 10, E::clear() },
            { 75, 10, E::clear() },        // ... and after it, towards the start
            { 40, 10, E::is (background) },
            { 185, 10, E::is (background) } } },
        { "value +6: fill from zero rightwards",
          { juce::Slider::LinearHorizontal, -60, 12, 6, { "FromCentre" } },
          { { 170, 10, E::is (track) }, { 190, 10, E::clear() }, { 100, 10, E::is (background) } } },
        { "value 0: marks, both background stretches and the ring only",
          { juce::Slider::LinearHorizontal, -60, 12, 0, { "FromCentre" } },
          { { 166, 10, E::tint (background) }, // the origin's mark, inside the ring
            { 150, 10, E::is (background) },
            { 185, 10, E::is (background) },
            { 161, 10, E::is (thumb) } } },
        { "reversed slider: the origin moves to the mirrored position",
          { juce::Slider::LinearHorizontal, -60, 12, 0, { "FromCentre" }, true, true },
          { { 33, 10, E::tint (background) }, { 28, 10, E::is (thumb) }, { 166, 10, E::is (background) } } },
        { "reversed slider, value -30: fill from the mirrored origin rightwards",
          { juce::Slider::LinearHorizontal, -60, 12, -30, { "FromCentre" }, true, true },
          { { 50, 10, E::is (track) }, { 100, 10, E::is (track) }, { 150, 10, E::is (background) } } },
    });
}

// What matters is that the property exists under one of two exact names; its value plays no part.
// Storing false therefore does not switch the variant off, the property has to be absent.
TEST (LinearSlider, EitherSpellingOfFromCentreWithAnyValueDrawsTheSame)
{
    // Paints without SliderPainter because that always stores true, whereas here the stored value
    // is what varies. No test colours are set, so the images show the look's own.
    const auto paintWith = [] (const char* name, juce::var value) {
        OrvelLookAndFeel look;
        juce::Slider slider;
        slider.setLookAndFeel (&look);
        slider.setRange (-60.0, 12.0);
        slider.setValue (-30.0);
        slider.setBounds (0, 0, 200, 20);
        // A null name leaves the property out and gives the ordinary drawing.
        if (name != nullptr)
            slider.getProperties().set (name, value);
        // Value -30 is 30 / 72 of the range, which puts the thumb at x = 83.3, well away from the
        // origin, so the two ways of filling differ visibly.
        const auto pos = static_cast<float> (slider.valueToProportionOfLength (-30.0)) * 200.0f;
        auto image = paintImage (200, 20, [&] (juce::Graphics& g) {
            look.drawLinearSlider (g, 0, 0, 200, 20, pos, pos, pos, juce::Slider::LinearHorizontal, slider);
        });
        // Both objects are local to the lambda, so the slider is detached before either goes out
        // of scope.
        slider.setLookAndFeel (nullptr);
        return image;
    };

    const auto reference = paintWith ("FromCentre", true);
    // Guards the comparisons below: if the property had no effect, all images would be equal and
    // the other checks would pass without proving anything.
    EXPECT_FALSE (imagesEqual (reference, paintWith (nullptr, {})));
    EXPECT_TRUE (imagesEqual (reference, paintWith ("fromCentre", true)));
    EXPECT_TRUE (imagesEqual (reference, paintWith ("FromCentre", false)));
    EXPECT_TRUE (imagesEqual (reference, paintWith ("fromCentre", juce::String())));
    EXPECT_FALSE (imagesEqual (reference, paintWith ("fromcentre", true))); // names are case-sensitive
}

// The horizontal case turned upright: a negative value now fills downwards from the zero point.
// The background shows below the thumb's gap, from 116.7 + 9 = 125.7, and on the far side of the
// origin near the top.
TEST (LinearSlider, VerticalFromCentre)
{
    using E = Expect;
    checkCases ({
        { "vertical, value -30 on -60..12",
          { juce::Slider::LinearVertical, -60, 12, -30, { "FromCentre" } },
          // zero at y = 200 - 166.7 = 33.3, the thumb at y = 116.7: fill from 33.3 down to 107.7
          { { 10, 50, E::is (track) }, { 10, 100, E::is (track) }, { 10, 116, E::clear() }, { 10, 160, E::is (background) },
            { 10, 20, E::is (background) } },
          20, 200 },
    });
}

// The plain form has no gaps, so x = 92 is filled here while the suite form leaves it clear. With
// FromCentre added, x = 20 is still filled, which shows that the fill starts at the track's start
// and not at 166.7.
TEST (LinearSlider, PlainFormAndBars)
{
    using E = Expect;
    // The bar's probes at y = 2 and y = 17 lie far outside a 4-pixel track, so they prove that the
    // fill takes up the height. Its edge is the value's position, x = 100.
    checkCases ({
        { "StandardLinear: continuous track, filled thumb",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5, { "StandardLinear" } },
          { { 50, 10, E::is (track) }, { 92, 10, E::is (track) }, { 100, 10, E::is (thumb) }, { 115, 10, E::is (background) },
            { 150, 10, E::is (background) } } },
        { "StandardLinear is never dimmed",
          { juce::Slider::LinearHorizontal, 0, 1, 0.5, { "StandardLinear" }, false },
          { { 50, 10, E::is (track) }, { 100, 10, E::is (thumb) } } },
        { "StandardLinear ignores FromCentre",
          { juce::Slider::LinearHorizontal, -60, 12, -30, { "StandardLinear", "FromCentre" } },
          { { 20, 10, E::is (track) }, { 150, 10, E::is (background) } } },
        { "StandardLinear two-value: the track between the two values, no thumb",
          { juce::Slider::TwoValueHorizontal, 0, 1, 0.5, { "StandardLinear" } },
          // the painter passes the value as minimum and maximum, so only the background shows
          { { 30, 10, E::is (background) }, { 170, 10, E::is (background) } } },
        { "bar: one filled rectangle, properties ignored",
          { juce::Slider::LinearBar, 0, 1, 0.5, { "StandardLinear", "FromCentre" } },
          { { 50, 2, E::is (track) }, { 99, 17, E::is (track) }, { 101, 10, E::clear() }, { 150, 10, E::clear() } } },
    });

    // The plain thumb casts a shadow down and to the right.
    SliderPainter painter;
    // Painted again because checkCases keeps its images to itself.
    const auto image = painter.paint ({ juce::Slider::LinearHorizontal, 0, 1, 0.5, { "StandardLinear" } }, 200, 20);
    // Relative to the thumb's centre at (100, 10) this pixel lies outside the 5-pixel radius, and
    // it is below the track, which covers y = 8 to 12. Only the shadow can colour it.
    const auto shadow = image.getPixelAt (104, 15);
    // The shadow is translucent, so it is enough that the pixel has some ink and that the ink is
    // dark.
    EXPECT_GT (shadow.getAlpha(), 20);
    EXPECT_LT (shadow.getBrightness(), 0.2f);
}

//==================================================================================================
TEST (RotaryGeometry, RadiusAngleAndGap)
{
    // The radius is half the size less 10 pixels, 220 / 2 - 10 = 100. The thumb's angle is
    // interpolated between the two ends: pi + 0.5 * 2 pi = 2 pi.
    const auto d = rotaryDial (0, 0, 220, 220, 0.5f, pi, 3.0f * pi);
    EXPECT_EQ (d.centre, juce::Point<float> (110.0f, 110.0f));
    EXPECT_FLOAT_EQ (d.radius, 100.0f);
    EXPECT_FLOAT_EQ (d.thumbAngle, 2.0f * pi);
    EXPECT_FLOAT_EQ (d.trackWidth, 4.0f);
    EXPECT_FLOAT_EQ (d.thumbDiameter, 10.0f);
    EXPECT_FLOAT_EQ (d.halfGapAngle, std::atan2 (9.0f, 100.0f));

    // The gap keeps its 9 pixels, so it takes a wider angle on a smaller circle: about 0.35
    // radians at radius 25 against 0.09 at radius 100.
    const auto small = rotaryDial (0, 0, 70, 70, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ (small.radius, 25.0f);
    EXPECT_FLOAT_EQ (small.halfGapAngle, std::atan2 (9.0f, 25.0f));

    // Taking 10 from half of 16 would give -2, so the radius stops at 0. The gap's angle must
    // remain finite there; atan2 (9, 0) is a quarter turn, where a division by the radius would
    // give infinity.
    const auto tiny = rotaryDial (0, 0, 16, 20, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ (tiny.radius, 0.0f);
    EXPECT_FLOAT_EQ (tiny.trackWidth, 4.0f);
    EXPECT_TRUE (std::isfinite (tiny.halfGapAngle));
}

// The dial runs from pi to 3 pi, so the thumb stands at pi + p * 2 pi and the top, 2 pi, is the
// middle of the range. The width form ignores the thumb for its value arc and opens evenly to both
// sides instead.
TEST (RotaryGeometry, ArcsOfTheSuiteForm)
{
    // Half the gap as an angle, about 0.09 radians. Arcs that meet the thumb stop this far before
    // it.
    const auto a = std::atan2 (9.0f, 100.0f);
    const struct
    {
        const char* name;
        float p;
        bool fromCentre, forWidth;
        // As with the linear segment, an empty arc has equal ends, and a value arc left of the top
        // runs backwards: from 2 pi down to 1.5 pi + a.
        AngleSpan background, value;
        // Only an open arc has ends to mark. From the centre, the background goes once round from
        // one side of the thumb's gap to the other, so there are no ticks.
        bool ticks;
    } cases[] {
        { "plain, middle", 0.5f, false, false, { 2 * pi + a, 3 * pi }, { pi, 2 * pi - a }, true },
        { "plain, start", 0.0f, false, false, { pi + a, 3 * pi }, { pi, pi }, true },
        { "plain, end", 1.0f, false, false, { 3 * pi, 3 * pi }, { pi, 3 * pi - a }, true },
        { "from centre, right of the top", 0.75f, true, false, { 2.5f * pi + a, 4.5f * pi - a }, { 2 * pi, 2.5f * pi - a }, false },
        { "from centre, left of the top", 0.25f, true, false, { 1.5f * pi + a, 3.5f * pi - a }, { 2 * pi, 1.5f * pi + a }, false },
        { "from centre, at the top", 0.5f, true, false, { 2 * pi + a, 4 * pi - a }, { 2 * pi, 2 * pi }, false },
        { "width, full", 1.0f, false, true, { 3 * pi, 3 * pi }, { 1.5f * pi, 2.5f * pi }, true },
        { "width, none", 0.0f, false, true, { pi + a, 3 * pi }, { 2 * pi, 2 * pi }, true },
        { "width from centre: centred on three quarters", 1.0f, true, true, { 3 * pi + a, 5 * pi - a },
          { 2.5f * pi - 0.5f * pi, 2.5f * pi + 0.5f * pi }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dial = rotaryDial (0, 0, 220, 220, c.p, pi, 3 * pi);
        const auto arcs = suiteRotaryArcs (dial, c.p, pi, 3 * pi, c.fromCentre, c.forWidth);
        // The expected angles are computed in a different order from the real ones, so the
        // tolerance allows for float rounding.
        EXPECT_NEAR (arcs.background.from, c.background.from, 1e-5f);
        EXPECT_NEAR (arcs.background.to, c.background.to, 1e-5f);
        EXPECT_NEAR (arcs.value.from, c.value.from, 1e-5f);
        EXPECT_NEAR (arcs.value.to, c.value.to, 1e-5f);
        EXPECT_EQ (arcs.hasEndTicks, c.ticks);
    }
}

TEST (RotarySlider, SuiteForm)
{
    using E = Expect;
    // Despite the name this takes any proportion: the range stays 0 to 1, so p is the value. On
    // the default dial the thumb then stands at 1.2 pi + 1.6 pi * p, for example 2.4 pi for 0.75.
    const auto full = [] (double p) {
        SliderSetUp s;
        s.style = juce::Slider::RotaryHorizontalVerticalDrag;
        s.value = p;
        return s;
    };
    // Works on a copy, so the set-up passed in stays as it was.
    auto with = [] (SliderSetUp s, std::array<const char*, 3> properties, bool enabled = true) {
        s.properties = properties;
        s.enabled = enabled;
        return s;
    };

    // JUCE's default rotary range: 1.2 pi to 2.8 pi; the middle value points straight up.
    const float a = std::atan2 (9.0f, 100.0f);
    // At radius 100, one hundredth of a radian is one pixel. The ring's edge is thus about 0.05
    // from its centre and the arcs stop at 0.09, which leaves 0.075 inside the gap. The forWidth
    // arc at full value spans 1.5 pi to 2.5 pi, half a turn even though the dial covers 1.6 pi.
    checkCases ({
        { "middle value",
          full (0.5),
          { onDial (1.5f * pi, E::is (track)), onDial (2 * pi - a - 0.05f, E::is (track)),
            onDial (2 * pi - 0.075f, E::clear()), // between the fill's end and the ring
            { 110, 5, E::is (thumb) },            // the ring at the top, radius 5
            { 110, 10, E::clear() },              // hollow
            onDial (2 * pi + 0.075f, E::clear()),
            onDial (2.5f * pi, E::is (background)),
            onDial (2.8f * pi + 0.015f, E::is (background)), // the end tick reaches past the end
            onDial (2.8f * pi + 0.06f, E::clear()),
            onDial (1.0f * pi, E::clear()),       // the bottom stays open
            { 110, 110, E::clear() } } },
        { "capital FromCentre has no effect on the suite's rotary",
          with (full (0.5), { "FromCentre" }),
          { onDial (1.5f * pi, E::is (track)), onDial (1.0f * pi, E::clear()) } },
        { "disabled: value arc and ring dimmed, outline not",
          with (full (0.5), {}, false),
          { onDial (1.5f * pi, dimmed (track)), { 110, 5, dimmed (thumb) }, onDial (2.5f * pi, E::is (background)) } },
        { "fromCentre: a full ring with the fill from the top",
          with (full (0.75), { "fromCentre" }),
          // thumb at 2.4 pi, right of the top
          { onDial (2.2f * pi, E::is (track)), onDial (1.8f * pi, E::is (background)),
            onDial (1.0f * pi, E::is (background)), // the ring closes at the bottom
            onDial (2.6f * pi, E::is (background)) } },
        { "fromCentre left of the top",
          with (full (0.25), { "fromCentre" }),
          // thumb at 1.6 pi
          { onDial (1.8f * pi, E::is (track)), onDial (2.2f * pi, E::is (background)), onDial (1.3f * pi, E::is (background)) } },
        { "forWidth at full value: half a turn centred on the top",
          with (full (1.0), { "forWidth" }),
          { onDial (1.55f * pi, E::is (track)), onDial (2.45f * pi, E::is (track)), onDial (1.4f * pi, E::clear()),
            onDial (2.6f * pi, E::clear()) } },
        { "forWidth at zero: no fill",
          with (full (0.0), { "forWidth" }),
          { onDial (2.0f * pi, E::is (background)), onDial (2.5f * pi, E::is (background)) } },
    },
                220, 220);

    // A dial of 20 pixels or less has no circle left; the ring thumb still sits in its centre.
    SliderPainter painter;
    // The centre is (10, 10) and the radius 0, so the thumb's angle no longer matters and the
    // ring's top edge is at y = 5.
    const auto tiny = painter.paint (full (0.3), 20, 20);
    EXPECT_TRUE (pixelMatches (tiny, { 10, 5, E::is (thumb) }));
    EXPECT_TRUE (pixelMatches (tiny, { 10, 10, E::clear() }));
    // Counts over the whole image, since arcs of radius 0 must not leave a dot in the middle of
    // the ring.
    EXPECT_EQ (countPixels (tiny, inkOf (juce::Colour (track))), 0);
    EXPECT_EQ (countPixels (tiny, inkOf (juce::Colour (background))), 0);

    SliderPainter zeroWidth;
    // An empty arc could still leave a mark where a few probes would miss it, so the whole image
    // is searched for the fill colour.
    EXPECT_EQ (countPixels (zeroWidth.paint (with (full (0.0), { "forWidth" }), 220, 220), inkOf (juce::Colour (track))), 0);
}

TEST (RotarySlider, PlainForm)
{
    using E = Expect;
    SliderSetUp s;
    s.style = juce::Slider::RotaryHorizontalVerticalDrag;
    s.value = 0.5;
    s.properties = { "StandardRotary", nullptr, nullptr };

    // The thumb's centre is the thumb colour brightened by 0.6.
    const auto highlight = Expect::is (juce::Colour (thumb).brighter (0.6f));
    // The variants are copies of the common set-up, each changing only what its case is about.
    auto disabled = s;
    disabled.enabled = false;
    auto centred = s;
    centred.value = 0.25;
    // The plain rotary reacts to the capital spelling, which has no effect on the suite's rotary.
    // Value 0.25 puts the thumb at 1.6 pi, so the arc covers 1.6 pi to 2 pi: 1.8 pi is filled and
    // 1.4 pi is not.
    centred.properties = { "StandardRotary", "FromCentre", nullptr };

    // When disabled, the outline shows at 1.5 pi, where the value arc would otherwise cover it.
    checkCases ({
        { "value arc in the rotary fill colour, disc thumb",
          s,
          { onDial (1.5f * pi, E::is (rotaryFill)), onDial (1.95f * pi, E::is (rotaryFill)),
            onDial (2.5f * pi, E::is (background)) } },
        { "disabled: no value arc at all",
          disabled,
          { onDial (1.5f * pi, E::is (background)) } },
        { "from centre: the arc grows from the middle",
          centred,
          { onDial (1.8f * pi, E::is (rotaryFill)), onDial (1.4f * pi, E::is (background)) } },
    },
                220, 220);

    // The disc's centre (on a pixel corner) shows the highlight, fading to the thumb colour.
    for (const auto& setUp : { s, disabled })
    {
        SliderPainter painter;
        const auto image = painter.paint (setUp, 220, 220);
        // The centre lies between four pixels, so none of them has exactly the highlight colour
        // and the tolerance is wider. The same expectation holds for both set-ups, so disabling
        // leaves this thumb undimmed.
        EXPECT_TRUE (pixelMatches (image, { 110, 10, highlight }, 16));
        EXPECT_TRUE (pixelMatches (image, { 116, 10, Expect::tint (thumb) }, 40));
    }
}
