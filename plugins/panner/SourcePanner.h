#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** One source as a panning surface shows it: angles in degrees, the track's name and its marker
    colour as the link writes it (lower-case ARGB hex; "0" or empty means no colour yet). */
struct PannedSource
{
    juce::String uuid;
    float azimuth = 0.0f, elevation = 0.0f, width = 0.0f;
    juce::String trackName;
    juce::String trackColour;
};

/** What a panning surface needs from the instance it belongs to. The editor gives it one that
    reads and writes the processor's link state; tests give it a fake. Message thread only. */
class PannerContext
{
public:
    virtual ~PannerContext() = default;

    /** This instance's link uuid: the record in getLinkedSources() that is this instance's own. */
    virtual juce::String getOwnUuid() const = 0;
    /** The label of this instance's marker on the overlay. */
    virtual juce::String getOwnTrackName() const = 0;
    /** The colour of this instance's marker on the overlay. */
    virtual juce::Colour getMarkerColour() const = 0;
    /** Every linked instance's source, this instance's included, in list order. */
    virtual std::vector<PannedSource> getLinkedSources() const = 0;
    /** Moves another instance's source and shares the move on the link. Returns false when that
        instance is no longer linked. */
    virtual bool moveLinkedSource (const juce::String& uuid, double azimuth, double elevation) = 0;
    /** The overlay's surface took a new size: it is stored and shared. */
    virtual void overlaySurfaceResized (int width, int height) = 0;
};

/** The arithmetic of the panning surface, free of components so it is tested from tables. W and
    H are the surface's size in pixels, angles are degrees, everything is single precision. */
namespace vanto::surface
{
struct Angles
{
    float azimuth = 0.0f, elevation = 0.0f;
};

/** Rectangular view: azimuth +180 at the left edge, 0 in the middle, -180 at the right edge;
    elevation +90 at the top, -90 at the bottom. */
juce::Point<float> rectangularPoint (float azimuth, float elevation, float width, float height) noexcept;

/** The angles under a pixel of the rectangular view. The horizontal axis wraps, the vertical one
    stops at the edges. Nothing for an empty surface, which has no angles to give. */
std::optional<Angles> rectangularAngles (juce::Point<int> position, float width, float height) noexcept;

/** Top-down view: the azimuth of a pixel seen from the centre (up 0, left +90, right -90). */
float topDownAzimuth (juce::Point<int> position, float width, float height) noexcept;

/** Top-down view: the radius of the circle sources move on at elevation 0. */
float topDownRadius (float width, float height) noexcept;

/** Top-down view: where a source lies; higher sources lie closer to the centre. */
juce::Point<float> topDownPoint (float azimuth, float elevation, float width, float height) noexcept;

/** A horizontal position folded into 0..width (0 for an empty surface). */
float wrapX (float x, float width) noexcept;

/** Where the two channels of a rectangular marker lie across, each folded into 0..width. */
struct ChannelXs
{
    float left = 0.0f, right = 0.0f;
};
ChannelXs channelXs (float markerX, float sourceWidth, float surfaceWidth) noexcept;

/** The largest distance, in whole pixels, at which a press takes a marker. */
constexpr int pickRadius = 13;

/** The marker a press takes: the last one whose point, truncated to whole pixels, lies at most
    pickRadius whole pixels from the pointer. -1 when none does. */
int pickMarker (const std::vector<juce::Point<float>>& markers, juce::Point<int> pointer) noexcept;

/** A width drag: up widens, a drag by the surface's height spans the whole range. */
float widthAfterDrag (float widthAtStart, int dy, float height) noexcept;
/** An elevation drag in the top-down view: up raises, by half the range per surface height. */
float elevationAfterDrag (float elevationAtStart, int dy, float height) noexcept;

/** A marker colour from the link's text: "0" or empty text gives the suite's blue. */
juce::Colour markerColourFromText (const juce::String& text);
} // namespace vanto::surface

class SourcePanner;

