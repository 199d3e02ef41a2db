/*
 * Sets up the shared colours and fonts and paints buttons, tick boxes, text editors, sliders, tabs
 * and the title strip with them. The constructor loads colours and typefaces first; the drawing
 * methods then run as JUCE callbacks, while an editor calls drawLogoArea itself. Colours are
 * looked up through the component being painted, so one control can override a shade. The slider
 * methods take their measurements from the helpers in LookGeometry.h, choose a plain or a suite
 * form by property, and stroke through strokeLine and strokeArc. Layers are painted back to front,
 * so the order of the calls decides what stays visible.
 */
#include "OrvelLookAndFeel.h"

#include "EmbeddedFonts.h"
#include "FontResolution.h"
#include "LookGeometry.h"

namespace vanto
{
namespace
{
using juce::Colour;

/** The colours the look sets on top of LookAndFeel_V4's dark scheme, in the order they are set.
    Shades are derived from the palette here, so a palette change carries through. */
std::vector<std::pair<int, Colour>> colourTable()
{
    using namespace juce;
    // The cast picks the 8-bit overload of withAlpha; a bare integer 0 would be ambiguous between
    // that one and the float one.
    const auto clear = customGrey.withAlpha (static_cast<uint8> (0));

    // Some entries serve more than their own widget: ComboBox::outlineColourId also outlines
    // buttons in drawButtonBackground. With tabOutlineColourId fully transparent, the stroke
    // fillTabButtonShape puts around tabs behind the front one stays invisible unless a component
    // overrides it.
    return {
        { Slider::thumbColourId, customBlue },
        { Slider::trackColourId, customBlue },
        { Slider::backgroundColourId, customLightGrey },
        { Slider::rotarySliderFillColourId, Colour (0xff8ed6f3) },
        { Slider::rotarySliderOutlineColourId, customLightGrey },
        { Slider::textBoxBackgroundColourId, clear },
        { Slider::textBoxHighlightColourId, clear },
        { Slider::textBoxOutlineColourId, clear },
        { Slider::textBoxTextColourId, customBrightGrey },
        { ComboBox::outlineColourId, customLightGrey },
        { ComboBox::backgroundColourId, Colours::transparentBlack },
        { ComboBox::buttonColourId, Colours::black },
        { ComboBox::textColourId, customBrightGrey },
        { TextButton::buttonOnColourId, customGrey.darker (0.2f) },
        { TextButton::buttonColourId, customGrey },
        { TextButton::textColourOnId, customBrightGrey },
        { TextButton::textColourOffId, customBrightGrey },
        { TabbedComponent::outlineColourId, clear },
        { TabbedButtonBar::tabOutlineColourId, clear },
        { TabbedButtonBar::frontOutlineColourId, customBlue },
        { ResizableWindow::backgroundColourId, customGrey },
        { TextEditor::backgroundColourId, customGrey },
        { TextEditor::focusedOutlineColourId, customLightGrey.brighter (0.4f) },
        { TextEditor::outlineColourId, customLightGrey },
        { TextEditor::highlightColourId, customBlue },
        { ToggleButton::tickColourId, customBlue },
        { PopupMenu::backgroundColourId, customGrey },
        { PopupMenu::highlightedBackgroundColourId, customGrey.brighter (0.4f) },
        { PopupMenu::textColourId, customBrightGrey },
        { ToggleButton::tickDisabledColourId, Colours::black },
        { ToggleButton::textColourId, customBrightGrey },
        { Label::textColourId, customBrightGrey },
        { ListBox::backgroundColourId, customGrey.darker (0.4f) },
    };
}

bool isHorizontalStyle (juce::Slider::SliderStyle style)
{
    using S = juce::Slider::SliderStyle;
    // Any style not listed here counts as vertical, so a new horizontal style has to be added or
    // drawLinearSlider would swap its axes.
    return style == S::LinearHorizontal || style == S::LinearBar || style == S::TwoValueHorizontal
        || style == S::ThreeValueHorizontal;
}

bool hasFromCentre (const juce::Component& c)
{
    // Property names are case-sensitive, hence two lookups. The linear suite form and the plain
    // rotary form accept either spelling through this helper; the suite's rotary form tests the
    // lower-case one itself.
    return hasLookProperty (c, "FromCentre") || hasLookProperty (c, "fromCentre");
}

/** Disabled controls draw their accents darker. */
Colour dimmedIf (bool disabled, Colour c)
{
    // JUCE's darker divides red, green and blue by 1 + amount, here 1.4, and keeps alpha: a
    // channel of 140 becomes about 100.
    return disabled ? c.darker (0.4f) : c;
}

// Uses whatever colour the caller has set on g, so setColour has to come first.
void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, const juce::PathStrokeType& stroke)
{
    // Callers clamp their coordinates to the track, so a segment can shrink to a point when the
    // thumb is near an end; such a segment is skipped instead of being handed to the stroker.
    if (from == to)
        return;

    juce::Path p;
    p.startNewSubPath (from);
    p.lineTo (to);
    g.strokePath (p, stroke);
}

void strokeArc (juce::Graphics& g, const RotaryDial& dial, float from, float to, const juce::PathStrokeType& stroke)
{
    // Equal angles mean an empty range, such as a value arc at its starting point. A radius of
    // zero or less comes from a slider too small to hold a dial.
    if (from == to || dial.radius <= 0.0f)
        return;

    juce::Path p;
    // JUCE measures these angles in radians clockwise from twelve o'clock. The end angle may be
    // smaller than the start; the arc then runs anticlockwise, which a value below the centre
    // relies on.
    p.addCentredArc (dial.centre.x, dial.centre.y, dial.radius, dial.radius, 0.0f, from, to, true);
    g.strokePath (p, stroke);
}
} // namespace

