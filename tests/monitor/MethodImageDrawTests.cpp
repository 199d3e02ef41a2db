// The method pictogram rendered on its own into transparent images, at the editor's size for it
// (270 x 110) unless a case says otherwise, and probed where each method's strokes must lie and
// must not.

#include "LookTestSupport.h"
#include "MethodImageDraw.h"
#include "Palette.h"

#include <gtest/gtest.h>

using vanto::test::Expect;
using vanto::test::Probe;

namespace
{
juce::Image render (int method, int width = 270, int height = 110)
{
    MethodImageDraw image;
    image.setSize (width, height);
    image.shownMethod = method;
    return vanto::test::paintImage (width, height, [&] (juce::Graphics& g) { image.paint (g); });
}

const auto blue = Expect::tint (vanto::customBlue.getARGB());
const auto nothing = Expect::clear();
} // namespace

TEST (MethodImageDraw, EachMethodDrawsItsPictogramInBlue)
{
    // D = 82.5 and R = 41.25 at 270 x 110; the middle is (135, 55).
    const struct
    {
        int method;
        std::vector<Probe> probes;
    } table[] = {
        { 0,
          {
              { 135.0f, 13.5f, blue },   // the large circle's top (thickness 4)
              { 135.0f, 96.0f, blue },   // and its bottom
              { 52.5f, 55.0f, blue },    // the left circle's leftmost point
              { 217.5f, 55.0f, blue },   // the right circle's rightmost point
              { 135.0f, 55.0f, blue },   // where the two small circles touch
              { 135.0f, 35.0f, nothing }, // inside the large circle, outside both small ones
              { 75.0f, 55.0f, nothing }, // inside the left circle, outside the large one
              { 20.0f, 55.0f, nothing },
          } },
        { 1,
          {
              { 135.0f, 10.3f, blue },   // the wedges' common top, radius D above their centre at y 92.8
              { 135.0f, 92.5f, blue },   // their common apex
              { 135.0f + 50.0f * 0.70711f, 92.81f - 50.0f * 0.70711f, blue }, // the wide wedge's right edge
              { 135.0f - 50.0f * 0.5f, 92.81f - 50.0f * 0.86603f, blue },     // the narrow wedge's left edge
              { 60.0f, 80.0f, nothing },
              { 135.0f, 100.0f, nothing }, // below the apex
          } },
        { 3,
          {
              { 135.0f, 13.75f, blue },  // the headband's top
              { 93.75f, 54.0f, blue },   // its left end
              { 176.25f, 54.0f, blue },  // its right end
              { 93.0f, 80.0f, blue },    // the left cup's outer side
              { 110.5f, 80.0f, blue },   // its inner side
              { 102.0f, 94.5f, blue },   // its bottom
              { 177.0f, 80.0f, blue },   // the right cup's outer side
              { 102.0f, 75.0f, nothing }, // inside the left cup
              { 168.0f, 75.0f, nothing }, // inside the right cup
              { 135.0f, 80.0f, nothing }, // between the cups
          } },
    };

    for (const auto& row : table)
    {
        const auto image = render (row.method);
        for (const auto& probe : row.probes)
            EXPECT_TRUE (vanto::test::pixelMatches (image, probe, 40)) << "method " << row.method;
    }
}

TEST (MethodImageDraw, TheTwoUhjMethodsDifferOnlyInTheirLabel)
{
    const auto iir = render (1), fir = render (2);
    const juce::Rectangle<int> labelBox (67, 16, 137, 56); // (67.5, 16.5, 135, 55) and its edge pixels

    int differentOutside = 0, differentInside = 0;
    for (int y = 0; y < iir.getHeight(); ++y)
        for (int x = 0; x < iir.getWidth(); ++x)
            if (iir.getPixelAt (x, y) != fir.getPixelAt (x, y))
                ++(labelBox.contains (x, y) ? differentInside : differentOutside);
    EXPECT_EQ (differentOutside, 0);
    EXPECT_GT (differentInside, 10) << "\"IIR\" and \"FIR\" tell the two apart";

    // The label is centred in its box, between the narrow wedge's edges.
    const auto textInk = vanto::test::inkBounds (iir, vanto::test::inkOf (vanto::customBlue), { 115, 32, 40, 20 });
    ASSERT_FALSE (textInk.isEmpty());
    EXPECT_NEAR (textInk.getCentreX(), 135, 3);
}

TEST (MethodImageDraw, OtherValuesDrawNothing)
{
    for (int method : { -1, 4, 100 })
    {
        const auto image = render (method);
        EXPECT_EQ (vanto::test::countPixels (image, [] (juce::Colour c) { return c.getAlpha() != 0; }), 0)
            << "method " << method;
    }
}

TEST (MethodImageDraw, TheStereoCircleScalesWithTheSmallerSide)
{
    // Side 100: D = 75, every circle 75 high and vertically centred; the large one touches no edge.
    const auto image = render (0, 100, 100);
    const auto ink = vanto::test::inkBounds (image, [] (juce::Colour c) { return c.getAlpha() >= 128; });
    EXPECT_NEAR (ink.getY(), 12.5 - 2.0, 1.5);
    EXPECT_NEAR (ink.getBottom(), 87.5 + 2.0, 1.5);

    // Along the middle row the large circle's stroke (4 wide) crosses x = 12.5 and 87.5.
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 12.5f, 50.0f, blue }, 40));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 87.0f, 50.0f, blue }, 40));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 50.0f, 5.0f, nothing }));

    // A wide component takes its height: D = 0.75 x 40.
    const auto wide = render (0, 300, 40);
    const auto wideInk = vanto::test::inkBounds (wide, [] (juce::Colour c) { return c.getAlpha() >= 128; });
    EXPECT_NEAR (wideInk.getHeight(), 30 + 4, 2);
}
