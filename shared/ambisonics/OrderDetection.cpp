#include "OrderDetection.h"
#include "ProcessorFeatures.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #define VANTO_SUM_OF_SQUARES_AVX2 1
#else
 #define VANTO_SUM_OF_SQUARES_AVX2 0
#endif

namespace vanto
{
namespace
{
constexpr int numPartialSums = 16;

// Each path adds the square of sample i to partial sum i mod 16, whole groups of sixteen at a
// time, and returns the samples it consumed; the rest is left to the portable loop.

#if defined(__SSE2__)
/** The low and the high two of four floats, as doubles. */
inline __m128d lowPair (__m128 v) noexcept { return _mm_cvtps_pd (v); }
inline __m128d highPair (__m128 v) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (v, v)); }

/** 128-bit vectors, which every x86-64 processor has: eight registers of two partial sums. */
template <typename SampleType>
int addSquaresBaseline (const SampleType* x, int numSamples, double* sums) noexcept
{
    __m128d s[numPartialSums / 2];
    for (int k = 0; k < numPartialSums / 2; ++k)
        s[k] = _mm_loadu_pd (sums + 2 * k);

    const int whole = numSamples - numSamples % numPartialSums;
    for (int i = 0; i < whole; i += numPartialSums)
    {
        for (int k = 0; k < numPartialSums / 2; ++k)
        {
            __m128d v;
            if constexpr (std::is_same_v<SampleType, float>)
            {
                const __m128 four = _mm_loadu_ps (x + i + 4 * (k / 2));
                v = (k % 2 == 0) ? lowPair (four) : highPair (four);
            }
            else
            {
                v = _mm_loadu_pd (x + i + 2 * k);
            }
            s[k] = _mm_add_pd (s[k], _mm_mul_pd (v, v));
        }
    }

    for (int k = 0; k < numPartialSums / 2; ++k)
        _mm_storeu_pd (sums + 2 * k, s[k]);
    return whole;
}
#endif

#if VANTO_SUM_OF_SQUARES_AVX2
/** 256-bit vectors: four registers of four partial sums. Multiply and add stay separate, so
    double samples give exactly what the other paths give. */
template <typename SampleType>
__attribute__ ((target ("avx2"))) int addSquaresAvx2 (const SampleType* x, int numSamples, double* sums) noexcept
{
    __m256d s[numPartialSums / 4];
    for (int k = 0; k < numPartialSums / 4; ++k)
        s[k] = _mm256_loadu_pd (sums + 4 * k);

    const int whole = numSamples - numSamples % numPartialSums;
    for (int i = 0; i < whole; i += numPartialSums)
    {
        for (int k = 0; k < numPartialSums / 4; ++k)
        {
            __m256d v;
            if constexpr (std::is_same_v<SampleType, float>)
                v = _mm256_cvtps_pd (_mm_loadu_ps (x + i + 4 * k));
            else
                v = _mm256_loadu_pd (x + i + 4 * k);
            s[k] = _mm256_add_pd (s[k], _mm256_mul_pd (v, v));
        }
    }

    for (int k = 0; k < numPartialSums / 4; ++k)
        _mm256_storeu_pd (sums + 4 * k, s[k]);
    return whole;
}

#endif

template <typename SampleType>
double sumOfSquaresOf (const SampleType* x, int numSamples, VectorWidth width) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return 0.0;

    // Sixteen partial sums break the chain of dependent additions that one running sum is, and
    // let whole groups of samples go through vector registers.
    double sums[numPartialSums] {};
    int done = 0;
#if VANTO_SUM_OF_SQUARES_AVX2
    if (width == VectorWidth::widest && vanto::runsAvx2())
        done = addSquaresAvx2 (x, numSamples, sums);
    else
        done = addSquaresBaseline (x, numSamples, sums);
#elif defined(__SSE2__)
    juce::ignoreUnused (width);
    done = addSquaresBaseline (x, numSamples, sums);
#else
    juce::ignoreUnused (width); // the loop below does all of it, in the same partial sums
#endif

    for (int i = done; i < numSamples; ++i)
    {
        const auto v = static_cast<double> (x[i]);
        sums[i % numPartialSums] += v * v;
    }

    // A fixed order of adding the partial sums, whichever path filled them.
    for (int half = numPartialSums / 2; half >= 1; half /= 2)
        for (int k = 0; k < half; ++k)
            sums[k] += sums[k + half];
    return sums[0];
}
/** The sign bit of every sample masked away, as 64-bit lanes: what is left is zero only for a zero. */
template <typename SampleType>
constexpr std::uint64_t allButSignBits = std::is_same_v<SampleType, float> ? 0x7fffffff7fffffffull : 0x7fffffffffffffffull;