//==================================================================================================
OrvelLookAndFeel::OrvelLookAndFeel()
{
    // Base drawing that reads the scheme directly (rather than a colour ID) sees a translucent
    // white widget background; the colour IDs themselves are set below.
    getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::UIColour::widgetBackground,
                                          Colour (0x99ffffff));

    // The base constructor has already given the colour IDs their dark-scheme values, so these
    // entries replace them. IDs missing from the table keep the base colour.
    for (const auto& [id, colour] : colourTable())
        setColour (id, colour);

    // The typefaces have to exist before normalFont is built from currentTypeface. The pointers
    // are reference-counted, so currentTypeface shares the regular face and copies no font data.
    regularTypeface = createDisplayTypeface (DisplayFace::regular);
    boldTypeface = createDisplayTypeface (DisplayFace::bold);
    currentTypeface = regularTypeface;

    // Fonts made from an in-memory typeface must keep the typeface itself: only the height is
    // changed from here on, never the name, which would send JUCE looking among system fonts.
    normalFont = juce::Font (currentTypeface);
    // titleFont is a reference to normalFont, so it takes on this height as well.
    normalFont.setHeight (36.0f);

    // Black at alpha 0x4c, 76 of 255 or about 30 %, blurred over 15 pixels and shifted 5 pixels
    // down.
    panelShadow = juce::DropShadow (Colour (0x4c000000), 15, { 0, 5 });
}

// JUCE expects no component to use a look any more when it is destroyed, so an owner detaches it
// from its components first.
OrvelLookAndFeel::~OrvelLookAndFeel() = default;

