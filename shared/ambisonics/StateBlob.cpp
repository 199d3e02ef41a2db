#include "StateBlob.h"

#include "NumberParsing.h"
#include "TextChecks.h"

#include <cmath>
#include <cstring>

namespace vanto
{
namespace
{
/** Checks XML text against the plain form the writer produces before any parser sees it, so
    that the parser (which recurses once per nesting level, ends a closing tag at its first '>' and
    skips unknown entities up to the next ';') only ever reads text whose structure is known here:
    an optional XML declaration, then one element; elements with quoted attributes, nested
    elements and white space between them; the five named character references and numeric ones.
    Comments, declarations, processing instructions, CDATA and text are refused, and so is text
    beyond the bounds. The text is well-formed UTF-8 already. */
class PlainXmlCheck
{
public:
    PlainXmlCheck (const char* textToCheck, size_t numBytes) : text (textToCheck), length (numBytes) {}

    bool isAcceptable()
    {
        if (length > static_cast<size_t> (StateBlob::maxTextBytes))
            return false;

        skipSpace();
        if (startsWith ("<?xml"))
        {
            // The declaration holds no markup; it ends at the first "?>".
            for (pos += 5; pos + 1 < length && ! (text[pos] == '?' && text[pos + 1] == '>'); ++pos)
                if (text[pos] == '<' || text[pos] == '>')
                    return false;
            if (pos + 1 >= length)
                return false;
            pos += 2;
            skipSpace();
        }

        if (! element (1))
            return false;
        skipSpace();
        return pos == length;
    }

private:
    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The characters the parser takes for a name, within ASCII; anything else ends a name there.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return length - pos >= n && std::memcmp (text + pos, s, n) == 0;
    }

    bool at (char c) const noexcept { return pos < length && text[pos] == c; }

    void skipSpace() noexcept
    {
        while (pos < length && isSpace (text[pos]))
            ++pos;
    }

    /** A name: its start and length, or length 0 when none stands here. */
    std::pair<size_t, size_t> name() noexcept
    {
        const auto start = pos;
        while (pos < length && isNameChar (text[pos]))
            ++pos;
        return { start, pos - start };
    }

    /** "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", or "&#" a decimal or "&#x" a hexadecimal
        code point (not 0, not a surrogate) and ';'. */
    bool reference()
    {
        for (const char* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (named))
            {
                pos += std::strlen (named);
                return true;
            }

        if (! startsWith ("&#"))
            return false;
        pos += 2;
        const bool hex = at ('x');
        if (hex)
            ++pos;

        juce::uint32 codePoint = 0;
        int digits = 0;
        for (; pos < length && digits <= 7; ++pos, ++digits)
        {
            const char c = text[pos];
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            if (value < 0)
                break;
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<juce::uint32> (value);
        }
        if (digits == 0 || digits > 7 || ! at (';'))
            return false;
        ++pos;
        return codePoint != 0 && codePoint <= 0x10ffff && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);
    }

    bool quotedValue()
    {
        if (! (at ('"') || at ('\'')))
            return false;
        const char quote = text[pos++];
        while (pos < length && text[pos] != quote)
        {
            if (text[pos] == '&')
            {
                if (! reference())
                    return false;
            }
            else if (text[pos] == '<')
                return false;
            else
                ++pos;
        }
        if (pos >= length)
            return false;
        ++pos;
        return true;
    }

    /** One element at the given depth, with everything inside it. Recurses at most
        maxNestingDepth times. */
    bool element (int depth)
    {
        if (depth > StateBlob::maxNestingDepth || ++elements > StateBlob::maxElements || ! at ('<'))
            return false;
        ++pos;
        const auto tag = name();
        if (tag.second == 0)
            return false;

        for (int attributes = 0;;)
        {
            const auto beforeSpace = pos;
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                return true;
            }
            if (at ('>'))
            {
                ++pos;
                break;
            }
            // An attribute: after white space, a name, '=' and a quoted value.
            if (pos == beforeSpace || ++attributes > StateBlob::maxAttributesPerElement || name().second == 0)
                return false;
            skipSpace();
            if (! at ('='))
                return false;
            ++pos;
            skipSpace();
            if (! quotedValue())
                return false;
        }

        // Content: white space and elements, up to the closing tag of this element's name.
        for (;;)
        {
            skipSpace();
            if (startsWith ("</"))
            {
                pos += 2;
                const auto closing = name();
                if (closing.second != tag.second || std::memcmp (text + closing.first, text + tag.first, tag.second) != 0)
                    return false;
                skipSpace();
                if (! at ('>'))
                    return false;
                ++pos;
                return true;
            }
            if (! element (depth + 1))
                return false;
        }
    }

    const char* const text;
    const size_t length;
    size_t pos = 0;
    int elements = 0;
};

