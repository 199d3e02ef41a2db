/*
 * Maps pointer positions to source angles and back, and draws the panning surface with its
 * draggable sources. A press picks a drag mode and opens host gestures, each drag step turns
 * pixels into angles that the handle stores and sends through its parameter attachments, and the
 * release closes the gestures. Changes made elsewhere come back through the attachments' callbacks
 * into the same stored angles. The surface beneath paints the grid and labels, offers the view
 * menu and sizes the handle to cover itself; the view number is held in both objects and has to
 * change in both. On an overlay the handle also shows and moves the sources that the context
 * lists.
 */
#include "SourcePanner.h"

#include "Palette.h"

#include <cmath>

namespace vanto::surface
{
namespace
{
constexpr float degreesToRadians = juce::MathConstants<float>::pi / 180.0f;
} // namespace

// Azimuth 0 lies in the middle and grows to the left, elevation grows upwards: +180 degrees is the
// left edge, -180 the right, +90 the top. On a 400 by 200 surface, azimuth 90 and elevation 45
// give (100, 50). Nothing is wrapped or limited here, so angles out of range give points off the
// surface.
juce::Point<float> rectangularPoint (float azimuth, float elevation, float width, float height) noexcept
{
    return { width / 2.0f - (azimuth / 180.0f) * width / 2.0f, height / 2.0f - (elevation / 90.0f) * height / 2.0f };
}

// The inverse of rectangularPoint: on 400 by 200, (100, 50) gives azimuth 90 and elevation 45.
// Without a usable size there is no answer, and callers must then leave the source where it is.
std::optional<Angles> rectangularAngles (juce::Point<int> position, float width, float height) noexcept
{
    // An empty surface would divide by its size.
    if (! (width > 0.0f) || ! (height > 0.0f))
        return std::nullopt;

    // Azimuth is circular, so x goes round the side edges, while elevation ends at the poles, so y
    // stops at the top and bottom. On a width of 400, x = -100 becomes 300, which is azimuth -90.
    const float x = wrapX (static_cast<float> (position.x), width);
    const float y = juce::jlimit (0.0f, height, static_cast<float> (position.y));
    return Angles { 2.0f * 180.0f * (width / 2.0f - x) / width, 2.0f * 90.0f * (height / 2.0f - y) / height };
}

// The direction from the centre to the pointer, with 0 straight up and positive angles to the
// left: a pointer 100 pixels left of the centre gives 90 degrees. The distance from the centre
// plays no part, so a drag outside the circle still steers the source.
float topDownAzimuth (juce::Point<int> position, float width, float height) noexcept
{
    const float dx = static_cast<float> (position.x) - width / 2.0f;
    const float dy = static_cast<float> (position.y) - height / 2.0f;
    return std::atan2 (-dx, -dy) * 180.0f / juce::MathConstants<float>::pi;
}

// The 10 pixels keep the circle clear of the surface's edge: 400 by 200 gives a radius of 90.
float topDownRadius (float width, float height) noexcept
{
    return juce::jmin (width, height) / 2.0f - 10.0f;
}

// The source seen from above: the cosine of the elevation draws it towards the centre. With a
// radius of 90 on 400 by 200, azimuth 90 and elevation 60 give (155, 100). Elevation -60 gives the
// same point, so a position in this view cannot be turned back into an elevation.
juce::Point<float> topDownPoint (float azimuth, float elevation, float width, float height) noexcept
{
    const float r = topDownRadius (width, height);
    const float a = azimuth * degreesToRadians;
    const float c = std::cos (elevation * degreesToRadians);
    return { width / 2.0f - r * std::sin (a) * c, height / 2.0f - r * std::cos (a) * c };
}

// Expects x no further left than one width; such values end at 0 or above and below width, with x
// equal to width becoming 0. Without a width the result is 0, which also keeps fmod from a zero
// divisor.
float wrapX (float x, float width) noexcept
{
    if (! (width > 0.0f))
        return 0.0f;

    // This has to come before fmod, which keeps the sign of its first argument and would leave a
    // negative x negative.
    if (x < 0.0f)
        x += width;
    return std::fmod (x, width);
}

// The surface's width stands for 360 degrees, so the offset is half the source's width in pixels:
// 90 degrees on 400 pixels puts the channels 50 to either side. Each end wraps by itself, so left
// comes out greater than right when the pair crosses a side edge. Drawing relies on that to
// recognise the case.
ChannelXs channelXs (float markerX, float sourceWidth, float surfaceWidth) noexcept
{
    const float d = sourceWidth * 0.25f / 180.0f * surfaceWidth;
    return { wrapX (markerX - d, surfaceWidth), wrapX (markerX + d, surfaceWidth) };
}

// Returns an index into markers, or -1 when none is in reach. Of several in reach the last in the
// list wins, not the nearest. Marker and distance are both cut to whole pixels, so a distance just
// under pickRadius + 1 still counts.
int pickMarker (const std::vector<juce::Point<float>>& markers, juce::Point<int> pointer) noexcept
{
    int picked = -1;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        // Converting a NaN or infinite coordinate to int is undefined. The entry is passed over
        // rather than removed, so the returned index still fits the caller's own list.
        if (! std::isfinite (markers[i].x) || ! std::isfinite (markers[i].y))
            continue;
        const juce::Point<int> marker (static_cast<int> (markers[i].x), static_cast<int> (markers[i].y));
        if (static_cast<int> (marker.getDistanceFrom (pointer)) <= pickRadius)
            picked = static_cast<int> (i);
    }
    return picked;
}