/** Draws every source on a panning surface and handles the mouse for them. It covers the whole
    surface. It changes the instance's azimuth, elevation and width through parameter attachments
    and other instances' sources through the context. */
class PannerHandle : public juce::Component
{
public:
    PannerHandle (PannerContext& context, SourcePanner& surface, bool isOverlay);
    ~PannerHandle() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void attachToParameters (juce::RangedAudioParameter& azimuth, juce::RangedAudioParameter& elevation,
                             juce::RangedAudioParameter& width);
    /** Drops the attachments, width first. */
    void detachFromParameters();

    /** Moves the own source to a pixel of the surface in the current view. */
    void setSourcePosition (juce::Point<int> position);
    /** Moves the source of the linked instance with this uuid (rectangular mapping); the own
        source when the uuid is this instance's. Returns false when that instance is gone. */
    bool setSourcePosition (juce::Point<int> position, const juce::String& uuid);

    /** Draws one source in the rectangular view (the name is historical: it draws the rectangular
        marker, not the top-down one). The label is drawn only on the overlay. */
    void drawTopDownSourceHandle (juce::Graphics&, float azimuth, float elevation, float width,
                                  const juce::Colour& colour, const juce::String& label);

    float getAzimuth() const noexcept { return azimuth; }
    float getElevation() const noexcept { return elevation; }
    float getWidthDegrees() const noexcept { return width; }
    /** The uuid of the marker picked on the overlay; empty when none is. */
    const juce::String& getSelectedUuid() const noexcept { return selectedUuid; }

    int rectangularView = 1;

private:
    enum class Drag
    {
        none,
        move,
        width,
        elevation,
        overlayPick
    };

    float surfaceWidth() const noexcept;
    float surfaceHeight() const noexcept;
    void openGestures (bool az, bool el, bool w);
    void setParameter (juce::ParameterAttachment* attachment, float value);
    void paintRectangular (juce::Graphics&);
    void paintTopDown (juce::Graphics&);
    juce::Point<int> positionOnSurface (const juce::MouseEvent&) const;

    PannerContext& context;
    SourcePanner& surface;
    const bool isOverlay;

    std::unique_ptr<juce::ParameterAttachment> azimuthParamAttachment, elevationParamAttachment,
        widthParamAttachment;
    bool draggingAzimuth = false, draggingElevation = false, draggingWidth = false;

    float azimuth = 0.0f, elevation = 0.0f, width = 0.0f;
    float widthAtDragStart = 0.0f, elevationAtDragStart = 0.0f;
    juce::Point<float> selectedStart;
    juce::String selectedUuid;
    Drag drag = Drag::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PannerHandle)
};

/** The panning surface: background, grid and labels, and the handle on top that draws and moves
    the sources. In the editor it offers a right-click menu of the two views; on the overlay it
    shows every linked instance's source and reports its size. */
class SourcePanner : public juce::Component
{
public:
    enum View
    {
        topDownView = 0,
        rectangularViewId = 1
    };

    SourcePanner (PannerContext& context, bool isOverlay);
    ~SourcePanner() override;

    void attachToParameters (juce::RangedAudioParameter& azimuth, juce::RangedAudioParameter& elevation,
                             juce::RangedAudioParameter& width);

    /** Shows the view menu for a right press in editor mode. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Switches surface and handle to a view (1 rectangular, 0 top-down) and lays both out. */
    void setView (int view);
    int getView() const noexcept { return rectangularView; }

    /** What the view menu's result does: 1 top-down, 2 rectangular, anything else nothing. */
    void handleViewMenuResult (int result);

    PannerHandle& getHandle() noexcept { return handle; }
    bool isOverlaySurface() const noexcept { return isOverlay; }

    /** Shows a menu and hands its result on later. JUCE's asynchronous pop-up menu by default;
        tests put their own here. */
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;

    juce::Colour backgroundColour { 0x00000000 };
    int rectangularView = 1;

private:
    PannerContext& context;
    PannerHandle handle;
    const bool isOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePanner)
};
