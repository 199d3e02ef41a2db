// The panning surface painted into images and checked at computed pixels: the background, outline
// and grid of the surface; marker centres, their channels, the split line and the copies across
// the side edges; the top-down view; the overlay's markers of every linked instance.

#include "LookTestSupport.h"
#include "Palette.h"
#include "SurfaceTestSupport.h"

using namespace vanto;
using namespace vanto::test;

namespace
{
const juce::uint32 blue = 0xff56c2ed, grey = 0xff424242, white = 0xffffffff;

juce::Image paintHandle (SurfaceRig& rig)
{
    return paintImage (rig.surface.getWidth(), rig.surface.getHeight(),
                       [&] (juce::Graphics& g) { rig.handle().paintEntireComponent (g, true); });
}

juce::Image paintSurface (SurfaceRig& rig)
{
    return paintImage (rig.surface.getWidth(), rig.surface.getHeight(),
                       [&] (juce::Graphics& g) { rig.surface.paintEntireComponent (g, true); });
}

void setAngles (SurfaceRig& rig, float az, float el, float w)
{
    rig.processor.set ("azimuth", az);
    rig.processor.set ("elevation", el);
    rig.processor.set ("width", w);
}
} // namespace

TEST (SurfacePaint, RectangularMarkersAtComputedPixels)
{
    struct Row
    {
        const char* what;
        float az, el, w;
        std::vector<Probe> probes;
    };
    // W = 400, H = 200. Marker point x = 200 - az/180 * 200, y = 100 - el/90 * 100; each channel
    // d = w/720 * 400 from it; channel circles 15 px, source dot 7 px, grey line 2 px.
    const Row rows[] = {
        { "front, no width: both channels on the centre", 0, 0, 0,
          { { 200, 100, Expect::is (blue) }, { 212, 100, Expect::clear() }, { 200, 60, Expect::clear() } } },
        { "left and up", 90, 45, 0, { { 100, 50, Expect::is (blue) }, { 200, 100, Expect::clear() } } },
        { "width 60: channels apart, the dot between, the line joining them", 0, 0, 60,
          { { 166, 100, Expect::is (blue) },
            { 233, 100, Expect::is (blue) },
            { 200, 100, Expect::is (white) },
            { 185, 100, Expect::is (grey) },
            { 215, 100, Expect::is (grey) },
            { 250, 100, Expect::clear() },
            { 200, 104, Expect::clear() } } },
        { "azimuth 175 width 20: the left channel wraps right and is copied back over the left edge", 175, 0, 20,
          { { 394, 100, Expect::is (blue) }, // left channel at 394.4
            { 0, 100, Expect::is (blue) },   // its copy at -5.6 reaches 1.9
            { 16, 100, Expect::is (blue) },  // right channel at 16.7, no copy
            { 380, 100, Expect::clear() },   // the line runs from 394 rightwards, not back across
            { 200, 100, Expect::clear() } } },
        { "azimuth 175 width 60: the grey line is split at the side edges", 175, 0, 60,
          { { 372, 100, Expect::is (blue) }, // left channel at 372.2
            { 38, 100, Expect::is (blue) },  // right channel at 38.9
            { 385, 100, Expect::is (grey) }, // right piece: 372.2 to 438.9
            { 20, 100, Expect::is (grey) },  // left piece: -27.8 to 38.9
            { 5, 100, Expect::is (white) },  // the source dot at 5.6
            { 300, 100, Expect::clear() },
            { 60, 100, Expect::clear() } } },
        { "azimuth -178 width 60: the dot near the right edge is copied to the left edge", -178, 0, 60,
          { { 397, 100, Expect::is (white) }, { 0, 100, Expect::is (white) }, { 31, 100, Expect::is (blue) } } },
        { "bottom right corner", -180, -90, 0, { { 399, 199, Expect::tint (blue) }, { 0, 199, Expect::tint (blue) } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SurfaceRig rig (false);
        setAngles (rig, row.az, row.el, row.w);
        const auto image = paintHandle (rig);
        for (const auto& probe : row.probes)
            EXPECT_TRUE (pixelMatches (image, probe, 12));
    }
}

TEST (SurfacePaint, TopDownArcDotAndChannels)
{
    SurfaceRig rig (false);
    rig.surface.setView (SourcePanner::topDownView);

    // r = 90 around (200, 100).
    setAngles (rig, 0, 0, 90);
    auto image = paintHandle (rig);
    EXPECT_TRUE (pixelMatches (image, { 200, 10, Expect::is (white) }));         // the source, front
    EXPECT_TRUE (pixelMatches (image, { 136.4f, 36.4f, Expect::is (blue) }));     // left channel, +45
    EXPECT_TRUE (pixelMatches (image, { 263.6f, 36.4f, Expect::is (blue) }));     // right channel, -45
    EXPECT_TRUE (pixelMatches (image, { 230.8f, 15.4f, Expect::tint (grey), }, 20)); // arc at -20 degrees
    EXPECT_TRUE (pixelMatches (image, { 200, 190, Expect::clear() }));            // nothing at the back
    EXPECT_TRUE (pixelMatches (image, { 200, 100, Expect::clear() }));

    // Raised by 60: radius 45, channels 15 + 7.5 sin 60 = 21.5 across.
    setAngles (rig, 90, 60, 0);
    image = paintHandle (rig);
    EXPECT_TRUE (pixelMatches (image, { 155, 100, Expect::is (blue) }));
    EXPECT_TRUE (pixelMatches (image, { 155 - 10, 100, Expect::is (blue) })); // inside 21.5 px
    EXPECT_TRUE (pixelMatches (image, { 155 - 13, 100, Expect::clear() }));
    EXPECT_TRUE (pixelMatches (image, { 110, 100, Expect::clear() }));        // not on the outer circle
}

TEST (SurfacePaint, SurfaceBackgroundOutlineGridAndLabels)
{
    // 402 x 201 puts the dashed lines on whole pixels: x = 100.5, 201, 301.5 and y = 100.5.
    SurfaceRig rig (false, 402, 201);
    rig.surface.backgroundColour = juce::Colour (0xff000000);
    rig.processor.set ("azimuth", 180.0f); // the marker out of the way, in the bottom left corner
    rig.processor.set ("elevation", -90.0f);
    const auto image = paintSurface (rig);

    const juce::uint32 black = 0xff000000, halfWhite = 0xff808080;
    const Probe probes[] = {
        { 50, 30, Expect::is (black) },       // background
        { 0, 30, Expect::is (blue) },         // outline, 1 px, all four sides
        { 401, 30, Expect::is (blue) },
        { 50, 0, Expect::is (blue) },
        { 1, 30, Expect::is (black) },
        { 100, 1, Expect::is (halfWhite) },   // dashes: 3 on from the top...
        { 100, 2, Expect::is (halfWhite) },
        { 100, 3, Expect::is (black) },       // ...then 2 off
        { 100, 4, Expect::is (black) },
        { 100, 5, Expect::is (halfWhite) },
        { 301, 6, Expect::is (halfWhite) },
        { 301, 8, Expect::is (black) },
        { 41, 100, Expect::is (halfWhite) },  // the horizontal line, same phase from x = 0
        { 43, 100, Expect::is (black) },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (pixelMatches (image, p, 8));

    // Labels: ink beside each rectangular label's centre (boxes clear of the grid lines), none in
    // an empty quarter.
    auto whiteInk = [] (juce::Colour c) { return c.getBrightness() > 0.35f && c.getSaturation() < 0.2f; };
    const juce::Rectangle<int> labelBoxes[] = {
        { 186, 93, 14, 6 }, // "front" at (201, 100)
        { 89, 93, 10, 6 },  // "left" at (100, 100)
        { 287, 93, 13, 6 }, // "right" at (301, 100)
        { 191, 2, 9, 10 },  // "top" at (201, 7)
        { 188, 189, 12, 9 }, // "bottom" at (201, 194)
        { 1, 93, 12, 6 },   // "back" at (0, 100), its inner half
        { 389, 93, 11, 6 }, // "back" at (402, 100), its inner half
    };
    for (const auto& box : labelBoxes)
        EXPECT_FALSE (inkBounds (image, whiteInk, box).isEmpty()) << box.toString();
    EXPECT_TRUE (inkBounds (image, whiteInk, { 40, 40, 40, 40 }).isEmpty());

    // The overlay's surface: faint white over what lies behind it.
    SurfaceRig overlay (true, 402, 201);
    overlay.surface.backgroundColour = juce::Colour (0x1affffff);
    const auto seeThrough = paintSurface (overlay);
    EXPECT_NEAR (seeThrough.getPixelAt (50, 30).getAlpha(), 0x1a, 2);
}

TEST (SurfacePaint, TopDownLabelsReplaceTheRectangularOnes)
{
    SurfaceRig rig (false, 402, 201);
    rig.surface.backgroundColour = juce::Colour (0xff000000);
    rig.processor.set ("elevation", 90.0f); // top-down: the source sits on the centre, labels elsewhere
    const auto rectangular = paintSurface (rig);
    rig.surface.setView (SourcePanner::topDownView);
    const auto topDown = paintSurface (rig);

    auto whiteInk = [] (juce::Colour c) { return c.getBrightness() > 0.35f && c.getSaturation() < 0.2f; };
    // "back" on the side edges only in the rectangular view; "top/bottom" is wider than "front".
    const juce::Rectangle<int> leftEdge (1, 93, 12, 6);
    EXPECT_FALSE (inkBounds (rectangular, whiteInk, leftEdge).isEmpty());
    EXPECT_TRUE (inkBounds (topDown, whiteInk, leftEdge).isEmpty());
    const auto centreBand = juce::Rectangle<int> (120, 92, 162, 8);
    EXPECT_GT (inkBounds (topDown, whiteInk, centreBand).getWidth(), inkBounds (rectangular, whiteInk, centreBand).getWidth());
}

TEST (SurfacePaint, OverlayShowsEveryLinkedSourceInListOrder)
{
    SurfaceRig rig (true);
    auto& ctx = rig.context;
    ctx.markerColour = juce::Colour (0xffff0000);
    ctx.sources = {
        { uuidOf ('a'), 90.0f, 0.0f, 0.0f, "Drums", "ff00ff00" },   // at (100, 100)
        { ctx.ownUuid, 0.0f, 0.0f, 0.0f, "ignored", "ff0000ff" },   // own: drawn from the parameters
        { uuidOf ('b'), -90.0f, 45.0f, 0.0f, "Bass", "0" },          // at (300, 50), no colour yet
        { uuidOf ('c'), -90.0f, 45.0f, 0.0f, "Keys", "ffffff00" },   // the same spot, later: on top
    };
    setAngles (rig, 0, -45, 0); // own at (200, 150)
    const auto image = paintHandle (rig);

    EXPECT_TRUE (pixelMatches (image, { 100, 100, Expect::is (0xff00ff00) }));
    EXPECT_TRUE (pixelMatches (image, { 200, 150, Expect::is (0xffff0000) })); // own, in the marker colour
    EXPECT_TRUE (pixelMatches (image, { 200, 100, Expect::clear() }));          // own record's list angles unused
    EXPECT_TRUE (pixelMatches (image, { 300, 50, Expect::is (0xffffff00) }));   // the later marker covers

    // Labels above the markers, in the marker colour: own track name and the others'.
    EXPECT_FALSE (inkBounds (image, inkOf (juce::Colour (0xff00ff00)), { 60, 75, 80, 20 }).isEmpty());
    EXPECT_FALSE (inkBounds (image, inkOf (juce::Colour (0xffff0000)), { 160, 125, 80, 20 }).isEmpty());

    // A "0" colour draws in the suite's blue; transparent black as own marker colour too.
    ctx.sources.pop_back();
    ctx.markerColour = juce::Colour (0x00000000);
    const auto second = paintHandle (rig);
    EXPECT_TRUE (pixelMatches (second, { 300, 50, Expect::is (blue) }));
    EXPECT_TRUE (pixelMatches (second, { 200, 150, Expect::is (blue) }));

    // The editor's surface shows only its own source, without label.
    SurfaceRig editorRig (false);
    editorRig.context.sources = ctx.sources;
    setAngles (editorRig, 0, -45, 0);
    const auto editorImage = paintHandle (editorRig);
    EXPECT_TRUE (pixelMatches (editorImage, { 100, 100, Expect::clear() }));
    EXPECT_TRUE (pixelMatches (editorImage, { 200, 150, Expect::is (blue) }));
    EXPECT_TRUE (inkBounds (editorImage, [] (juce::Colour c) { return c.getAlpha() > 64; }, { 0, 120, 400, 18 }).isEmpty());
}

TEST (SurfacePaint, EmptySurfacesPaintWithoutFault)
{
    for (const auto& size : { juce::Point<int> (0, 0), { 0, 50 }, { 50, 0 }, { 1, 1 } })
    {
        SurfaceRig rig (false, size.x, size.y);
        rig.processor.set ("width", 120.0f);
        auto image = paintImage (juce::jmax (1, size.x), juce::jmax (1, size.y),
                                 [&] (juce::Graphics& g) { rig.surface.paintEntireComponent (g, true); });
        rig.surface.setView (SourcePanner::topDownView);
        image = paintImage (juce::jmax (1, size.x), juce::jmax (1, size.y),
                            [&] (juce::Graphics& g) { rig.surface.paintEntireComponent (g, true); });
        SUCCEED();
    }
}