//==================================================================================================
void OrvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset centres a one-pixel outline on whole pixels: a 100 x 30 button gives a
    // body from 0.5 to 99.5 across and 0.5 to 29.5 down, and the stroke stays inside the
    // component. jmax keeps a zero-sized button from producing a negative size.
    const auto bounds = juce::Rectangle<float> (0.5f, 0.5f, static_cast<float> (juce::jmax (0, button.getWidth() - 1)),
                                                static_cast<float> (juce::jmax (0, button.getHeight() - 1)));
    constexpr float cornerSize = 8.0f;

    // A button one pixel wide or less has no body; its outline would collapse into a stray line.
    if (bounds.isEmpty())
        return;

    // Focus, which counts child components too, raises the saturation to 1.3 times; without it the
    // colour is slightly muted. Disabling halves the alpha of the body only, as the outline below
    // keeps its full strength.
    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressed wins over hovered when both are set: the colour moves towards black or white by 0.2
    // instead of 0.05.
    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        base = base.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    const auto outline = button.findColour (juce::ComboBox::outlineColourId);
    // Only left and right connections are considered; buttons joined at the top or bottom keep
    // their rounded corners.
    const bool flatLeft = button.isConnectedOnLeft();
    const bool flatRight = button.isConnectedOnRight();

    if (flatLeft || flatRight)
    {
        // Buttons joined into a row keep square corners where they meet their neighbours.
        juce::Path path;
        // The four flags curve top left, top right, bottom left and bottom right, in that order.
        // The first button of a row is connected on its right only, so its left corners are round
        // and its right ones square; a middle button has four square corners.
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize,
                                  cornerSize, ! flatLeft, ! flatRight, ! flatLeft, ! flatRight);
        g.setColour (base);
        g.fillPath (path);
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else
    {
        g.setColour (base);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outline);
        g.drawRoundedRectangle (bounds, cornerSize, 0.5f);
    }
}

void OrvelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The same font is used for drawing and for the indents below, since textButtonTextArea works
    // from its height.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto area = textButtonTextArea (button.getWidth(), button.getHeight(), font.getHeight(),
                                          button.isConnectedOnLeft(), button.isConnectedOnRight(),
                                          hasLookProperty (button, "fullTextWidth"));
    // The indents can use up the whole width of a narrow button; no text is drawn then.
    if (area.textWidth <= 0)
        return;

    // The vertical indent is taken off twice, top and bottom, so the text stays centred: a button
    // 30 high with an indent of 4 leaves 22 pixels starting at 4. Longer captions may wrap to two
    // lines.
    g.drawFittedText (button.getButtonText(), area.leftIndent, area.yIndent, area.textWidth,
                      button.getHeight() - 2 * area.yIndent, juce::Justification::centred, 2);
}

void OrvelLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                    bool ticked, bool, bool, bool)
{
    // No tick mark: a ticked box fills with a glowing accent; every state looks the same otherwise.
    const juce::Rectangle<float> box (x, y, w, h);
    constexpr float cornerSize = 4.0f;

    // The white frame is painted in both states; a ticked box then covers it with a frame of the
    // same size in the accent.
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);

    if (! ticked)
        return;

    const auto tick = component.findColour (juce::ToggleButton::tickColourId);
    g.setColour (tick);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);
    g.fillRoundedRectangle (box, cornerSize);

    g.setGradientFill (juce::ColourGradient (tick.brighter (0.9f), box.getCentre(), tick, { x + w, 0.0f }, true));
    g.fillRoundedRectangle (box, cornerSize);
}

void OrvelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // An editor placed directly in an alert window, or a disabled one, gets no outline at all.
    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr || ! textEditor.isEnabled())
        return;

    // The focus colour signals that typing will have an effect, so a read-only editor keeps the
    // ordinary outline even with focus.
    const bool focused = textEditor.hasKeyboardFocus (true) && ! textEditor.isReadOnly();
    g.setColour (textEditor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                : juce::TextEditor::outlineColourId));

    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    // The corner radius is capped at half of each side so that the curves can't overlap: an editor
    // 10 pixels high gets a radius of 5 instead of 8.
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, juce::jmin (8.0f, w * 0.5f, h * 0.5f), 0.5f);
}

