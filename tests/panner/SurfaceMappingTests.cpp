// The panning surface's arithmetic: both views' mappings between pixels and angles, the marker
// geometry and the hit test, as tables.

#include "SourcePanner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vanto::surface;

namespace
{
constexpr float W = 400.0f, H = 200.0f;
} // namespace

TEST (SurfaceMapping, RectangularPixelToAngles)
{
    struct Row
    {
        int x, y;
        float azimuth, elevation;
    };
    const Row rows[] = {
        { 0, 100, 180.0f, 0.0f },     // left edge
        { 100, 50, 90.0f, 45.0f },
        { 300, 200, -90.0f, -90.0f }, // bottom edge
        { 400, 100, 180.0f, 0.0f },   // past the right edge wraps to the left edge
        { 200, -30, 0.0f, 90.0f },    // above the top stops at the top
        { 200, 260, 0.0f, -90.0f },   // below the bottom stops at the bottom
        { -100, 100, -90.0f, 0.0f },  // left of the left edge wraps
        { 500, 100, 90.0f, 0.0f },    // right of the right edge wraps
        { 200, 100, 0.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "(" << r.x << ", " << r.y << ")");
        const auto angles = rectangularAngles ({ r.x, r.y }, W, H);
        ASSERT_TRUE (angles.has_value());
        EXPECT_NEAR (angles->azimuth, r.azimuth, 1e-4f);
        EXPECT_NEAR (angles->elevation, r.elevation, 1e-4f);
    }
}

TEST (SurfaceMapping, RectangularAnglesToPixelAndBack)
{
    struct Row
    {
        float azimuth, elevation, x, y;
    };
    const Row rows[] = {
        { 0.0f, 0.0f, 200.0f, 100.0f },  { 180.0f, 90.0f, 0.0f, 0.0f },   { -180.0f, -90.0f, 400.0f, 200.0f },
        { 90.0f, -45.0f, 100.0f, 150.0f }, { -45.0f, 30.0f, 250.0f, 66.6667f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "az " << r.azimuth << " el " << r.elevation);
        const auto p = rectangularPoint (r.azimuth, r.elevation, W, H);
        EXPECT_NEAR (p.x, r.x, 1e-3f);
        EXPECT_NEAR (p.y, r.y, 1e-3f);

        // Back through whole pixels: within half a pixel's worth of angle (the right edge wraps).
        const auto back = rectangularAngles (p.roundToInt(), W, H);
        ASSERT_TRUE (back.has_value());
        const float azError = std::abs (std::remainder (back->azimuth - r.azimuth, 360.0f));
        EXPECT_LE (azError, 0.5f * 360.0f / W + 1e-3f);
        EXPECT_NEAR (back->elevation, r.elevation, 0.5f * 180.0f / H + 1e-3f);
    }
}

TEST (SurfaceMapping, TopDownPixelToAzimuth)
{
    struct Row
    {
        int x, y;
        float azimuth;
    };
    const Row rows[] = {
        { 200, 10, 0.0f },    // straight above the centre: front
        { 110, 100, 90.0f },  // left
        { 290, 100, -90.0f }, // right
        { 100, 0, 45.0f },    // up and left
        { 300, 200, -135.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "(" << r.x << ", " << r.y << ")");
        EXPECT_NEAR (topDownAzimuth ({ r.x, r.y }, W, H), r.azimuth, 1e-3f);
    }
    // Straight below is the back, whichever sign it takes.
    EXPECT_NEAR (std::abs (topDownAzimuth ({ 200, 190 }, W, H)), 180.0f, 1e-3f);
}

TEST (SurfaceMapping, TopDownAnglesToPixel)
{
    struct Row
    {
        float azimuth, elevation, x, y;
    };
    // r = min(W, H) / 2 - 10 = 90 around (200, 100); elevation pulls towards the centre.
    const Row rows[] = {
        { 0.0f, 0.0f, 200.0f, 10.0f },  { 90.0f, 0.0f, 110.0f, 100.0f }, { -90.0f, 0.0f, 290.0f, 100.0f },
        { 180.0f, 0.0f, 200.0f, 190.0f }, { 0.0f, 60.0f, 200.0f, 55.0f },  { 0.0f, 90.0f, 200.0f, 100.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "az " << r.azimuth << " el " << r.elevation);
        const auto p = topDownPoint (r.azimuth, r.elevation, W, H);
        EXPECT_NEAR (p.x, r.x, 1e-3f);
        EXPECT_NEAR (p.y, r.y, 1e-3f);
        // And back: the azimuth of the drawn point is the source's (except at the pole).
        if (r.elevation < 90.0f)
        {
            EXPECT_NEAR (std::abs (std::remainder (topDownAzimuth (p.roundToInt(), W, H) - r.azimuth, 360.0f)), 0.0f, 0.7f);
        }
    }
}

