/*
 * Pins down the text messages that linked instances exchange, from the small checks up to whole
 * messages. The building blocks come first (splitting, UTF-8, uuids, decimals), then the exact
 * text the writers produce, then parseMessage reading such text back. Two fixed uuids stand for
 * sender and source throughout, and no test depends on another. The policy for bad input has two
 * halves: text a writer cannot produce yields no message, while finite numbers out of range are
 * pulled into range and the message is kept.
 */
#include "TextChecks.h"
#include "LinkMessages.h"

#include <gtest/gtest.h>

using namespace vanto::link;

namespace
{
// Neither value has the '4' at index 12 that makeConnectUuid writes, yet the parser tests below
// expect both to be accepted. Reading therefore asks for 32 lower-case hex digits only, not for
// the version digit.
const juce::String a (juce::String::repeatedString ("a", 32)), b ("0123456789abcdef0123456789abcdef");

std::optional<Message> parse (const std::string& text, juce::Rectangle<int> area = fallbackDisplayArea())
{
    // The length is passed explicitly, so the bytes need no terminator to mark their end.
    return parseMessage (text.data(), text.size(), area);
}
} // namespace

TEST (LinkMessages, TokensSplitAtEverySeparator)
{
    // A text with n separators gives n + 1 tokens, empty ones included; only the empty text gives
    // none. "My  Song" has two spaces and so three tokens, the middle one empty, which is what
    // keeps a double space in a name recoverable.
    const struct { const char* text; std::vector<const char*> tokens; } cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a b", { "a", "b" } },
        { "My  Song", { "My", "", "Song" } },
        { "a\tb\nc\rd", { "a", "b", "c", "d" } },
        { "a ", { "a", "" } },
        { " ", { "", "" } },
    };
    for (const auto& c : cases)
    {
        const auto tokens = tokenise (c.text);
        // Must be an ASSERT: the loop below indexes the expected tokens by the actual count and
        // would run past their end if the counts differed.
        ASSERT_EQ (tokens.size(), (int) c.tokens.size()) << c.text;
        for (int i = 0; i < tokens.size(); ++i)
            EXPECT_EQ (tokens[i], c.tokens[(size_t) i]) << c.text;
    }
}

