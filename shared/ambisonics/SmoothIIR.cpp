#include "SmoothIIR.h"
#include "SvfKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define VANTO_SMOOTHIIR_SSE 1
#else
 #define VANTO_SMOOTHIIR_SSE 0
#endif

namespace vanto
{
namespace
{
using Complex = std::complex<double>;

/** Roots of z^2 + b z + c in slot order (see biquadToPolesAndZeros). */
void quadraticRoots (double b, double c, Complex& first, Complex& second) noexcept
{
    const double discriminant = b * b - 4.0 * c;

    if (discriminant >= 0.0)
    {
        // q is the root whose formula adds two terms of the same sign; the other root follows from
        // the product of the roots, c. q is 0 only when b = c = 0, a double root at 0.
        const double s = std::sqrt (discriminant);
        const double q = -0.5 * (b + std::copysign (s, b));
        const double other = q != 0.0 ? c / q : 0.0;
        first = Complex (std::min (q, other), 0.0);
        second = Complex (std::max (q, other), 0.0);
        return;
    }

    // A conjugate pair. The first slot holds the root whose imaginary part has the sign of its
    // real part, -b / 2; for b = -0 that is the root with positive imaginary part.
    const double re = -0.5 * b;
    const double im = 0.5 * std::sqrt (-discriminant);
    first = Complex (re, std::signbit (b) ? im : -im);
    second = std::conj (first);
}

bool allFinite (const BiquadCoeffs& c) noexcept
{
    return std::all_of (c.begin(), c.end(), [] (float v) { return std::isfinite (v); });
}

inline void rebuild (const BiquadPolesZeros& pz, BiquadCoeffs& coeffs) noexcept
{
    // Real parts of the complex products, written out: this runs before every sample of a glide.
    const double gRe = pz[0].real(), gIm = pz[0].imag();
    const double z1Re = pz[1].real(), z1Im = pz[1].imag();
    const double z2Re = pz[2].real(), z2Im = pz[2].imag();
    const double p1Re = pz[3].real(), p1Im = pz[3].imag();
    const double p2Re = pz[4].real(), p2Im = pz[4].imag();

    const double sumRe = -(z1Re + z2Re), sumIm = -(z1Im + z2Im);
    const double prodRe = z1Re * z2Re - z1Im * z2Im, prodIm = z1Re * z2Im + z1Im * z2Re;

    coeffs[0] = static_cast<float> (gRe);
    coeffs[1] = static_cast<float> (gRe * sumRe - gIm * sumIm);
    coeffs[2] = static_cast<float> (gRe * prodRe - gIm * prodIm);
    coeffs[3] = -static_cast<float> (p1Re + p2Re);
    coeffs[4] = static_cast<float> (p1Re * p2Re - p1Im * p2Im);
}

/** Writes one sample's set to a glide table as five vectors of four equal lanes. */
inline void writeTableEntry (float* entry, const BiquadCoeffs& c) noexcept
{
#if VANTO_SMOOTHIIR_SSE
    _mm_storeu_ps (entry, _mm_set1_ps (c[0]));
    _mm_storeu_ps (entry + 4, _mm_set1_ps (c[1]));
    _mm_storeu_ps (entry + 8, _mm_set1_ps (c[2]));
    _mm_storeu_ps (entry + 12, _mm_set1_ps (c[3]));
    _mm_storeu_ps (entry + 16, _mm_set1_ps (c[4]));
#else
    for (size_t k = 0; k < 5; ++k)
        std::fill (entry + 4 * k, entry + 4 * k + 4, c[k]);
#endif
}

#if VANTO_SMOOTHIIR_SSE
/** The glide loop of a pass with the complex numbers in packed doubles: takes `count` steps from
    `position`, writes each sample's set to the table and leaves the last one in `coeffs`. Every
    operation is the one rebuild() performs, in the same order, so both give the same values. */
void stepIntoTable (BiquadPolesZeros& position, const BiquadPolesZeros& step, int count, float* table,
                    BiquadCoeffs& coeffs) noexcept
{
    // std::complex<double> is laid out as its real part followed by its imaginary part.
    auto loadComplex = [] (const Complex& z) noexcept { return _mm_loadu_pd (reinterpret_cast<const double*> (&z)); };

    __m128d g = loadComplex (position[0]), z1 = loadComplex (position[1]), z2 = loadComplex (position[2]);
    __m128d p1 = loadComplex (position[3]), p2 = loadComplex (position[4]);
    const __m128d dg = loadComplex (step[0]), dz1 = loadComplex (step[1]), dz2 = loadComplex (step[2]);
    const __m128d dp1 = loadComplex (step[3]), dp2 = loadComplex (step[4]);

    const __m128d negateBoth = _mm_set1_pd (-0.0);
    const __m128d negateLow = _mm_set_pd (0.0, -0.0);
    const __m128 negateFirst = _mm_castsi128_ps (_mm_set_epi32 (0, 0, 0, static_cast<int> (0x80000000u)));

    for (int i = 0; i < count; ++i)
    {
        g = _mm_add_pd (g, dg);
        z1 = _mm_add_pd (z1, dz1);
        z2 = _mm_add_pd (z2, dz2);
        p1 = _mm_add_pd (p1, dp1);
        p2 = _mm_add_pd (p2, dp2);

        const __m128d sum = _mm_xor_pd (_mm_add_pd (z1, z2), negateBoth);     // -(z1 + z2)
        const __m128d t = _mm_mul_pd (g, sum);                                // gRe sumRe, gIm sumIm
        const __m128d a = _mm_mul_pd (z1, z2);                                // z1Re z2Re, z1Im z2Im
        const __m128d b = _mm_mul_pd (z1, _mm_shuffle_pd (z2, z2, 1));        // z1Re z2Im, z1Im z2Re
        const __m128d prod = _mm_add_pd (_mm_unpacklo_pd (a, b),              // z1 z2
                                         _mm_xor_pd (_mm_unpackhi_pd (a, b), negateLow));
        const __m128d u = _mm_mul_pd (g, prod);                               // gRe prodRe, gIm prodIm
        const __m128d c = _mm_mul_pd (p1, p2);                                // p1Re p2Re, p1Im p2Im

        const __m128d b1b2 = _mm_sub_pd (_mm_unpacklo_pd (t, u), _mm_unpackhi_pd (t, u));
        const __m128d cNeg = _mm_xor_pd (_mm_unpackhi_pd (c, c), negateBoth);
        const __m128d a1a2 = _mm_add_pd (_mm_unpacklo_pd (p1, c), _mm_unpacklo_pd (p2, cNeg)); // p1Re + p2Re, a2

        const __m128 b0 = _mm_cvtsd_ss (_mm_setzero_ps(), g);
        const __m128 fb = _mm_cvtpd_ps (b1b2);
        const __m128 fa = _mm_xor_ps (_mm_cvtpd_ps (a1a2), negateFirst);

        float* entry = table + 20 * i;
        _mm_storeu_ps (entry, _mm_shuffle_ps (b0, b0, 0x00));
        _mm_storeu_ps (entry + 4, _mm_shuffle_ps (fb, fb, 0x00));
        _mm_storeu_ps (entry + 8, _mm_shuffle_ps (fb, fb, 0x55));
        _mm_storeu_ps (entry + 12, _mm_shuffle_ps (fa, fa, 0x00));
        _mm_storeu_ps (entry + 16, _mm_shuffle_ps (fa, fa, 0x55));
    }

    auto storeComplex = [] (Complex& z, __m128d v) noexcept { _mm_storeu_pd (reinterpret_cast<double*> (&z), v); };
    storeComplex (position[0], g);
    storeComplex (position[1], z1);
    storeComplex (position[2], z2);
    storeComplex (position[3], p1);
    storeComplex (position[4], p2);

    const float* last = table + 20 * (count - 1);
    coeffs = { last[0], last[4], last[8], last[12], last[16] };
}
#endif

/** Points lane k of a pass at channel k from sample `start` on; lanes beyond the channels read
    silence and write to a buffer nobody reads. */
void pointLanesAt (float* const* channels, int numChannels, int numLanes, int start, const float* silence,
                   float* discard, std::vector<const float*>& in, std::vector<float*>& out) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const bool hasChannel = lane < numChannels;
        in[static_cast<size_t> (lane)] = hasChannel ? channels[lane] + start : silence;
        out[static_cast<size_t> (lane)] = hasChannel ? channels[lane] + start : discard;
    }
}
} // namespace