TEST (SurfaceMapping, EmptySurfacesGiveNoNaN)
{
    const float sizes[][2] = { { 0.0f, 0.0f }, { 0.0f, 200.0f }, { 400.0f, 0.0f }, { -5.0f, 10.0f } };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (testing::Message() << s[0] << " x " << s[1]);
        const bool empty = ! (s[0] > 0.0f && s[1] > 0.0f);
        EXPECT_EQ (rectangularAngles ({ 3, 4 }, s[0], s[1]).has_value(), ! empty);

        const auto p = rectangularPoint (30.0f, 10.0f, s[0], s[1]);
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
        const auto q = topDownPoint (30.0f, 10.0f, s[0], s[1]);
        EXPECT_TRUE (std::isfinite (q.x) && std::isfinite (q.y));
        EXPECT_TRUE (std::isfinite (topDownAzimuth ({ 0, 0 }, s[0], s[1])));
        EXPECT_TRUE (std::isfinite (wrapX (17.0f, s[0])));
        const auto xs = channelXs (5.0f, 20.0f, s[0]);
        EXPECT_TRUE (std::isfinite (xs.left) && std::isfinite (xs.right));
        EXPECT_TRUE (std::isfinite (widthAfterDrag (10.0f, -30, s[1])));
        EXPECT_TRUE (std::isfinite (elevationAfterDrag (10.0f, -30, s[1])));
    }
}

TEST (SurfaceMapping, ChannelPositionsWrapAcrossTheSideEdges)
{
    struct Row
    {
        float markerX, width, left, right;
    };
    // d = width / 4 / 180 * W.
    const Row rows[] = {
        { 200.0f, 0.0f, 200.0f, 200.0f },
        { 200.0f, 180.0f, 100.0f, 300.0f },
        { 5.5556f, 20.0f, 394.4444f, 16.6667f }, // azimuth 175: the left channel wraps to the right
        { 394.4444f, 20.0f, 383.3333f, 5.5556f }, // azimuth -175: the right channel wraps to the left
    };
    for (const auto& r : rows)
    {
        const auto xs = channelXs (r.markerX, r.width, W);
        EXPECT_NEAR (xs.left, r.left, 1e-3f);
        EXPECT_NEAR (xs.right, r.right, 1e-3f);
    }
}

TEST (SurfaceMapping, HitTestTakesTheLastMarkerWithinThirteenPixels)
{
    using P = juce::Point<float>;
    struct Row
    {
        std::vector<P> markers;
        juce::Point<int> pointer;
        int picked;
    };
    const Row rows[] = {
        { { P (100, 100) }, { 113, 100 }, 0 },            // 13 px: taken
        { { P (100, 100) }, { 114, 100 }, -1 },           // 14 px: not
        { { P (100, 100) }, { 109, 109 }, 0 },            // 12.7 px truncates to 12
        { { P (100, 100) }, { 110, 110 }, -1 },           // 14.1 px
        { { P (100.9f, 100.9f) }, { 113, 100 }, 0 },      // the marker point truncates first
        { { P (100, 100), P (105, 100) }, { 102, 100 }, 1 }, // both in reach: the later one
        { { P (105, 100), P (100, 100) }, { 102, 100 }, 1 },
        { { P (100, 100), P (300, 100) }, { 102, 100 }, 0 },
        { {}, { 0, 0 }, -1 },
        { { P (std::nanf (""), 0.0f) }, { 0, 0 }, -1 },   // a broken record is never taken
    };
    for (const auto& r : rows)
        EXPECT_EQ (pickMarker (r.markers, r.pointer), r.picked);
}

TEST (SurfaceMapping, DragsClampToTheRanges)
{
    EXPECT_FLOAT_EQ (widthAfterDrag (0.0f, -200, H), 180.0f); // up by H: the whole range
    EXPECT_FLOAT_EQ (widthAfterDrag (0.0f, -400, H), 180.0f); // and no further
    EXPECT_FLOAT_EQ (widthAfterDrag (90.0f, 100, H), 0.0f);
    EXPECT_FLOAT_EQ (elevationAfterDrag (0.0f, -100, H), 45.0f); // up by H/2: 45 degrees
    EXPECT_FLOAT_EQ (elevationAfterDrag (0.0f, 1000, H), -90.0f);
}

TEST (SurfaceMapping, MarkerColourText)
{
    EXPECT_EQ (markerColourFromText ("0"), juce::Colour (0xff56c2ed));
    EXPECT_EQ (markerColourFromText (""), juce::Colour (0xff56c2ed));
    EXPECT_EQ (markerColourFromText ("ffff0000"), juce::Colour (0xffff0000));
}
