// Circular tabs: equal widths, the circle in the active area, the front tab's ring.

#include "LookTestSupport.h"

using namespace vanto;
using namespace vanto::test;

namespace
{
struct TabBar
{
    OrvelLookAndFeel look;
    juce::TabbedButtonBar bar { juce::TabbedButtonBar::TabsAtTop };

    TabBar (int width, int height, int numTabs, juce::Colour tabColour = customGrey)
    {
        bar.setLookAndFeel (&look);
        bar.setBounds (0, 0, width, height);
        for (int i = 0; i < numTabs; ++i)
            bar.addTab (juce::String (i + 1), tabColour, -1);
    }
    ~TabBar() { bar.setLookAndFeel (nullptr); }

    /** The pixel at the top of a tab's circle, in the bar's coordinates. */
    juce::Point<int> circleTop (int index)
    {
        auto* button = bar.getTabButton (index);
        const auto active = button->getActiveArea();
        const auto radius = 0.49f * static_cast<float> (juce::jmin (active.getWidth(), active.getHeight()));
        const auto centre = button->getPosition().toFloat() + active.toFloat().getCentre();
        return { juce::roundToInt (centre.x), juce::roundToInt (centre.y - radius) };
    }
};

/** Whether any of the three pixels across the circle's edge shows the blue ring. */
bool ringIsBlue (const juce::Image& image, juce::Point<int> top)
{
    for (int dy = -1; dy <= 1; ++dy)
    {
        const auto c = image.getPixelAt (top.x, top.y + dy);
        if (c.getAlpha() >= 60 && c.getBlue() >= c.getRed() + 40)
            return true;
    }
    return false;
}
} // namespace

TEST (Tabs, EqualShareOfTheBarOr50)
{
    const struct
    {
        int width, tabs, expected;
    } cases[] { { 300, 5, 60 }, { 300, 7, 42 }, { 301, 3, 100 }, { 40, 8, 5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " / " + juce::String (c.tabs));
        TabBar t (c.width, 40, c.tabs);
        EXPECT_EQ (t.look.getTabButtonBestWidth (*t.bar.getTabButton (0), 40), c.expected);
    }

    // A tab button that is not inside a bar, and one inside a bar without tabs.
    TabBar empty (300, 40, 0);
    juce::TabBarButton loose ("loose", empty.bar);
    EXPECT_EQ (empty.look.getTabButtonBestWidth (loose, 40), 50);
    empty.bar.addAndMakeVisible (loose);
    EXPECT_EQ (empty.look.getTabButtonBestWidth (loose, 40), 50);
    empty.bar.removeChildComponent (&loose);
}

TEST (Tabs, ShapeIsACircleInTheActiveArea)
{
    TabBar t (300, 40, 3);
    for (const auto size : { juce::Point<int> (80, 40), juce::Point<int> (40, 80), juce::Point<int> (50, 50) })
    {
        auto& button = *t.bar.getTabButton (1);
        button.setSize (size.x, size.y);
        const auto active = button.getActiveArea();
        const auto diameter = 0.98f * static_cast<float> (juce::jmin (active.getWidth(), active.getHeight()));

        juce::Path shape;
        t.look.createTabButtonShape (button, shape, false, false);
        const auto bounds = shape.getBounds();
        EXPECT_NEAR (bounds.getWidth(), diameter, 0.05f);
        EXPECT_NEAR (bounds.getHeight(), diameter, 0.05f);
        // Relative to the active area; drawTabButton moves it into place.
        EXPECT_NEAR (bounds.getCentreX(), active.getWidth() * 0.5f, 0.05f);
        EXPECT_NEAR (bounds.getCentreY(), active.getHeight() * 0.5f, 0.05f);
    }
}

TEST (Tabs, FillAndOutlineByFrontAndEnabledState)
{
    // A square path makes the stroke fall on whole pixels: the edge at x = 10.5 is a line from 10 to 11.
    juce::Path square;
    square.addRectangle (10.5f, 10.5f, 20.0f, 20.0f);

    const struct
    {
        const char* name;
        bool front, enabled;
        int fillAlpha;  // of the opaque grey tab colour, inside the shape
        int ringAlpha;  // of the outline, with a transparent tab colour
    } cases[] {
        { "front tab: opaque fill, blue ring", true, true, 255, 255 },
        { "other tab: fill at 0.9, invisible outline", false, true, 230, 0 },
        { "disabled front tab: ring at half alpha", true, false, 255, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const bool transparentTab : { false, true })
        {
            TabBar t (300, 40, 2, transparentTab ? juce::Colours::transparentBlack : customGrey);
            t.bar.setCurrentTabIndex (c.front ? 0 : 1, false);
            t.bar.setEnabled (c.enabled);
            auto& button = *t.bar.getTabButton (0);

            const auto image = paintImage (40, 40, [&] (juce::Graphics& g) {
                t.look.fillTabButtonShape (button, g, square, false, false);
            });

            if (transparentTab)
            {
                const auto edge = image.getPixelAt (10, 20);
                EXPECT_NEAR (edge.getAlpha(), c.ringAlpha, 2);
                if (c.ringAlpha > 0)
                {
                    EXPECT_LT (channelDistance (edge.withAlpha ((juce::uint8) 255), customBlue), 3);
                }
                EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
            }
            else
            {
                const auto inside = image.getPixelAt (20, 20);
                EXPECT_NEAR (inside.getAlpha(), c.fillAlpha, 1);
                EXPECT_LT (channelDistance (inside.withAlpha ((juce::uint8) 255), customGrey), 3);
            }
        }
    }
}

TEST (Tabs, NothingBehindTheFrontTab)
{
    TabBar t (300, 40, 3);
    const auto image = paintImage (300, 40, [&] (juce::Graphics& g) { t.look.drawTabAreaBehindFrontButton (t.bar, g, 300, 40); });
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (Tabs, OnlyTheFrontTabShowsTheRingAndItMovesWithTheFrontTab)
{
    TabBar t (300, 40, 5);
    for (const int front : { 2, 4, 0 })
    {
        SCOPED_TRACE (front);
        t.bar.setCurrentTabIndex (front, false);
        const auto image = t.bar.createComponentSnapshot (t.bar.getLocalBounds());

        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (ringIsBlue (image, t.circleTop (i)), i == front);

            // The circle's fill: opaque for the front tab, 0.9 alpha for the others.
            auto* button = t.bar.getTabButton (i);
            const auto centre = button->getPosition() + button->getActiveArea().getCentre();
            const auto belowText = image.getPixelAt (centre.x, centre.y + juce::roundToInt (0.38f * button->getActiveArea().getHeight()));
            EXPECT_NEAR (belowText.getAlpha(), i == front ? 255 : 230, 2);
        }
    }

    // Disabled, the front ring is still there at half alpha.
    t.bar.setCurrentTabIndex (1, false);
    t.bar.setEnabled (false);
    const auto image = t.bar.createComponentSnapshot (t.bar.getLocalBounds());
    EXPECT_TRUE (ringIsBlue (image, t.circleTop (1)));
    EXPECT_FALSE (ringIsBlue (image, t.circleTop (3)));
}
