// Buttons, tick boxes, text-editor outlines and the corner resizer, painted into images.

#include "LookGeometry.h"
#include "LookTestSupport.h"

using namespace vanto;
using namespace vanto::test;

namespace
{
// Draws one button straight through the look and feel, with no window. GoogleTest builds a new
// fixture for each test, so a size, property or connected edge set in one test does not reach the
// next.
struct ButtonFixture : ::testing::Test
{
    OrvelLookAndFeel look;
    juce::TextButton button { "OK" };

    ButtonFixture()
    {
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 100, 30);
    }
    // The button lets go of the look and feel here, while both members still exist.
    ~ButtonFixture() override { button.setLookAndFeel (nullptr); }

    // The highlighted and down flags are passed in rather than read from the mouse. Enablement and
    // connected edges belong to the button, so a test sets those on it before calling.
    juce::Image background (juce::Colour colour, bool highlighted = false, bool down = false)
    {
        return paintImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) {
            look.drawButtonBackground (g, button, colour, highlighted, down);
        });
    }

    // The label, enablement, toggle state and properties are taken from the button as it stands at
    // the call, so set them first.
    juce::Image text()
    {
        return paintImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) {
            look.drawButtonText (g, button, false, false);
        });
    }
};
} // namespace

TEST_F (ButtonFixture, BodyColourByState)
{
    const juce::Colour blue (0xff3080c0);
    // The saturation step comes first in each row, then alpha or contrast. For this blue the HSB
    // saturation is (192 - 48) / 192 = 0.75 and becomes 0.675, so red rises from 48 to about 62
    // while the blue channel stays at 192.
    const struct
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::Colour expected;
    } cases[] {
        { "normal: saturation x0.9", true, false, false, blue.withMultipliedSaturation (0.9f) },
        { "disabled: half alpha", false, false, false, blue.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.5f) },
        { "highlighted", true, true, false, blue.withMultipliedSaturation (0.9f).contrasting (0.05f) },
        { "down", true, false, true, blue.withMultipliedSaturation (0.9f).contrasting (0.2f) },
        { "down wins over highlighted", true, true, true, blue.withMultipliedSaturation (0.9f).contrasting (0.2f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setEnabled (c.enabled);
        const auto image = background (blue, c.highlighted, c.down);
        EXPECT_TRUE (pixelMatches (image, { 50, 15, Expect::is (c.expected) }, 2));
    }
}

TEST_F (ButtonFixture, SquareCornersOnlyWhereConnectedLeftOrRight)
{
    const auto grey = customGrey;
    const auto clear = Expect::clear();
    const auto body = Expect::is (grey.withMultipliedSaturation (0.9f));

    const struct
    {
        const char* name;
        int edges;
        Expect topLeft, topRight, bottomLeft, bottomRight;
    } cases[] {
        { "not connected", 0, clear, clear, clear, clear },
        { "connected on the left", juce::Button::ConnectedOnLeft, body, clear, body, clear },
        { "connected on the right", juce::Button::ConnectedOnRight, clear, body, clear, body },
        { "both sides", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, body, body, body, body },
        { "top only counts as unconnected", juce::Button::ConnectedOnTop, clear, clear, clear, clear },
        { "bottom only counts as unconnected", juce::Button::ConnectedOnBottom, clear, clear, clear, clear },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setConnectedEdges (c.edges);
        const auto image = background (grey);
        // The probes sit one pixel in from each corner, at 98 = 100 - 2 and 28 = 30 - 2. A rounded
        // corner leaves that pixel clear, a square one covers it with the body colour.
        EXPECT_TRUE (pixelMatches (image, { 1, 1, c.topLeft }));
        EXPECT_TRUE (pixelMatches (image, { 98, 1, c.topRight }));
        EXPECT_TRUE (pixelMatches (image, { 1, 28, c.bottomLeft }));
        EXPECT_TRUE (pixelMatches (image, { 98, 28, c.bottomRight }));
        // Without this an empty image would pass the rows that expect four clear corners.
        EXPECT_TRUE (pixelMatches (image, { 50, 15, body }));
    }
}

TEST_F (ButtonFixture, OneOrZeroPixelsWideDrawsNothingVisible)
{
    for (const int width : { 0, 1 })
    {
        SCOPED_TRACE (width);
        button.setSize (width, 30);
        // The image stays 4 pixels wide whatever the button's width. That gives a real image to
        // count in at width 0, and paint spilling past the button's right edge is counted too.
        const auto image = paintImage (4, 30, [&] (juce::Graphics& g) {
            look.drawButtonBackground (g, button, customGrey, false, false);
        });
        // Traces below about a quarter of full opacity are tolerated.
        EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return c.getAlpha() >= 64; }), 0);
    }
}

