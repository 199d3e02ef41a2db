// The look's colours, fonts and members, the embedded typeface and the version line's font.

#include "EmbeddedFonts.h"
#include "FontResolution.h"
#include "LookTestSupport.h"

using namespace vanto;
using namespace vanto::test;

namespace
{
// Constructs the look without an editor and reads back its colours, fonts and members. Colours are
// held as rows of raw ID and ARGB value, and a separate test ties some of JUCE's names to those
// numbers. Font tests compare typeface addresses, since an equal name would not prove that the
// embedded face is in use. The fallbacks are reached by passing unreadable data or invented lists
// of installed families straight to the helper functions, so those results do not depend on the
// machine.
struct ColourCase
{
    int id;
    // Alpha is the top byte. 0x00424242 is therefore an invisible grey, and still a different
    // value from 0x00000000.
    juce::uint32 argb;
};

// Colour IDs and values as JUCE numbers them, so a renumbering in JUCE or a slip in the table shows.
const ColourCase colourTable[] {
    { 0x1001300, 0xff56c2ed }, { 0x1001310, 0xff56c2ed }, { 0x1001200, 0xff787878 }, { 0x1001311, 0xff8ed6f3 },
    { 0x1001312, 0xff787878 }, { 0x1001500, 0x00424242 }, { 0x1001600, 0x00424242 }, { 0x1001700, 0x00424242 },
    { 0x1001400, 0xffe4e4e4 }, { 0x1000c00, 0xff787878 }, { 0x1000b00, 0x00000000 }, { 0x1000d00, 0xff000000 },
    { 0x1000a00, 0xffe4e4e4 }, { 0x1000101, 0xff373737 }, { 0x1000100, 0xff424242 }, { 0x1000103, 0xffe4e4e4 },
    { 0x1000102, 0xffe4e4e4 }, { 0x1005801, 0x00424242 }, { 0x1005812, 0x00424242 }, { 0x1005814, 0xff56c2ed },
    { 0x1005700, 0xff424242 }, { 0x1000200, 0xff424242 }, { 0x1000206, 0xff9e9e9e }, { 0x1000205, 0xff787878 },
    { 0x1000202, 0xff56c2ed }, { 0x1006502, 0xff56c2ed }, { 0x1000700, 0xff424242 }, { 0x1000900, 0xff787878 },
    { 0x1000600, 0xffe4e4e4 }, { 0x1006503, 0xff000000 }, { 0x1006501, 0xffe4e4e4 }, { 0x1000281, 0xffe4e4e4 },
    { 0x1002800, 0xff2f2f2f },
};
} // namespace

TEST (LookColours, EveryTableEntryHasItsValue)
{
    OrvelLookAndFeel look;
    for (const auto& c : colourTable)
    {
        // The ID is traced in hexadecimal so that a failing row can be found in the table as it is
        // written there.
        SCOPED_TRACE ("colour ID 0x" + juce::String::toHexString (c.id).toStdString());
        // JUCE's findColour answers black for an ID it does not know, so a row that expects
        // 0xff000000 could match by value without being set. This check rules that out.
        EXPECT_TRUE (look.isColourSpecified (c.id));
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb);
    }
}

TEST (LookColours, TheJuceNamesMatchTheNumbers)
{
    // The table holds bare numbers, so these names show that the numbers still belong to the
    // controls they are meant for.
    EXPECT_EQ (juce::Slider::thumbColourId, 0x1001300);
    EXPECT_EQ (juce::TabbedButtonBar::frontOutlineColourId, 0x1005814);
    EXPECT_EQ (juce::ToggleButton::tickColourId, 0x1006502);
    EXPECT_EQ (juce::ListBox::backgroundColourId, 0x1002800);
}

TEST (LookColours, PaletteValues)
{
    EXPECT_EQ (customBaseGrey.getARGB(), 0xff424242u);
    EXPECT_EQ (customGrey.getARGB(), 0xff424242u);
    EXPECT_EQ (customBlue.getARGB(), 0xff56c2edu);
    EXPECT_EQ (customLightGrey.getARGB(), 0xff787878u);
    EXPECT_EQ (customBrightGrey.getARGB(), 0xffe4e4e4u);
    // The panel shade the later editors use.
    EXPECT_EQ (customGrey.darker (0.3f).getARGB(), 0xff323232u);
}