// dy counts downwards from the press, so dragging up widens, and the full height is worth 180
// degrees: from 90, 50 pixels up on a height of 200 gives 135.
float widthAfterDrag (float widthAtStart, int dy, float height) noexcept
{
    if (! (height > 0.0f))
        return widthAtStart;
    return juce::jlimit (0.0f, 180.0f, widthAtStart - static_cast<float> (dy) / height * 180.0f);
}

// The full height is worth 90 degrees, half the rate of the rectangular mapping: from 0, 50 pixels
// up on a height of 200 gives 22.5.
float elevationAfterDrag (float elevationAtStart, int dy, float height) noexcept
{
    if (! (height > 0.0f))
        return elevationAtStart;
    return juce::jlimit (-90.0f, 90.0f, elevationAtStart - static_cast<float> (dy) / height * 90.0f);
}

// Empty text and "0" both stand for no colour. Parsed as a colour, "0" would be fully transparent
// and the marker invisible.
juce::Colour markerColourFromText (const juce::String& text)
{
    if (text.isEmpty() || text == "0")
        return vanto::customBlue;
    return juce::Colour::fromString (text);
}
} // namespace vanto::surface

using namespace vanto::surface;

//==================================================================================================
PannerHandle::PannerHandle (PannerContext& c, SourcePanner& s, bool overlay)
    : context (c), surface (s), isOverlay (overlay)
{
}

PannerHandle::~PannerHandle()
{
    detachFromParameters();
}

// May be called repeatedly. The callbacks write into this handle, so the attachments must not
// outlive it; once they are gone, gestures and parameter changes are skipped.
void PannerHandle::detachFromParameters()
{
    widthParamAttachment.reset();
    elevationParamAttachment.reset();
    azimuthParamAttachment.reset();
}

void PannerHandle::attachToParameters (juce::RangedAudioParameter& az, juce::RangedAudioParameter& el,
                                       juce::RangedAudioParameter& w)
{
    // Each callback takes what the parameter reports (snapped to its steps) unless it is what the
    // handle already holds, so the handle's own changes do not repaint twice.
    auto follow = [this] (float& stored) {
        // stored is a reference to a member of the handle, so capturing it stays valid after
        // follow has returned.
        return [this, &stored] (float value) {
            if (value == stored)
                return;
            stored = value;
            repaint();
        };
    };

    azimuthParamAttachment = std::make_unique<juce::ParameterAttachment> (az, follow (azimuth), nullptr);
    // Brings in the parameter's present value; otherwise the handle would show its own initial
    // angle until the next change.
    azimuthParamAttachment->sendInitialUpdate();
    elevationParamAttachment = std::make_unique<juce::ParameterAttachment> (el, follow (elevation), nullptr);
    elevationParamAttachment->sendInitialUpdate();
    widthParamAttachment = std::make_unique<juce::ParameterAttachment> (w, follow (width), nullptr);
    widthParamAttachment->sendInitialUpdate();
}

float PannerHandle::surfaceWidth() const noexcept
{
    return static_cast<float> (surface.getWidth());
}

float PannerHandle::surfaceHeight() const noexcept
{
    return static_cast<float> (surface.getHeight());
}

// Sends a value without opening or closing a gesture, so openGestures has to come first.
void PannerHandle::setParameter (juce::ParameterAttachment* attachment, float value)
{
    if (attachment != nullptr)
        attachment->setValueAsPartOfGesture (value);
}