//==================================================================================================
void OrvelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    using S = juce::Slider::SliderStyle;
    const bool horizontal = isHorizontalStyle (style);

    // Bars are finished before the properties are looked at, so "StandardLinear" and "FromCentre"
    // have no effect on them.
    if (style == S::LinearBar || style == S::LinearBarVertical)
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
        const auto fw = static_cast<float> (width), fh = static_cast<float> (height);
        // A horizontal bar fills from its left edge to sliderPos. A vertical one fills from
        // sliderPos down to the bottom, because y grows downwards: with y 0, height 100 and
        // sliderPos 30 the fill is 70 high.
        g.fillRect (horizontal ? juce::Rectangle<float> (fx, fy + 0.5f, sliderPos - fx, fh - 1.0f)
                               : juce::Rectangle<float> (fx + 0.5f, sliderPos, fw - 1.0f, fy + fh - sliderPos));
        return;
    }

    const auto background = slider.findColour (juce::Slider::backgroundColourId);

    if (hasLookProperty (slider, "StandardLinear"))
    {
        // The plain form: continuous track, filled thumb with a drop shadow, never dimmed.
        const bool twoValue = style == S::TwoValueHorizontal || style == S::TwoValueVertical;
        const bool threeValue = style == S::ThreeValueHorizontal || style == S::ThreeValueVertical;
        // The from-centre flag is passed as false, so in this form the centre properties are
        // ignored.
        const auto track = linearTrack (horizontal, x, y, width, height, sliderPos, false, 0.0);
        const auto tw = track.trackWidth;
        const juce::PathStrokeType stroke (tw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (background);
        strokeLine (g, track.start, track.end, stroke);

        // Several-value styles measure their cross position from the component's origin.
        auto onCrossLine = [&] (float along) {
            return horizontal ? juce::Point<float> { along, static_cast<float> (height) * 0.5f }
                              : juce::Point<float> { static_cast<float> (width) * 0.5f, along };
        };

        // The filled part depends on the style. With minimum 20, main value 50 and maximum 80, a
        // two-value slider fills 20 to 80 and a three-value slider 20 to 50; a single-value slider
        // fills from the track's start to its value.
        juce::Point<float> from = track.start, to = track.value, thumb = track.value;
        if (twoValue || threeValue)
        {
            from = onCrossLine (minSliderPos);
            thumb = onCrossLine (sliderPos);
            to = threeValue ? thumb : onCrossLine (maxSliderPos);
        }

        g.setColour (slider.findColour (juce::Slider::trackColourId));
        strokeLine (g, from, to, stroke);

        const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
        const auto d = track.thumbDiameter;

        // A two-value slider has no main thumb, only the pair of pointers further down.
        if (! twoValue)
        {
            juce::Path shadowShape;
            // addArc takes the enclosing box, so the offset is half of 1.2 d: a 10 pixel thumb
            // gets a 12 pixel shadow shape. The sweep of 6.4 radians is a little more than a full
            // turn (about 6.283), which leaves no gap in the circle.
            shadowShape.addArc (thumb.x - 0.6f * d, thumb.y - 0.6f * d, 1.2f * d, 1.2f * d, 0.0f, 6.4f, true);
            // The shadow goes down before the thumb, which then hides all but its edge.
            juce::DropShadow (Colour (0x80000000), 2, { 2, 2 }).drawForPath (g, shadowShape);

            g.setColour (thumbColour);
            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (thumb));
        }

        if (twoValue || threeValue)
        {
            const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
            const auto fw = static_cast<float> (width), fh = static_cast<float> (height);
            const auto sr = juce::jmin (tw, (horizontal ? fh : fw) * 0.4f);

            if (horizontal)
            {
                // The minimum pointer sits above the track's middle and the maximum pointer below
                // it, so they stay apart when both values meet. The clamps keep them in the
                // slider: with y 0, height 20 and a track 6 wide, the pointers are 12 high and
                // start at 0 and at 8 instead of -2 and 10.
                drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, fy + fh * 0.5f - 2.0f * tw), 2.0f * tw, thumbColour, 2);
                drawPointer (g, maxSliderPos - tw, juce::jmin (fy + fh - 2.0f * tw, fy + fh * 0.5f), 2.0f * tw, thumbColour, 4);
            }
            else
            {
                // The same arrangement turned by a quarter: minimum to the left of the track,
                // maximum to the right, each clamped across the width.
                drawPointer (g, juce::jmax (0.0f, fx + fw * 0.5f - 2.0f * tw), minSliderPos - tw, 2.0f * tw, thumbColour, 1);
                drawPointer (g, juce::jmin (fx + fw - 2.0f * tw, fx + fw * 0.5f), maxSliderPos - sr, 2.0f * tw, thumbColour, 3);
            }
        }
        return;
    }

    // The suite's form: a thin track broken around a ring thumb, with marks at its ends. Several-
    // value styles are drawn from their main value alone.
    const bool fromCentre = hasFromCentre (slider);
    // "Centre" here means the position of the value 0, not the middle of the track. On an unskewed
    // range from -60 to 12 that is 60 / 72, about 0.83 of the length. The conversion also follows
    // the slider's skew.
    const auto track = linearTrack (horizontal, x, y, width, height, sliderPos, fromCentre,
                                    fromCentre ? slider.valueToProportionOfLength (0.0) : 0.0);
    // Only the two accents are dimmed; the background track and its marks look the same on a
    // disabled slider.
    const bool disabled = ! slider.isEnabled();
    const auto trackColour = dimmedIf (disabled, slider.findColour (juce::Slider::trackColourId));
    const auto thumbColour = dimmedIf (disabled, slider.findColour (juce::Slider::thumbColourId));
    const auto tw = track.trackWidth;
    const auto gap = track.gap;

    // End marks across the track; their cross position is measured from the component's origin.
    g.setColour (background);
    // Each mark is one pixel thick along the track and as long as the track is wide. It uses the
    // colour set just before, so no other setColour may come between.
    auto drawMark = [&] (float along) {
        if (horizontal)
            g.fillRect (juce::Rectangle<float> (along - 0.5f, static_cast<float> (height) * 0.5f - tw * 0.5f, 1.0f, tw));
        else
            g.fillRect (juce::Rectangle<float> (static_cast<float> (width) * 0.5f - tw * 0.5f, along - 0.5f, tw, 1.0f));
    };
    drawMark (track.along (track.start));
    drawMark (track.along (track.end));
    // The additional mark shows where the value 0 lies, which the filled part alone would not
    // reveal.
    if (fromCentre)
        drawMark (track.along (track.origin));

    // Butt caps end exactly at the given point; rounded ones would reach half a track width into
    // the gap around the thumb.
    const juce::PathStrokeType backgroundStroke (tw, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // The track's end is at the right when horizontal but at the top, the smaller y, when
    // vertical, hence the opposite sign and clamp. With the thumb at 50, a gap of 8 and the end at
    // 100, the line runs from 58 to 100; with the thumb at 95 it clamps to 100 and nothing is
    // drawn.
    const auto afterThumb = horizontal ? juce::jmin (track.end.x, sliderPos + gap) : juce::jmax (track.end.y, sliderPos - gap);
    strokeLine (g, track.pointAt (afterThumb), track.end, backgroundStroke);

    if (fromCentre)
    {
        // Mirror image of the step above, for the side towards the start. Without a centre
        // property no background is drawn on that side.
        const auto beforeThumb = horizontal ? juce::jmax (track.start.x, sliderPos - gap)
                                            : juce::jmin (track.start.y, sliderPos + gap);
        strokeLine (g, track.pointAt (beforeThumb), track.start, backgroundStroke);
    }

    g.setColour (thumbColour);
    // The ring is stroked, not filled, so what lies behind the slider shows through it; this is
    // why the track has to stop short of the thumb.
    g.drawEllipse (juce::Rectangle<float> (track.thumbDiameter, track.thumbDiameter).withCentre (track.value), 2.0f);

    // Drawn after the background, so the accent covers it wherever the two overlap.
    const auto segment = valueSegment (track);
    g.setColour (trackColour);
    strokeLine (g, track.pointAt (segment.from), track.pointAt (segment.to),
                juce::PathStrokeType (tw, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void OrvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    const auto dial = rotaryDial (x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);

    if (hasLookProperty (slider, "StandardRotary"))
    {
        // The plain form: continuous arc, value arc (none when disabled), highlighted disc thumb.
        const auto lineWidth = juce::jmin (8.0f, dial.radius * 0.5f);
        // This form uses its own line width, half the radius up to 8 pixels, in place of
        // dial.trackWidth: a radius of 10 gives 5, and from 16 upwards it stays at 8.
        const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (outline);
        strokeArc (g, dial, rotaryStartAngle, rotaryEndAngle, stroke);

        // A disabled slider is recognised by its missing value arc; its thumb is still drawn in
        // full colour below.
        if (slider.isEnabled())
        {
            // Unlike the linear slider, the centre is the middle of the angle range, whichever
            // value lies there. With a range from 2 to 8 radians the arc starts at 5, and a thumb
            // at 3 makes it run backwards from 5 to 3.
            const auto from = hasFromCentre (slider) ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;
            g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
            strokeArc (g, dial, from, dial.thumbAngle, stroke);
        }

        const auto thumbCentre = dial.pointAt (dial.thumbAngle);
        const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
        g.setGradientFill (juce::ColourGradient (thumbColour.brighter (0.6f), thumbCentre, thumbColour,
                                                 thumbCentre.translated (8.0f, 0.0f), true));
        // The disc is twice as wide as the arc, so it stands out by half a line width on either
        // side.
        g.fillEllipse (juce::Rectangle<float> (2.0f * lineWidth, 2.0f * lineWidth).withCentre (thumbCentre));
        return;
    }

    // The suite's form. Only the lower-case "fromCentre" selects the full ring here.
    const bool disabled = ! slider.isEnabled();
    // suiteRotaryArcs decides which stretches belong to the background and to the value and
    // whether end ticks are needed; the code below only strokes them.
    const auto arcs = suiteRotaryArcs (dial, sliderPosProportional, rotaryStartAngle, rotaryEndAngle,
                                       hasLookProperty (slider, "fromCentre"), hasLookProperty (slider, "forWidth"));
    const juce::PathStrokeType stroke (dial.trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // Each tick spans 0.05 radians centred on an end of the range, which is 2 pixels along the arc
    // at a radius of 40.
    constexpr float tickHalfAngle = 0.025f;

    g.setColour (outline);
    strokeArc (g, dial, arcs.background.from, arcs.background.to, stroke);
    // The ticks use the outline colour and come before the value arc, which can therefore cover
    // them.
    if (arcs.hasEndTicks)
    {
        strokeArc (g, dial, rotaryEndAngle - tickHalfAngle, rotaryEndAngle + tickHalfAngle, stroke);
        strokeArc (g, dial, rotaryStartAngle - tickHalfAngle, rotaryStartAngle + tickHalfAngle, stroke);
    }

    g.setColour (dimmedIf (disabled, slider.findColour (juce::Slider::trackColourId)));
    strokeArc (g, dial, arcs.value.from, arcs.value.to, stroke);

    g.setColour (dimmedIf (disabled, slider.findColour (juce::Slider::thumbColourId)));
    // The ring goes on last, centred on the arc at the thumb's angle.
    g.drawEllipse (juce::Rectangle<float> (dial.thumbDiameter, dial.thumbDiameter).withCentre (dial.pointAt (dial.thumbAngle)),
                   2.0f);
}

//==================================================================================================
void OrvelLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    // The grip is visible only while the mouse is over it; dragging alone is not considered.
    if (! isMouseOver)
        return;

    const auto fw = static_cast<float> (w), fh = static_cast<float> (h);
    const auto thickness = 0.075f * static_cast<float> (juce::jmin (w, h));

    // Four diagonals start at 0, 0.3, 0.6 and 0.9 of the size. In a 20 x 20 corner the second one
    // runs from (6, 21) to (21, 6); the extra pixel carries the ends past the edges.
    for (int step = 0; step < 4; ++step)
    {
        const auto i = 0.3f * static_cast<float> (step);
        g.setColour (Colour (0xffd3d3d3));
        g.drawLine (fw * i, fh + 1.0f, fw + 1.0f, fh * i, thickness);
        g.setColour (Colour (0xff555555));
        // The dark line lies one thickness beside the light one, which gives the grip its raised
        // look.
        g.drawLine (fw * i + thickness, fh + 1.0f, fw + 1.0f, fh * i + thickness, thickness);
    }
}

//==================================================================================================
int OrvelLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    // Equal shares of the bar, whatever the tab names.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
        if (bar->getNumTabs() > 0)
            return bar->getWidth() / bar->getNumTabs();

    // Used when the button has no enclosing bar or the bar reports no tabs, which would otherwise
    // mean dividing by zero.
    return 50;
}

void OrvelLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // createTabButtonShape builds the circle relative to the active area's corner, so it has to be
    // moved to that area before it is filled.
    juce::Path shape;
    createTabButtonShape (button, shape, isMouseOver, isMouseDown);

    const auto active = button.getActiveArea();
    shape.applyTransform (juce::AffineTransform::translation (static_cast<float> (active.getX()),
                                                              static_cast<float> (active.getY())));

    // The circle may reach past the button's bounds.
    button.setPaintingIsUnclipped (true);

    fillTabButtonShape (button, g, shape, isMouseOver, isMouseDown);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

// Replaces the base class's painting with nothing, so no shadow or line appears behind the front
// tab.
void OrvelLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

// JUCE's tab hit test asks for this shape too and subtracts the active area's position itself, so
// the path has to stay relative to that area.
void OrvelLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool, bool)
{
    const auto active = button.getActiveArea();
    const auto w = static_cast<float> (active.getWidth());
    const auto h = static_cast<float> (active.getHeight());
    // Slightly under half the shorter side leaves a small margin: an active area of 50 x 30 gives
    // a radius of 14.7 and a circle from 0.3 to 29.7 down, centred across the width.
    const auto radius = 0.49f * juce::jmin (w, h);

    path.addArc (w * 0.5f - radius, h * 0.5f - radius, 2.0f * radius, 2.0f * radius, 0.0f, 6.4f, true);
    path.closeSubPath(); // does nothing when the path already ends closed
}