/** ORs the bits of whole groups of 32 bytes of samples (as many as there are) into `any`, and
    returns the samples it consumed; the rest is left to the portable loop. */
#if defined(__SSE2__)
template <typename SampleType>
int orBitsBaseline (const SampleType* x, int numSamples, std::uint64_t& any) noexcept
{
    constexpr int perGroup = 32 / static_cast<int> (sizeof (SampleType));
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    const int whole = numSamples - numSamples % perGroup;
    for (int i = 0; i < whole; i += perGroup)
    {
        a = _mm_or_si128 (a, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i)));
        b = _mm_or_si128 (b, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i + perGroup / 2)));
    }
    alignas (16) std::uint64_t lanes[2];
    _mm_store_si128 (reinterpret_cast<__m128i*> (lanes), _mm_or_si128 (a, b));
    any |= (lanes[0] | lanes[1]) & allButSignBits<SampleType>;
    return whole;
}
#endif

#if VANTO_SUM_OF_SQUARES_AVX2
template <typename SampleType>
__attribute__ ((target ("avx2"))) int orBitsAvx2 (const SampleType* x, int numSamples, std::uint64_t& any) noexcept
{
    // Four 32-byte vectors at a time, in four registers, so the loads do not wait on one another.
    constexpr int perVector = 32 / static_cast<int> (sizeof (SampleType));
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    const int whole = numSamples - numSamples % (4 * perVector);
    for (int i = 0; i < whole; i += 4 * perVector)
    {
        a0 = _mm256_or_si256 (a0, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i)));
        a1 = _mm256_or_si256 (a1, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + perVector)));
        a2 = _mm256_or_si256 (a2, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + 2 * perVector)));
        a3 = _mm256_or_si256 (a3, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i + 3 * perVector)));
    }
    alignas (32) std::uint64_t lanes[4];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes), _mm256_or_si256 (_mm256_or_si256 (a0, a1), _mm256_or_si256 (a2, a3)));
    any |= (lanes[0] | lanes[1] | lanes[2] | lanes[3]) & allButSignBits<SampleType>;
    return whole;
}
#endif

template <typename SampleType>
bool allZerosOf (const SampleType* x, int numSamples, VectorWidth width) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return true;

    std::uint64_t any = 0;
    int done = 0;
#if VANTO_SUM_OF_SQUARES_AVX2
    if (width == VectorWidth::widest && vanto::runsAvx2())
        done = orBitsAvx2 (x, numSamples, any);
    else
        done = orBitsBaseline (x, numSamples, any);
#elif defined(__SSE2__)
    juce::ignoreUnused (width);
    done = orBitsBaseline (x, numSamples, any);
#else
    juce::ignoreUnused (width);
#endif

    using Bits = std::conditional_t<std::is_same_v<SampleType, float>, std::uint32_t, std::uint64_t>;
    for (int i = done; i < numSamples; ++i)
    {
        Bits bits;
        std::memcpy (&bits, x + i, sizeof (bits));
        any |= static_cast<std::uint64_t> (bits) & allButSignBits<SampleType>;
    }
    return any == 0;
}
} // namespace

bool allZeros (const float* samples, int numSamples, VectorWidth width) noexcept
{
    return allZerosOf (samples, numSamples, width);
}

bool allZeros (const double* samples, int numSamples, VectorWidth width) noexcept
{
    return allZerosOf (samples, numSamples, width);
}

double sumOfSquares (const float* samples, int numSamples, VectorWidth width) noexcept
{
    return sumOfSquaresOf (samples, numSamples, width);
}

double sumOfSquares (const double* samples, int numSamples, VectorWidth width) noexcept
{
    return sumOfSquaresOf (samples, numSamples, width);
}

int OrderDetection::periodFor (double sampleRate, int samplesPerBlock, float periodMs)
{
    if (! (sampleRate > 0.0) || samplesPerBlock <= 0 || ! (periodMs > 0.0f) || ! std::isfinite (sampleRate))
        return 1;

    // Single precision, as the schedule has always been computed.
    const float blockMs = static_cast<float> (samplesPerBlock) * 1000.0f / static_cast<float> (sampleRate);
    const float p = std::floor (periodMs / blockMs);
    if (! std::isfinite (p) || p < 2.0f)
        return 1;
    return static_cast<int> (juce::jmin (p, 1.0e6f));
}
} // namespace vanto
