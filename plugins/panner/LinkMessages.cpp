/*
 * Turns link frames into typed messages and back. A payload is checked as UTF-8, split into tokens
 * and matched on its first token; each branch checks the token count, uuids and numbers before it
 * fills a Message, so a bad frame gives nothing rather than a half-read record. Geometry, angles
 * and name length are limited while reading, whatever the sender wrote. The writers join the same
 * fields with single spaces, and the token positions they produce are the ones the reader indexes,
 * so both sides must change together. No state is kept between calls.
 */
#include "LinkMessages.h"

#include "NumberParsing.h"
#include "TextChecks.h"

#include <cmath>

namespace vanto::link
{
namespace
{
bool isSeparator (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHexDigitLower (juce::juce_wchar c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Empty text passes on purpose: a record whose colour is not yet known is written with nothing
// after "TrackColour ", which arrives as an empty last token. Eight digits are the most a 32-bit
// ARGB value needs.
bool isColourText (const juce::String& text) noexcept
{
    if (text.length() > 8)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isHexDigitLower (*p))
            return false;
    return true;
}

int toInt (double value, double lowest, double highest) noexcept
{
    // Limiting comes before the cast because converting a double outside the int range is
    // undefined. The caller must keep lowest at or below highest.
    return static_cast<int> (juce::jlimit (lowest, highest, value)); // truncated toward zero
}

juce::String numberText (double value) { return juce::var (value).toString(); }
} // namespace

bool isConnectUuid (const juce::String& text) noexcept
{
    if (text.length() != 32)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isHexDigitLower (*p))
            return false;
    return true;
}

juce::String makeConnectUuid (juce::Random& random)
{
    juce::uint8 bytes[16];
    for (auto& b : bytes)
        b = (juce::uint8) random.nextInt (256);
    // Keeps the low four bits and forces the high ones, so 0xab becomes 0x4b and the 13th hex
    // digit is 4.
    bytes[6] = (juce::uint8) ((bytes[6] & 0x0f) | 0x40); // version 4
    // Only the top two bits are replaced: 0xff becomes 0xbf, which makes the 17th digit b.
    bytes[8] = (juce::uint8) ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    // Group size 0 leaves out the spaces JUCE would otherwise put between bytes; with them
    // isConnectUuid would refuse the text.
    return juce::String::toHexString (bytes, 16, 0);
}

juce::String makeConnectUuid()
{
    juce::Random random;
    random.setSeedRandomly();
    // Mix in the system's random source too, so two instances started in the same tick differ.
    random.combineSeed (juce::Random::getSystemRandom().nextInt64());
    return makeConnectUuid (random);
}

juce::StringArray tokenise (const juce::String& text)
{
    juce::StringArray tokens;
    if (text.isEmpty())
        return tokens;

    auto start = text.getCharPointer();
    for (auto p = start;; ++p)
    {
        // The end of the text closes a token just as a separator does, so "a  b" gives "a", "",
        // "b" and "a " gives "a", "". The break below then keeps p from stepping past the
        // terminator.
        if (p.isEmpty() || isSeparator (*p))
        {
            tokens.add (juce::String (start, p));
            if (p.isEmpty())
                break;
            start = p + 1;
        }
    }
    return tokens;
}

std::optional<double> parseDecimal (const juce::String& token)
{
    NumberRules rules;
    rules.allowSurroundingSpace = false; // a token is what lies between separators
    return parseNumber (token, rules);
}

juce::Rectangle<int> fallbackDisplayArea() noexcept { return { 0, 0, 7680, 4320 }; }

OverlayGeometry clampOverlayGeometry (double x, double y, double width, double height, bool open,
                                      juce::Rectangle<int> area) noexcept
{
    // An area smaller than the minimum overlay, an empty one included, would put the upper limits
    // below the lower ones.
    if (area.getWidth() < minOverlaySize || area.getHeight() < minOverlaySize)
        area = fallbackDisplayArea();

    OverlayGeometry g;
    g.open = open;
    g.width = toInt (width, minOverlaySize, area.getWidth());
    g.height = toInt (height, minOverlaySize, area.getHeight());
    // Needs the width already limited above. On an area 1920 wide starting at 0, a 500 wide
    // overlay may have x from -436 to 1856, leaving 64 pixels visible at either side.
    g.x = toInt (x, (double) area.getX() + overlayVisibleMargin - g.width, (double) area.getRight() - overlayVisibleMargin);
    g.y = toInt (y, area.getY(), (double) area.getBottom() - overlayVisibleMargin);
    return g;
}

// Angles are limited, not wrapped: an azimuth of 190 becomes 180, not -170.
double clampAzimuth (double degrees) noexcept { return juce::jlimit (-180.0, 180.0, degrees); }
double clampElevation (double degrees) noexcept { return juce::jlimit (-90.0, 90.0, degrees); }
double clampWidth (double degrees) noexcept { return juce::jlimit (0.0, 180.0, degrees); }

std::optional<Message> parseMessage (const void* data, size_t numBytes, juce::Rectangle<int> displayArea)
{
    // Validated before conversion: JUCE's UTF-8 decoding trusts its input.
    if (data == nullptr || numBytes == 0 || ! vanto::isWellFormedUtf8 (data, numBytes))
        return std::nullopt;

    const auto tokens = tokenise (juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes));
    if (tokens.isEmpty())
        return std::nullopt;

