/*
 * Walks the bytes once from the front, one code point at a time, and stops at the first violation.
 * The lead byte decides how many continuation bytes must follow and the smallest value that length
 * may encode. Empty input passes without the pointer being read.
 */
#include "TextChecks.h"

#include <cstdint>

namespace vanto
{
bool isWellFormedUtf8 (const void* data, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::size_t i = 0;
    while (i < numBytes)
    {
        const unsigned char lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        std::uint32_t codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false; // a continuation byte without a lead, or a lead byte no code point uses
        }

        // The lead byte counts among the bytes left, hence <=: a three-byte form with two bytes
        // left fails.
        if (numBytes - i <= static_cast<std::size_t> (extra))
            return false; // truncated at the end of the data

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + static_cast<std::size_t> (k)];
            if ((next & 0xc0) != 0x80)
                return false;
            // Each step appends six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // C0 AF yields 0x2F, below 0x80, and is refused as overlong.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += static_cast<std::size_t> (extra) + 1;
    }
    return true;
}
} // namespace vanto