// In the rectangular view the position sets both angles; in the top-down view it sets azimuth
// alone and elevation stays.
void PannerHandle::setSourcePosition (juce::Point<int> position)
{
    const float W = surfaceWidth(), H = surfaceHeight();

    if (rectangularView == SourcePanner::rectangularViewId)
    {
        const auto angles = rectangularAngles (position, W, H);
        if (! angles)
            return;

        // Both angles are stored before either parameter is set, so whatever runs on the first
        // change already finds the complete new position in the handle.
        azimuth = angles->azimuth;
        elevation = angles->elevation;
        setParameter (elevationParamAttachment.get(), elevation);
        setParameter (azimuthParamAttachment.get(), azimuth);
    }
    else
    {
        azimuth = topDownAzimuth (position, W, H);
        setParameter (azimuthParamAttachment.get(), azimuth);
    }
    repaint();
}

// Returns false when the context reports that the source could not be moved, which ends the
// caller's drag. The own source goes through the parameters, others through the context.
bool PannerHandle::setSourcePosition (juce::Point<int> position, const juce::String& uuid)
{
    if (uuid == context.getOwnUuid())
    {
        // The overlay's surface is always rectangular, so this is the rectangular mapping too.
        setSourcePosition (position);
        return true;
    }

    const auto angles = rectangularAngles (position, surfaceWidth(), surfaceHeight());
    // A surface without a size says nothing about the source, so the drag is kept alive.
    if (! angles)
        return true;

    return context.moveLinkedSource (uuid, angles->azimuth, angles->elevation);
}

// The host needs a begin and an end in pairs. A flag is set only when a gesture really began: it
// prevents a second begin and tells mouseUp which ones to end.
void PannerHandle::openGestures (bool az, bool el, bool w)
{
    if (az && ! draggingAzimuth && azimuthParamAttachment != nullptr)
    {
        azimuthParamAttachment->beginGesture();
        draggingAzimuth = true;
    }
    if (el && ! draggingElevation && elevationParamAttachment != nullptr)
    {
        elevationParamAttachment->beginGesture();
        draggingElevation = true;
    }
    if (w && ! draggingWidth && widthParamAttachment != nullptr)
    {
        widthParamAttachment->beginGesture();
        draggingWidth = true;
    }
}

juce::Point<int> PannerHandle::positionOnSurface (const juce::MouseEvent& e) const
{
    return surface.getLocalPoint (this, e.getPosition());
}

// Off the overlay, modifiers are tested before buttons and ctrl before shift, so ctrl with shift
// changes the width. The mode chosen here holds until the release, even if the keys are let go
// during the drag.
void PannerHandle::mouseDown (const juce::MouseEvent& e)
{
    const auto mods = e.mods;
    const bool shift = mods.isShiftDown(), ctrl = mods.isCtrlDown();
    // A press that matches no case below must not continue an earlier mode.
    drag = Drag::none;

    if (isOverlay)
    {
        if (shift || ctrl || ! mods.isLeftButtonDown())
            return;

        openGestures (true, true, false);
        drag = Drag::overlayPick;

        // Markers in list order; the own one from the handle's angles, as it is drawn.
        const auto ownUuid = context.getOwnUuid();
        // One copy serves both the marker list and the lookup of the picked uuid, so the index
        // from pickMarker refers to the same entry in both.
        const auto sources = context.getLinkedSources();
        std::vector<juce::Point<float>> markers;
        markers.reserve (sources.size());
        for (const auto& source : sources)
        {
            const bool own = source.uuid == ownUuid;
            markers.push_back (rectangularPoint (own ? azimuth : source.azimuth, own ? elevation : source.elevation,
                                                 surfaceWidth(), surfaceHeight()));
        }

        selectedUuid.clear();
        const int picked = pickMarker (markers, positionOnSurface (e));
        if (picked >= 0)
        {
            selectedUuid = sources[(size_t) picked].uuid;
            // Keeps the marker's place rather than the pointer's, so a press beside its centre
            // does not make the source jump. A marker at x = 100.7 starts from 100, and a drag of
            // 12 pixels to the right aims at 112.
            selectedStart = markers[(size_t) picked].toInt().toFloat();
        }
        return;
    }

    if (ctrl)
    {
        openGestures (false, false, true);
        // The drag is computed from the total distance since the press; adding that to the
        // changing width would count earlier movement again.
        widthAtDragStart = width;
        drag = Drag::width;
    }
    else if (shift)
    {
        if (rectangularView == SourcePanner::rectangularViewId)
        {
            // The drag moves the source like a plain drag, which sets both angles, so both
            // gestures are open and the host records no change outside one.
            openGestures (true, true, false);
            drag = Drag::move;
        }
        else
        {
            // Position gives no elevation in this view, so the vertical distance of the drag sets
            // it instead.
            openGestures (false, true, false);
            elevationAtDragStart = elevation;
            drag = Drag::elevation;
        }
    }
    else if (mods.isRightButtonDown())
    {
        // The handle covers the whole surface and receives the press in its place, so it is passed
        // on, in the surface's coordinates, to open the view menu.
        surface.mouseDown (e.getEventRelativeTo (&surface));
    }
    else if (mods.isLeftButtonDown())
    {
        openGestures (true, true, false);
        drag = Drag::move;
        setSourcePosition (positionOnSurface (e));
    }
}