// Checks the arithmetic alone, so no button or font is needed. An indent is the smaller of a font
// limit and a corner limit; on a connected side the corner limit is 2 + 15/4 = 5 in whole numbers.
TEST (ButtonText, IndentsAndTextWidth)
{
    const struct
    {
        const char* name;
        int width, height;
        float fontHeight;
        bool left, right, full;
        // In each row textWidth is width - leftIndent - rightIndent, and it is not clamped: the
        // narrow button gives 4 - 3 - 3 = -2. Callers have to treat zero and negative widths as no
        // room.
        int leftIndent, rightIndent, yIndent, textWidth;
    } cases[] {
        // 0.6 x 16 rounds to 10; the corner size is 15, so 2 + 15/2 = 9 is the smaller indent.
        { "plain", 100, 30, 16.0f, false, false, false, 9, 9, 4, 82 },
        { "connected left", 100, 30, 16.0f, true, false, false, 5, 9, 4, 86 },
        { "connected right", 100, 30, 16.0f, false, true, false, 9, 5, 4, 86 },
        { "full text width", 100, 30, 16.0f, false, false, true, 2, 2, 4, 96 },
        { "font limits the indent", 200, 60, 8.0f, false, false, false, 5, 5, 4, 190 },
        { "low button: y indent 0.3 x height", 60, 10, 6.0f, false, false, false, 4, 4, 3, 52 },
        { "indents fill a narrow button", 4, 30, 16.0f, false, false, false, 3, 3, 4, -2 },
        { "full width still draws at 5 pixels", 5, 30, 16.0f, false, false, true, 2, 2, 4, 1 },
        { "full width stops at 4 pixels", 4, 30, 16.0f, false, false, true, 2, 2, 4, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto area = textButtonTextArea (c.width, c.height, c.fontHeight, c.left, c.right, c.full);
        EXPECT_EQ (area.leftIndent, c.leftIndent);
        EXPECT_EQ (area.rightIndent, c.rightIndent);
        EXPECT_EQ (area.yIndent, c.yIndent);
        EXPECT_EQ (area.textWidth, c.textWidth);
    }
}

TEST_F (ButtonFixture, TextColourAndHalfAlphaWhenDisabled)
{
    // Wide letters with many strokes, so that some pixels are fully covered and the peak alpha can
    // reach 255.
    button.setButtonText ("WWWW");
    // Returns the highest alpha in the image, not a lightness. Antialiased glyph edges are
    // fainter, so only the peak shows the opacity the text was drawn with.
    auto brightest = [] (const juce::Image& image) {
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };

    const auto enabled = text();
    EXPECT_GT (countPixels (enabled, inkOf (customBrightGrey, 8)), 20);
    EXPECT_EQ (brightest (enabled), 255);

    button.setEnabled (false);
    // Half of 255 is 127.5, hence 128 with a little room for rounding.
    EXPECT_NEAR (brightest (text()), 128, 2);

    // The toggle state picks the "on" colour.
    button.setEnabled (true);
    // A colour set on the component itself is found before the look and feel's, and only a button
    // that is toggled on uses this one.
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (countPixels (text(), inkOf (juce::Colours::red, 8)), 20);
}

TEST_F (ButtonFixture, FullTextWidthCountsByPresenceAlone)
{
    // A text that fits the full width of a 40-pixel button but not the width between the indents.
    button.setSize (40, 30);
    button.setButtonText ("WWW");
    const auto isInk = [] (juce::Colour c) { return c.getAlpha() >= 64; };

    // Measured before the property is first set, since afterwards the button no longer draws with
    // indents.
    const auto inset = inkBounds (text(), isInk);
    // The value false must widen the text just as true does, because only the property's existence
    // matters.
    for (const juce::var& value : { juce::var (true), juce::var (false), juce::var (juce::String()) })
    {
        SCOPED_TRACE (value.toString().toStdString());
        button.getProperties().set ("fullTextWidth", value);
        const auto full = inkBounds (text(), isInk);
        // With the 9-pixel indents the text has 40 - 9 - 9 = 22 pixels, with the full width 40 - 2
        // - 2 = 36. Ink wider than 24 therefore cannot come from the indented layout.
        EXPECT_GT (full.getWidth(), 24);
        EXPECT_LE (inset.getWidth(), 22);
    }

    // Setting the property to false would not bring the indents back; it has to be removed.
    button.getProperties().clear();
    button.setSize (4, 30);
    EXPECT_EQ (countPixels (text(), isInk), 0); // the indents leave no room for text
}

//==================================================================================================
TEST (TickBox, FillsWithAGlowInsteadOfATickMark)
{
    OrvelLookAndFeel look;
    juce::ToggleButton toggle;
    toggle.setLookAndFeel (&look);

    // The tick is an argument and the toggle's own state is never changed, whereas enablement is
    // read from the toggle at each call.
    auto paint = [&] (bool ticked) {
        return paintImage (20, 20, [&] (juce::Graphics& g) {
            // Placed so the outline covers whole pixels and the centre is a pixel's centre.
            look.drawTickBox (g, toggle, 2.5f, 2.5f, 16.0f, 16.0f, ticked, toggle.isEnabled(), false, false);
        });
    };

    // customBlue brightened by 0.9 at the centre, plain customBlue towards the top-right corner.
    const auto glow = Expect::is (0xffa6def5);
    const struct
    {
        const char* name;
        bool ticked, enabled;
        // The box starts at 2.5, so its centre is 2.5 + 16/2 = 10.5, the middle of pixel 10, and
        // its left edge runs through the middle of pixel 2. Hence the probes at (10, 10) and (2,
        // 10).
        Probe centre, edge;
    } cases[] {
        { "unticked: a white outline only", false, true, { 10, 10, Expect::clear() }, { 2, 10, Expect::is (0xffffffff) } },
        { "ticked", true, true, { 10, 10, glow }, { 2, 10, Expect::ink() } },
        { "ticked and disabled looks the same", true, false, { 10, 10, glow }, { 2, 10, Expect::ink() } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        toggle.setEnabled (c.enabled);
        const auto image = paint (c.ticked);
        EXPECT_TRUE (pixelMatches (image, c.centre, 4));
        EXPECT_TRUE (pixelMatches (image, c.edge, 8));
        // An unticked box has no fill, so the outer colour of the glow can be checked only when
        // ticked.
        if (c.ticked)
        {
            EXPECT_LT (channelDistance (image.getPixelAt (16, 3), customBlue), 30);
        }
    }

    // Compares whole images, which also covers pixels the probes above miss. The enabled picture
    // has to be taken before the toggle is disabled.
    toggle.setEnabled (true);
    const auto enabledTicked = paint (true);
    toggle.setEnabled (false);
    EXPECT_TRUE (imagesEqual (enabledTicked, paint (true)));

    // The tick colour is the component's own.
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::red);
    // The default glow has a red of only 0xa6 = 166 at this pixel, so a value above 240 shows that
    // the override was used. The toggle is still disabled here.
    EXPECT_GT (paint (true).getPixelAt (10, 10).getRed(), 240);
    toggle.setLookAndFeel (nullptr);
}

//==================================================================================================
TEST (TextEditorOutline, DrawnUnlessDisabled)
{
    OrvelLookAndFeel look;
    // The size is passed in, so the editor needs no bounds. Being in no window, it cannot hold the
    // keyboard focus either.
    auto outlineOf = [&] (juce::TextEditor& editor) {
        return paintImage (100, 24, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 24, editor); });
    };
    const auto anyInk = [] (juce::Colour c) { return c.getAlpha() > 0; };

    juce::TextEditor plain;
    plain.setLookAndFeel (&look);
    const auto drawn = outlineOf (plain);
    // The border of a 100 x 24 area is 2 x 100 + 2 x 22 = 244 pixels long, so 100 is a loose lower
    // limit.
    EXPECT_GT (countPixels (drawn, anyInk), 100);
    // The outline runs along the edges in the unfocused outline colour, inside stays empty.
    EXPECT_LT (channelDistance (drawn.getPixelAt (50, 0).withAlpha ((juce::uint8) 255), customLightGrey), 8);
    EXPECT_EQ (drawn.getPixelAt (50, 12).getAlpha(), 0);

    plain.setEnabled (false);
    EXPECT_EQ (countPixels (outlineOf (plain), anyInk), 0);

    // Text editors inside alert windows: see the display tests (an alert window needs a screen).
    plain.setLookAndFeel (nullptr);
}

TEST (CornerResizer, OnlyUnderTheMouse)
{
    OrvelLookAndFeel look;
    auto paint = [&] (bool over) {
        // The image is 2 pixels larger each way than the 20 x 20 resizer, so strokes that
        // overshoot it are still counted.
        return paintImage (22, 22, [&] (juce::Graphics& g) { look.drawCornerResizer (g, 20, 20, over, false); });
    };

    EXPECT_EQ (countPixels (paint (false), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    const auto shown = paint (true);
    // Both a light and a dark grey must appear; either alone would fail.
    EXPECT_GT (countPixels (shown, inkOf (juce::Colour (0xffd3d3d3), 12)), 4);
    EXPECT_GT (countPixels (shown, inkOf (juce::Colour (0xff555555), 12)), 4);
    // Diagonal strokes towards the bottom-right corner; the top-left stays empty.
    EXPECT_EQ (shown.getPixelAt (2, 2).getAlpha(), 0);
}