TEST (LinkMessages, Utf8IsCheckedStrictly)
{
    // The rejected forms follow the limits of UTF-8. For example, c0 af would decode to 0x2f, a
    // slash that fits in one byte, ed a0 80 to the surrogate U+D800, and f4 90 80 80 to U+110000,
    // one past the last code point. The NUL case passes its length, 3, because building the string
    // from the literal alone would stop after "a".
    const struct { std::string bytes; bool valid; const char* what; } cases[] = {
        { "plain", true, "ASCII" },
        { "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true, "two, three and four byte forms" },
        { "abc\xf0", false, "ends in a lead byte (a reader would run past the end)" },
        { "\xe2\x82", false, "truncated sequence" },
        { "\xc0\xaf", false, "overlong slash" },
        { "\xed\xa0\x80", false, "surrogate" },
        { "\xf4\x90\x80\x80", false, "above U+10FFFF" },
        { "\x80", false, "lone continuation byte" },
        { std::string ("a\0b", 3), false, "NUL byte" },
        { "\xff", false, "0xff" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vanto::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;
}

TEST (LinkMessages, UuidsAreVersion4In32LowerCaseHexDigits)
{
    // The fixed seed makes a failure among the 200 uuids repeatable.
    juce::Random random (1234);
    for (int i = 0; i < 200; ++i)
    {
        const auto uuid = makeConnectUuid (random);
        ASSERT_TRUE (isConnectUuid (uuid)) << uuid;
        EXPECT_EQ (uuid[12], '4');
        // Index 16 holds the variant: its top two bits are 10, which leaves the digits 8 to b.
        EXPECT_TRUE (juce::String ("89ab").containsChar (uuid[16])) << uuid;
    }
    EXPECT_NE (makeConnectUuid(), makeConnectUuid());
    // The near misses each break one rule: upper case, 31 digits, 33 digits, then a dash and a 'g'
    // within the right length of 32.
    for (auto* bad : { "", "none", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                       "0123456789abcdef0123456789abcdef0", "0123456789abcdef-123456789abcdef", "g123456789abcdef0123456789abcdef" })
        EXPECT_FALSE (isConnectUuid (bad)) << bad;
}

TEST (LinkMessages, DecimalsMustBeFiniteAndWhole)
{
    // 1e39 is too large for a float but finite as a double, so it must come through; 1e999
    // overflows a double and is refused like a written "inf". The whole text has to be a number,
    // so leading spaces and trailing letters fail too.
    const struct { const char* text; std::optional<double> value; } cases[] = {
        { "45", 45.0 }, { "-12.5", -12.5 }, { "+3", 3.0 }, { ".5", 0.5 }, { "7.", 7.0 }, { "1e-3", 0.001 },
        { "2.5E2", 250.0 }, { "1e39", 1e39 },
        { "", std::nullopt }, { "nan", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt },
        { "1e999", std::nullopt }, { "0x10", std::nullopt }, { "12abc", std::nullopt }, { "1e", std::nullopt },
        { "-", std::nullopt }, { ".", std::nullopt }, { " 1", std::nullopt }, { "1,5", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto v = parseDecimal (c.text);
        EXPECT_EQ (v.has_value(), c.value.has_value()) << c.text;
        if (v && c.value)
        {
            EXPECT_DOUBLE_EQ (*v, *c.value) << c.text;
        }
    }
}

// Every writer's bytes, as instances built to the same wire format write them.
TEST (LinkMessages, WritersProduceTheWireText)
{
    // The double space in the name must reach the wire unchanged.
    SourceProperties r;
    r.uuid = b;
    r.azimuth = 45.5;
    r.elevation = -10.0;
    r.width = 30.25;
    r.trackName = "Lead  Vox";
    r.trackColour = "ff56c2ed";
    r.hasPosition = true;
    EXPECT_EQ (sourcePropertiesMessage (a, r),
               "SourceProperties " + a + " " + b + " 45.5 -10.0 30.25 TrackName Lead  Vox TrackColour ff56c2ed");

    OverlayProperties o;
    o.open = true;
    // The fields left alone show their defaults in the expected text: y 100, width 500, height
    // 250.
    o.x = -20;
    EXPECT_EQ (overlayMessage (a, o), "Overlay " + a + " 1 -20 100 500 250");
    EXPECT_EQ (newConnectionMessage (a), "NewConnection " + a);
    EXPECT_EQ (overlayOwnerMessage ("none"), "OverlayOwner none");
    EXPECT_EQ (removeInstanceMessage (b), "RemoveInstance " + b);
    EXPECT_EQ (colourText (juce::Colour (0xffff0000)), "ffff0000");
    // Colours are hex without leading zeros, so fully transparent black shrinks to a single digit.
    EXPECT_EQ (colourText (juce::Colour (0x00000000)), "0");
}

TEST (LinkMessages, SourceRecordsSurviveTheRoundTrip)
{
    // The name "a TrackColour b" contains the marker itself, so the reader has to take the last
    // TrackColour as the real one. An empty colour is valid here because the separator after the
    // marker is still written; a message ending right at the marker is dropped, as the malformed
    // cases show.
    const struct { const char* name; const char* colour; } cases[] = {
        { "My  Song", "ffff0000" }, { "", "0" }, { "Drums", "" }, { "a TrackColour b", "ff00ff00" },
        { "trackname inside", "12" },
    };
    for (const auto& c : cases)
    {
        SourceProperties r;
        r.uuid = b;
        // Halves are exact in binary and in one decimal place, which is why the values read back
        // can be compared with plain equality.
        r.azimuth = -170.5;
        r.elevation = 89.5;
        r.width = 0.5;
        r.trackName = c.name;
        r.trackColour = c.colour;
        r.hasPosition = true;
        const auto text = sourcePropertiesMessage (a, r).toStdString();
        const auto m = parse (text);
        ASSERT_TRUE (m.has_value()) << text;
        EXPECT_EQ (m->kind, MessageKind::sourceProperties);
        EXPECT_EQ (m->sender, a);
        EXPECT_EQ (m->source.uuid, b);
        EXPECT_EQ (m->source.azimuth, -170.5);
        EXPECT_EQ (m->source.elevation, 89.5);
        EXPECT_EQ (m->source.width, 0.5);
        EXPECT_EQ (m->source.trackName, c.name);
        EXPECT_EQ (m->source.trackColour, c.colour);
        EXPECT_TRUE (m->source.hasPosition);
    }
}

TEST (LinkMessages, WellFormedMessagesAreRead)
{
    auto m = parse (("NewConnection " + a).toStdString());
    ASSERT_TRUE (m);
    EXPECT_EQ (m->kind, MessageKind::newConnection);
    EXPECT_EQ (m->uuid, a);

    m = parse (("RemoveInstance " + b).toStdString());
    ASSERT_TRUE (m);
    EXPECT_EQ (m->kind, MessageKind::removeInstance);

    // "none" is a valid owner, meaning nobody holds the overlay, though RemoveInstance refuses the
    // same word.
    for (auto owner : { juce::String ("none"), a })
    {
        m = parse (("OverlayOwner " + owner).toStdString());
        ASSERT_TRUE (m);
        EXPECT_EQ (m->kind, MessageKind::overlayOwner);
        EXPECT_EQ (m->uuid, owner);
    }

    m = parse (("Overlay " + a + " 1 300 200 640.7 320").toStdString());
    ASSERT_TRUE (m);
    EXPECT_EQ (m->kind, MessageKind::overlay);
    EXPECT_EQ (m->sender, a);
    EXPECT_TRUE (m->overlay.open);
    EXPECT_EQ (m->overlay.x, 300);
    EXPECT_EQ (m->overlay.y, 200);
    EXPECT_EQ (m->overlay.width, 640) << "truncated toward zero";
    EXPECT_EQ (m->overlay.height, 320);
}

// Everything a conformant writer never produces is dropped whole.
TEST (LinkMessages, MalformedMessagesAreDropped)
{
    // Supplies a valid keyword, sender and source, so a case built with it can only fail because
    // of the part it passes in. With "  0", the three number tokens are "", "" and "0": the count
    // is right and the empty numbers are what gets refused.
    const auto S = [] (const juce::String& rest) { return ("SourceProperties " + a + " " + b + " " + rest).toStdString(); };
    const struct { std::string text; const char* what; } cases[] = {
        { "", "empty" },
        { "Hello " + a.toStdString(), "unknown keyword" },
        { "newconnection " + a.toStdString(), "keyword in another case" },
        { "NewConnection", "missing uuid" },
        { "NewConnection ", "empty uuid" },
        { "NewConnection " + a.toStdString() + " extra", "extra token" },
        { "NewConnection " + a.toStdString() + " ", "trailing separator" },
        { "NewConnection " + a.toUpperCase().toStdString(), "upper-case uuid" },
        { "RemoveInstance none", "remove nobody" },
        { "OverlayOwner", "missing candidate" },
        { "OverlayOwner ", "empty candidate" },
        { "OverlayOwner None", "None in another case" },
        { "Overlay " + a.toStdString() + " 1 100 100 500", "overlay with a missing token" },
        { "Overlay " + a.toStdString() + " 2 100 100 500 250", "open that is not 0 or 1" },
        { "Overlay " + a.toStdString() + " 1 nan 100 500 250", "nan position" },
        { "Overlay " + a.toStdString() + " 1 100 100 inf 250", "inf width" },
        { "Overlay " + a.toStdString() + " 1 100 100 500 1e999", "height beyond double" },
        { "Overlay none 1 100 100 500 250", "sender that is no uuid" },
        { S ("nan 0 0 TrackName x TrackColour ff"), "nan azimuth" },
        { S ("0 inf 0 TrackName x TrackColour ff"), "inf elevation" },
        { S ("0 0 -nan TrackName x TrackColour ff"), "nan width" },
        { S ("  0 TrackName x TrackColour ff"), "empty angles" },
        { S ("0 0 0 TrackName x"), "no TrackColour" },
        { S ("0 0 0 x TrackColour ff"), "no TrackName" },
        { S ("0 0 0 TrackName x TrackColour"), "TrackColour without colour" },
        { S ("0 0 0 TrackName x TrackColour red"), "colour that is not hex" },
        { S ("0 0 0 TrackName x TrackColour 1ffffffff"), "colour longer than 32 bits" },
        { S ("0 0 0 trackname x trackcolour ff"), "markers in another case" },
        { ("SourceProperties " + a + " none 0 0 0 TrackName x TrackColour ff").toStdString(), "source that is no uuid" },
        { "NewConnection \xf0", "invalid UTF-8" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (parse (c.text).has_value()) << c.what;
}

TEST (LinkMessages, NumbersAreClampedToTheParameterRangesAndNamesCapped)
{
    const juce::String longName (juce::String::repeatedString ("n", 5000));
    // All three numbers are finite, so they are clamped rather than refused: 1e39 becomes 180,
    // -500 becomes -90 and -3 becomes 0.
    const auto text = ("SourceProperties " + a + " " + b + " 1e39 -500 -3 TrackName " + longName + " TrackColour ff").toStdString();
    const auto m = parse (text);
    ASSERT_TRUE (m);
    EXPECT_EQ (m->source.azimuth, 180.0);
    EXPECT_EQ (m->source.elevation, -90.0);
    EXPECT_EQ (m->source.width, 0.0);
    EXPECT_EQ (m->source.trackName.length(), maxTrackNameLength);
}

TEST (LinkMessages, OverlayGeometryIsKeptOnTheDisplays)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1080);
    // Sizes are held between 128 and the area, and at least 64 pixels stay reachable. The limit
    // for x uses the clamped width: width 1 becomes 128, so x -5000 stops at 64 - 128 = -64. The
    // top edge never goes above the area, hence y 0 for -1e12. Values such as 1e12 do not fit an
    // int, so they have to be limited before the conversion.
    const struct { double x, y, w, h; int ex, ey, ew, eh; const char* what; } cases[] = {
        { 100, 100, 500, 250, 100, 100, 500, 250, "inside" },
        { 1e12, -1e12, 1e12, 1e12, 1920 - 64, 0, 1920, 1080, "huge" },
        { -5000, 5000, 1, -7, 64 - 128, 1080 - 64, 128, 128, "off the top-left, too small" },
        { 2.9, 3.9, 300.9, 200.9, 2, 3, 300, 200, "fractions truncated" },
    };
    for (const auto& c : cases)
    {
        const auto g = clampOverlayGeometry (c.x, c.y, c.w, c.h, true, area);
        EXPECT_EQ (g.x, c.ex) << c.what;
        EXPECT_EQ (g.y, c.ey) << c.what;
        EXPECT_EQ (g.width, c.ew) << c.what;
        EXPECT_EQ (g.height, c.eh) << c.what;
    }

    // The same limits apply through the parser, and to a closed overlay (open is 0) as well.
    const auto m = parse (("Overlay " + a + " 0 99999999 -99999999 99999999 99999999").toStdString(), area);
    ASSERT_TRUE (m);
    EXPECT_TRUE (area.intersects (juce::Rectangle<int> (m->overlay.x, m->overlay.y, m->overlay.width, m->overlay.height)));
}
