#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vanto
{
/** The two faces of the display typeface that every deliverable carries inside its binary. */
enum class DisplayFace
{
    regular,
    bold
};

/** Family name the embedded display typeface reports. */
juce::String displayFamilyName();

/** The embedded TrueType data of one face. Always valid: the build fails without the font files. */
struct EmbeddedFontData
{
    const void* data = nullptr;
    size_t size = 0;
};

EmbeddedFontData embeddedFontData (DisplayFace face);

/** A typeface made from font data in memory. Data that FreeType (or the platform's font engine)
    cannot read would give a nameless typeface that draws nothing; the default sans-serif typeface
    of the same weight takes its place then, so text never silently disappears. */
juce::Typeface::Ptr typefaceFromFontData (const void* data, size_t size, DisplayFace face);

/** The embedded display typeface; nothing is read from disk. */
juce::Typeface::Ptr createDisplayTypeface (DisplayFace face);

/** The licence the embedded typeface is distributed under (copyright notice and the SIL Open Font
    License text); empty when the build machine had no copy of it. */
juce::String embeddedFontLicence();
} // namespace vanto