bool readBiquadTarget (const juce::dsp::IIR::Coefficients<float>& source, BiquadCoeffs& out) noexcept
{
    const auto& values = source.coefficients;
    const int numValues = values.size();
    if (numValues < 1 || numValues > 5 || numValues % 2 == 0)
        return false;

    // Stored as b0 .. bN, a1 .. aN for order N.
    const int order = (numValues - 1) / 2;
    BiquadCoeffs read { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k <= order; ++k)
        read[static_cast<size_t> (k)] = values.getUnchecked (k);
    for (int k = 1; k <= order; ++k)
        read[static_cast<size_t> (2 + k)] = values.getUnchecked (order + k);

    if (! allFinite (read))
        return false;

    out = read;
    return true;
}

void biquadToPolesAndZeros (const BiquadCoeffs& coeffs, BiquadPolesZeros& polesZeros) noexcept
{
    const double b0 = coeffs[0];
    polesZeros[0] = Complex (b0, 0.0);

    if (b0 != 0.0)
    {
        quadraticRoots (static_cast<double> (coeffs[1]) / b0, static_cast<double> (coeffs[2]) / b0,
                        polesZeros[1], polesZeros[2]);
    }
    else
    {
        polesZeros[1] = Complex();
        polesZeros[2] = Complex();
    }

    quadraticRoots (coeffs[3], coeffs[4], polesZeros[3], polesZeros[4]);
}

void polesAndZerosToBiquad (const BiquadPolesZeros& pz, BiquadCoeffs& coeffs) noexcept
{
    rebuild (pz, coeffs);
}

SmoothBiquadGlide::SmoothBiquadGlide() noexcept
{
    biquadToPolesAndZeros (targetCoeffs, targetPolesZeros);
    currentPolesZeros = targetPolesZeros;
}

void SmoothBiquadGlide::jumpToTarget (const juce::dsp::IIR::Coefficients<float>* source) noexcept
{
    if (source != nullptr)
    {
        BiquadCoeffs values;
        if (readBiquadTarget (*source, values))
            targetCoeffs = values;
    }

    currentCoeffs = targetCoeffs;
    biquadToPolesAndZeros (targetCoeffs, targetPolesZeros);
    currentPolesZeros = targetPolesZeros;
    stepPolesZeros = {};
    interpolating = false;
    stepCounter = 0;
}

void SmoothBiquadGlide::followTarget (const juce::dsp::IIR::Coefficients<float>* source) noexcept
{
    if (source == nullptr)
        return;

    BiquadCoeffs values;
    if (! readBiquadTarget (*source, values) || values == targetCoeffs)
        return;

    targetCoeffs = values;
    biquadToPolesAndZeros (targetCoeffs, targetPolesZeros);

    const double steps = static_cast<double> (std::max (1, numSteps));
    for (size_t i = 0; i < stepPolesZeros.size(); ++i)
        stepPolesZeros[i] = (targetPolesZeros[i] - currentPolesZeros[i]) / steps;

    stepCounter = 0;
    interpolating = true;
}