void PannerHandle::mouseDrag (const juce::MouseEvent& e)
{
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);

    switch (drag)
    {
        case Drag::width:
            width = widthAfterDrag (widthAtDragStart, dy, surfaceHeight());
            setParameter (widthParamAttachment.get(), width);
            repaint();
            break;

        case Drag::elevation:
            elevation = elevationAfterDrag (elevationAtDragStart, dy, surfaceHeight());
            setParameter (elevationParamAttachment.get(), elevation);
            repaint();
            break;

        case Drag::move:
            setSourcePosition (positionOnSurface (e));
            break;

        case Drag::overlayPick:
            if (selectedUuid.isNotEmpty())
            {
                // Measured from the press, not from the previous event, so rounding errors do not
                // add up.
                const auto offset = (e.position - e.mouseDownPosition);
                const juce::Point<int> target (static_cast<int> (selectedStart.x) + juce::roundToInt (offset.x),
                                               static_cast<int> (selectedStart.y) + juce::roundToInt (offset.y));
                // An instance that left during the drag ends the drag; nothing else is moved.
                if (! setSourcePosition (target, selectedUuid))
                    selectedUuid.clear();
            }
            break;

        case Drag::none:
        default:
            break;
    }
}

void PannerHandle::mouseUp (const juce::MouseEvent&)
{
    if (draggingAzimuth && azimuthParamAttachment != nullptr)
        azimuthParamAttachment->endGesture();
    if (draggingElevation && elevationParamAttachment != nullptr)
        elevationParamAttachment->endGesture();
    if (draggingWidth && widthParamAttachment != nullptr)
        widthParamAttachment->endGesture();

    // Cleared even if an attachment has gone meanwhile, as a flag left set would keep the next
    // press from opening its gesture.
    draggingAzimuth = draggingElevation = draggingWidth = false;
    drag = Drag::none;
    selectedUuid.clear();
}

// Returns the source to the front. The top-down view keeps the elevation, which it does not show
// unambiguously. Each value is sent as a gesture complete in itself, so nothing is left for
// mouseUp to end.
void PannerHandle::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isOverlay)
        return;

    azimuth = 0.0f;
    if (rectangularView == SourcePanner::rectangularViewId)
        elevation = 0.0f;

    if (azimuthParamAttachment != nullptr)
        azimuthParamAttachment->setValueAsCompleteGesture (azimuth);
    if (elevationParamAttachment != nullptr)
        elevationParamAttachment->setValueAsCompleteGesture (elevation);
    repaint();
}

void PannerHandle::resized()
{
    repaint();
}

// An overlay has no top-down picture and would draw no sources in that view.
void PannerHandle::paint (juce::Graphics& g)
{
    if (rectangularView == SourcePanner::rectangularViewId)
        paintRectangular (g);
    else if (! isOverlay)
        paintTopDown (g);
}

// The own source is drawn first, so linked ones lie over it where they meet.
void PannerHandle::paintRectangular (juce::Graphics& g)
{
    if (! isOverlay)
    {
        drawTopDownSourceHandle (g, azimuth, elevation, width, vanto::customBlue, {});
        return;
    }

    auto own = context.getMarkerColour();
    // A colour value of zero means none was set, matching how markerColourFromText treats "0".
    if (own.getARGB() == 0)
        own = vanto::customBlue;
    drawTopDownSourceHandle (g, azimuth, elevation, width, own, context.getOwnTrackName());

    const auto ownUuid = context.getOwnUuid();
    for (const auto& source : context.getLinkedSources())
        if (source.uuid != ownUuid)
            drawTopDownSourceHandle (g, source.azimuth, source.elevation, source.width,
                                     markerColourFromText (source.trackColour), source.trackName);
}

