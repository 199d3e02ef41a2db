/*
 * Turns font data held in the binary into JUCE typefaces, with a system sans-serif as the
 * fallback. createDisplayTypeface selects the bytes of a face and passes them to
 * typefaceFromFontData, which has them checked before JUCE sees them and checks the resulting name
 * afterwards.
 */
#include "EmbeddedFonts.h"

#include "VantoLookData.h"

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace vanto
{
namespace
{
/** Whether the platform's font engine can open the data. JUCE's typeface-from-memory does not
    check: on Linux it dereferences the face FreeType failed to create. */
bool isReadableFontData (const void* data, size_t size)
{
    // This also guarantees that the four tag bytes read next lie within the data.
    if (data == nullptr || size < 12)
        return false;

    // An sfnt container: TrueType, OpenType with CFF outlines, or a collection.
    const auto tag = juce::ByteOrder::bigEndianInt (data);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4f54544fu /* OTTO */
        && tag != 0x74746366u /* ttcf */)
        return false;

   #if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    // The order matters: family_name may be read only once the face has opened. A face without a
    // family name counts as unreadable.
    const bool readable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &face) == 0
                          && face->family_name != nullptr;
    // The face goes before the library that owns it, since closing the library would destroy it
    // too.
    if (face != nullptr)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return readable;
   #else
    // Here only the tag has been tested, so damaged data can still get through to the name check
    // in typefaceFromFontData.
    return true;
   #endif
}
} // namespace

juce::String displayFamilyName()
{
    return "Play";
}

EmbeddedFontData embeddedFontData (DisplayFace face)
{
    if (face == DisplayFace::bold)
        return { VantoLookData::PlayBold_ttf, static_cast<size_t> (VantoLookData::PlayBold_ttfSize) };

    return { VantoLookData::PlayRegular_ttf, static_cast<size_t> (VantoLookData::PlayRegular_ttfSize) };
}

juce::Typeface::Ptr typefaceFromFontData (const void* data, size_t size, DisplayFace face)
{
    juce::Typeface::Ptr typeface;
    if (isReadableFontData (data, size))
        typeface = juce::Typeface::createSystemTypefaceFor (data, size);

    // A null or nameless result falls through to the system typeface.
    if (typeface != nullptr && typeface->getName().isNotEmpty())
        return typeface;

    const auto style = face == DisplayFace::bold ? juce::Font::bold : juce::Font::plain;
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 36.0f, style).getTypefacePtr();
}

juce::Typeface::Ptr createDisplayTypeface (DisplayFace face)
{
    const auto font = embeddedFontData (face);
    return typefaceFromFontData (font.data, font.size, face);
}

juce::String embeddedFontLicence()
{
   #if VANTO_LOOK_HAS_FONT_LICENCE
    // The explicit size means the data needs no terminator.
    return juce::String::fromUTF8 (VantoLookData::copyright, VantoLookData::copyrightSize);
   #else
    return {};
   #endif
}
} // namespace vanto