void SmoothBiquadGlide::stepGlide (int numSamples, float* table) noexcept
{
    if (! interpolating)
    {
        // Steady: every sample uses the present set.
        for (int i = 0; table != nullptr && i < numSamples; ++i)
            writeTableEntry (table + 20 * i, currentCoeffs);
        return;
    }

    // Samples that still take a step, then the rest, which take the exact target.
    const int stepsLeft = std::max (0, numSteps - stepCounter);
    const int stepping = std::min (numSamples, stepsLeft);

    if (stepping > 0)
    {
#if VANTO_SMOOTHIIR_SSE
        if (table != nullptr)
            stepIntoTable (currentPolesZeros, stepPolesZeros, stepping, table, currentCoeffs);
        else
#endif
        {
            // Local copies, which the compiler keeps in registers across the samples.
            auto position = currentPolesZeros;
            const auto step = stepPolesZeros;
            auto coeffs = currentCoeffs;
            for (int i = 0; i < stepping; ++i)
            {
                for (size_t k = 0; k < position.size(); ++k)
                    position[k] += step[k];
                rebuild (position, coeffs);
                if (table != nullptr)
                    writeTableEntry (table + 20 * i, coeffs);
            }
            currentPolesZeros = position;
            currentCoeffs = coeffs;
        }
        stepCounter += stepping;
    }

    if (stepping < numSamples)
    {
        // The step after the last one: the exact target, and the glide is over.
        ++stepCounter;
        currentCoeffs = targetCoeffs;
        interpolating = false;
        for (int i = stepping; table != nullptr && i < numSamples; ++i)
            writeTableEntry (table + 20 * i, currentCoeffs);
    }
}

namespace
{
//==============================================================================
// Four lanes of float: SSE where available, otherwise plain arrays the compiler may vectorise.
#if VANTO_SMOOTHIIR_SSE
using Vec = __m128;

inline Vec load (const float* p) noexcept { return _mm_loadu_ps (p); }
inline Vec loadAligned (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, Vec v) noexcept { _mm_storeu_ps (p, v); }
inline Vec broadcast (float x) noexcept { return _mm_set1_ps (x); }
inline Vec add (Vec a, Vec b) noexcept { return _mm_add_ps (a, b); }
inline Vec sub (Vec a, Vec b) noexcept { return _mm_sub_ps (a, b); }
inline Vec mul (Vec a, Vec b) noexcept { return _mm_mul_ps (a, b); }
inline void transpose (Vec& r0, Vec& r1, Vec& r2, Vec& r3) noexcept { _MM_TRANSPOSE4_PS (r0, r1, r2, r3); }

inline Vec gather (const float* const* lanes, int i) noexcept
{
    return _mm_setr_ps (lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]);
}

inline void scatter (float* const* lanes, int i, Vec v) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, v);
    for (int l = 0; l < 4; ++l)
        lanes[l][i] = values[l];
}

/** Lanes that hold infinity or NaN become 0. */
inline Vec keepFinite (Vec v) noexcept
{
    const Vec zero = _mm_setzero_ps();
    return _mm_and_ps (v, _mm_cmpeq_ps (_mm_mul_ps (v, zero), zero));
}

/** Lanes beyond +-limit, infinite or NaN become 0. */
inline Vec keepWithin (Vec v, float limit) noexcept
{
    const Vec magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    return _mm_and_ps (v, _mm_cmple_ps (magnitude, _mm_set1_ps (limit)));
}
#else
struct Vec
{
    float l[4];
};

inline Vec load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline Vec loadAligned (const float* p) noexcept { return load (p); }
inline void store (float* p, Vec v) noexcept { std::copy (v.l, v.l + 4, p); }
inline Vec broadcast (float x) noexcept { return { { x, x, x, x } }; }

template <typename Op>
inline Vec lanewise (Vec a, Vec b, Op op) noexcept
{
    return { { op (a.l[0], b.l[0]), op (a.l[1], b.l[1]), op (a.l[2], b.l[2]), op (a.l[3], b.l[3]) } };
}

inline Vec add (Vec a, Vec b) noexcept { return lanewise (a, b, [] (float x, float y) { return x + y; }); }
inline Vec sub (Vec a, Vec b) noexcept { return lanewise (a, b, [] (float x, float y) { return x - y; }); }
inline Vec mul (Vec a, Vec b) noexcept { return lanewise (a, b, [] (float x, float y) { return x * y; }); }

inline void transpose (Vec& r0, Vec& r1, Vec& r2, Vec& r3) noexcept
{
    Vec* rows[4] = { &r0, &r1, &r2, &r3 };
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            std::swap (rows[a]->l[b], rows[b]->l[a]);
}

inline Vec gather (const float* const* lanes, int i) noexcept
{
    return { { lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i] } };
}

inline void scatter (float* const* lanes, int i, Vec v) noexcept
{
    for (int l = 0; l < 4; ++l)
        lanes[l][i] = v.l[l];
}

inline Vec keepFinite (Vec v) noexcept
{
    for (auto& x : v.l)
        if (! std::isfinite (x))
            x = 0.0f;
    return v;
}

inline Vec keepWithin (Vec v, float limit) noexcept
{
    for (auto& x : v.l)
        if (! (std::abs (x) <= limit))
            x = 0.0f;
    return v;
}
#endif