juce::uint32 readLE32 (const char* p)
{
    const auto* b = reinterpret_cast<const juce::uint8*> (p);
    return static_cast<juce::uint32> (b[0]) | (static_cast<juce::uint32> (b[1]) << 8)
         | (static_cast<juce::uint32> (b[2]) << 16) | (static_cast<juce::uint32> (b[3]) << 24);
}
} // namespace

bool isFiniteNumberText (const juce::String& text)
{
    return parseNumber (text).has_value();
}

namespace StateBlob
{
void write (const juce::ValueTree& tree, juce::MemoryBlock& dest)
{
    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine())
                                     : juce::String();

    dest.reset();
    juce::MemoryOutputStream out (dest, false);
    out.writeInt (static_cast<int> (magic));
    out.writeInt (0);
    out << text;
    out.writeByte (0);
    out.flush();

    // The count covers the text alone, not the header or the final zero byte.
    dest.setSize (out.getDataSize());
    const auto count = static_cast<juce::uint32> (dest.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (dest.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<juce::uint8> ((count >> (8 * i)) & 0xff);
}

void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& dest)
{
    // copyState flushes the parameters' current values into the tree under its lock.
    write (parameters.copyState(), dest);
}

std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (readLE32 (bytes) != magic)
        return {};

    const auto count = static_cast<juce::int32> (readLE32 (bytes + 4));
    if (count <= 0)
        return {};

    const auto available = static_cast<size_t> (sizeInBytes - 8);
    auto length = juce::jmin (static_cast<size_t> (count), available);
    const char* text = bytes + 8;
    if (const void* zero = std::memchr (text, 0, length))
        length = static_cast<size_t> (static_cast<const char*> (zero) - text);
    if (length == 0)
        return {};

    // Checked before anything is decoded or built: the size first, so a huge state costs nothing.
    if (length > static_cast<size_t> (maxTextBytes) || ! isWellFormedUtf8 (text, length)
        || ! PlainXmlCheck (text, length).isAcceptable())
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (length)));
}

std::optional<juce::ValueTree> read (const void* data, int sizeInBytes, const juce::Identifier& stateType)
{
    const auto xml = parse (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;
    return tree;
}

void sanitiseParameterValues (juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier paramType ("PARAM"), idKey ("id"), valueKey ("value");

    auto currentValue = [] (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); };

    for (auto child : loaded)
    {
        if (! child.hasType (paramType))
            continue;

        auto* param = parameters.getParameter (child.getProperty (idKey).toString());
        if (param == nullptr)
            continue;

        const auto& value = child.getProperty (valueKey);
        const bool finite = value.isString() ? isFiniteNumberText (value.toString())
                                             : (! value.isVoid() && std::isfinite (static_cast<double> (value)));
        if (! finite)
            child.setProperty (valueKey, currentValue (*param), nullptr);
    }

    // A parameter the stored state does not mention keeps its value (the parameter tree would
    // otherwise reset it to its default). Its PARAM goes where the parameter tree, which creates
    // them ordered by ID, would have it: before the first PARAM whose ID sorts after its own, or
    // after the last PARAM. So a state that lacked some parameters is saved again exactly as a
    // state that held them all.
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || parameters.getParameter (ranged->paramID) != ranged)
            continue;

        if (loaded.getChildWithProperty (idKey, ranged->paramID).isValid())
            continue;

        int index = -1;
        for (int i = 0; i < loaded.getNumChildren(); ++i)
        {
            const auto child = loaded.getChild (i);
            if (! child.hasType (paramType))
                continue;
            index = i + 1;
            if (child.getProperty (idKey).toString().compare (ranged->paramID) > 0)
            {
                index = i;
                break;
            }
        }
        loaded.addChild (juce::ValueTree (paramType, { { idKey, ranged->paramID }, { valueKey, currentValue (*ranged) } }),
                         index, nullptr);
    }
}

LoadResult load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    LoadResult result;
    result.element = parse (data, sizeInBytes);
    if (result.element == nullptr || ! result.element->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return result;

    auto tree = juce::ValueTree::fromXml (*result.element);
    if (! tree.isValid())
        return result;

    sanitiseParameterValues (tree, parameters);
    parameters.replaceState (tree);
    result.replaced = true;
    return result;
}
} // namespace StateBlob
} // namespace vanto
