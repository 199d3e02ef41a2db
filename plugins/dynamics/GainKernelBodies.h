// The bodies of the whole-vector gain kernels, included once per instruction set by a file that
// defines VANTO_GAIN_KERNEL_NAMESPACE and VANTO_GAIN_VECTOR_BYTES (16, 32 or 64). Written on GCC's
// vector types, so the same text is the SSE2, the AVX2 and the AVX-512 build. Everything here but
// kernels() (in the build's own namespace) has internal linkage, and nothing is included but
// GainKernels.h and <cstring>: an inline function or template of a shared header compiled here
// with the wider instructions could be the copy the linker keeps for baseline code. A run's last
// few samples go through the same vector code in a padded copy, so every sample gets the same
// arithmetic.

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

/** Runs whole (offset) over the whole vectors of a run, then tail (offset, count) over its last
    partial vector through padded copies. */
template <int lanes, typename Whole, typename Tail>
void overRun (int numSamples, Whole&& whole, Tail&& tail) noexcept
{
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        whole (i);
    if (i < numSamples)
        tail (i, numSamples - i);
}

/** The same for functions whose arithmetic is one long chain: f maps a vector to a vector, and
    four vectors go through it side by side, so that their chains overlap. */
template <typename VIn, typename VOut, int lanes, typename In, typename Out, typename F>
void mapRun (const In* in, Out* out, int numSamples, F&& f, In padding = In {}) noexcept
{
    int i = 0;
    for (; i + 4 * lanes <= numSamples; i += 4 * lanes)
    {
        const VIn a = load<VIn> (in + i), b = load<VIn> (in + i + lanes), c = load<VIn> (in + i + 2 * lanes),
                  d = load<VIn> (in + i + 3 * lanes);
        const VOut fa = f (a), fb = f (b), fc = f (c), fd = f (d);
        store (out + i, fa);
        store (out + i + lanes, fb);
        store (out + i + 2 * lanes, fc);
        store (out + i + 3 * lanes, fd);
    }
    for (; i + lanes <= numSamples; i += lanes)
        store (out + i, f (load<VIn> (in + i)));
    if (i < numSamples)
    {
        const int rest = numSamples - i;
        In padded[lanes];
        for (auto& p : padded)
            p = padding;
        std::memcpy (padded, in + i, sizeof (In) * static_cast<size_t> (rest));
        const VOut r = f (load<VIn> (padded));
        std::memcpy (out + i, &r, sizeof (Out) * static_cast<size_t> (rest));
    }
}

//==================================================================================================
// Natural logarithm of positive, finite, normal numbers: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| <= 0.1716, as an odd series in s.

__attribute__ ((always_inline)) inline VD lnPositive (VD x) noexcept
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
    // 1 + z / 3 + z^2 / 5 + ... + z^8 / 17 in pairs (Estrin's scheme): a short chain.
    const VD z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const VD q0 = 1.0 + z * (1.0 / 3.0), q1 = 1.0 / 5.0 + z * (1.0 / 7.0);
    const VD q2 = 1.0 / 9.0 + z * (1.0 / 11.0), q3 = 1.0 / 13.0 + z * (1.0 / 15.0);
    const VD p = (q0 + z2 * q1) + z4 * (q2 + z2 * q3) + z8 * (1.0 / 17.0);
    return e * 0.6931471805599453 + (s + s) * p;
}

__attribute__ ((always_inline)) inline VF lnPositive (VF x) noexcept
{
    const auto bits = bitCast<VU32> (x);
    VF e = __builtin_convertvector (bitCast<VI32> ((bits >> 23) & 0xffu), VF) - 127.0f;
    VF m = bitCast<VF> ((bits & 0x007fffffu) | 0x3f800000u);

    const auto above = m > 1.41421356f;
    m = above ? m * 0.5f : m;
    e = above ? e + 1.0f : e;

    const VF s = (m - 1.0f) / (m + 1.0f);
    const VF z = s * s, z2 = z * z;
    const VF p = (1.0f + z * (1.0f / 3.0f)) + z2 * ((1.0f / 5.0f + z * (1.0f / 7.0f)) + z2 * (1.0f / 9.0f));
    // ln 2 in two parts: e times the first is exact, so the exponent adds no rounding of its own.
    return e * 0.693145752f + ((s + s) * p + e * 1.42860677e-6f);
}