void PannerHandle::paintTopDown (juce::Graphics& g)
{
    const float W = surfaceWidth(), H = surfaceHeight();
    const float r = topDownRadius (W, H);
    const float c = std::cos (elevation * juce::MathConstants<float>::pi / 180.0f);
    const juce::Point<float> centre (W / 2.0f, H / 2.0f);
    const float toRadians = juce::MathConstants<float>::pi / 180.0f;

    juce::Path arc;
    // JUCE measures arc angles clockwise from the top, while azimuth grows anticlockwise, hence
    // the minus signs. Azimuth 90 with width 60 runs from -60 to -120 degrees, so the ends meet
    // the two channel dots.
    arc.addCentredArc (centre.x, centre.y, r * c, r * c, 0.0f, -(azimuth - width / 2.0f) * toRadians,
                       -(azimuth + width / 2.0f) * toRadians, true);
    g.setColour (vanto::customGrey);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colours::white);
    const auto source = topDownPoint (azimuth, elevation, W, H);
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (source));

    g.setColour (vanto::customBlue);
    // The size tells above from below, which the position cannot: 15 pixels at elevation 0, 22.5
    // at +90 and 7.5 at -90.
    const float diameter = 15.0f + 7.5f * std::sin (elevation * toRadians);
    for (const float channel : { azimuth + width / 2.0f, azimuth - width / 2.0f })
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (topDownPoint (channel, elevation, W, H)));
}

// Draws one source in the rectangular view, with the parts that cross a side edge repeated at the
// other. Angles that are not finite draw nothing, as they would give no usable coordinates.
void PannerHandle::drawTopDownSourceHandle (juce::Graphics& g, float az, float el, float w,
                                            const juce::Colour& colour, const juce::String& label)
{
    const float W = surfaceWidth(), H = surfaceHeight();
    if (! std::isfinite (az) || ! std::isfinite (el) || ! std::isfinite (w))
        return;

    const auto P = rectangularPoint (az, el, W, H);
    const auto xs = channelXs (P.x, w, W);

    // The line between the channels, in two pieces when the pair wraps across the side edges.
    g.setColour (vanto::customGrey);
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    auto strokeLine = [&] (float from, float to) {
        juce::Path line;
        line.startNewSubPath (from, P.y);
        line.lineTo (to, P.y);
        g.strokePath (line, stroke);
    };
    if (xs.left < xs.right)
        strokeLine (xs.left, xs.right);
    else if (xs.left > xs.right)
    {
        // With the source at x = 20 on a width of 400 and channels 50 to either side, left is 370
        // and right 70. The pieces run from 370 to 470 and from -30 to 70, and the surface's edges
        // cut off the rest.
        strokeLine (xs.left, xs.right + W);
        strokeLine (xs.left - W, xs.right);
    }

    // The source point, with its copy on the other side when it touches a side edge.
    g.setColour (juce::Colours::white);
    auto dot = [&] (float x) { g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x, P.y })); };
    dot (P.x);
    // The margin is the dot's full diameter, more than its radius needs; a copy that lies wholly
    // outside is simply clipped.
    if (P.x < 7.0f)
        dot (P.x + W);
    if (P.x > W - 7.0f)
        dot (P.x - W);

    // The two channels, each copied to the other side when it crosses a side edge.
    g.setColour (colour);
    auto channel = [&] (float x) { g.fillEllipse (juce::Rectangle<float> (15.0f, 15.0f).withCentre ({ x, P.y })); };
    channel (xs.left);
    channel (xs.right);
    for (const float x : { xs.right, xs.left })
    {
        // A channel at 395 on a width of 400 gets a copy at -5, whose right part shows at the left
        // edge.
        if (x > W - 15.0f)
            channel (x - W);
        if (x < 15.0f)
            channel (x + W);
    }

    // The label's box is centred on the source and ends 5 pixels above it. It is not repeated at
    // the other side.
    if (isOverlay && label.isNotEmpty())
        g.drawText (label, juce::Rectangle<int> (static_cast<int> (P.x - 75.0f), static_cast<int> (P.y - 25.0f), 150, 20),
                    juce::Justification::centred, false);
}

