#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vanto
{
/** Where the suite's linear slider puts its parts, in the coordinates of the slider. */
struct LinearTrack
{
    bool horizontal = true;
    juce::Point<float> start, end, value, origin;
    float trackWidth = 0.0f;    // line width of the track
    float thumbDiameter = 0.0f; // diameter of the ring (or disc) thumb
    float gap = 0.0f;           // how far the track stops short of the thumb's centre

    /** Coordinate along the track: x for horizontal sliders, y for vertical ones. */
    float along (juce::Point<float> p) const noexcept { return horizontal ? p.x : p.y; }
    /** The point on the track line at a coordinate along it. */
    juce::Point<float> pointAt (float alongTrack) const noexcept
    {
        return horizontal ? juce::Point<float> { alongTrack, start.y } : juce::Point<float> { start.x, alongTrack };
    }
};

/** Track geometry from the arguments JUCE hands to drawLinearSlider. zeroProportion is where the
    value 0 lies along the track (0 = start, 1 = end); it moves the origin only when fromCentre. */
LinearTrack linearTrack (bool horizontal, int x, int y, int width, int height, float sliderPos,
                         bool fromCentre, double zeroProportion);

/** A stretch along the track axis, from `from` towards `to`. */
struct AxisSpan
{
    float from = 0.0f;
    float to = 0.0f;
    bool isEmpty() const noexcept { return from == to; }
};

/** The value fill: from the origin towards the thumb, stopping one gap short of it. When the thumb
    is closer to the origin than the gap nothing shows, and the span is empty at the origin. */
AxisSpan valueSegment (const LinearTrack& track);

/** Where the suite's rotary slider puts its parts. Angles in radians, clockwise from straight up. */
struct RotaryDial
{
    juce::Point<float> centre;
    float radius = 0.0f;
    float thumbAngle = 0.0f;
    float trackWidth = 0.0f;
    float thumbDiameter = 0.0f;
    float halfGapAngle = 0.0f; // half the angle the track leaves open around the thumb

    juce::Point<float> pointAt (float angle) const noexcept
    {
        return centre.getPointOnCircumference (radius, angle);
    }
};

RotaryDial rotaryDial (int x, int y, int width, int height, float proportion, float startAngle, float endAngle);

struct AngleSpan
{
    float from = 0.0f;
    float to = 0.0f;
};

/** The arcs of the suite's rotary form. */
struct SuiteRotaryArcs
{
    AngleSpan background;
    AngleSpan value;
    bool hasEndTicks = true; // false for the full ring of a from-centre dial
};

SuiteRotaryArcs suiteRotaryArcs (const RotaryDial& dial, float proportion, float startAngle, float endAngle,
                                 bool fromCentre, bool forWidth);

/** Where a text button's text may go. */
struct TextButtonTextArea
{
    int leftIndent = 0;
    int rightIndent = 0;
    int yIndent = 0;
    int textWidth = 0; // no text is drawn unless positive
};

TextButtonTextArea textButtonTextArea (int width, int height, float fontHeight, bool connectedOnLeft,
                                       bool connectedOnRight, bool fullTextWidth);

/** The title strip's three text boxes inside an editor's area. */
struct TitleStripBoxes
{
    juce::Rectangle<int> version; // justified bottom-right
    juce::Rectangle<int> maker;   // justified bottom-right, ends in the middle
    juce::Rectangle<int> title;   // justified bottom-left, starts in the middle
};

TitleStripBoxes titleStripBoxes (juce::Rectangle<int> area);
} // namespace vanto