/** The level of one vector: positive values below the smallest level are the floor anyway, so
    they (with zero, negatives and NaN) are not taken through the logarithm. */
template <typename V, typename T>
__attribute__ ((always_inline)) inline V levelOf (V x, T dbPerDecade, T smallest) noexcept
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
    mapRun<VD, VD, doubles> (x, levelDb, numSamples, [dbPerDecade] (VD v) { return levelOf (v, dbPerDecade, 1.0e-30); }, 1.0);
}

void levelsDbFloat (const float* x, float* levelDb, int numSamples, float dbPerDecade) noexcept
{
    mapRun<VF, VF, floats> (x, levelDb, numSamples, [dbPerDecade] (VF v) { return levelOf (v, dbPerDecade, 1.0e-30f); }, 1.0f);
}

//==================================================================================================
// The static curves, as GainComputer.h states them for one level, on whole vectors. A lane whose
// level sits on the threshold of a knee of no width has no output level; such lanes are counted.

/** A level below the knee of any curve (levels never fall below -100 dB). */
constexpr double belowEveryKnee = -1000.0;

bool compressorChanges (const double* level, double* change, int numSamples, double threshold, double ratio,
                        double knee) noexcept
{
    const double lowerEdge = threshold - knee / 2, upperEdge = threshold + knee / 2;
    const double kneeFactor = 1.0 / ratio - 1.0, twiceKnee = 2.0 * knee;
    const bool kneeWidth = knee > 0.0;
    bool holds = false;
    const auto f = [&] (VD l) {
        const VD d = l - lowerEdge;
        const VD above = threshold + (l - threshold) / ratio;
        const VD inKnee = l + kneeFactor * d * d / twiceKnee;
        const auto below = l < lowerEdge, over = l > upperEdge;
        const VD y = below ? l : (over ? above : inKnee);
        if (! kneeWidth)
            for (int lane = 0; lane < doubles; ++lane)
                holds |= (below[lane] | over[lane]) == 0;
        return y - l;
    };
    // The padding of the last vector lies below the knee, where nothing is held.
    mapRun<VD, VD, doubles> (level, change, numSamples, f, belowEveryKnee);
    return holds;
}

bool gateChanges (const float* level, float* change, int numSamples, float threshold, float ratio, float knee) noexcept
{
    const float lowerEdge = threshold - knee / 2, upperEdge = threshold + knee / 2;
    const double kneeFactor = 1.0 - static_cast<double> (ratio), twiceKnee = 2.0 * static_cast<double> (knee);
    const bool kneeWidth = knee > 0.0f;
    bool holds = false;
    mapRun<VF, VF, floats> (level, change, numSamples, [&] (VF l) {
        const VF d = l - upperEdge;
        const VF square = d * d;
        const VF belowLine = threshold + (l - threshold) * ratio;
        const auto below = l < lowerEdge, over = l > upperEdge;
        // The knee finishes in double precision, half a vector at a time, when a lane is in it.
        bool anyInKnee = false;
        for (int lane = 0; lane < floats; ++lane)
            anyInKnee |= (below[lane] | over[lane]) == 0;
        VF inKnee = l;
        if (anyInKnee)
        {
            VFHalf lo, hi, sqLo, sqHi;
            std::memcpy (&lo, &l, sizeof (lo));
            std::memcpy (&hi, reinterpret_cast<const char*> (&l) + sizeof (lo), sizeof (hi));
            std::memcpy (&sqLo, &square, sizeof (sqLo));
            std::memcpy (&sqHi, reinterpret_cast<const char*> (&square) + sizeof (sqLo), sizeof (sqHi));
            const VD kLo = __builtin_convertvector (lo, VD) + kneeFactor * __builtin_convertvector (sqLo, VD) / twiceKnee;
            const VD kHi = __builtin_convertvector (hi, VD) + kneeFactor * __builtin_convertvector (sqHi, VD) / twiceKnee;
            const VFHalf fLo = __builtin_convertvector (kLo, VFHalf), fHi = __builtin_convertvector (kHi, VFHalf);
            std::memcpy (&inKnee, &fLo, sizeof (fLo));
            std::memcpy (reinterpret_cast<char*> (&inKnee) + sizeof (fLo), &fHi, sizeof (fHi));
        }
        const VF y = below ? belowLine : (over ? l : inKnee);
        if (! kneeWidth)
            holds |= anyInKnee;
        return y - l;
    }, static_cast<float> (belowEveryKnee));
    return holds;
}