//==================================================================================================
SourcePanner::SourcePanner (PannerContext& c, bool overlay)
    : context (c), handle (c, *this, overlay), isOverlay (overlay)
{
    // The menu is copied because showMenuAsync cannot be called on a const one. The result arrives
    // after this call has returned.
    showMenu = [] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options(), std::move (onResult));
    };
    addAndMakeVisible (handle);
}

SourcePanner::~SourcePanner()
{
    // JUCE requires a component to let go of its look-and-feel before that object is destroyed.
    setLookAndFeel (nullptr);
    // Done before the members go, so no parameter callback repaints a surface that is being torn
    // down.
    handle.detachFromParameters();
}

void SourcePanner::attachToParameters (juce::RangedAudioParameter& az, juce::RangedAudioParameter& el,
                                       juce::RangedAudioParameter& w)
{
    handle.attachToParameters (az, el, w);
}

// Reached through the handle, which passes right-button presses on. An overlay offers no menu,
// since its dragging relies on the rectangular view.
void SourcePanner::mouseDown (const juce::MouseEvent& e)
{
    if (isOverlay || ! e.mods.isRightButtonDown() || ! showMenu)
        return;

    juce::PopupMenu menu;
    // The numbers must match handleViewMenuResult. JUCE reports 0 for a dismissed menu, so 0
    // cannot serve as an item; there it leaves the view alone.
    menu.addItem (1, "Top-down view");
    menu.addItem (2, "Rectangular view");

    // The menu may outlive the surface (the editor closes while it is open).
    juce::Component::SafePointer<SourcePanner> safeThis (this);
    showMenu (menu, [safeThis] (int result) {
        if (auto* self = safeThis.getComponent())
            self->handleViewMenuResult (result);
    });
}

void SourcePanner::handleViewMenuResult (int result)
{
    if (result == 1)
        setView (topDownView);
    else if (result == 2)
        setView (rectangularViewId);
}

// The surface chooses its labels by its copy of the view, the handle its mapping and drawing by
// the other, so both change before anything is redrawn. The handle's resized is called directly
// because setting unchanged bounds would not trigger it.
void SourcePanner::setView (int view)
{
    rectangularView = view;
    handle.rectangularView = view;
    handle.resized();
    resized();
}

void SourcePanner::resized()
{
    handle.setBounds (getLocalBounds());
    if (isOverlay)
        context.overlaySurfaceResized (getWidth(), getHeight());
    repaint();
}

void SourcePanner::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float w = static_cast<float> (W), h = static_cast<float> (H);

    g.fillAll (backgroundColour);

    g.setColour (vanto::customBlue);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    const float dashes[] = { 3.0f, 2.0f };
    // In the rectangular view the lines at a quarter and three quarters of the width mark azimuth
    // +90 and -90.
    for (const auto& line : { juce::Line<float> (0.0f, h / 2.0f, w, h / 2.0f), juce::Line<float> (w / 2.0f, 0.0f, w / 2.0f, h),
                              juce::Line<float> (w / 4.0f, 0.0f, w / 4.0f, h),
                              juce::Line<float> (3.0f * w / 4.0f, 0.0f, 3.0f * w / 4.0f, h) })
        g.drawDashedLine (line, dashes, 2, 1.0f);

    struct Label
    {
        const char* text;
        int x, y;
    };
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // The box is as large as the surface and centred on the label's point, so the text is centred
    // there too. At the side edges half of it is clipped.
    auto draw = [&] (const Label& label) {
        g.drawText (label.text, juce::Rectangle<int> (W, H).withCentre ({ label.x, label.y }), juce::Justification::centred,
                    false);
    };

    // In the rectangular view the back is at azimuth +180 and -180 alike, so it is labelled at
    // both side edges. From above, both poles fall on the centre, hence the joint label.
    if (rectangularView == rectangularViewId)
        for (const auto& label : { Label { "front", W / 2, H / 2 }, Label { "left", W / 4, H / 2 },
                                   Label { "right", 3 * W / 4, H / 2 }, Label { "bottom", W / 2, H - 7 },
                                   Label { "top", W / 2, 7 }, Label { "back", 0, H / 2 }, Label { "back", W, H / 2 } })
            draw (label);
    else if (rectangularView == topDownView)
        for (const auto& label : { Label { "top/bottom", W / 2, H / 2 }, Label { "left", W / 4, H / 2 },
                                   Label { "right", 3 * W / 4, H / 2 }, Label { "back", W / 2, H - 7 },
                                   Label { "front", W / 2, 7 } })
            draw (label);
}
