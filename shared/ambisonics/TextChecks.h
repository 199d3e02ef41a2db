#pragma once

#include <cstddef>

namespace vanto
{
/** Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence,
    and no NUL (which would end the text early). Text from the network or from stored state is
    checked with this before it is ever decoded. */
bool isWellFormedUtf8 (const void* data, std::size_t numBytes) noexcept;
} // namespace vanto
