#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/** A bounded reader of OSC 1.0 datagrams, for input that comes from the network.

    It reads a datagram in one pass over its bytes, without allocating, copying or recursing
    deeper than maxBundleDepth, into views of the bytes: message addresses and arguments stay in
    the caller's buffer. It accepts only what the rotator and its log use and nothing that is not
    exactly well-formed; any datagram with anything else is rejected whole:
    - a message: an address of printable ASCII beginning with '/', without spaces or '#'; a type
      tag string beginning with ','; arguments of the types int32 'i', float32 'f', string 's',
      blob 'b' and colour 'r'; every string NUL-terminated and padded with zero bytes to a
      multiple of four; every size inside the datagram; nothing after the last argument.
    - a bundle: "#bundle", an eight-byte time tag (not used), then elements, each a size that is
      a multiple of four and fits what is left of the bundle, followed by exactly that many bytes
      of a message or a bundle. Bundles nest at most maxBundleDepth deep.
    - at most maxElements messages and bundles and maxArguments arguments in one datagram.
    Its cost is linear in the datagram's size whatever the bytes are. */
namespace vanto::osc
{
constexpr int maxBundleDepth = 8;     // a top-level bundle has depth 1
constexpr int maxElements = 128;      // messages and bundles in one datagram
constexpr int maxArguments = 256;     // arguments of all messages of one datagram together
constexpr std::size_t maxDatagramSize = 65536;

/** One argument; its bytes are those of the datagram. */
struct Argument
{
    char type = 0;               // 'i', 'f', 's', 'b' or 'r'
    std::uint32_t bits = 0;      // 'i', 'f', 'r': the four bytes, read big-endian
    const unsigned char* bytes = nullptr; // 's': the text without its NUL; 'b': the blob's bytes
    std::uint32_t size = 0;      // number of those bytes

    float float32() const noexcept;
    std::int32_t int32() const noexcept { return static_cast<std::int32_t> (bits); }
};

struct Message
{
    std::string_view address;
    int firstArgument = 0, numArguments = 0;
};

/** Why a datagram was rejected. */
enum class Error
{
    none,
    empty,               // shorter than four bytes
    tooLarge,            // more than maxDatagramSize bytes
    notOsc,              // neither a message nor a bundle
    badAddress,          // empty, not starting with '/', or a character outside printable ASCII, ' ' or '#'
    badTypeTags,         // no type tag string, or one without its ','
    unsupportedType,     // a type tag other than i, f, s, b, r
    truncated,           // a string, number or blob reaching past its element
    badPadding,          // padding bytes that are not zero
    badSize,             // a bundle element size that is too small, not a multiple of four or too large
    trailingBytes,       // bytes left after a message's last argument
    tooDeep,             // bundles nested deeper than maxBundleDepth
    tooManyElements,     // more than maxElements messages and bundles
    tooManyArguments     // more than maxArguments arguments
};

const char* describe (Error) noexcept;

/** The messages of one datagram, in the order they appear (bundles flattened depth-first). Views
    into the datagram's bytes, valid while those are. Large (some kilobytes): make one and reuse it. */
struct Datagram
{
    std::array<Message, maxElements> messages;
    std::array<Argument, maxArguments> arguments;
    int numMessages = 0, numArguments = 0;

    const Argument& argument (const Message& m, int index) const noexcept
    {
        return arguments[static_cast<std::size_t> (m.firstArgument + index)];
    }
};

/** Reads one datagram. On success every message is in `out`; on failure `out` holds nothing of
    use and the error says why. */
Error read (const void* data, std::size_t size, Datagram& out) noexcept;
} // namespace vanto::osc
