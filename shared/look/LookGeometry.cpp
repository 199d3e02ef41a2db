/*
 * Computes where the parts of sliders, dials, text buttons and the title strip go, purely from the
 * arguments, without drawing or keeping state. The result of linearTrack feeds valueSegment, and
 * that of rotaryDial feeds suiteRotaryArcs, which needs the same start and end angles the dial was
 * made with.
 */
#include "LookGeometry.h"

#include <cmath>

namespace vanto
{
LinearTrack linearTrack (bool horizontal, int x, int y, int width, int height, float sliderPos,
                         bool fromCentre, double zeroProportion)
{
    LinearTrack t;
    t.horizontal = horizontal;

    const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width), fh = static_cast<float> (height);

    if (horizontal)
    {
        t.start = { fx, fy + fh * 0.5f };
        t.end = { fx + fw, fy + fh * 0.5f };
        t.value = { sliderPos, fy + fh * 0.5f };
        t.trackWidth = juce::jmin (4.0f, fh * 0.25f);
    }
    else
    {
        // y grows downwards, so a vertical track starts at the bottom edge and ends at the top.
        t.start = { fx + fw * 0.5f, fy + fh };
        t.end = { fx + fw * 0.5f, fy };
        t.value = { fx + fw * 0.5f, sliderPos };
        t.trackWidth = juce::jmin (4.0f, fw * 0.25f);
    }

    // The track is at most 4 wide, so the thumb comes out at 10 and the gap at 9.
    t.thumbDiameter = juce::jmax (10.0f, 2.0f * t.trackWidth);
    t.gap = t.thumbDiameter * 0.5f + 4.0f;
    // For a track from x = 10 to 110, a zeroProportion of 0.25 puts the origin at 35.
    t.origin = fromCentre ? t.start + (t.end - t.start) * static_cast<float> (zeroProportion) : t.start;
    return t;
}

AxisSpan valueSegment (const LinearTrack& track)
{
    const auto o = track.along (track.origin);
    const auto c = track.along (track.value);
    const auto g = track.gap;

    // The same rule on both sides of the origin: stop one gap short of the thumb, and never run
    // past the origin backwards.
    if (c >= o)
        return { o, c - g > o ? c - g : o };

    // With origin 100 and gap 9, a thumb at 40 gives 100 to 49; a thumb at 95 would give 104, so
    // the span collapses to 100.
    return { o, c + g < o ? c + g : o };
}

RotaryDial rotaryDial (int x, int y, int width, int height, float proportion, float startAngle, float endAngle)
{
    RotaryDial d;
    // Leaves a margin of 10 on each side; a component narrower than 20 gets zero instead of a
    // negative size.
    const auto w = static_cast<float> (juce::jmax (0, width - 20));
    const auto h = static_cast<float> (juce::jmax (0, height - 20));
    d.centre = { static_cast<float> (x + 10) + w * 0.5f, static_cast<float> (y + 10) + h * 0.5f };
    d.radius = juce::jmin (w, h) * 0.5f;
    d.thumbAngle = startAngle + proportion * (endAngle - startAngle);
    d.trackWidth = juce::jmin (4.0f, 0.25f * static_cast<float> (width));
    d.thumbDiameter = juce::jmax (10.0f, 2.0f * d.trackWidth);
    // The angle whose tangent is the gap length over the radius: 9 at radius 50 gives about 0.18.
    // atan2 also copes with radius 0, giving a quarter turn.
    d.halfGapAngle = std::atan2 (4.0f + d.thumbDiameter * 0.5f, d.radius);
    return d;
}

SuiteRotaryArcs suiteRotaryArcs (const RotaryDial& dial, float proportion, float startAngle, float endAngle,
                                 bool fromCentre, bool forWidth)
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    const auto t = dial.thumbAngle;
    const auto a = dial.halfGapAngle;
    const auto middle = (startAngle + endAngle) * 0.5f;

    SuiteRotaryArcs arcs;
    float fillStart = startAngle;

    if (fromCentre)
    {
        // A full ring with a gap around the thumb; the fill grows from straight up, which is the
        // middle of every from-centre dial of the suite (their ranges are centred on the top).
        arcs.hasEndTicks = false;
        arcs.background = { t + a, t - a + twoPi };
        // Straight up is twoPi here. The fill stops half a gap short of the thumb on either side,
        // and the clamp keeps it from crossing the top when the thumb is nearer than that.
        arcs.value = { middle, t <= twoPi ? juce::jmin (t + a, twoPi) : juce::jmax (t - a, twoPi) };
        fillStart = middle;
    }
    else
    {
        // Close to either end of the range the clamps leave an empty arc rather than one running
        // backwards.
        arcs.background = { juce::jmin (endAngle, t + a), endAngle };
        arcs.value = { startAngle, juce::jmax (startAngle, t - a) };
    }

    if (forWidth)
    {
        // A width: symmetric about the middle of what is left, up to a quarter turn each side.
        const auto centre = (fillStart + endAngle) * 0.5f;
        // Proportion 0.5 gives an eighth of a turn each side. Only the value arc is replaced; the
        // background keeps its gap around the thumb.
        const auto halfSpan = juce::MathConstants<float>::halfPi * proportion;
        arcs.value = { centre - halfSpan, centre + halfSpan };
    }

    return arcs;
}

TextButtonTextArea textButtonTextArea (int width, int height, float fontHeight, bool connectedOnLeft,
                                       bool connectedOnRight, bool fullTextWidth)
{
    TextButtonTextArea area;
    area.yIndent = juce::jmin (4, juce::roundToInt (static_cast<float> (height) * 0.3f));
    const int cornerSize = juce::jmin (height, width) / 2;
    const int scaledFontHeight = juce::roundToInt (fontHeight * 0.6f);

    if (fullTextWidth)
    {
        area.leftIndent = area.rightIndent = 2;
    }
    else
    {
        // At width 80, height 24 and font height 15, cornerSize is 12 and the cap 9: a free edge
        // gets 8, a connected one 5.
        area.leftIndent = juce::jmin (scaledFontHeight, 2 + cornerSize / (connectedOnLeft ? 4 : 2));
        area.rightIndent = juce::jmin (scaledFontHeight, 2 + cornerSize / (connectedOnRight ? 4 : 2));
    }

    // Can be negative on a very narrow button, so callers must test it before drawing.
    area.textWidth = width - area.leftIndent - area.rightIndent;
    return area;
}

TitleStripBoxes titleStripBoxes (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY();
    const int w = juce::jmax (0, area.getWidth() - 20);
    const int h = juce::jmax (0, area.getHeight() - 10);

    TitleStripBoxes boxes;
    boxes.version = { x + 10, y + 5, w, h };
    // Starts 2 higher and is 4 taller than the other boxes, so its bottom edge, where the text
    // sits, is 2 lower.
    boxes.maker = { x + 10, y + 3, w / 2, h + 4 };
    // Taking w - w / 2 gives the odd pixel to the title: a w of 101 splits into 50 and 51, without
    // a gap or overlap.
    boxes.title = { x + 10 + w / 2, y + 5, w - w / 2, h };
    return boxes;
}
} // namespace vanto