TEST (LookColours, ColoursOutsideTheTableKeepTheDarkSchemeValues)
{
    OrvelLookAndFeel look;
    // A plain LookAndFeel_V4 starts with the dark scheme. Comparing with it, not with fixed
    // numbers, keeps the test valid if JUCE changes those shades.
    juce::LookAndFeel_V4 plain;
    for (const int id : { (int) juce::ScrollBar::thumbColourId, (int) juce::AlertWindow::backgroundColourId,
                          (int) juce::AlertWindow::textColourId, (int) juce::TextEditor::textColourId,
                          (int) juce::Label::outlineColourId, (int) juce::ComboBox::arrowColourId })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (look.findColour (id), plain.findColour (id));
    }
}

TEST (LookColours, OnlyTheWidgetBackgroundOfTheSchemeChanges)
{
    OrvelLookAndFeel look;
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    auto& scheme = look.getCurrentColourScheme();
    const auto dark = juce::LookAndFeel_V4::getDarkColourScheme();

    // White at alpha 0x99, which is 153 of 255 or 60 percent.
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground).getARGB(), 0x99ffffffu);
    for (const auto ui : { UI::windowBackground, UI::outline, UI::defaultText, UI::highlightedFill, UI::menuBackground })
        EXPECT_EQ (scheme.getUIColour (ui), dark.getUIColour (ui));
}

//==================================================================================================
TEST (LookFonts, MembersAfterConstruction)
{
    OrvelLookAndFeel look;

    // Both typefaces are dereferenced below, so a null one has to end the test here.
    ASSERT_NE (look.regularTypeface, nullptr);
    ASSERT_NE (look.boldTypeface, nullptr);
    // The current typeface starts as the regular one, the same object and not a second copy loaded
    // from the data.
    EXPECT_EQ (look.currentTypeface.get(), look.regularTypeface.get());

    EXPECT_EQ (look.regularTypeface->getName(), displayFamilyName());
    EXPECT_EQ (look.regularTypeface->getStyle(), "Regular");
    EXPECT_EQ (look.boldTypeface->getName(), displayFamilyName());
    EXPECT_EQ (look.boldTypeface->getStyle(), "Bold");

    // The title font is the embedded face itself, not a system font looked up by name.
    EXPECT_EQ (look.normalFont.getTypefacePtr().get(), look.regularTypeface.get());
    EXPECT_EQ (look.normalFont.getTypefaceName(), displayFamilyName());
    EXPECT_EQ (look.normalFont.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (look.normalFont.getHeight(), 36.0f);

    // Unlike the title font, this one names the system's default sans-serif and asks for its bold
    // style; it does not use boldTypeface.
    EXPECT_EQ (look.boldFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (look.boldFont.isBold());
    EXPECT_FLOAT_EQ (look.boldFont.getHeight(), 15.0f);

    EXPECT_EQ (look.logoAreaHeight, 40);
    // Black at alpha 0x4c, which is 76 of 255 or about 30 percent. The offset moves the shadow 5
    // pixels down and not sideways.
    EXPECT_EQ (look.panelShadow.colour.getARGB(), 0x4c000000u);
    EXPECT_EQ (look.panelShadow.radius, 15);
    EXPECT_EQ (look.panelShadow.offset, juce::Point<int> (0, 5));
}

TEST (LookFonts, TitleAndLabelFontAreTheSameFontsUnderTheirOtherNames)
{
    OrvelLookAndFeel look;
    // Equal addresses mean one font under two names, so setting either one changes both. Two equal
    // copies would fail here.
    EXPECT_EQ (&look.titleFont, &look.normalFont);
    EXPECT_EQ (&look.labelFont, &look.boldFont);
}

TEST (LookFonts, ChangingOnlyTheHeightKeepsTheEmbeddedFace)
{
    OrvelLookAndFeel look;
    // The resized copy must carry the typeface itself along. Finding it again by name would search
    // the system's fonts, where the embedded family need not be installed.
    const auto smaller = look.normalFont.withHeight (24.0f);
    EXPECT_EQ (smaller.getTypefacePtr().get(), look.regularTypeface.get());
}

TEST (EmbeddedTypeface, TheDataIsTrueTypeAndNamesItsFamily)
{
    for (const auto face : { DisplayFace::regular, DisplayFace::bold })
    {
        const auto data = embeddedFontData (face);
        ASSERT_NE (data.data, nullptr);
        // The tag check below reads four bytes, so there must be at least that many.
        ASSERT_GT (data.size, 4u);
        const auto* bytes = static_cast<const unsigned char*> (data.data);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes), 0x00010000u); // TrueType outlines

        // The name and style come from the font data, so swapped regular and bold data would show
        // up here.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data.data, data.size);
        EXPECT_EQ (typeface->getName(), displayFamilyName());
        EXPECT_EQ (typeface->getStyle(), face == DisplayFace::bold ? "Bold" : "Regular");
    }
}

