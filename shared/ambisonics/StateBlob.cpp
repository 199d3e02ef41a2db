#include "StateBlob.h"

#include "TextChecks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vanto
{
namespace
{
/** Nesting depth of XML text by a tag-level scan, without building anything; -1 when a tag is
    never closed. Quoted attribute values may hold '>' and are skipped. */
int nestingDepth (const char* text, size_t length)
{
    int depth = 0, deepest = 0;
    size_t i = 0;
    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        const bool closing = i + 1 < length && text[i + 1] == '/';
        const bool declaration = i + 1 < length && text[i + 1] == '?';
        char quote = 0;
        size_t j = i + 1;
        for (; j < length; ++j)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (j >= length)
            return -1;

        const bool selfClosing = text[j - 1] == '/';
        if (closing)
            --depth;
        else if (! declaration && ! selfClosing)
            deepest = juce::jmax (deepest, ++depth);
        else if (! declaration)
            deepest = juce::jmax (deepest, depth + 1);

        i = j + 1;
    }
    return deepest;
}

juce::uint32 readLE32 (const char* p)
{
    const auto* b = reinterpret_cast<const juce::uint8*> (p);
    return static_cast<juce::uint32> (b[0]) | (static_cast<juce::uint32> (b[1]) << 8)
         | (static_cast<juce::uint32> (b[2]) << 16) | (static_cast<juce::uint32> (b[3]) << 24);
}
} // namespace

bool isFiniteNumberText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    // Plain decimal notation only: no "nan", "inf" or hexadecimal forms.
    for (char c : utf8)
        if (! (juce::CharacterFunctions::isDigit (c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;

    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && errno != ERANGE && std::isfinite (v);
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

    if (! isWellFormedUtf8 (text, length))
        return {};

    // The writer never emits markup declarations; refusing them keeps entity expansion and
    // DOCTYPE handling out of reach of stored data. Deep nesting would exhaust the parser's stack.
    for (size_t i = 0; i + 1 < length; ++i)
        if (text[i] == '<' && text[i + 1] == '!')
            return {};

    const auto depth = nestingDepth (text, length);
    if (depth < 1 || depth > maxNestingDepth)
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
    // otherwise reset it to its default).
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || parameters.getParameter (ranged->paramID) != ranged)
            continue;

        if (! loaded.getChildWithProperty (idKey, ranged->paramID).isValid())
            loaded.appendChild (juce::ValueTree (paramType, { { idKey, ranged->paramID }, { valueKey, currentValue (*ranged) } }),
                                nullptr);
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