void OrvelLookAndFeel::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path, bool,
                                           bool)
{
    const bool front = button.isFrontTab();

    // Transparent when the button is not one of its bar's tabs.
    const auto tabColour = button.getTabBackgroundColour();
    // Tabs behind the front one are a little more transparent, which sets them back.
    g.setColour (front ? tabColour : tabColour.withMultipliedAlpha (0.9f));
    g.fillPath (path);

    // Multiplying alpha leaves a fully transparent colour transparent, so the dimming of disabled
    // tabs shows only where the outline colour is visible.
    g.setColour (button.findColour (front ? juce::TabbedButtonBar::frontOutlineColourId
                                          : juce::TabbedButtonBar::tabOutlineColourId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.strokePath (path, juce::PathStrokeType (front ? 1.0f : 0.5f));
}

//==================================================================================================
void OrvelLookAndFeel::drawLogoArea (juce::Graphics& g, juce::Rectangle<int> area, juce::String title, bool isBeta)
{
    const auto boxes = titleStripBoxes (area);

    g.setColour (customLightGrey);
    g.setFont (versionLineFont());
    // With versionText "1.2.0" a beta shows "beta 1.2.0". versionText starts empty, so the owning
    // editor has to fill it before the strip is painted.
    g.drawText ((isBeta ? "beta " : "") + versionText, boxes.version, juce::Justification::bottomRight, false);

    g.setColour (customBlue);
    g.setFont (normalFont);
    g.drawText (makerName, boxes.maker, juce::Justification::bottomRight, false);

    g.setColour (customLightGrey);
    // withHeight returns a changed copy that keeps the embedded typeface; normalFont itself stays
    // at 36 for the next paint.
    g.setFont (normalFont.withHeight (24.0f));
    g.drawText (title, boxes.title, juce::Justification::bottomLeft, false);
}
} // namespace vanto