/** One sample of the transposed direct form II recursion on four lanes. */
struct Section
{
    Vec b0, b1, b2, a1, a2;

    inline Vec tick (Vec x, Vec& s0, Vec& s1) const noexcept
    {
        const Vec y = add (mul (b0, x), s0);
        s0 = add (sub (mul (b1, x), mul (a1, y)), s1);
        s1 = sub (mul (b2, x), mul (a2, y));
        return y;
    }
};

/** The recursion state of K groups while a run of samples goes through them, two vectors a
    group: loaded from the filter's state (eight floats a group), stored back by storeTo(). */
template <int K>
struct GroupStates
{
    explicit GroupStates (const float* groupState) noexcept
    {
        for (int g = 0; g < K; ++g)
        {
            s0[g] = load (groupState + 8 * g);
            s1[g] = load (groupState + 8 * g + 4);
        }
    }

    void storeTo (float* groupState) const noexcept
    {
        for (int g = 0; g < K; ++g)
        {
            store (groupState + 8 * g, s0[g]);
            store (groupState + 8 * g + 4, s1[g]);
        }
    }

    /** One sample of group g through a section. */
    template <typename SectionType>
    Vec tick (const SectionType& section, int g, Vec x) noexcept { return section.tick (x, s0[g], s1[g]); }

    Vec s0[K], s1[K];
};

inline Section steadySection (const BiquadCoeffs& c) noexcept
{
    return { broadcast (c[0]), broadcast (c[1]), broadcast (c[2]), broadcast (c[3]), broadcast (c[4]) };
}

/** The section of sample i of a glide pass: five vectors of 4 equal lanes. */
inline Section tableSection (const float* table, int i) noexcept
{
    const float* p = table + i * 20;
    return { loadAligned (p), loadAligned (p + 4), loadAligned (p + 8), loadAligned (p + 12), loadAligned (p + 16) };
}

/** Filters numSamples samples of K groups (4K lanes). The groups run side by side so that their
    independent recursions overlap; four samples at a time are turned from four channels into
    four sample vectors and back, which needs no separate interleaved work area. */
template <int K, bool gliding>
void filterGroups (const float* const* in, float* const* out, float* groupState, int numSamples,
                   const BiquadCoeffs& steady, const float* table) noexcept
{
    GroupStates<K> states (groupState);

    const Section fixed = steadySection (steady);
    auto sectionAt = [&] (int i) noexcept { return gliding ? tableSection (table, i) : fixed; };

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        // x[g][j]: sample i + j of the four lanes of group g.
        Vec x[K][4];
        for (int g = 0; g < K; ++g)
        {
            const float* const* lanesIn = in + 4 * g;
            for (int l = 0; l < 4; ++l)
                x[g][l] = load (lanesIn[l] + i);
            transpose (x[g][0], x[g][1], x[g][2], x[g][3]);
        }

        for (int j = 0; j < 4; ++j)
        {
            const Section section = sectionAt (i + j);
            for (int g = 0; g < K; ++g)
                x[g][j] = states.tick (section, g, x[g][j]);
        }

        for (int g = 0; g < K; ++g)
        {
            transpose (x[g][0], x[g][1], x[g][2], x[g][3]);
            float* const* lanesOut = out + 4 * g;
            for (int l = 0; l < 4; ++l)
                store (lanesOut[l] + i, x[g][l]);
        }
    }

    for (; i < numSamples; ++i)
    {
        const Section section = sectionAt (i);
        for (int g = 0; g < K; ++g)
            scatter (out + 4 * g, i, states.tick (section, g, gather (in + 4 * g, i)));
    }

    states.storeTo (groupState);
}

/** Groups run side by side in the inner loop: enough independent recursions to hide the latency
    of one, few enough to stay (mostly) in the 16 vector registers. */
constexpr int groupsPerBatch = 4;

/** Samples of one pass of a series (MultiSmoothIIR::chunkSize). */
constexpr int chunkSizeForSeries = 64;

template <bool gliding>
void filterAllGroups (const float* const* in, float* const* out, float* state, int numGroups,
                      int numSamples, const BiquadCoeffs& steady, const float* table) noexcept
{
    int g = 0;
    for (; g + groupsPerBatch <= numGroups; g += groupsPerBatch)
        filterGroups<groupsPerBatch, gliding> (in + 4 * g, out + 4 * g, state + 8 * g, numSamples, steady, table);

    const auto rest = numGroups - g;
    if (rest == 3)
        filterGroups<3, gliding> (in + 4 * g, out + 4 * g, state + 8 * g, numSamples, steady, table);
    else if (rest == 2)
        filterGroups<2, gliding> (in + 4 * g, out + 4 * g, state + 8 * g, numSamples, steady, table);
    else if (rest == 1)
        filterGroups<1, gliding> (in + 4 * g, out + 4 * g, state + 8 * g, numSamples, steady, table);
}

//==============================================================================
// Several sections in series: the samples of a batch of groups are turned into sample vectors
// once, into a work area, and every section runs over the work area in turn.

/** Where vector i of group g of a batch lies in the work area. */
inline float* workVector (float* work, int g, int i) noexcept
{
    return work + 4 * (g * chunkSizeForSeries + i);
}