TEST (EmbeddedTypeface, DrawsTextFromTheEmbeddedOutlines)
{
    OrvelLookAndFeel look;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (look.normalFont, OrvelLookAndFeel::makerName, 0.0f, 0.0f);
    ASSERT_EQ (glyphs.getNumGlyphs(), 7);

    juce::Path outlines;
    glyphs.createPath (outlines);
    // A glyph count alone does not show that anything would be drawn, as glyphs without outlines
    // give an empty path. The limits are loose for text at height 36, to prove real shapes without
    // fixing their exact size.
    EXPECT_GT (outlines.getBounds().getWidth(), 60.0f);
    EXPECT_GT (outlines.getBounds().getHeight(), 15.0f);
}

TEST (EmbeddedTypeface, UnreadableDataFallsBackToANamedFace)
{
    const char garbage[] = "not a font at all, just some bytes of text";
    for (const auto face : { DisplayFace::regular, DisplayFace::bold })
    {
        const auto typeface = typefaceFromFontData (garbage, sizeof (garbage), face);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().isNotEmpty());
        // The substitute must go by its own name, so that it can be told from the embedded face.
        EXPECT_NE (typeface->getName(), displayFamilyName());
    }
    // No data at all takes the same way out: a usable typeface, not null.
    EXPECT_TRUE (typefaceFromFontData (nullptr, 0, DisplayFace::regular)->getName().isNotEmpty());
}

TEST (EmbeddedTypeface, CarriesItsLicence)
{
    const auto licence = embeddedFontLicence();
    if (licence.isEmpty())
        GTEST_SKIP() << "this build machine had no copy of the font's licence";

    EXPECT_TRUE (licence.contains ("SIL OPEN FONT LICENSE Version 1.1"));
}

//==================================================================================================
TEST (VersionLineFont, ResolutionOrder)
{
    // This is a placeholder name that JUCE turns into a real font only when the typeface is
    // needed.
    const auto defaultSans = juce::Font::getDefaultSansSerifFontName();
    // The order of preference decides, not the order of the list: the first row has DejaVu Sans in
    // front and still gives Arial. DejaVu Sans is not a candidate, and Liberation Serif does not
    // pass for Liberation Sans, so the third row falls to the default.
    const struct
    {
        juce::StringArray installed;
        juce::String chosen;
    } cases[] {
        { { "DejaVu Sans", "Arial", "Liberation Sans" }, "Arial" },
        { { "Liberation Sans", "DejaVu Sans" }, "Liberation Sans" },
        { { "Liberation Serif", "DejaVu Sans" }, defaultSans },
        { { "arial" }, defaultSans }, // family names are matched exactly, as JUCE matches them
        { {}, defaultSans },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.installed.joinIntoString (", ").toStdString());
        EXPECT_EQ (chooseVersionLineFamily (c.installed), c.chosen);
    }
}

TEST (VersionLineFont, UsesThisSystemsResolutionAtHeight15)
{
    const auto font = versionLineFont();
    // The installed families differ between machines, so the expected name is worked out from this
    // machine's own list.
    EXPECT_EQ (font.getTypefaceName(), chooseVersionLineFamily (juce::Font::findAllTypefaceNames()));
    EXPECT_EQ (font.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
    // Whatever was chosen must resolve to a real face with glyphs.
    EXPECT_TRUE (font.getTypefacePtr()->getName().isNotEmpty());
    // A face without usable glyphs would give the text little or no width.
    EXPECT_GT (font.getStringWidthFloat ("1.7.2"), 10.0f);
}
