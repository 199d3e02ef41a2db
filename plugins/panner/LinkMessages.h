#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Where the overlay window of the linked instances sits, whether it is open, and which instance
    owns it ("none" or that instance's link uuid). */
struct OverlayProperties
{
    int x = 100, y = 100, width = 500, height = 250;
    bool open = false;
    juce::String overlayOwner { "none" };
};

/** One instance's source as the link shares it. Records are matched by uuid only. */
struct SourceProperties
{
    juce::String uuid;
    double azimuth = 0.0, elevation = 0.0, width = 0.0;
    juce::String trackName;
    /** The marker colour as lower-case ARGB hex without leading zeros; empty until known. */
    juce::String trackColour;
    /** Whether the angles were ever set. A record that only has a uuid is never announced, so
        that nobody mistakes its zeros for a position. */
    bool hasPosition = false;
};

/** The text messages that linked panner instances exchange, as pure functions: the writers that
    produce them byte for byte, and a reader that accepts only well-formed frames.

    Every message is UTF-8 text of tokens separated by single spaces:
        NewConnection <uuid>
        SourceProperties <sender> <source> <azimuth> <elevation> <width> TrackName <name...> TrackColour <colour>
        Overlay <sender> <open> <x> <y> <width> <height>
        OverlayOwner <uuid | none>
        RemoveInstance <uuid>
    A uuid is 32 lower-case hex digits. */
namespace vanto::link
{
constexpr int defaultPort = 2037;
/** Longest track name kept; longer names are cut. */
constexpr int maxTrackNameLength = 256;
/** Most records an instance keeps; announcements of further instances are ignored. */
constexpr int maxLinkedSources = 512;
/** The smallest overlay the link accepts, and how much of it must stay on the displays. */
constexpr int minOverlaySize = 128;
constexpr int overlayVisibleMargin = 64;

/** 32 lower-case hex digits. */
bool isConnectUuid (const juce::String& text) noexcept;

/** A random version-4 uuid as 32 lower-case hex digits (13th digit 4, 17th one of 8, 9, a, b). */
juce::String makeConnectUuid();
juce::String makeConnectUuid (juce::Random& random);

/** Splits at every space, tab, line feed and carriage return; two separators in a row give an
    empty token, a trailing separator an empty last token, an empty text no tokens. */
juce::StringArray tokenise (const juce::String& text);

/** A number token: plain decimal text ("-12", "3.5", "1e-3") read by vanto::parseNumber, fully
    parsed and finite; anything else, "nan" and "inf" included, gives nothing. */
std::optional<double> parseDecimal (const juce::String& token);

/** The overlay values as a message carries them. */
struct OverlayGeometry
{
    bool open = false;
    int x = 0, y = 0, width = 0, height = 0;
};

/** Keeps a shared overlay usable: at least minOverlaySize, no larger than the display area, and
    with at least overlayVisibleMargin pixels of it (and its top edge) on the area. */
OverlayGeometry clampOverlayGeometry (double x, double y, double width, double height, bool open,
                                      juce::Rectangle<int> displayArea) noexcept;

/** The display area assumed when no display can be asked. */
juce::Rectangle<int> fallbackDisplayArea() noexcept;

enum class MessageKind
{
    newConnection,
    sourceProperties,
    overlay,
    overlayOwner,
    removeInstance
};

struct Message
{
    MessageKind kind = MessageKind::newConnection;
    /** The writer's uuid (SourceProperties, Overlay). */
    juce::String sender;
    /** NewConnection, RemoveInstance: the instance; OverlayOwner: the candidate or "none". */
    juce::String uuid;
    /** SourceProperties: the record, angles clamped to the parameter ranges. */
    SourceProperties source;
    /** Overlay: clamped to the display area. */
    OverlayGeometry overlay;
};

/** Reads one frame's payload. Anything that is not exactly one of the five messages gives
    nothing: invalid UTF-8, another keyword, a bad uuid, a wrong token count, numbers that are not
    finite decimals, an "open" other than 0 or 1, a source message without "TrackName" in its place
    or without "TrackColour" and a hex colour at its end. Track names are cut to
    maxTrackNameLength characters. */
std::optional<Message> parseMessage (const void* data, size_t numBytes,
                                     juce::Rectangle<int> displayArea = fallbackDisplayArea());

// The writers. Doubles are written as juce::var writes them, booleans as 1 or 0.
juce::String newConnectionMessage (const juce::String& uuid);
juce::String sourcePropertiesMessage (const juce::String& sender, const SourceProperties& record);
juce::String overlayMessage (const juce::String& sender, const OverlayProperties& overlay);
juce::String overlayOwnerMessage (const juce::String& owner);
juce::String removeInstanceMessage (const juce::String& uuid);

/** The colour as the link writes it: lower-case ARGB hex without leading zeros. */
juce::String colourText (juce::Colour colour);

/** Angles kept within the parameter ranges. */
double clampAzimuth (double degrees) noexcept;
double clampElevation (double degrees) noexcept;
double clampWidth (double degrees) noexcept;
} // namespace vanto::link
