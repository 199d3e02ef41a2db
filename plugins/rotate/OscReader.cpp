/*
 * Checks an OSC datagram and splits it into views of its own bytes. read clears the counts and
 * starts a Reader, whose element looks at the first byte and passes on to message or bundle;
 * bundle calls element again for what it contains, so nested messages land in one flat list.
 * Arguments go into one shared array, and a message keeps the index of its first. The first error
 * ends the whole pass, and read then resets the counts.
 */
#include "OscReader.h"

#include <cstring>

namespace vanto::osc
{
// Reinterprets the bits without converting the number: 0x3F800000 gives 1.0. Copying the bytes
// avoids reading an integer object through a float pointer, which C++ does not allow.
float Argument::float32() const noexcept
{
    float f = 0.0f;
    static_assert (sizeof (f) == sizeof (bits));
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

const char* describe (Error e) noexcept
{
    switch (e)
    {
        case Error::none: return "none";
        case Error::empty: return "shorter than four bytes";
        case Error::tooLarge: return "too large";
        case Error::notOsc: return "neither a message nor a bundle";
        case Error::badAddress: return "address not printable ASCII";
        case Error::badTypeTags: return "no type tags";
        case Error::unsupportedType: return "unsupported argument type";
        case Error::truncated: return "truncated";
        case Error::badPadding: return "padding not zero";
        case Error::badSize: return "bundle element size";
        case Error::trailingBytes: return "bytes after the arguments";
        case Error::tooDeep: return "bundles nested too deep";
        case Error::tooManyElements: return "too many elements";
        case Error::tooManyArguments: return "too many arguments";
    }
    return "unknown";
}

namespace
{
std::uint32_t bigEndian32 (const unsigned char* p) noexcept
{
    // Widened before shifting, since a byte promoted to int would reach the sign bit at 24. Bytes
    // 0, 0, 1, 4 give 260.
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | std::uint32_t (p[3]);
}

/** Reads one element from [begin, end): positions are offsets within it, so no pointer ever
    leaves the bytes it was given and no size is added before it has been checked. */
class Reader
{
public:
    explicit Reader (Datagram& d) noexcept : out (d) {}

    // depth is the number of bundles around this element; a bundle counts itself in before its
    // limit is checked.
    Error element (const unsigned char* p, std::size_t size, int depth) noexcept
    {
        if (size < 4)
            return Error::truncated;
        if (p[0] == '/')
            return message (p, size);
        if (p[0] == '#')
            return bundle (p, size, depth + 1);
        return Error::notOsc;
    }

private:
    Datagram& out;
    // Counts messages and bundles over the whole datagram, at all depths, as one Reader serves the
    // entire pass.
    int elements = 0;

    /** The length of a NUL-terminated string at `pos` and the position after its padding. */
    static Error string (const unsigned char* p, std::size_t size, std::size_t pos, std::size_t& length,
                         std::size_t& next) noexcept
    {
        const auto* start = p + pos;
        // The search stops at the element's end; pos must not exceed size, or the difference would
        // wrap.
        const auto* nul = static_cast<const unsigned char*> (std::memchr (start, 0, size - pos));
        if (nul == nullptr)
            return Error::truncated;
        length = static_cast<std::size_t> (nul - start);
        // At least one NUL is always included: lengths 0 to 3 take 4 bytes, length 4 takes 8.
        const std::size_t padded = (length + 4) & ~std::size_t (3); // the NUL and the padding
        if (padded > size - pos)
            return Error::truncated;
        for (std::size_t i = length + 1; i < padded; ++i)
            if (start[i] != 0)
                return Error::badPadding;
        next = pos + padded;
        return Error::none;
    }

    static bool isAddressCharacter (unsigned char c) noexcept
    {
        // Printable ASCII without the space and '#', which may not appear in an OSC address.
        return c > ' ' && c <= '~' && c != '#';
    }

    Error message (const unsigned char* p, std::size_t size) noexcept
    {
        // Checked before anything is stored, which keeps the write at numMessages inside the
        // array.
        if (++elements > maxElements || out.numMessages >= maxElements)
            return Error::tooManyElements;

        std::size_t addressLength = 0, pos = 0;
        if (auto e = string (p, size, 0, addressLength, pos); e != Error::none)
            return e;
        if (addressLength == 0 || p[0] != '/')
            return Error::badAddress;
        for (std::size_t i = 0; i < addressLength; ++i)
            if (! isAddressCharacter (p[i]))
                return Error::badAddress;

        if (pos >= size || p[pos] != ',')
            return Error::badTypeTags;
        std::size_t tagsLength = 0, argumentsPos = 0;
        if (auto e = string (p, size, pos, tagsLength, argumentsPos); e != Error::none)
            return e;
        // tagsLength counts the comma checked above, so it is at least 1 and the subtraction
        // cannot wrap; ",ff" gives two tags.
        const auto* tags = p + pos + 1;
        const std::size_t numTags = tagsLength - 1;
        // Unknown tags are refused before any argument is read, so the switch below can take its
        // default for 'b'.
        for (std::size_t i = 0; i < numTags; ++i)
            if (tags[i] != 'i' && tags[i] != 'f' && tags[i] != 's' && tags[i] != 'b' && tags[i] != 'r')
                return Error::unsupportedType;
        // Compared with the room earlier messages left: with 250 arguments stored, 6 more tags fit
        // and 7 are refused.
        if (numTags > static_cast<std::size_t> (maxArguments - out.numArguments))
            return Error::tooManyArguments;

        Message m;
        m.address = std::string_view (reinterpret_cast<const char*> (p), addressLength);
        m.firstArgument = out.numArguments;
        m.numArguments = static_cast<int> (numTags);

        pos = argumentsPos;
        for (std::size_t i = 0; i < numTags; ++i)
        {
            Argument a;
            a.type = static_cast<char> (tags[i]);
            switch (a.type)
            {
                case 'i':
                case 'f':
                case 'r':
                    // pos never passes size, so the difference cannot wrap.
                    if (size - pos < 4)
                        return Error::truncated;
                    a.bits = bigEndian32 (p + pos);
                    pos += 4;
                    break;
                case 's':
                {
                    std::size_t length = 0, next = 0;
                    if (pos >= size)
                        return Error::truncated;
                    if (auto e = string (p, size, pos, length, next); e != Error::none)
                        return e;
                    a.bytes = p + pos;
                    a.size = static_cast<std::uint32_t> (length);
                    pos = next;
                    break;
                }
                default: // 'b'
                {
                    if (size - pos < 4)
                        return Error::truncated;
                    const std::uint32_t length = bigEndian32 (p + pos);
                    pos += 4;
                    // The blob and its padding, compared without adding to the untrusted length.
                    const std::size_t left = size - pos;
                    // A length of 5 needs 3 padding bytes, so 8 must be left; a length of 8 needs
                    // none.
                    if (length > left || (left - length) < ((4 - (length & 3)) & 3))
                        return Error::truncated;
                    a.bytes = p + pos;
                    a.size = length;
                    const std::size_t padded = (std::size_t (length) + 3) & ~std::size_t (3);
                    for (std::size_t k = length; k < padded; ++k)
                        if (p[pos + k] != 0)
                            return Error::badPadding;
                    pos += padded;
                    break;
                }
            }
            // Stored as it is read; if a later argument fails, read drops these by resetting the
            // count.
            out.arguments[static_cast<std::size_t> (out.numArguments++)] = a;
        }

        if (pos != size)
            return Error::trailingBytes;
        // The message joins the list once its arguments have used up the element exactly.
        out.messages[static_cast<std::size_t> (out.numMessages++)] = m;
        return Error::none;
    }

    Error bundle (const unsigned char* p, std::size_t size, int depth) noexcept
    {
        if (depth > maxBundleDepth)
            return Error::tooDeep;
        if (++elements > maxElements)
            return Error::tooManyElements;
        if (size < 16)
            return Error::truncated;
        // Eight bytes take in the NUL that ends the literal.
        if (std::memcmp (p, "#bundle", 8) != 0)
            return Error::notOsc;

        std::size_t pos = 16; // after "#bundle\0" and the time tag
        while (pos < size)
        {
            if (size - pos < 4)
                return Error::truncated;
            const std::uint32_t elementSize = bigEndian32 (p + pos);
            pos += 4;
            // Eight bytes is the smallest message: a padded address and a padded tag string of
            // four each.
            if (elementSize < 8 || (elementSize & 3) != 0 || elementSize > size - pos)
                return Error::badSize;
            // depth goes on unchanged, because element adds one if this turns out to be a bundle.
            if (auto e = element (p + pos, elementSize, depth); e != Error::none)
                return e;
            pos += elementSize;
        }
        return Error::none;
    }
};
} // namespace

// On failure the counts return to zero but the arrays keep old entries, so callers must go by the
// counts.
Error read (const void* data, std::size_t size, Datagram& out) noexcept
{
    out.numMessages = 0;
    out.numArguments = 0;
    if (data == nullptr || size < 4)
        return Error::empty;
    if (size > maxDatagramSize)
        return Error::tooLarge;
    // Strings and blobs are padded to four bytes and numbers fill four, so another size cannot be
    // a whole datagram.
    if ((size & 3) != 0)
        return Error::truncated;

    Reader reader (out);
    const auto e = reader.element (static_cast<const unsigned char*> (data), size, 0);
    if (e != Error::none)
    {
        out.numMessages = 0;
        out.numArguments = 0;
    }
    return e;
}
} // namespace vanto::osc