    const auto& keyword = tokens[0];
    Message m;

    if (keyword == "NewConnection" || keyword == "RemoveInstance")
    {
        // The count is exact, so even a trailing space is refused, as it adds an empty third
        // token.
        if (tokens.size() != 2 || ! isConnectUuid (tokens[1]))
            return std::nullopt;
        m.kind = keyword == "NewConnection" ? MessageKind::newConnection : MessageKind::removeInstance;
        m.uuid = tokens[1];
        return m;
    }

    if (keyword == "OverlayOwner")
    {
        if (tokens.size() != 2 || ! (tokens[1] == "none" || isConnectUuid (tokens[1])))
            return std::nullopt;
        m.kind = MessageKind::overlayOwner;
        m.uuid = tokens[1];
        return m;
    }

    if (keyword == "Overlay")
    {
        if (tokens.size() != 7 || ! isConnectUuid (tokens[1]) || (tokens[2] != "0" && tokens[2] != "1"))
            return std::nullopt;
        const auto x = parseDecimal (tokens[3]), y = parseDecimal (tokens[4]);
        const auto w = parseDecimal (tokens[5]), h = parseDecimal (tokens[6]);
        if (! x || ! y || ! w || ! h)
            return std::nullopt;
        m.kind = MessageKind::overlay;
        m.sender = tokens[1];
        m.overlay = clampOverlayGeometry (*x, *y, *w, *h, tokens[2] == "1", displayArea);
        return m;
    }

    if (keyword == "SourceProperties")
    {
        // sender source az el w TrackName <name...> TrackColour <colour>: the colour is always the
        // last token, so a name that contains the word "TrackColour" still arrives whole.
        const int n = tokens.size();
        // Nine tokens is the least that holds both markers and the colour; testing n first keeps
        // the indices below in range.
        if (n < 9 || ! isConnectUuid (tokens[1]) || ! isConnectUuid (tokens[2]) || tokens[6] != "TrackName"
            || tokens[n - 2] != "TrackColour" || ! isColourText (tokens[n - 1]))
            return std::nullopt;
        const auto az = parseDecimal (tokens[3]), el = parseDecimal (tokens[4]), w = parseDecimal (tokens[5]);
        if (! az || ! el || ! w)
            return std::nullopt;

        m.kind = MessageKind::sourceProperties;
        m.sender = tokens[1];
        auto& r = m.source;
        r.uuid = tokens[2];
        // Narrowed to single precision like the parameters that will hold them.
        r.azimuth = (double) (float) clampAzimuth (*az);
        r.elevation = (double) (float) clampElevation (*el);
        r.width = (double) (float) clampWidth (*w);
        r.hasPosition = true;
        juce::StringArray nameWords;
        // Empty tokens are kept, so a name with two spaces in a row survives the join; tabs and
        // line breaks in a name become spaces.
        for (int i = 7; i < n - 2; ++i)
            nameWords.add (tokens[i]);
        r.trackName = nameWords.joinIntoString (" ").substring (0, maxTrackNameLength);
        r.trackColour = tokens[n - 1];
        return m;
    }

    return std::nullopt;
}

juce::String newConnectionMessage (const juce::String& uuid) { return "NewConnection " + uuid; }

// Does not look at hasPosition, while the reader sets it on every record it accepts, so callers
// must hold back records whose angles were never set.
juce::String sourcePropertiesMessage (const juce::String& sender, const SourceProperties& r)
{
    return "SourceProperties " + sender + " " + r.uuid + " " + numberText (r.azimuth) + " "
           + numberText (r.elevation) + " " + numberText (r.width) + " TrackName "
           + r.trackName.substring (0, maxTrackNameLength) + " TrackColour " + r.trackColour;
}

juce::String overlayMessage (const juce::String& sender, const OverlayProperties& o)
{
    // The owner is not part of this text; it travels separately as "OverlayOwner".
    return "Overlay " + sender + " " + juce::var (o.open).toString() + " " + juce::String (o.x) + " "
           + juce::String (o.y) + " " + juce::String (o.width) + " " + juce::String (o.height);
}

juce::String overlayOwnerMessage (const juce::String& owner) { return "OverlayOwner " + owner; }

juce::String removeInstanceMessage (const juce::String& uuid) { return "RemoveInstance " + uuid; }

juce::String colourText (juce::Colour colour) { return colour.toString(); }
} // namespace vanto::link
