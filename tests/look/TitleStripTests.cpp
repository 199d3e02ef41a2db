// The title strip's layout (boxes and where the text ink lands) and the order badge.

#include "FontResolution.h"
#include "LookGeometry.h"
#include "LookTestSupport.h"
#include "OrderDisplay.h"

#include <map>

using namespace vanto;
using namespace vanto::test;

TEST (TitleStrip, Boxes)
{
    using R = juce::Rectangle<int>;
    const struct
    {
        R area, version, maker, title;
    } cases[] {
        { { 0, 0, 300, 440 }, { 10, 5, 280, 430 }, { 10, 3, 140, 434 }, { 150, 5, 140, 430 } },
        { { 20, 30, 601, 60 }, { 30, 35, 581, 50 }, { 30, 33, 290, 54 }, { 320, 35, 291, 50 } }, // odd width: title gets the extra pixel
        { { 0, 0, 15, 40 }, { 10, 5, 0, 30 }, { 10, 3, 0, 34 }, { 10, 5, 0, 30 } },             // narrower than 20: empty boxes
        { { 0, 0, 100, 6 }, { 10, 5, 80, 0 }, { 10, 3, 40, 4 }, { 50, 5, 40, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString().toStdString());
        const auto boxes = titleStripBoxes (c.area);
        EXPECT_EQ (boxes.version, c.version);
        EXPECT_EQ (boxes.maker, c.maker);
        EXPECT_EQ (boxes.title, c.title);
        // The maker's name sits 2 pixels lower than the title and the version line.
        EXPECT_EQ (boxes.maker.getBottom(), boxes.title.getBottom() + 2);
    }
}

namespace
{
struct StripInk
{
    juce::Rectangle<int> maker, title, version;
};

/** Draws the strip for a 600 x 120 area placed at `origin` and finds the three texts by colour and
    side: the maker's name in blue, the title in grey left of x = 450, the version right of it. */
StripInk drawStrip (OrvelLookAndFeel& look, const juce::String& title, bool beta, juce::Point<int> origin = {})
{
    const auto image = paintImage (origin.x + 600, origin.y + 120, [&] (juce::Graphics& g) {
        look.drawLogoArea (g, { origin.x, origin.y, 600, 120 }, title, beta);
    });

    const auto grey = inkOf (customLightGrey, 30);
    StripInk ink;
    ink.maker = inkBounds (image, inkOf (customBlue, 30));
    ink.title = inkBounds (image, grey, { 0, 0, origin.x + 450, image.getHeight() });
    ink.version = inkBounds (image, grey, { origin.x + 450, 0, 150, image.getHeight() });
    return ink;
}
} // namespace

TEST (TitleStrip, TextsLandInTheirBoxesOnTheBottomEdge)
{
    OrvelLookAndFeel look;
    look.versionText = "1.7.2";
    const auto ink = drawStrip (look, "OrvelRotate", false);
    ASSERT_FALSE (ink.maker.isEmpty());
    ASSERT_FALSE (ink.title.isEmpty());
    ASSERT_FALSE (ink.version.isEmpty());

    // Boxes for 600 x 120: version (10, 5, 580, 110), maker (10, 3, 290, 114), title (300, 5, 290, 110).
    // The maker's name ends in the middle, the title starts there.
    EXPECT_LE (ink.maker.getRight(), 300);
    EXPECT_GE (ink.maker.getRight(), 296);
    EXPECT_GE (ink.title.getX(), 300);
    EXPECT_LE (ink.title.getX(), 304);
    EXPECT_LE (ink.version.getRight(), 590);
    EXPECT_GE (ink.version.getRight(), 586);

    // Bottom-justified: each text's baseline lies one descent above its box's bottom.
    const auto baselineOf = [] (const juce::Font& f, int boxBottom) { return static_cast<float> (boxBottom) - f.getDescent(); };
    EXPECT_NEAR (ink.maker.getBottom(), baselineOf (look.normalFont, 117), 2.0f);
    EXPECT_NEAR (ink.title.getBottom(), baselineOf (look.normalFont.withHeight (24.0f), 115), 2.0f);
    EXPECT_NEAR (ink.version.getBottom(), baselineOf (versionLineFont(), 115), 2.0f);

    // Sizes: the maker's name at 36 is taller than the title at 24, which is taller than the version at 15.
    EXPECT_GT (ink.maker.getHeight(), ink.title.getHeight());
    EXPECT_GT (ink.title.getHeight(), ink.version.getHeight());
}

TEST (TitleStrip, FollowsTheAreaOrigin)
{
    OrvelLookAndFeel look;
    look.versionText = "1.3.0";
    const auto atZero = drawStrip (look, "OrvelGate", false);
    const auto moved = drawStrip (look, "OrvelGate", false, { 25, 40 });
    EXPECT_EQ (moved.maker, atZero.maker.translated (25, 40));
    EXPECT_EQ (moved.title, atZero.title.translated (25, 40));
    EXPECT_EQ (moved.version, atZero.version.translated (25, 40));
}

TEST (TitleStrip, VersionLineWithAndWithoutBeta)
{
    OrvelLookAndFeel look;
    look.versionText = "1.5.3";
    const auto font = versionLineFont();

    for (const bool beta : { false, true })
    {
        SCOPED_TRACE (beta);
        const auto text = juce::String (beta ? "beta " : "") + "1.5.3";
        const auto ink = drawStrip (look, "OrvelMonitor", beta);
        // Right-justified at x = 590, so the ink starts one text width to the left of it.
        EXPECT_NEAR (ink.version.getX(), 590.0f - font.getStringWidthFloat (text), 3.0f);
    }
}

TEST (TitleStrip, NarrowerThan20PixelsDrawsNothing)
{
    OrvelLookAndFeel look;
    look.versionText = "1.2.2";
    const auto image = paintImage (60, 60, [&] (juce::Graphics& g) { look.drawLogoArea (g, { 0, 0, 15, 60 }, "OrvelDelay", true); });
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (TitleStrip, MakerNameFitsTheNarrowestEditor)
{
    // The narrowest editor of the suite is 300 pixels wide: half its strip is 140 pixels.
    OrvelLookAndFeel look;
    EXPECT_LE (look.normalFont.getStringWidthFloat (OrvelLookAndFeel::makerName), 140.0f);
    EXPECT_LE (look.normalFont.withHeight (24.0f).getStringWidthFloat ("OrvelRotate"), 140.0f);
}

//==================================================================================================
TEST (OrderBadge, DrawnImage)
{
    const auto badge = createOrderBadgeImage();
    ASSERT_TRUE (badge.isValid());
    EXPECT_EQ (badge.getWidth(), 40);
    EXPECT_EQ (badge.getHeight(), 40);
    EXPECT_TRUE (badge.hasAlphaChannel());

    for (const auto corner : { juce::Point<int> (0, 0), { 39, 0 }, { 0, 39 }, { 39, 39 } })
        EXPECT_EQ (badge.getPixelAt (corner.x, corner.y).getAlpha(), 0);

    const auto centre = badge.getPixelAt (20, 20);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_LT (centre.getBrightness(), 0.35f); // white numbers read on it

    for (const auto ring : { juce::Point<int> (20, 2), { 2, 20 }, { 37, 20 }, { 20, 37 } })
        EXPECT_LT (channelDistance (badge.getPixelAt (ring.x, ring.y), customBlue), 20);
}

TEST (OrderBadge, LoadedAt80PercentAlphaAndNeverFadedTwice)
{
    auto maxAlpha = [] (const juce::Image& image) {
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };

    const auto first = loadOrderBadgeImage();
    EXPECT_EQ (maxAlpha (first), 204);

    // A second editor loads the badge again: both keep 80 %.
    const auto second = loadOrderBadgeImage();
    EXPECT_EQ (maxAlpha (second), 204);
    EXPECT_EQ (maxAlpha (first), 204);

    OrvelLookAndFeel look;
    OrderDisplay a, b;
    a.useSuiteBadge (look);
    b.useSuiteBadge (look);
    EXPECT_EQ (maxAlpha (a.image), 204);
    EXPECT_EQ (maxAlpha (b.image), 204);
}

TEST (OrderDisplay, DefaultsAndSuiteSetUp)
{
    OrderDisplay display;
    EXPECT_EQ (display.order, 1);
    EXPECT_FALSE (display.image.isValid());
    EXPECT_FLOAT_EQ (display.font.getHeight(), 14.0f);

    OrvelLookAndFeel look;
    display.useSuiteBadge (look);
    EXPECT_EQ (display.font.getTypefacePtr().get(), look.boldTypeface.get());
    EXPECT_FLOAT_EQ (display.font.getHeight(), 25.0f);
    EXPECT_EQ (display.image.getWidth(), 40);

    EXPECT_EQ (OrderDisplay::boundsInEditor (410, 40), juce::Rectangle<int> (10, 375, 30, 30));
}

TEST (OrderDisplay, NumberCentredInWhiteOverTheBadge)
{
    OrvelLookAndFeel look;
    const auto white = [] (juce::Colour c) {
        return c.getAlpha() >= 200 && c.getRed() >= 235 && c.getGreen() >= 235 && c.getBlue() >= 235;
    };

    const struct
    {
        int order;
        const char* name;
    } cases[] { { 7, "7" }, { 10, "10" }, { 0, "0" }, { -1, "-1" } };

    std::map<int, int> inkWidth;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrderDisplay display;
        display.useSuiteBadge (look);
        display.order = c.order;
        display.setBounds (0, 0, 30, 30);
        const auto image = display.createComponentSnapshot (display.getLocalBounds());

        const auto ink = inkBounds (image, white);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_NEAR (ink.toFloat().getCentreX(), 15.0f, 2.0f);
        EXPECT_NEAR (ink.toFloat().getCentreY(), 15.0f, 3.0f);
        inkWidth[c.order] = ink.getWidth();

        // The badge's ring reads at 30 x 30.
        const auto ring = image.getPixelAt (15, 1);
        EXPECT_GT (ring.getBlue(), ring.getRed() + 60);
    }
    EXPECT_GT (inkWidth[10], inkWidth[7]);
    EXPECT_GT (inkWidth[-1], inkWidth[0]);
}

TEST (OrderDisplay, WithoutImageOnlyTheNumber)
{
    OrderDisplay display;
    display.order = 3;
    display.setBounds (0, 0, 30, 30);
    const auto image = display.createComponentSnapshot (display.getLocalBounds());

    EXPECT_GT (countPixels (image, [] (juce::Colour c) { return c.getAlpha() >= 128; }), 10);
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) {
                   return c.getAlpha() > 0 && (c.getRed() < 230 || c.getGreen() < 230 || c.getBlue() < 230);
               }),
               0);
}
