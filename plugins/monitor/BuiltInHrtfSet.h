#pragma once

#include <cstddef>

/** The SH-HRTF set compiled into the plug-in: for every order 1 to 10 and every supported sample
    rate, (order + 1)^2 left-ear responses in ACN order as a 32-bit float WAV file held in memory.

    The data is made while the plug-in is built: the build runs our own SOFA conversion on the MIT
    KEMAR measurements ("normal pinna" set, Gardner and Martin, MIT Media Lab) and ends every response
    with a short fade-out. Nothing of it is kept in the source tree. */
namespace BuiltInHrtfSet
{
/** The rates with data of their own, and the orders. */
constexpr int sampleRates[] = { 44100, 48000, 88200, 96000, 192000 };
constexpr int firstOrder = 1;
constexpr int lastOrder = 10;

/** Samples per response at a rate: 256 at 44.1 and 48 kHz, 512 at 88.2 and 96 kHz, 1024 at 192 kHz,
    so every rate keeps the same span of time (5.8 ms in the 44.1 kHz family, 5.3 ms in the 48 kHz
    one) and with it the same low end: a shorter response would cut the slow part of the low band. */
constexpr int responseLength (int sampleRate) noexcept
{
    return sampleRate > 96000 ? 1024 : sampleRate > 48000 ? 512 : 256;
}

/** Samples at the end of each response that fade to silence (a half Hann window). */
constexpr int fadeLength (int sampleRate) noexcept { return responseLength (sampleRate) / 8; }

/** A WAV file in memory. */
struct Resource
{
    const void* data = nullptr;
    std::size_t size = 0;

    bool exists() const noexcept { return data != nullptr && size > 0; }
};

/** The data of an order at a rate; empty when the set has none (an order or rate not listed above). */
Resource find (int order, int sampleRate) noexcept;

/** The bytes of all resources together, for the record of what the set adds to the plug-in. */
std::size_t totalBytes() noexcept;
} // namespace BuiltInHrtfSet