/** Turns samples 0 .. numSamples - 1 of K groups (4K lanes) into sample vectors in the work area. */
template <int K>
void interleaveGroups (const float* const* in, float* work, int numSamples) noexcept
{
    for (int g = 0; g < K; ++g)
    {
        const float* const* lanes = in + 4 * g;
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            Vec r0 = load (lanes[0] + i), r1 = load (lanes[1] + i), r2 = load (lanes[2] + i), r3 = load (lanes[3] + i);
            transpose (r0, r1, r2, r3);
            store (workVector (work, g, i), r0);
            store (workVector (work, g, i + 1), r1);
            store (workVector (work, g, i + 2), r2);
            store (workVector (work, g, i + 3), r3);
        }
        for (; i < numSamples; ++i)
            store (workVector (work, g, i), gather (lanes, i));
    }
}

/** The way back: sample vectors of K groups to their 4K lanes. */
template <int K>
void deinterleaveGroups (float* work, float* const* out, int numSamples) noexcept
{
    for (int g = 0; g < K; ++g)
    {
        float* const* lanes = out + 4 * g;
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            Vec r0 = load (workVector (work, g, i)), r1 = load (workVector (work, g, i + 1));
            Vec r2 = load (workVector (work, g, i + 2)), r3 = load (workVector (work, g, i + 3));
            transpose (r0, r1, r2, r3);
            store (lanes[0] + i, r0);
            store (lanes[1] + i, r1);
            store (lanes[2] + i, r2);
            store (lanes[3] + i, r3);
        }
        for (; i < numSamples; ++i)
            scatter (lanes, i, load (workVector (work, g, i)));
    }
}

/** One section over the work area of K groups, with the recursion of filterGroups. */
template <int K, bool gliding>
void filterWorkArea (float* work, float* groupState, int numSamples, const BiquadCoeffs& steady,
                     const float* table) noexcept
{
    GroupStates<K> states (groupState);

    const Section fixed = steadySection (steady);
    for (int i = 0; i < numSamples; ++i)
    {
        const Section section = gliding ? tableSection (table, i) : fixed;
        for (int g = 0; g < K; ++g)
        {
            float* x = workVector (work, g, i);
            store (x, states.tick (section, g, load (x)));
        }
    }

    states.storeTo (groupState);
}

template <int K>
void filterWorkArea (bool gliding, float* work, float* groupState, int numSamples, const BiquadCoeffs& steady,
                     const float* table) noexcept
{
    if (gliding)
        filterWorkArea<K, true> (work, groupState, numSamples, steady, table);
    else
        filterWorkArea<K, false> (work, groupState, numSamples, steady, table);
}
} // namespace
} // namespace vanto

