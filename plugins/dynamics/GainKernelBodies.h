// The bodies of the whole-vector gain kernels, included once per instruction set by a file that
// defines VANTO_GAIN_KERNEL_NAMESPACE and VANTO_GAIN_VECTOR_BYTES (16 or 32). Written on GCC's
// vector types, so the same text is the SSE2 and the AVX2 build. A run's last few samples go
// through the same vector code in a padded copy, so every sample gets the same arithmetic.

#include "GainKernels.h"

#include <cstring>

#ifndef VANTO_GAIN_KERNEL_NAMESPACE
#error "define VANTO_GAIN_KERNEL_NAMESPACE and VANTO_GAIN_VECTOR_BYTES before including this file"
#endif

namespace vanto::dynamics::kernels::VANTO_GAIN_KERNEL_NAMESPACE
{
namespace
{
constexpr int vectorBytes = VANTO_GAIN_VECTOR_BYTES;
typedef double VD __attribute__ ((vector_size (vectorBytes)));
typedef unsigned long long VU64 __attribute__ ((vector_size (vectorBytes)));
typedef float VF __attribute__ ((vector_size (vectorBytes)));
typedef unsigned int VU32 __attribute__ ((vector_size (vectorBytes)));
typedef int VI32 __attribute__ ((vector_size (vectorBytes)));
// As many floats as VD has doubles.
typedef float VFHalf __attribute__ ((vector_size (vectorBytes / 2)));

constexpr int doubles = vectorBytes / 8;
constexpr int floats = vectorBytes / 4;

template <typename V, typename T>
V load (const T* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

template <typename V, typename T>
void store (T* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

template <typename To, typename From>
To bitCast (const From& v) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To t;
    std::memcpy (&t, &v, sizeof (To));
    return t;
}

/** Runs body (pointerOffset, lanes) over the whole vectors of a run, then over its last partial
    vector through padded copies made by tail(). */
template <int lanes, typename Whole, typename Tail>
void overRun (int numSamples, Whole&& whole, Tail&& tail) noexcept
{
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        whole (i);
    if (i < numSamples)
        tail (i, numSamples - i);
}

//==================================================================================================
// Natural logarithm of positive, finite, normal numbers: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| <= 0.1716, as an odd series in s.

VD lnPositive (VD x) noexcept
{
    const auto bits = bitCast<VU64> (x);
    // The biased exponent as a double: its bits placed in the mantissa of 2^52.
    const auto exponentBits = (bits >> 52) & 0x7ffULL;
    VD e = bitCast<VD> (exponentBits | 0x4330000000000000ULL) - (4503599627370496.0 + 1023.0);
    VD m = bitCast<VD> ((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);

    const auto above = m > 1.4142135623730951;
    m = above ? m * 0.5 : m;
    e = above ? e + 1.0 : e;

    const VD s = (m - 1.0) / (m + 1.0);
    const VD z = s * s;
    VD p = z * (1.0 / 17.0) + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    p = p * z + 1.0;
    return e * 0.6931471805599453 + (s + s) * p;
}

VF lnPositive (VF x) noexcept
{
    const auto bits = bitCast<VU32> (x);
    VF e = __builtin_convertvector (bitCast<VI32> ((bits >> 23) & 0xffu), VF) - 127.0f;
    VF m = bitCast<VF> ((bits & 0x007fffffu) | 0x3f800000u);

    const auto above = m > 1.41421356f;
    m = above ? m * 0.5f : m;
    e = above ? e + 1.0f : e;

    const VF s = (m - 1.0f) / (m + 1.0f);
    const VF z = s * s;
    VF p = z * (1.0f / 9.0f) + 1.0f / 7.0f;
    p = p * z + 1.0f / 5.0f;
    p = p * z + 1.0f / 3.0f;
    p = p * z + 1.0f;
    return e * 0.693147181f + (s + s) * p;
}

/** The level of one vector: positive values below the smallest level are the floor anyway, so
    they (with zero, negatives and NaN) are not taken through the logarithm. */
template <typename V, typename T>
V levelOf (V x, T dbPerDecade, T smallest) noexcept
{
    constexpr T floorDb = T (-100);
    const auto positive = x > smallest;
    const V safe = positive ? x : V {} + T (1);
    V level = lnPositive (safe) * (dbPerDecade * T (0.43429448190325182765));
    level = level > floorDb ? level : V {} + floorDb;
    return positive ? level : V {} + floorDb;
}

void levelsDb (const double* x, double* levelDb, int numSamples, double dbPerDecade) noexcept
{
    // 10 log10 (1e-30) = -300 dB: anything smaller is at the floor whatever the scale.
    constexpr double smallest = 1.0e-30;
    overRun<doubles> (
        numSamples, [&] (int i) { store (levelDb + i, levelOf (load<VD> (x + i), dbPerDecade, smallest)); },
        [&] (int i, int rest) {
            double padded[doubles] = {};
            std::memcpy (padded, x + i, sizeof (double) * static_cast<size_t> (rest));
            const VD l = levelOf (load<VD> (padded), dbPerDecade, smallest);
            std::memcpy (levelDb + i, &l, sizeof (double) * static_cast<size_t> (rest));
        });
}

void levelsDbFloat (const float* x, float* levelDb, int numSamples, float dbPerDecade) noexcept
{
    constexpr float smallest = 1.0e-30f;
    overRun<floats> (
        numSamples, [&] (int i) { store (levelDb + i, levelOf (load<VF> (x + i), dbPerDecade, smallest)); },
        [&] (int i, int rest) {
            float padded[floats] = {};
            std::memcpy (padded, x + i, sizeof (float) * static_cast<size_t> (rest));
            const VF l = levelOf (load<VF> (padded), dbPerDecade, smallest);
            std::memcpy (levelDb + i, &l, sizeof (float) * static_cast<size_t> (rest));
        });
}

//==================================================================================================
// Powers of ten: 10^(v / 20) = 2^k e^y with k the nearest integer to t = v log2 (10) / 20 and
// y = (t - k) ln 2, |y| <= 0.347, e^y by its series to the tenth power (relative error 3e-13).

VFHalf gainsOf (VFHalf gainChangeDb, float makeUpDb, double inputGain) noexcept
{
    const VD v = __builtin_convertvector (gainChangeDb + makeUpDb, VD);
    const auto audible = v > -100.0;

    VD t = v * 0.16609640474436813; // log2 (10) / 20
    t = t > 1000.0 ? VD {} + 1000.0 : t;
    t = t < -1000.0 ? VD {} - 1000.0 : t;
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    const VD shifted = t + shifter;
    const VD k = shifted - shifter;
    const VD y = (t - k) * 0.6931471805599453;

    VD p = y * (1.0 / 3628800.0) + 1.0 / 362880.0;
    p = p * y + 1.0 / 40320.0;
    p = p * y + 1.0 / 5040.0;
    p = p * y + 1.0 / 720.0;
    p = p * y + 1.0 / 120.0;
    p = p * y + 1.0 / 24.0;
    p = p * y + 1.0 / 6.0;
    p = p * y + 0.5;
    p = p * y + 1.0;
    p = p * y + 1.0;

    // 2^k from k's bits in the low mantissa of the shifted value.
    const VD scale = bitCast<VD> ((bitCast<VU64> (shifted) + 1023ULL) << 52);
    const VD gain = (p * scale) * inputGain;
    return __builtin_convertvector (audible ? gain : VD {}, VFHalf);
}

void gains (const float* gainChangeDb, float makeUpDb, double inputGain, float* out, int numSamples) noexcept
{
    overRun<doubles> (
        numSamples, [&] (int i) { store (out + i, gainsOf (load<VFHalf> (gainChangeDb + i), makeUpDb, inputGain)); },
        [&] (int i, int rest) {
            float padded[doubles] = {};
            std::memcpy (padded, gainChangeDb + i, sizeof (float) * static_cast<size_t> (rest));
            const VFHalf g = gainsOf (load<VFHalf> (padded), makeUpDb, inputGain);
            std::memcpy (out + i, &g, sizeof (float) * static_cast<size_t> (rest));
        });
}

//==================================================================================================
VF absOf (VF x) noexcept
{
    return bitCast<VF> (bitCast<VU32> (x) & 0x7fffffffu);
}

bool scaleWithin (const float* x, float gain, float* scaled, int numSamples, float bound) noexcept
{
    VI32 within = VI32 {} - 1;
    overRun<floats> (
        numSamples,
        [&] (int i) {
            const VF s = load<VF> (x + i) * gain;
            store (scaled + i, s);
            within &= absOf (s) <= bound;
        },
        [&] (int i, int rest) {
            float padded[floats] = {};
            std::memcpy (padded, x + i, sizeof (float) * static_cast<size_t> (rest));
            const VF s = load<VF> (padded) * gain;
            std::memcpy (scaled + i, &s, sizeof (float) * static_cast<size_t> (rest));
            within &= absOf (s) <= bound;
        });
    for (int lane = 0; lane < floats; ++lane)
        if (within[lane] == 0)
            return false;
    return true;
}

void peaks (const float* x, float inputGain, const float* gainsIn, const float* gainChangeDb, int numSamples,
            float& inputPeak, float& outputPeak, float& minDb) noexcept
{
    VF in = VF {} + inputPeak, out = VF {} + outputPeak, low = VF {} + minDb;
    const auto accumulate = [&] (VF xs, VF g, VF db) {
        const VF a = absOf (xs * inputGain), b = absOf (xs * g);
        in = a > in ? a : in;
        out = b > out ? b : out;
        low = db < low ? db : low;
    };
    overRun<floats> (
        numSamples, [&] (int i) { accumulate (load<VF> (x + i), load<VF> (gainsIn + i), load<VF> (gainChangeDb + i)); },
        [&] (int i, int rest) {
            // Padding that changes nothing: no input, and a gain change no smaller than any seen.
            float px[floats] = {}, pg[floats] = {}, pd[floats];
            for (auto& d : pd)
                d = minDb;
            const auto bytes = sizeof (float) * static_cast<size_t> (rest);
            std::memcpy (px, x + i, bytes);
            std::memcpy (pg, gainsIn + i, bytes);
            std::memcpy (pd, gainChangeDb + i, bytes);
            accumulate (load<VF> (px), load<VF> (pg), load<VF> (pd));
        });
    for (int lane = 0; lane < floats; ++lane)
    {
        inputPeak = in[lane] > inputPeak ? in[lane] : inputPeak;
        outputPeak = out[lane] > outputPeak ? out[lane] : outputPeak;
        minDb = low[lane] < minDb ? low[lane] : minDb;
    }
}

void multiply (float* channel, const float* gainsIn, int numSamples) noexcept
{
    int i = 0;
    for (; i + 2 * floats <= numSamples; i += 2 * floats)
    {
        store (channel + i, load<VF> (channel + i) * load<VF> (gainsIn + i));
        store (channel + i + floats, load<VF> (channel + i + floats) * load<VF> (gainsIn + i + floats));
    }
    for (; i < numSamples; ++i)
        channel[i] *= gainsIn[i];
}
} // namespace

const GainKernels& kernels() noexcept
{
    static const GainKernels k { levelsDb, levelsDbFloat, gains, scaleWithin, peaks, multiply };
    return k;
}
} // namespace vanto::dynamics::kernels::VANTO_GAIN_KERNEL_NAMESPACE