//==================================================================================================
// Powers of ten: 10^(v / 20) = 2^k e^y with k the nearest integer to t = v log2 (10) / 20 and
// y = (t - k) ln 2, |y| <= 0.347, e^y by its series to the tenth power (relative error 3e-13).

__attribute__ ((always_inline)) inline VFHalf gainsOf (VFHalf gainChangeDb, float makeUpDb, double inputGain) noexcept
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

    // The series in pairs (Estrin's scheme): a short chain.
    const VD y2 = y * y, y4 = y2 * y2, y8 = y4 * y4;
    const VD q0 = 1.0 + y, q1 = 0.5 + y * (1.0 / 6.0), q2 = 1.0 / 24.0 + y * (1.0 / 120.0);
    const VD q3 = 1.0 / 720.0 + y * (1.0 / 5040.0), q4 = 1.0 / 40320.0 + y * (1.0 / 362880.0);
    const VD p = ((q0 + y2 * q1) + y4 * (q2 + y2 * q3)) + y8 * (q4 + y2 * (1.0 / 3628800.0));

    // 2^k from k's bits in the low mantissa of the shifted value.
    const VD scale = bitCast<VD> ((bitCast<VU64> (shifted) + 1023ULL) << 52);
    const VD gain = (p * scale) * inputGain;
    return __builtin_convertvector (audible ? gain : VD {}, VFHalf);
}

/** The same in single precision for the gate: 2^k e^y with e^y by its series to the sixth power
    (relative error 3e-8 before the rounding of the arithmetic). */
__attribute__ ((always_inline)) inline VF gainsOfFloat (VF gainChangeDb, float makeUpDb, float inputGain) noexcept
{
    const VF v = gainChangeDb + makeUpDb;
    const auto audible = v > -100.0f;

    VF t = v * 0.166096404f;
    t = t > 100.0f ? VF {} + 100.0f : t;
    t = t < -100.0f ? VF {} - 100.0f : t;
    constexpr float shifter = 12582912.0f; // 1.5 x 2^23
    const VF shifted = t + shifter;
    const VF k = shifted - shifter;
    const VF y = (t - k) * 0.693147181f;
    const VF y2 = y * y, y4 = y2 * y2;
    const VF p = ((1.0f + y) + y2 * (0.5f + y * (1.0f / 6.0f))) + y4 * ((1.0f / 24.0f + y * (1.0f / 120.0f)) + y2 * (1.0f / 720.0f));
    const VF scale = bitCast<VF> ((bitCast<VU32> (shifted) + 127u) << 23);
    const VF gain = (p * scale) * inputGain;
    return audible ? gain : VF {};
}

void gainsFloat (const float* gainChangeDb, float makeUpDb, float inputGain, float* out, int numSamples) noexcept
{
    mapRun<VF, VF, floats> (gainChangeDb, out, numSamples, [=] (VF db) { return gainsOfFloat (db, makeUpDb, inputGain); });
}

void gains (const float* gainChangeDb, float makeUpDb, double inputGain, float* out, int numSamples) noexcept
{
    mapRun<VFHalf, VFHalf, doubles> (gainChangeDb, out, numSamples,
                                     [=] (VFHalf db) { return gainsOf (db, makeUpDb, inputGain); });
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
void multiplyChannels (float* const* channels, int numChannels, int offset, const float* gainsIn, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        multiply (channels[ch] + offset, gainsIn, numSamples);
}
} // namespace

const GainKernels& kernels() noexcept
{
    static const GainKernels k { levelsDb, levelsDbFloat, compressorChanges, gateChanges, gains, gainsFloat, scaleWithin, peaks, multiply, multiplyChannels };
    return k;
}
} // namespace vanto::dynamics::kernels::VANTO_GAIN_KERNEL_NAMESPACE