//==============================================================================
template <typename SampleType>
MultiSmoothIIR<SampleType>::MultiSmoothIIR()
    : coefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    spec.numChannels = (newSpec.numChannels + 3) / 4;
    numGroups = static_cast<int> (spec.numChannels);
    reset();
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::reset()
{
    preparedGroups = static_cast<int> (spec.numChannels);
    const auto lanes = static_cast<size_t> (4 * preparedGroups);

    // Vectors only grow: a reset with unchanged (or smaller) sizes allocates nothing.
    state.assign (2 * lanes, 0.0f);
    channelPointers.resize (lanes);
    outputPointers.resize (lanes);

    jumpToTarget (coefficients.get());
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::clearState (int firstChannel) noexcept
{
    for (int lane = juce::jmax (0, firstChannel); lane < 4 * preparedGroups; ++lane)
    {
        const auto base = static_cast<size_t> (8 * (lane / 4) + lane % 4);
        state[base] = 0.0f;
        state[base + 4] = 0.0f;
    }
}

template <typename SampleType>
std::array<float, 2> MultiSmoothIIR<SampleType>::getChannelState (int channel) const noexcept
{
    if (channel < 0 || channel >= 4 * preparedGroups)
        return { 0.0f, 0.0f };

    const auto base = static_cast<size_t> (8 * (channel / 4) + channel % 4);
    return { state[base], state[base + 4] };
}

template <typename SampleType>
template <bool gliding>
void MultiSmoothIIR<SampleType>::filterPass (int numPassGroups, int numSamples) noexcept
{
    vanto::filterAllGroups<gliding> (channelPointers.data(), outputPointers.data(), state.data(), numPassGroups,
                                     numSamples, currentCoeffs, glideTable.data());
}

template <typename SampleType>
int MultiSmoothIIR<SampleType>::groupsFor (int numChannels) const noexcept
{
    return std::min (juce::jlimit (0, preparedGroups, numGroups), (numChannels + 3) / 4);
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::pointLanes (float* const* channels, int numChannels, int numLanes, int start) noexcept
{
    vanto::pointLanesAt (channels, numChannels, numLanes, start, silentInput.data(), discardedOutput.data(), channelPointers,
                         outputPointers);
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::keepStateFinite (int groups) noexcept
{
    // A non-finite input or an overflowing section leaves its lane's state non-finite; clearing it
    // here confines the fault to this call instead of silencing the channel for good.
    for (int g = 0; g < groups; ++g)
    {
        float* s = state.data() + 8 * g;
        vanto::store (s, vanto::keepFinite (vanto::load (s)));
        vanto::store (s + 4, vanto::keepFinite (vanto::load (s + 4)));
    }
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::process (juce::AudioBuffer<SampleType>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int groups = groupsFor (numChannels);

    followTarget (coefficients.get());

    if (groups == 0)
    {
        // Nothing to filter, but a running glide still moves on with time.
        stepGlide (numSamples, nullptr);
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);
        pointLanes (channels, numChannels, 4 * groups, start);

        if (interpolating)
        {
            stepGlide (length, glideTable.data());
            filterPass<true> (groups, length);
        }
        else
        {
            filterPass<false> (groups, length);
        }
    }

    keepStateFinite (groups);
}

template <typename SampleType>
void MultiSmoothIIR<SampleType>::processInSeries (MultiSmoothIIR* const* filters, int numFilters,
                                                  juce::AudioBuffer<SampleType>& buffer) noexcept
{
    static_assert (chunkSize == vanto::chunkSizeForSeries, "One pass fills the work area");

    if (numFilters <= 0)
        return;

    auto& first = *filters[0];
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int groups = first.groupsFor (numChannels);

    bool alike = true;
    for (int f = 1; f < numFilters; ++f)
        alike = alike && filters[f]->preparedGroups == first.preparedGroups && filters[f]->groupsFor (numChannels) == groups;

    if (numFilters == 1 || groups == 0 || ! alike)
    {
        for (int f = 0; f < numFilters; ++f)
            filters[f]->process (buffer);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;

    for (int f = 0; f < numFilters; ++f)
        filters[f]->followTarget (filters[f]->coefficients.get());

    auto* const* channels = buffer.getArrayOfWritePointers();
    alignas (16) float work[4 * vanto::groupsPerBatch * chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);
        first.pointLanes (channels, numChannels, 4 * groups, start);

        // Every filter takes this pass's glide steps once, for all groups.
        for (int f = 0; f < numFilters; ++f)
        {
            auto& filter = *filters[f];
            filter.glidingPass = filter.interpolating;
            if (filter.glidingPass)
                filter.stepGlide (length, filter.glideTable.data());
        }

        for (int g = 0; g < groups; g += vanto::groupsPerBatch)
        {
            const int batch = std::min (vanto::groupsPerBatch, groups - g);
            const float* const* in = first.channelPointers.data() + 4 * g;
            float* const* out = first.outputPointers.data() + 4 * g;

            auto run = [&] (auto batchSize) noexcept {
                constexpr int K = decltype (batchSize)::value;
                vanto::interleaveGroups<K> (in, work, length);
                for (int f = 0; f < numFilters; ++f)
                {
                    auto& filter = *filters[f];
                    vanto::filterWorkArea<K> (filter.glidingPass, work, filter.state.data() + 8 * g, length,
                                              filter.currentCoeffs, filter.glideTable.data());
                }
                vanto::deinterleaveGroups<K> (work, out, length);
            };

            switch (batch)
            {
                case 4:  run (std::integral_constant<int, 4>()); break;
                case 3:  run (std::integral_constant<int, 3>()); break;
                case 2:  run (std::integral_constant<int, 2>()); break;
                default: run (std::integral_constant<int, 1>()); break;
            }
        }
    }

    for (int f = 0; f < numFilters; ++f)
        filters[f]->keepStateFinite (groups);
}

//==============================================================================
template <typename SampleType>
MonoSmoothIIR<SampleType>::MonoSmoothIIR (juce::dsp::IIR::Coefficients<float>::Ptr coefficientsToUse)
    : coefficients (std::move (coefficientsToUse))
{
    if (coefficients == nullptr)
        coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    reset();
}

template <typename SampleType>
void MonoSmoothIIR<SampleType>::reset (SampleType) noexcept
{
    state = { 0.0f, 0.0f };
    jumpToTarget (coefficients.get());
}

template <typename SampleType>
void MonoSmoothIIR<SampleType>::advanceWithoutAudio (size_t numSamples) noexcept
{
    followTarget (coefficients.get());
    stepGlide (static_cast<int> (std::min<size_t> (numSamples, static_cast<size_t> (std::numeric_limits<int>::max()))), nullptr);
}

template <typename SampleType>
void MonoSmoothIIR<SampleType>::processChannel (const SampleType* in, SampleType* out, size_t numSamples) noexcept
{
    followTarget (coefficients.get());

    float s0 = state[0], s1 = state[1];
    auto tick = [&s0, &s1] (float x, const vanto::BiquadCoeffs& c) noexcept {
        const float y = c[0] * x + s0;
        s0 = (c[1] * x - c[3] * y) + s1;
        s1 = c[2] * x - c[4] * y;
        return y;
    };

    size_t i = 0;
    for (; i < numSamples && interpolating; ++i)
    {
        stepGlide();
        out[i] = tick (in != nullptr ? in[i] : 0.0f, currentCoeffs);
    }

    const vanto::BiquadCoeffs c = currentCoeffs;
    for (; i < numSamples; ++i)
        out[i] = tick (in != nullptr ? in[i] : 0.0f, c);

    // Small values become 0 so that tails end without denormals; non-finite ones too.
    auto snap = [] (float v) noexcept { return std::isfinite (v) && (v < -1.0e-8f || v > 1.0e-8f) ? v : 0.0f; };
    state = { snap (s0), snap (s1) };
}

template class MultiSmoothIIR<float>;
template class MonoSmoothIIR<float>;

//==============================================================================
namespace vanto
{
bool SvfDesign::isUsable() const noexcept
{
    return std::isfinite (g) && std::isfinite (k) && std::isfinite (m0) && std::isfinite (m1) && std::isfinite (m2)
           && g > 0.0 && k > 0.0;
}

std::array<double, 5> SvfDesign::toBiquad() const noexcept
{
    // (m0 s^2 + (m0 k + m1) s + m0 + m2) / (s^2 + k s + 1) at s = (z - 1) / (g (z + 1)), both
    // sides multiplied by g^2 (z + 1)^2.
    const double n1 = (m0 * k + m1) * g, n0 = (m0 + m2) * g * g;
    const double d1 = k * g, d0 = g * g;
    const double a0 = 1.0 + d1 + d0;
    return { (m0 + n1 + n0) / a0, 2.0 * (n0 - m0) / a0, (m0 - n1 + n0) / a0, 2.0 * (d0 - 1.0) / a0, (1.0 - d1 + d0) / a0 };
}

namespace
{
std::array<float, 7> svfCoefficients (const SvfDesign& d) noexcept
{
    // v1 = c s1 + a (x - s2 - h s1) with a = g / (1 + g (g + k)). The factor of s1 is
    // 1 / (1 + g (g + k)) = 1 - a (g + k): for a core well below a quarter of the rate it is kept
    // as c = 1 and h = g + k, so no coefficient sits a hair away from 1, and above that as
    // c = 1 / (1 + g (g + k)) and h = 0, so no large product cancels.
    const double gk = d.g * (d.g + d.k);
    const double c = 1.0 / (1.0 + gk);
    const bool lowCore = gk <= 1.0;
    return { static_cast<float> (d.g), static_cast<float> (d.g * c), lowCore ? static_cast<float> (d.g + d.k) : 0.0f,
             lowCore ? 1.0f : static_cast<float> (c), static_cast<float> (d.m0), static_cast<float> (d.m1),
             static_cast<float> (d.m2) };
}

/** Writes one sample's coefficients to a glide table, each repeated in four lanes. */
inline void writeSvfTableEntry (float* entry, const std::array<float, 7>& c) noexcept
{
    for (size_t k = 0; k < 7; ++k)
        store (entry + 4 * k, broadcast (c[k]));
}
} // namespace
} // namespace vanto

template <typename SampleType>
MultiSmoothSVF<SampleType>::MultiSmoothSVF() : kernels (&vanto::svfkernels::svfKernels())
{
    // Until a design arrives: the identity (the input alone), with a core at a tenth of the rate.
    target = pending = position = vanto::SvfDesign {};
    coefficients = vanto::svfCoefficients (position);
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::setTarget (const vanto::SvfDesign& design) noexcept
{
    if (design.isUsable())
        pending = design;
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    spec.numChannels = (newSpec.numChannels + 3) / 4;
    numGroups = static_cast<int> (spec.numChannels);
    reset();
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::reset()
{
    preparedGroups = static_cast<int> (spec.numChannels);
    const auto lanes = static_cast<size_t> (4 * preparedGroups);
    state.assign (2 * lanes, 0.0f);
    fadeState.assign (2 * lanes, 0.0f);
    channelPointers.resize (lanes);
    outputPointers.resize (lanes);

    fading = false;
    target = position = pending;
    coefficients = vanto::svfCoefficients (position);
    gFactor = kFactor = 1.0;
    m0Step = m1Step = m2Step = 0.0;
    interpolating = false;
    stepCounter = 0;
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::clearState (int firstChannel) noexcept
{
    for (int lane = juce::jmax (0, firstChannel); lane < 4 * preparedGroups; ++lane)
    {
        const auto base = static_cast<size_t> (8 * (lane / 4) + lane % 4);
        state[base] = state[base + 4] = 0.0f;
        fadeState[base] = fadeState[base + 4] = 0.0f;
    }
}

template <typename SampleType>
std::array<float, 2> MultiSmoothSVF<SampleType>::getChannelState (int channel) const noexcept
{
    if (channel < 0 || channel >= 4 * preparedGroups)
        return { 0.0f, 0.0f };
    const auto base = static_cast<size_t> (8 * (channel / 4) + channel % 4);
    return { state[base], state[base + 4] };
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::followTarget() noexcept
{
    // A crossfade runs to its end before the next design is taken over.
    if (pending == target || fading)
        return;

    target = pending;

    // A core that moves far cannot glide without the sweep itself raising the level (a resonance
    // swept down collects the energy of every frequency it passes, a high pass swept down leaves
    // its low-pass state behind as an offset), so far moves crossfade from the design in use to a
    // second filter of the new design, started at rest.
    if (std::abs (std::log (target.g / position.g)) > maxGlideCoreRatioLog
        || std::abs (std::log (target.k / position.k)) > maxGlideCoreRatioLog)
    {
        fadeFrom = coefficients;
        fadeTo = vanto::svfCoefficients (target);
        std::fill (fadeState.begin(), fadeState.end(), 0.0f);
        fading = true;
        stepCounter = 0;
        interpolating = true;
        return;
    }

    const double steps = static_cast<double> (std::max (1, numSteps));
    gFactor = std::pow (target.g / position.g, 1.0 / steps);
    kFactor = std::pow (target.k / position.k, 1.0 / steps);
    // The band-pass mix moves as a multiple of the damping (m1 / k), so that the gain at the
    // core's frequency, m0 + m1 / k there, moves evenly between the two designs' instead of
    // overshooting while k and m1 move apart.
    m0Step = (target.m0 - position.m0) / steps;
    mix1PerK = position.m1 / position.k;
    m1Step = (target.m1 / target.k - mix1PerK) / steps;
    m2Step = (target.m2 - position.m2) / steps;
    stepCounter = 0;
    interpolating = true;
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::stepFade (int numSamples, float* weights) noexcept
{
    // Sample k (1 .. numSteps) of the fade weighs the new design k / numSteps; later samples take
    // the new design alone (weights 0 and 1, which give its output exactly).
    const double steps = static_cast<double> (std::max (1, numSteps));
    for (int i = 0; i < numSamples; ++i)
    {
        const int k = std::min (stepCounter + 1 + i, std::max (1, numSteps));
        const float wNew = static_cast<float> (k / steps);
        const float wOld = k >= numSteps ? 0.0f : static_cast<float> (1.0 - k / steps);
        if (weights != nullptr)
        {
            vanto::store (weights + 8 * i, vanto::broadcast (wOld));
            vanto::store (weights + 8 * i + 4, vanto::broadcast (wNew));
        }
    }
    stepCounter += numSamples;
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::finishFadeIfDone() noexcept
{
    if (! fading || stepCounter <= numSteps)
        return;

    // The new filter carries on alone, from its own state.
    state.swap (fadeState);
    fading = false;
    interpolating = false;
    position = target;
    coefficients = fadeTo;
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::stepGlide (int numSamples, float* table) noexcept
{
    int i = 0;
    if (fading)
    {
        stepFade (numSamples, table);
        if (table == nullptr)
            finishFadeIfDone();
        return;
    }

    if (interpolating)
    {
        const int stepping = std::min (numSamples, std::max (0, numSteps - stepCounter));
        for (; i < stepping; ++i)
        {
            position.g *= gFactor;
            position.k *= kFactor;
            mix1PerK += m1Step;
            position.m0 += m0Step;
            position.m1 = mix1PerK * position.k;
            position.m2 += m2Step;
            coefficients = vanto::svfCoefficients (position);
            if (table != nullptr)
                vanto::writeSvfTableEntry (table + tableStride * i, coefficients);
        }
        stepCounter += stepping;

        if (i < numSamples)
        {
            // The step after the last one: the exact design, and the glide is over.
            ++stepCounter;
            position = target;
            coefficients = vanto::svfCoefficients (position);
            interpolating = false;
        }
    }

    for (; table != nullptr && i < numSamples; ++i)
        vanto::writeSvfTableEntry (table + tableStride * i, coefficients);
}

template <typename SampleType>
int MultiSmoothSVF<SampleType>::groupsFor (int numChannels) const noexcept
{
    return std::min (juce::jlimit (0, preparedGroups, numGroups), (numChannels + 3) / 4);
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::pointLanes (float* const* channels, int numChannels, int numLanes, int start) noexcept
{
    vanto::pointLanesAt (channels, numChannels, numLanes, start, silentInput.data(), discardedOutput.data(), channelPointers,
                         outputPointers);
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::keepStateFinite (int groups) noexcept
{
    // The integrator states carry the signal's own level; one far beyond any audio (a sample of
    // 1e38 from a faulty source) is cleared like a non-finite one, so the fault ends with the call.
    constexpr float limit = 1.0e18f;
    for (auto* area : { &state, &fadeState })
        for (int g = 0; g < groups; ++g)
        {
            float* s = area->data() + 8 * g;
            vanto::store (s, vanto::keepWithin (vanto::load (s), limit));
            vanto::store (s + 4, vanto::keepWithin (vanto::load (s + 4), limit));
        }
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::process (juce::AudioBuffer<SampleType>& buffer) noexcept
{
    MultiSmoothSVF* self = this;
    processInSeries (&self, 1, buffer);
}

template <typename SampleType>
void MultiSmoothSVF<SampleType>::processInSeries (MultiSmoothSVF* const* filters, int numFilters,
                                                  juce::AudioBuffer<SampleType>& buffer) noexcept
{
    static_assert (chunkSize == vanto::svfkernels::maxSamplesPerCall, "One pass is one kernel call");

    if (numFilters <= 0)
        return;

    auto& first = *filters[0];
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int groups = first.groupsFor (numChannels);

    bool alike = true;
    for (int f = 1; f < numFilters; ++f)
        alike = alike && filters[f]->preparedGroups == first.preparedGroups && filters[f]->groupsFor (numChannels) == groups;

    if (! alike)
    {
        for (int f = 0; f < numFilters; ++f)
            filters[f]->process (buffer);
        return;
    }

    for (int f = 0; f < numFilters; ++f)
        filters[f]->followTarget();

    if (groups == 0)
    {
        // Nothing to filter, but running glides still move on with time.
        for (int f = 0; f < numFilters; ++f)
            filters[f]->stepGlide (numSamples, nullptr);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto& kernels = *first.kernels;

    // The filters' runs of one pass, handed to the kernel a few at a time (in order, so each
    // channel still goes through every filter in turn).
    constexpr int runsPerCall = 16;
    std::array<vanto::svfkernels::SvfRun, runsPerCall> runs;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - start);
        first.pointLanes (channels, numChannels, 4 * groups, start);

        for (int f = 0; f < numFilters; ++f)
        {
            auto& filter = *filters[f];
            filter.glidingPass = filter.interpolating;
            if (filter.glidingPass)
                filter.stepGlide (length, filter.glideTable.data());
        }

        for (int f0 = 0; f0 < numFilters; f0 += runsPerCall)
        {
            const int count = std::min (runsPerCall, numFilters - f0);
            for (int r = 0; r < count; ++r)
            {
                auto& filter = *filters[f0 + r];
                auto& run = runs[static_cast<size_t> (r)];
                run.mode = filter.fading ? vanto::svfkernels::SvfRun::fading
                           : filter.glidingPass ? vanto::svfkernels::SvfRun::gliding
                                                : vanto::svfkernels::SvfRun::steady;
                run.state = filter.state.data();
                run.fadeState = filter.fadeState.data();
                run.coefficients = filter.fading ? filter.fadeFrom.data() : filter.coefficients.data();
                run.fadeTo = filter.fadeTo.data();
                run.table = filter.glideTable.data();
            }
            kernels.filterSeries (first.channelPointers.data(), first.outputPointers.data(), groups, length, runs.data(), count);
        }

        for (int f = 0; f < numFilters; ++f)
            filters[f]->finishFadeIfDone();
    }

    for (int f = 0; f < numFilters; ++f)
        filters[f]->keepStateFinite (groups);
}

template class MultiSmoothSVF<float>;
