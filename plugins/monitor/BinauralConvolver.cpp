#include "BinauralConvolver.h"

#include "BuiltInHrtfSet.h"
#include "ProcessorFeatures.h"

#include <fftw3.h>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
#endif

#include <mutex>
#include <stdexcept>

namespace binaural
{
namespace
{
// FFTW's planner is not thread-safe, and JUCE's FFT (also on FFTW here) plans behind a lock of its
// own. Making the planner itself thread-safe covers every planner in the process, ours and JUCE's.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

constexpr int roundUpTo (int value, int multiple) noexcept { return (value + multiple - 1) / multiple * multiple; }

// sums += x * h over n complex bins, split parts.
void multiplyAccumulate (float* __restrict sumRe, float* __restrict sumIm, const float* __restrict xRe,
                         const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                         int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        sumRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        sumIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}
// sums += the sum over the partitions of x * h, over n complex bins (a multiple of 4), split parts
// `stride` floats apart; the sums stay in registers while the partitions pass.
inline void multiplyAccumulatePartitions (float* sums, const float* const* x, const float* const* h, int numPartitions,
                                          int stride, int n) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    for (int b = 0; b < n; b += 4)
    {
        __m128 re = _mm_load_ps (sums + b), im = _mm_load_ps (sums + stride + b);
        for (int p = 0; p < numPartitions; ++p)
        {
            const __m128 xr = _mm_load_ps (x[p] + b), xi = _mm_load_ps (x[p] + stride + b);
            const __m128 hr = _mm_load_ps (h[p] + b), hi = _mm_load_ps (h[p] + stride + b);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr)));
        }
        _mm_store_ps (sums + b, re);
        _mm_store_ps (sums + stride + b, im);
    }
#else
    for (int p = 0; p < numPartitions; ++p)
        multiplyAccumulate (sums, sums + stride, x[p], x[p] + stride, h[p], h[p] + stride, n);
#endif
}

#if defined(__GNUC__) && defined(__x86_64__)
 #define VANTO_WIDE_VECTORS 1
// The same sums with AVX2 and FMA, eight lanes wide, for processors that have them (chosen once
// when preparing). Several independent sums run side by side, so the adds do not wait on each
// other. n: a multiple of 8.
__attribute__ ((target ("avx2,fma"))) void multiplyAccumulatePartitionsWide (float* sums, const float* const* x, const float* const* h,
                                                                         int numPartitions, int stride, int n) noexcept
{
    for (int b = 0; b < n; b += 8)
    {
        __m256 re = _mm256_loadu_ps (sums + b), im = _mm256_loadu_ps (sums + stride + b);
        __m256 reCross = _mm256_setzero_ps(), imCross = _mm256_setzero_ps();
        for (int p = 0; p < numPartitions; ++p)
        {
            const __m256 xr = _mm256_loadu_ps (x[p] + b), xi = _mm256_loadu_ps (x[p] + stride + b);
            const __m256 hr = _mm256_loadu_ps (h[p] + b), hi = _mm256_loadu_ps (h[p] + stride + b);
            re = _mm256_fmadd_ps (xr, hr, re);
            reCross = _mm256_fnmadd_ps (xi, hi, reCross);
            im = _mm256_fmadd_ps (xr, hi, im);
            imCross = _mm256_fmadd_ps (xi, hr, imCross);
        }
        _mm256_storeu_ps (sums + b, _mm256_add_ps (re, reCross));
        _mm256_storeu_ps (sums + stride + b, _mm256_add_ps (im, imCross));
    }
}

// The sum of a vector's eight lanes.
__attribute__ ((target ("avx2,fma"))) inline float sumOfLanes (__m256 v) noexcept
{
    __m128 sum = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
    sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
    return _mm_cvtss_f32 (sum);
}

// The direct part of the short partitions, eight channels side by side (one lane each): the
// current short block's samples x (row m: sample m of each channel) meeting the first taps h
// (row d: tap d, with at least eight zero rows before tap 0 and after the last), summed over the
// groups of channels into the left ear and, each lane with its sign, the right ear. Outputs start
// to start + count - 1 of the block; x is zero beyond the samples recorded so far and for eight
// rows beyond the block.
__attribute__ ((target ("avx2,fma"))) void directOutputsWide (const float* const* x, const float* const* h, const float* signs, int groups,
                                                             int start, int count, float* left, float* right) noexcept
{
    if (count < 4)
    {
        // A few outputs: each alone, its sum in four independent vectors.
        for (int k = start; k < start + count; ++k)
        {
            __m256 l = _mm256_setzero_ps(), r = _mm256_setzero_ps();
            for (int g = 0; g < groups; ++g)
            {
                __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
                const float* xg = x[g];
                const float* hk = h[g] + 8 * k;
                for (int m = 0; m <= k; m += 4) // beyond k the taps are the zero rows before tap 0
                    for (int j = 0; j < 4; ++j)
                        acc[j] = _mm256_fmadd_ps (_mm256_loadu_ps (xg + 8 * (m + j)), _mm256_loadu_ps (hk - 8 * (m + j)), acc[j]);
                const __m256 sum = _mm256_add_ps (_mm256_add_ps (acc[0], acc[1]), _mm256_add_ps (acc[2], acc[3]));
                l = _mm256_add_ps (l, sum);
                r = _mm256_fmadd_ps (sum, _mm256_loadu_ps (signs + 8 * g), r);
            }
            left[k - start] = sumOfLanes (l);
            right[k - start] = sumOfLanes (r);
        }
        return;
    }

    // Four outputs at a time meet four samples at a time: each sample and each tap loaded once
    // serves several products.
    for (int k0 = start; k0 < start + count; k0 += 4)
    {
        __m256 l[4], r[4];
        for (int i = 0; i < 4; ++i)
            l[i] = r[i] = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g)
        {
            __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
            const float* xg = x[g];
            for (int m0 = 0; m0 < k0 + 4; m0 += 4)
            {
                const float* hd = h[g] + 8 * (k0 - m0); // tap k0 - m0: output k0 meeting sample m0
                __m256 xs[4], hs[7];
                for (int j = 0; j < 4; ++j)
                    xs[j] = _mm256_loadu_ps (xg + 8 * (m0 + j));
                for (int d = 0; d < 7; ++d)
                    hs[d] = _mm256_loadu_ps (hd + 8 * (d - 3));
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        acc[i] = _mm256_fmadd_ps (xs[j], hs[i - j + 3], acc[i]); // output k0 + i, sample m0 + j
            }
            const __m256 sign = _mm256_loadu_ps (signs + 8 * g);
            for (int i = 0; i < 4; ++i)
            {
                l[i] = _mm256_add_ps (l[i], acc[i]);
                r[i] = _mm256_fmadd_ps (acc[i], sign, r[i]);
            }
        }
        for (int i = 0; i < 4 && k0 + i < start + count; ++i)
        {
            left[k0 + i - start] = sumOfLanes (l[i]);
            right[k0 + i - start] = sumOfLanes (r[i]);
        }
    }
}

// Rows r[0..7] become columns: r[i][j] takes r[j][i].
__attribute__ ((target ("avx2,fma"))) inline void transpose8 (__m256* r) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
}

// The rows of eight channels side by side (a multiple of eight of them) into each channel's own
// samples, for the `lanes` channels that take part.
__attribute__ ((target ("avx2,fma"))) void lanesToChannelsWide (const float* rows, int count, int lanes, float* const* to) noexcept
{
    for (int i = 0; i < count; i += 8)
    {
        __m256 r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_loadu_ps (rows + 8 * (i + j));
        transpose8 (r);
        for (int lane = 0; lane < lanes; ++lane)
            _mm256_storeu_ps (to[lane] + i, r[lane]);
    }
}

// (r, i) times exp (-i angle), the angle's cosine c and sine s.
__attribute__ ((target ("avx2,fma"), always_inline)) inline void turn (__m256 r, __m256 i, __m256 c, __m256 s, __m256& outR, __m256& outI) noexcept
{
    outR = _mm256_fmadd_ps (c, r, _mm256_mul_ps (s, i));
    outI = _mm256_fmsub_ps (c, i, _mm256_mul_ps (s, r));
}

// Bin k of the real spectrum of 2 points samples from the transform (re, im) of their even and
// odd samples as points complex ones: the even samples' spectrum plus the odd samples' turned by
// exp (-i pi k / points).
__attribute__ ((target ("avx2,fma"), always_inline)) inline void realBin (const __m256* re, const __m256* im, int points, const float* cosines,
                                                                         const float* sines, int k, __m256& outR, __m256& outI) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    const int a = k & (points - 1), b = (points - k) & (points - 1);
    const __m256 evenRe = _mm256_mul_ps (_mm256_add_ps (re[a], re[b]), half);
    const __m256 evenIm = _mm256_mul_ps (_mm256_sub_ps (im[a], im[b]), half);
    const __m256 oddRe = _mm256_mul_ps (_mm256_add_ps (im[a], im[b]), half);
    const __m256 oddIm = _mm256_mul_ps (_mm256_sub_ps (re[b], re[a]), half);
    __m256 tr, ti;
    turn (oddRe, oddIm, _mm256_set1_ps (cosines[k]), _mm256_set1_ps (sines[k]), tr, ti);
    outR = _mm256_add_ps (evenRe, tr);
    outI = _mm256_add_ps (evenIm, ti);
}

// The spectra of a short block of eight channels side by side (rows x[0..size), zero padded to
// 2 size, as the fine transforms do), computed together, one channel per lane: the even and odd
// samples as the real and imaginary parts of size complex points, a radix-2 transform of those
// (two stages at a time where it can, so each point is loaded and stored once per two), then the
// real spectrum's bins 0 to size from it. cosines, sines: of 2 pi t / (2 size), t from 0 to
// 2 size. Each of the first `lanes` channels' bins to spectra[lane] (real parts) and
// spectra[lane] + stride (imaginary parts). size: 8 to 64, a power of two.
__attribute__ ((target ("avx2,fma"))) void laneSpectraWide (const float* x, int size, const float* cosines, const float* sines,
                                                           float* const* spectra, int lanes, int stride) noexcept
{
    static constexpr unsigned char reversed6[64] = { 0,  32, 16, 48, 8,  40, 24, 56, 4,  36, 20, 52, 12, 44, 28, 60, 2,  34, 18, 50, 10, 42,
                                                     26, 58, 6,  38, 22, 54, 14, 46, 30, 62, 1,  33, 17, 49, 9,  41, 25, 57, 5,  37, 21, 53,
                                                     13, 45, 29, 61, 3,  35, 19, 51, 11, 43, 27, 59, 7,  39, 23, 55, 15, 47, 31, 63 };
    const int points = size, fullSize = 2 * size;
    int bits = 0;
    while ((1 << bits) < points)
        ++bits;
    alignas (32) float data[2 * 64 * 8];
    auto* re = reinterpret_cast<__m256*> (data);
    auto* im = re + 64;
    // In bit-reversed order; the upper half of the points is zero, so the first stage's pairs are
    // each point twice.
    for (int n = 0; n < points / 2; ++n)
    {
        const int r = reversed6[n] >> (6 - bits);
        re[r] = re[r + 1] = _mm256_loadu_ps (x + 16 * n);
        im[r] = im[r + 1] = _mm256_loadu_ps (x + 16 * n + 8);
    }
    int length = 4;
    for (; 2 * length <= points; length *= 4)
    {
        // Stages of length and 2 length together on the points a, b = a + half, c = a + length,
        // d = c + half; the second stage turns b and d a quarter turn further than a and c.
        const int half = length / 2;
        for (int j = 0; j < half; ++j)
        {
            const __m256 c1 = _mm256_set1_ps (cosines[j * (fullSize / length)]), s1 = _mm256_set1_ps (sines[j * (fullSize / length)]);
            const __m256 c2 = _mm256_set1_ps (cosines[j * (fullSize / (2 * length))]), s2 = _mm256_set1_ps (sines[j * (fullSize / (2 * length))]);
            for (int a = j; a < points; a += 2 * length)
            {
                const int b = a + half, c = a + length, d = c + half;
                __m256 tr, ti, ur, ui;
                turn (re[b], im[b], c1, s1, tr, ti);
                turn (re[d], im[d], c1, s1, ur, ui);
                const __m256 ar = _mm256_add_ps (re[a], tr), ai = _mm256_add_ps (im[a], ti);
                const __m256 br = _mm256_sub_ps (re[a], tr), bi = _mm256_sub_ps (im[a], ti);
                const __m256 cr = _mm256_add_ps (re[c], ur), ci = _mm256_add_ps (im[c], ui);
                const __m256 dr = _mm256_sub_ps (re[c], ur), di = _mm256_sub_ps (im[c], ui);
                turn (cr, ci, c2, s2, tr, ti);
                turn (dr, di, c2, s2, ur, ui); // then times -i: (ui, -ur)
                re[a] = _mm256_add_ps (ar, tr);
                im[a] = _mm256_add_ps (ai, ti);
                re[c] = _mm256_sub_ps (ar, tr);
                im[c] = _mm256_sub_ps (ai, ti);
                re[b] = _mm256_add_ps (br, ui);
                im[b] = _mm256_sub_ps (bi, ur);
                re[d] = _mm256_sub_ps (br, ui);
                im[d] = _mm256_add_ps (bi, ur);
            }
        }
    }
    for (; length <= points; length *= 2)
    {
        const int half = length / 2, step = fullSize / length;
        for (int j = 0; j < half; ++j)
        {
            const __m256 c = _mm256_set1_ps (cosines[j * step]), s = _mm256_set1_ps (sines[j * step]);
            for (int i = j; i < points; i += length)
            {
                __m256 tr, ti;
                turn (re[i + half], im[i + half], c, s, tr, ti);
                re[i + half] = _mm256_sub_ps (re[i], tr);
                im[i + half] = _mm256_sub_ps (im[i], ti);
                re[i] = _mm256_add_ps (re[i], tr);
                im[i] = _mm256_add_ps (im[i], ti);
            }
        }
    }
    // Eight bins at a time, turned into eight channels' rows.
    for (int k = 0; k < size; k += 8)
    {
        __m256 rows[8], imaginary[8];
        for (int i = 0; i < 8; ++i)
            realBin (re, im, points, cosines, sines, k + i, rows[i], imaginary[i]);
        transpose8 (rows);
        transpose8 (imaginary);
        for (int lane = 0; lane < lanes; ++lane)
        {
            _mm256_storeu_ps (spectra[lane] + k, rows[lane]);
            _mm256_storeu_ps (spectra[lane] + stride + k, imaginary[lane]);
        }
    }
    alignas (32) float lastRe[8], lastIm[8];
    __m256 r, i;
    realBin (re, im, points, cosines, sines, size, r, i);
    _mm256_store_ps (lastRe, r);
    _mm256_store_ps (lastIm, i);
    for (int lane = 0; lane < lanes; ++lane)
    {
        spectra[lane][size] = lastRe[lane];
        spectra[lane][stride + size] = lastIm[lane];
    }
}

bool hasWideVectors() noexcept { return vanto::runsAvx2AndFma(); }
#else
bool hasWideVectors() noexcept { return false; }
#endif

// The direct part for calls of a sample or a few, output by output: each output takes its sum
// so far from `settled` (rows of eight lanes per group, one per output of the block, written by
// the first four samples settled and not read before) and adds the samples from settledCount
// on; then every four samples complete are settled, their meeting with the first taps added to
// the sums of the outputs still to come, four samples against one tap row at a time (which costs
// fewer loads than meeting them output by output).
__attribute__ ((target ("avx2,fma"))) void directOutputsSettlingWide (const float* const* x, const float* const* h, float* const* settled,
                                                                     const float* signs, int groups, int size, int start, int count,
                                                                     int& settledCount, float* left, float* right) noexcept
{
    for (int k = start; k < start + count; ++k)
    {
        __m256 l = _mm256_setzero_ps(), r = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g)
        {
            __m256 sum = settledCount > 0 ? _mm256_loadu_ps (settled[g] + 8 * k) : _mm256_setzero_ps();
            for (int m = settledCount; m <= k; ++m)
                sum = _mm256_fmadd_ps (_mm256_loadu_ps (x[g] + 8 * m), _mm256_loadu_ps (h[g] + 8 * (k - m)), sum);
            l = _mm256_add_ps (l, sum);
            r = _mm256_fmadd_ps (sum, _mm256_loadu_ps (signs + 8 * g), r);
        }
        left[k - start] = sumOfLanes (l);
        right[k - start] = sumOfLanes (r);

        for (; k + 1 - settledCount >= 4; settledCount += 4)
        {
            const int m = settledCount;
            for (int g = 0; g < groups; ++g)
            {
                const __m256 x0 = _mm256_loadu_ps (x[g] + 8 * m), x1 = _mm256_loadu_ps (x[g] + 8 * (m + 1));
                const __m256 x2 = _mm256_loadu_ps (x[g] + 8 * (m + 2)), x3 = _mm256_loadu_ps (x[g] + 8 * (m + 3));
                // Output j meets sample m + i with tap j - m - i: taps j - m - 3 to j - m, kept
                // from one output to the next.
                const float* taps = h[g] - 8 * m;
                __m256 h1 = _mm256_loadu_ps (taps + 8 * k), h2 = _mm256_loadu_ps (taps + 8 * (k - 1)), h3 = _mm256_loadu_ps (taps + 8 * (k - 2));
                float* sums = settled[g];
                for (int j = k + 1; j < size; ++j)
                {
                    const __m256 h0 = _mm256_loadu_ps (taps + 8 * j);
                    __m256 sum = m > 0 ? _mm256_loadu_ps (sums + 8 * j) : _mm256_setzero_ps();
                    sum = _mm256_fmadd_ps (x0, h0, sum);
                    sum = _mm256_fmadd_ps (x1, h1, sum);
                    sum = _mm256_fmadd_ps (x2, h2, sum);
                    sum = _mm256_fmadd_ps (x3, h3, sum);
                    _mm256_storeu_ps (sums + 8 * j, sum);
                    h3 = h2;
                    h2 = h1;
                    h1 = h0;
                }
            }
        }
    }
}

// The same sums as directOutputsWide, one lane at a time.
void directOutputs (const float* const* x, const float* const* h, const float* signs, int groups, int start, int count, float* left,
                    float* right) noexcept
{
    for (int k = start; k < start + count; ++k)
    {
        float l = 0.0f, r = 0.0f;
        for (int g = 0; g < groups; ++g)
            for (int lane = 0; lane < 8; ++lane)
            {
                float sum = 0.0f;
                for (int m = 0; m <= k; ++m)
                    sum += x[g][8 * m + lane] * h[g][8 * (k - m) + lane];
                l += sum;
                r += signs[8 * g + lane] * sum;
            }
        left[k - start] = l;
        right[k - start] = r;
    }
}
} // namespace

int partitionSizeFor (int maxBlockSize, double sampleRate) noexcept
{
    const int longest = juce::nextPowerOfTwo (BuiltInHrtfSet::responseLength (static_cast<int> (sampleRate)));
    return juce::jlimit (16, longest, juce::nextPowerOfTwo (juce::jmax (1, maxBlockSize)));
}

//==============================================================================
AlignedFloats::AlignedFloats (std::size_t n) : data (fftwf_alloc_real (std::max<std::size_t> (n, 1))), count (n)
{
    if (data == nullptr)
        throw std::bad_alloc();
    std::fill_n (data.get(), n, 0.0f);
}

void AlignedFloats::Free::operator() (float* p) const noexcept { fftwf_free (p); }

//==============================================================================
SpectralTransforms::SpectralTransforms (int partition) : SpectralTransforms (partition, true) {}

SpectralTransforms::SpectralTransforms (int partition, bool withFine)
    : partitionSize (partition), fftSize (2 * partition), numBins (partition + 1), binStride (roundUpTo (partition + 1, 16))
{
    if (partition < 4 || ! juce::isPowerOfTwo (partition))
        throw std::invalid_argument ("partition size must be a power of two of at least 4");

    makePlannerThreadSafe();
    // Plans are executed on other arrays later; FFTW then needs the same alignment and the same
    // distance between real and imaginary parts as here: binStride, as everywhere they are used.
    AlignedFloats time (static_cast<std::size_t> (fftSize)), bins (2 * static_cast<std::size_t> (binStride));
    float* re = bins.get();
    float* im = re + binStride;
    fftwf_iodim dimension { fftSize, 1, 1 };
    forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, time.get(), re, im, FFTW_MEASURE);
    inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, re, im, time.get(), FFTW_MEASURE);
    interleavedPlan = fftwf_plan_dft_r2c_1d (fftSize, time.get(), reinterpret_cast<fftwf_complex*> (bins.get()), FFTW_MEASURE);
    if (forwardPlan == nullptr || inversePlan == nullptr || interleavedPlan == nullptr)
    {
        destroyPlans();
        throw std::runtime_error ("FFTW could not plan the transforms");
    }
    if (withFine && partition > fineSizeFor (partition))
    {
        try
        {
            fineTransforms.reset (new SpectralTransforms (fineSizeFor (partition), false));
        }
        catch (...)
        {
            destroyPlans();
            throw;
        }
    }
}

SpectralTransforms::~SpectralTransforms() { destroyPlans(); }

void SpectralTransforms::destroyPlans() noexcept
{
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    if (interleavedPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (interleavedPlan));
    forwardPlan = inversePlan = interleavedPlan = nullptr;
}

void SpectralTransforms::forward (const float* time, float* spectrum) const noexcept
{
    // An out-of-place real transform leaves its input as it was.
    fftwf_execute_split_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time), spectrum, spectrum + binStride);
}

void SpectralTransforms::forward (const float* time, float* scratch, float* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (interleavedPlan), const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (scratch));
    float* re = spectrum;
    float* im = spectrum + binStride;
    for (int i = 0; i < numBins; ++i)
    {
        re[i] = scratch[2 * i];
        im[i] = scratch[2 * i + 1];
    }
}

void SpectralTransforms::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_split_dft_c2r (static_cast<fftwf_plan> (inversePlan), spectrum, spectrum + binStride, time);
}

//==============================================================================
ConvolverResponses::ConvolverResponses (std::shared_ptr<const SpectralTransforms> t, const juce::AudioBuffer<float>& responses,
                                        int channels, ResponseKind k, int o)
    : transforms (std::move (t)),
      numChannels (juce::jlimit (0, responses.getNumChannels(), channels)),
      numPartitions (numChannels > 0 ? juce::jmax (1, (responses.getNumSamples() + transforms->partitionSize - 1) / transforms->partitionSize) : 0),
      numFinePartitions ([&] {
          const int fine = transforms->fine().partitionSize;
          const int count = numChannels > 0 ? juce::jmax (1, (responses.getNumSamples() + fine - 1) / fine) : 0;
          return count <= maxFinePartitions ? count : 0;
      }()),
      kind (k),
      order (o),
      spectra (static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (numPartitions) * 2
               * static_cast<std::size_t> (transforms->binStride)),
      fineSpectra (static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (numFinePartitions) * 2
                   * static_cast<std::size_t> (transforms->fine().binStride)),
      laneHeads (static_cast<std::size_t> (numFinePartitions > 0 ? (numChannels + 7) / 8 : 0) * static_cast<std::size_t> (laneRows (*transforms)) * 8)
{
    const int partition = transforms->partitionSize;
    const int length = responses.getNumSamples();
    // The inverse transform is unscaled: the responses carry its 1 / fftSize.
    const float scale = 1.0f / static_cast<float> (transforms->fftSize);
    AlignedFloats frame (static_cast<std::size_t> (transforms->fftSize));

    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < numPartitions; ++p)
        {
            const int start = p * partition;
            const int count = juce::jmin (partition, length - start);
            std::fill_n (frame.get(), transforms->fftSize, 0.0f);
            if (count > 0)
                juce::FloatVectorOperations::copyWithMultiply (frame.get(), responses.getReadPointer (c, start), scale, count);
            transforms->forward (frame.get(), const_cast<float*> (spectrum (c, p)));
        }

    if (numFinePartitions == 0)
        return;
    const auto& fine = transforms->fine();
    const float fineScale = 1.0f / static_cast<float> (fine.fftSize);
    for (int c = 0; c < numChannels; ++c)
    {
        // Eight channels side by side, each tap a row, between rows of zeros.
        auto* taps = const_cast<float*> (laneHead (c / 8)) + c % 8;
        for (int j = 0; j < juce::jmin (fine.partitionSize, length); ++j)
            taps[8 * j] = responses.getSample (c, j);
        for (int p = 0; p < numFinePartitions; ++p)
        {
            const int start = p * fine.partitionSize;
            const int count = juce::jmin (fine.partitionSize, length - start);
            std::fill_n (frame.get(), fine.fftSize, 0.0f);
            if (count > 0)
                juce::FloatVectorOperations::copyWithMultiply (frame.get(), responses.getReadPointer (c, start), fineScale, count);
            fine.forward (frame.get(), const_cast<float*> (fineSpectrum (c, p)));
        }
    }
}

//==============================================================================
void BinauralConvolver::prepare (std::shared_ptr<const SpectralTransforms> t, int channels, int maxPartitions)
{
    transforms = std::move (t);
    maxChannels = juce::jmax (0, channels);
    depth = juce::jmax (1, maxPartitions) + 1; // one more: a new set's overlap needs the block before the oldest

    const auto partition = static_cast<std::size_t> (transforms->partitionSize);
    const auto fft = static_cast<std::size_t> (transforms->fftSize);
    const auto stride = static_cast<std::size_t> (transforms->binStride);
    const auto numChannels = static_cast<std::size_t> (maxChannels);
    const auto& fine = transforms->fine();
    const auto finePartition = static_cast<std::size_t> (fine.partitionSize);
    const auto fineStride = static_cast<std::size_t> (fine.binStride);

    inputBlocks = AlignedFloats (numChannels * partition);
    spectra = AlignedFloats (numChannels * static_cast<std::size_t> (depth) * 2 * stride);
    validPast.assign (numChannels, 0);
    wideVectors = hasWideVectors();
    negated.resize (numChannels);
    for (std::size_t c = 0; c < numChannels; ++c)
        negated[c] = rightEarSign (static_cast<int> (c)) < 0.0f ? 1 : 0;
    frame = AlignedFloats (fft);
    sums = AlignedFloats (8 * stride); // two ear groups, then the two ears, each re and im
    leftTime = AlignedFloats (fft);
    rightTime = AlignedFloats (fft);
    streamOut = AlignedFloats (4 * partition);
    scratch = AlignedFloats (2 * stride);

    // The ring holds what a rebuild of either way reads: every prepared partition and the block
    // under way.
    historyLength = juce::nextPowerOfTwo ((depth + 1) * transforms->partitionSize);
    // Channels a cache line more than the ring apart: at a power of two apart, the same place in
    // every channel's ring would fall into the same few cache sets.
    historyStride = historyLength + 16;
    timeHistory = AlignedFloats (numChannels * static_cast<std::size_t> (historyStride));

    const int finePartitionsPrepared = (depth - 1) * transforms->partitionSize / fine.partitionSize;
    fineDepth = juce::jmin (ConvolverResponses::maxFinePartitions, finePartitionsPrepared) + 1;
    fineSpectra = AlignedFloats (numChannels * static_cast<std::size_t> (fineDepth) * 2 * fineStride);
    fineValidPast.assign (numChannels, 0);
    fineFrame = AlignedFloats (2 * finePartition);
    fineSums = AlignedFloats (8 * fineStride);
    fineLeftTime = AlignedFloats (2 * finePartition);
    fineRightTime = AlignedFloats (2 * finePartition);
    directSums = AlignedFloats (2 * finePartition); // per ear: the direct part of a call's outputs
    const auto groups = (numChannels + 7) / 8;
    jassert (groups <= maxGroups);
    laneBlocks = AlignedFloats (groups * (finePartition + 8) * 8);
    laneSigns = AlignedFloats (groups * 8);
    fineTwiddles = AlignedFloats (2 * (2 * finePartition + 1));
    for (std::size_t i = 0; i <= 2 * finePartition; ++i)
    {
        const double angle = juce::MathConstants<double>::twoPi * static_cast<double> (i) / static_cast<double> (2 * finePartition);
        fineTwiddles.get()[i] = static_cast<float> (std::cos (angle));
        fineTwiddles.get()[2 * finePartition + 1 + i] = static_cast<float> (std::sin (angle));
    }
    for (std::size_t c = 0; c < numChannels; ++c)
        laneSigns.get()[c] = rightEarSign (static_cast<int> (c));

    for (auto& stream : streams)
    {
        stream.tail = AlignedFloats (4 * stride);
        stream.overlap = AlignedFloats (2 * partition);
        stream.fineTail = AlignedFloats (4 * fineStride);
        stream.fineIncoming = AlignedFloats (2 * finePartition);
        stream.settledSums = AlignedFloats (groups * finePartition * 8);
    }
    reset();
}

void BinauralConvolver::allowWideVectors (bool allowed) noexcept { wideVectors = allowed && hasWideVectors(); }

void BinauralConvolver::reset() noexcept
{
    std::fill (validPast.begin(), validPast.end(), 0);
    std::fill (fineValidPast.begin(), fineValidPast.end(), 0);
    for (auto* buffer : { &inputBlocks, &timeHistory, &laneBlocks })
        if (buffer->get() != nullptr)
            std::fill_n (buffer->get(), buffer->size(), 0.0f);
    for (auto& stream : streams)
        for (auto* buffer : { &stream.overlap, &stream.fineTail, &stream.fineIncoming })
            if (buffer->get() != nullptr)
                std::fill_n (buffer->get(), buffer->size(), 0.0f);
    current = 0;
    position = 0;
    activeChannels = 0;
    clock = 0;
    mode = Mode::block;
    fineHistoryReady = false;
    smallCalls = 0;
}

void BinauralConvolver::release (const ConvolverResponses* responses) noexcept
{
    if (responses == nullptr)
        return;
    jassert (numReleased < maxReleased);
    if (numReleased < maxReleased)
        released[numReleased++] = responses;
}

void BinauralConvolver::setResponses (const ConvolverResponses* responses) noexcept
{
    for (auto* old : { streams[0].responses, streams[1].responses, pending })
        if (old != responses)
            release (old);
    streams[0].responses = streams[1].responses = nullptr;
    pending = nullptr;
    fading = false;
    live = 0;
    streams[live].responses = responses;
    reset();
}

bool BinauralConvolver::startCrossfade (const ConvolverResponses* next, int length) noexcept
{
    if (next == nullptr || pending != nullptr || fading || numReleased > 0 || next->transforms != transforms
        || next->numPartitions > depth - 1)
        return false;
    pending = next;
    pendingFadeLength = juce::jmax (1, length);
    return true;
}

const ConvolverResponses* BinauralConvolver::takeReleased() noexcept
{
    return numReleased > 0 ? released[--numReleased] : nullptr;
}

float* BinauralConvolver::history (int channel, int slot) const noexcept
{
    return spectra.get()
           + (static_cast<std::size_t> (channel) * static_cast<std::size_t> (depth) + static_cast<std::size_t> (slot)) * 2
                 * static_cast<std::size_t> (transforms->binStride);
}

float* BinauralConvolver::recent (int channel) const noexcept
{
    return timeHistory.get() + static_cast<std::size_t> (channel) * static_cast<std::size_t> (historyStride);
}

// Keeps count samples of the channels in use, from `offset` of each input: in the time-domain ring
// at the clock's place (the ring's length is a multiple of every partition, so a partition never
// wraps and count never crosses one), or, with short partitions, in the current short block of
// each channel, which joins the ring when it is complete.
void BinauralConvolver::record (const float* const* inputs, int numInputs, int offset, int count) noexcept
{
    const bool fine = mode == Mode::fine;
    const int finePartition = transforms->fine().partitionSize;
    if (fine)
    {
        // Channel c's samples go to lane c % 8 of group c / 8's rows.
        const auto at = 8 * static_cast<std::size_t> (clock & (finePartition - 1));
        const int given = juce::jmin (numInputs, activeChannels);
        int c = 0;
        if (count == 1) // the most frequent small call: whole groups without per-channel address work
        {
            const auto groupSize = static_cast<std::size_t> (finePartition + 8) * 8;
            for (float* to = laneBlocks.get() + at; c + 8 <= given; c += 8, to += groupSize)
                for (int lane = 0; lane < 8; ++lane)
                    to[lane] = inputs[c + lane] != nullptr ? inputs[c + lane][offset] : 0.0f;
        }
        for (; c < activeChannels; ++c)
        {
            float* to = laneSamples (c) + at;
            const float* in = c < given ? inputs[c] : nullptr;
            for (int i = 0; i < count; ++i)
                to[8 * i] = in != nullptr ? in[offset + i] : 0.0f;
        }
        return;
    }
    const auto at = static_cast<std::size_t> (clock & (historyLength - 1));
    for (int c = 0; c < activeChannels; ++c)
    {
        float* to = recent (c) + at;
        const float* in = c < numInputs ? inputs[c] : nullptr;
        if (count == 1) // the most frequent small call: no library call per channel
            to[0] = in != nullptr ? in[offset] : 0.0f;
        else if (in != nullptr)
            std::copy_n (in + offset, count, to);
        else
            std::fill_n (to, count, 0.0f);
    }
}

float* BinauralConvolver::laneBlock (int group) const noexcept
{
    return laneBlocks.get() + static_cast<std::size_t> (group) * static_cast<std::size_t> (transforms->fine().partitionSize + 8) * 8;
}

float* BinauralConvolver::laneSamples (int channel) const noexcept { return laneBlock (channel / 8) + channel % 8; }

// The short block just completed, of the channels that took part in it, into the ring.
void BinauralConvolver::keepFineBlock (int channels) noexcept
{
    const int finePartition = transforms->fine().partitionSize;
    const auto at = static_cast<std::size_t> ((clock - finePartition) & (historyLength - 1));
#ifdef VANTO_WIDE_VECTORS
    if (wideVectors && finePartition % 8 == 0)
    {
        for (int group = 0; group * 8 < channels; ++group)
        {
            float* to[8];
            const int lanes = juce::jmin (8, channels - group * 8);
            for (int lane = 0; lane < lanes; ++lane)
                to[lane] = recent (group * 8 + lane) + at;
            lanesToChannelsWide (laneBlock (group), finePartition, lanes, to);
        }
        return;
    }
#endif
    for (int c = 0; c < channels; ++c)
    {
        const float* from = laneSamples (c);
        float* to = recent (c) + at;
        for (int i = 0; i < finePartition; ++i)
            to[i] = from[8 * i];
    }
}

// The spectra of the short block just completed, of the channels that took part in it: eight
// channels at a time from their side-by-side rows where the processor allows, else each from the
// ring (where keepFineBlock put it).
void BinauralConvolver::transformFineBlocks (int channels, juce::int64 block) noexcept
{
    const auto& fine = transforms->fine();
#ifdef VANTO_WIDE_VECTORS
    if (wideVectors && fine.partitionSize >= 8 && fine.partitionSize <= 64)
    {
        const float* cosines = fineTwiddles.get();
        const float* sines = cosines + 2 * fine.partitionSize + 1;
        for (int group = 0; group * 8 < channels; ++group)
        {
            float* to[8];
            const int lanes = juce::jmin (8, channels - group * 8);
            for (int lane = 0; lane < lanes; ++lane)
                to[lane] = fineHistory (group * 8 + lane, block);
            laneSpectraWide (laneBlock (group), fine.partitionSize, cosines, sines, to, lanes, fine.binStride);
        }
        inputTransforms += static_cast<std::uint64_t> (channels);
        return;
    }
#endif
    for (int c = 0; c < channels; ++c)
        transformFineBlock (c, block);
}

int BinauralConvolver::wantedChannels (int numInputs) const noexcept
{
    int wanted = 0;
    for (int s = 0; s < (fading ? 2 : 1); ++s)
        if (const auto* responses = streams[s == 0 ? live : 1 - live].responses)
            wanted = juce::jmax (wanted, responses->numChannels);
    return juce::jmin (juce::jmax (0, numInputs), wanted, maxChannels);
}

// Channels that start taking part have a silent past.
void BinauralConvolver::activate (int newActiveChannels) noexcept
{
    for (int c = activeChannels; c < newActiveChannels; ++c)
        std::fill_n (recent (c), historyLength, 0.0f);
    activeChannels = newActiveChannels;
}

// Sums, per ear group, the products of the input spectra and the responses' partitions from
// firstPartition on, partition p meeting the input of (p + age) blocks ago; only the blocks a
// channel's history holds take part. sums holds the m >= 0 group's re and im, then the m < 0 group's.
void BinauralConvolver::accumulate (const Stream& stream, int firstPartition, int age, float* out) const noexcept
{
    const int stride = transforms->binStride;
    const int bins = transforms->numBins;
    std::fill_n (out, 4 * stride, 0.0f);
    const auto* responses = stream.responses;
    if (responses == nullptr)
        return;

    const int channels = juce::jmin (responses->numChannels, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* group = out + (rightEarSign (c) < 0.0f ? 2 * stride : 0);
        const int lastPartition = juce::jmin (responses->numPartitions - 1, validPast[static_cast<std::size_t> (c)] - age);
        for (int p = firstPartition; p <= lastPartition; ++p)
        {
            const int slot = (current - (p + age) % depth + depth) % depth;
            const float* x = history (c, slot);
            multiplyAccumulate (group, group + stride, x, x + stride, responses->re (c, p), responses->im (c, p), bins);
        }
    }
}

// Turns the two ear groups' sums into the two ears' spectra and transforms them back.
static void earsFromGroups (const SpectralTransforms& transforms, float* sums, float* leftTime, float* rightTime) noexcept
{
    const int stride = transforms.binStride;
    const int bins = transforms.numBins;
    float* evenRe = sums;
    float* evenIm = sums + stride;
    const float* oddRe = sums + 2 * stride;
    const float* oddIm = sums + 3 * stride;
    float* rightRe = sums + 4 * stride;
    float* rightIm = sums + 5 * stride;
    for (int i = 0; i < bins; ++i)
    {
        rightRe[i] = evenRe[i] - oddRe[i];
        rightIm[i] = evenIm[i] - oddIm[i];
        evenRe[i] += oddRe[i];
        evenIm[i] += oddIm[i];
    }
    transforms.inverse (evenRe, leftTime);
    transforms.inverse (rightRe, rightTime);
}

void BinauralConvolver::primeOverlap (Stream& stream) noexcept
{
    const int partition = transforms->partitionSize;
    accumulate (stream, 0, 1, sums.get());
    earsFromGroups (*transforms, sums.get(), leftTime.get(), rightTime.get());
    std::copy_n (leftTime.get() + partition, partition, stream.overlap.get());
    std::copy_n (rightTime.get() + partition, partition, stream.overlap.get() + partition);
}

void BinauralConvolver::beginBlock (int numInputs) noexcept
{
    if (pending != nullptr)
    {
        auto& next = streams[1 - live];
        next.responses = pending;
        pending = nullptr;
        primeOverlap (next);
        fading = true;
        fadeLength = pendingFadeLength;
        fadePosition = 0;
    }

    activate (wantedChannels (numInputs));

    accumulate (streams[live], 1, 0, streams[live].tail.get());
    if (fading)
        accumulate (streams[1 - live], 1, 0, streams[1 - live].tail.get());
}

void BinauralConvolver::endBlock() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& past = validPast[static_cast<std::size_t> (c)];
        past = c < activeChannels ? juce::jmin (past + 1, depth - 1) : 0;
    }
    current = (current + 1) % depth;
    position = 0;
}

void BinauralConvolver::renderStream (Stream& stream, int start, int count, bool blockComplete, float* left, float* right) noexcept
{
    const int partition = transforms->partitionSize;
    const int stride = transforms->binStride;
    const auto* responses = stream.responses;
    float* overlapLeft = stream.overlap.get();
    float* overlapRight = overlapLeft + partition;

    if (responses == nullptr || responses->numChannels == 0)
    {
        juce::FloatVectorOperations::clear (left, count);
        juce::FloatVectorOperations::clear (right, count);
        if (blockComplete)
            juce::FloatVectorOperations::clear (overlapLeft, 2 * partition);
        return;
    }

    float* s = sums.get();
    std::copy_n (stream.tail.get(), 4 * stride, s);
    const int channels = juce::jmin (activeChannels, responses->numChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* group = s + (rightEarSign (c) < 0.0f ? 2 * stride : 0);
        const float* x = history (c, current);
        multiplyAccumulate (group, group + stride, x, x + stride, responses->re (c, 0), responses->im (c, 0), transforms->numBins);
    }
    earsFromGroups (*transforms, s, leftTime.get(), rightTime.get());

    juce::FloatVectorOperations::add (left, leftTime.get() + start, overlapLeft + start, count);
    juce::FloatVectorOperations::add (right, rightTime.get() + start, overlapRight + start, count);
    if (blockComplete)
    {
        std::copy_n (leftTime.get() + partition, partition, overlapLeft);
        std::copy_n (rightTime.get() + partition, partition, overlapRight);
    }
}

// The cross-fade's mix of the two streams' outputs in streamOut into left and right; ends the fade
// when it is complete.
void BinauralConvolver::mix (int count, float* left, float* right) noexcept
{
    const int partition = transforms->partitionSize;
    const float* oldLeft = streamOut.get();
    const float* oldRight = oldLeft + partition;
    const float* newLeft = oldRight + partition;
    const float* newRight = newLeft + partition;
    const float step = 1.0f / static_cast<float> (fadeLength);
    for (int i = 0; i < count; ++i)
    {
        const float g = juce::jmin (1.0f, static_cast<float> (fadePosition + i + 1) * step);
        left[i] = oldLeft[i] + g * (newLeft[i] - oldLeft[i]);
        right[i] = oldRight[i] + g * (newRight[i] - oldRight[i]);
    }
    fadePosition += count;
    if (fadePosition >= fadeLength)
    {
        release (streams[live].responses);
        streams[live].responses = nullptr;
        live = 1 - live;
        fading = false;
    }
}

// Whole blocks: count samples, within one block.
void BinauralConvolver::processBlockWise (const float* const* inputs, int numInputs, int offset, int count, float* left, float* right) noexcept
{
    const int partition = transforms->partitionSize;
    float* time = frame.get();

    if (position == 0)
        beginBlock (numInputs);
    record (inputs, numInputs, offset, count);
    const int filled = position + count;

    // The spectrum of the block so far, zero-padded, for every channel in use.
    for (int c = 0; c < activeChannels; ++c)
    {
        float* block = inputBlocks.get() + static_cast<std::size_t> (c) * static_cast<std::size_t> (partition);
        if (c < numInputs && inputs[c] != nullptr)
            std::copy_n (inputs[c] + offset, count, block + position);
        else
            std::fill_n (block + position, count, 0.0f);
        std::copy_n (block, filled, time);
        std::fill_n (time + filled, transforms->fftSize - filled, 0.0f);
        transforms->forward (time, scratch.get(), history (c, current));
        ++inputTransforms;
    }

    const bool blockComplete = filled == partition;
    if (! fading)
    {
        renderStream (streams[live], position, count, blockComplete, left, right);
    }
    else
    {
        float* out = streamOut.get();
        renderStream (streams[live], position, count, blockComplete, out, out + partition);
        renderStream (streams[1 - live], position, count, blockComplete, out + 2 * partition, out + 3 * partition);
        mix (count, left, right);
    }

    position = filled;
    clock += count;
    if (blockComplete)
        endBlock();
}

//==============================================================================
// Short partitions. Block q of the short partitions covers the input [qQ, qQ + Q); its output is
// what the earlier blocks give it (fineIncoming, made when it starts) plus the meeting of its own
// samples with the first Q taps, done directly as they arrive.

bool BinauralConvolver::servesShort (const ConvolverResponses* responses) const noexcept
{
    return responses == nullptr || responses->numChannels == 0
           || (responses->numFinePartitions > 0 && responses->numFinePartitions < fineDepth);
}

bool BinauralConvolver::shortPartitionsServe() const noexcept
{
    return servesShort (streams[live].responses) && (! fading || servesShort (streams[1 - live].responses)) && servesShort (pending);
}

float* BinauralConvolver::fineHistory (int channel, juce::int64 block) const noexcept
{
    const auto slot = static_cast<std::size_t> (block % fineDepth);
    return fineSpectra.get()
           + (static_cast<std::size_t> (channel) * static_cast<std::size_t> (fineDepth) + slot) * 2
                 * static_cast<std::size_t> (transforms->fine().binStride);
}

void BinauralConvolver::transformFineBlock (int channel, juce::int64 block) noexcept
{
    const auto& fine = transforms->fine();
    const auto at = static_cast<std::size_t> ((block * fine.partitionSize) & (historyLength - 1));
    std::copy_n (recent (channel) + at, fine.partitionSize, fineFrame.get());
    std::fill_n (fineFrame.get() + fine.partitionSize, fine.partitionSize, 0.0f);
    fine.forward (fineFrame.get(), scratch.get(), fineHistory (channel, block));
    ++inputTransforms;
}

// As accumulate, for the short partitions: partition p meets block (current - p - age). The sums
// run over the bins rounded up to a multiple of eight, whole vectors: the spectra are zero there.
void BinauralConvolver::accumulateFine (const Stream& stream, int firstPartition, int age, float* out) const noexcept
{
    const auto& fine = transforms->fine();
    const int stride = fine.binStride;
    std::fill_n (out, 4 * stride, 0.0f);
    const auto* responses = stream.responses;
    if (responses == nullptr || responses->numFinePartitions == 0)
        return;

    // The ring slot each partition meets, found once for all channels.
    int slots[ConvolverResponses::maxFinePartitions];
    const int partitions = responses->numFinePartitions;
    int slot = static_cast<int> ((clock / fine.partitionSize - firstPartition - age) % fineDepth);
    if (slot < 0)
        slot += fineDepth;
    for (int p = firstPartition; p < partitions; ++p)
    {
        slots[p] = slot;
        slot = slot == 0 ? fineDepth - 1 : slot - 1;
    }

    const int bins = roundUpTo (fine.numBins, 8);
    const auto slotSize = 2 * static_cast<std::size_t> (stride);
    const float* x[ConvolverResponses::maxFinePartitions];
    const float* h[ConvolverResponses::maxFinePartitions];
    const int channels = juce::jmin (responses->numChannels, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* group = out + (rightEarSign (c) < 0.0f ? 2 * stride : 0);
        const int lastPartition = juce::jmin (partitions - 1, fineValidPast[static_cast<std::size_t> (c)] - age);
        const float* channelHistory = fineSpectra.get() + static_cast<std::size_t> (c) * static_cast<std::size_t> (fineDepth) * slotSize;
        int count = 0;
        for (int p = firstPartition; p <= lastPartition; ++p, ++count)
        {
            x[count] = channelHistory + static_cast<std::size_t> (slots[p]) * slotSize;
            h[count] = responses->fineRe (c, p);
        }
#ifdef VANTO_WIDE_VECTORS
        if (wideVectors)
        {
            multiplyAccumulatePartitionsWide (group, x, h, count, stride, bins);
            continue;
        }
#endif
        multiplyAccumulatePartitions (group, x, h, count, stride, bins);
    }
}

// At the start of a block: what the earlier blocks give it. Its second half of the last block's
// transform: that block's own meeting with the first partition plus that block's older sum
// (fineTail); its first half of this block's: the older partitions' sum for this block, which
// becomes the new fineTail. A half transform later is the same spectrum with its odd bins negated,
// so both sums share one inverse transform per ear.
void BinauralConvolver::fineIncoming (Stream& stream) noexcept
{
    const auto& fine = transforms->fine();
    const int partition = fine.partitionSize;
    const int stride = fine.binStride;
    float* incoming = stream.fineIncoming.get();
    const auto* responses = stream.responses;
    if (responses == nullptr || responses->numFinePartitions == 0)
    {
        std::fill_n (incoming, 2 * partition, 0.0f);
        return;
    }

    float* s = fineSums.get();
    std::copy_n (stream.fineTail.get(), 4 * stride, s);
    const juce::int64 block = clock / partition;
    const int channels = juce::jmin (responses->numChannels, maxChannels);
    // Whole vectors: the spectra are zero beyond their bins.
    const int bins = roundUpTo (fine.numBins, 8);
    for (int c = 0; c < channels; ++c)
    {
        if (fineValidPast[static_cast<std::size_t> (c)] < 1)
            continue;
        float* group = s + (negated[static_cast<std::size_t> (c)] != 0 ? 2 * stride : 0);
        const float* x[1] = { fineHistory (c, block - 1) };
        const float* h[1] = { responses->fineRe (c, 0) };
#ifdef VANTO_WIDE_VECTORS
        if (wideVectors)
        {
            multiplyAccumulatePartitionsWide (group, x, h, 1, stride, bins);
            continue;
        }
#endif
        multiplyAccumulatePartitions (group, x, h, 1, stride, bins);
    }

    accumulateFine (stream, 1, 0, stream.fineTail.get());
    const float* tail = stream.fineTail.get();
    for (int part = 0; part < 4; ++part) // the two groups' re and im
    {
        float* to = s + part * stride;
        const float* from = tail + part * stride;
        for (int k = 0; k < fine.numBins; k += 2)
            to[k] += from[k];
        for (int k = 1; k < fine.numBins; k += 2)
            to[k] -= from[k];
    }
    earsFromGroups (fine, s, fineLeftTime.get(), fineRightTime.get());
    std::copy_n (fineLeftTime.get() + partition, partition, incoming);
    std::copy_n (fineRightTime.get() + partition, partition, incoming + partition);
}

void BinauralConvolver::fineBeginBlock (int numInputs) noexcept
{
    const auto& fine = transforms->fine();
    const juce::int64 block = clock / fine.partitionSize;

    // The block just completed joins the ring and the history of the channels that took part in
    // it (unless the history was just rebuilt from the ring).
    if (! fineHistoryReady && block > 0)
    {
        keepFineBlock (activeChannels);
        transformFineBlocks (activeChannels, block - 1);
    }
    for (int c = 0; c < maxChannels && ! fineHistoryReady; ++c)
    {
        auto& past = fineValidPast[static_cast<std::size_t> (c)];
        past = c < activeChannels && block > 0 ? juce::jmin (past + 1, fineDepth - 1) : 0;
    }
    fineHistoryReady = false;

    // A set the short partitions cannot serve waits for the next block boundary, where whole
    // blocks take over and start the fade.
    if (pending != nullptr && servesShort (pending))
    {
        auto& next = streams[1 - live];
        next.responses = pending;
        pending = nullptr;
        accumulateFine (next, 1, 1, next.fineTail.get()); // the older sum the last block had
        fading = true;
        fadeLength = pendingFadeLength;
        fadePosition = 0;
    }

    activate (wantedChannels (numInputs));

    // The short blocks start silent: sums that run past the samples recorded so far meet zeros
    // there (times the taps' zero padding), never old input.
    std::fill_n (laneBlocks.get(), static_cast<std::size_t> ((activeChannels + 7) / 8) * static_cast<std::size_t> (fine.partitionSize + 8) * 8, 0.0f);

    for (auto& stream : streams)
        stream.settled = 0; // the first samples settled write the sums, so they need no clearing

    fineIncoming (streams[live]);
    if (fading)
        fineIncoming (streams[1 - live]);
}

// The output of count samples from `start` of the current block: what earlier blocks give it and
// the block's own samples so far meeting the first taps.
void BinauralConvolver::renderFine (Stream& stream, int start, int count, float* left, float* right) noexcept
{
    const auto& fine = transforms->fine();
    const int partition = fine.partitionSize;
    const float* incoming = stream.fineIncoming.get();
    const auto* responses = stream.responses;
    if (responses == nullptr || responses->numFinePartitions == 0)
    {
        juce::FloatVectorOperations::clear (left, count);
        juce::FloatVectorOperations::clear (right, count);
        return;
    }

    const int channels = juce::jmin (activeChannels, responses->numChannels);
    const int groups = (channels + 7) / 8;
    const float* xs[maxGroups];
    const float* hs[maxGroups];
    for (int g = 0; g < groups; ++g)
    {
        xs[g] = laneBlock (g);
        hs[g] = responses->laneHead (g);
    }
    float* directLeft = directSums.get();
    float* directRight = directLeft + partition;
#ifdef VANTO_WIDE_VECTORS
    if (wideVectors && count < 4)
    {
        float* settled[maxGroups];
        for (int g = 0; g < groups; ++g)
            settled[g] = stream.settledSums.get() + static_cast<std::size_t> (g) * static_cast<std::size_t> (partition) * 8;
        directOutputsSettlingWide (xs, hs, settled, laneSigns.get(), groups, partition, start, count, stream.settled, directLeft, directRight);
    }
    else if (wideVectors)
        directOutputsWide (xs, hs, laneSigns.get(), groups, start, count, directLeft, directRight);
    else
#endif
        directOutputs (xs, hs, laneSigns.get(), groups, start, count, directLeft, directRight);
    for (int i = 0; i < count; ++i)
    {
        left[i] = incoming[start + i] + directLeft[i];
        right[i] = incoming[partition + start + i] + directRight[i];
    }
}

// Short partitions: count samples, within one short block.
void BinauralConvolver::processFine (const float* const* inputs, int numInputs, int offset, int count, float* left, float* right) noexcept
{
    const int partition = transforms->partitionSize;
    const int start = static_cast<int> (clock & (transforms->fine().partitionSize - 1));
    if (start == 0)
        fineBeginBlock (numInputs);
    record (inputs, numInputs, offset, count);

    if (! fading)
    {
        renderFine (streams[live], start, count, left, right);
    }
    else
    {
        float* out = streamOut.get();
        renderFine (streams[live], start, count, out, out + partition);
        renderFine (streams[1 - live], start, count, out + 2 * partition, out + 3 * partition);
        mix (count, left, right);
    }
    clock += count;
}

// Rebuilds the short partitions' history from the time-domain input, at any sample: the short
// block under way takes its samples so far from the ring and what the earlier blocks give it.
void BinauralConvolver::turnToShortPartitions (int numInputs) noexcept
{
    const auto& fine = transforms->fine();
    const juce::int64 block = clock / fine.partitionSize;
    int needed = pending != nullptr ? pending->numFinePartitions : 0;
    for (int s = 0; s < (fading ? 2 : 1); ++s)
        if (const auto* responses = streams[s == 0 ? live : 1 - live].responses)
            needed = juce::jmax (needed, responses->numFinePartitions);
    // The blocks the partitions reach, the last one included, as fineBeginBlock leaves them.
    const int rebuilt = static_cast<int> (std::min<juce::int64> (block, needed));
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& past = fineValidPast[static_cast<std::size_t> (c)];
        past = c < activeChannels ? rebuilt : 0;
        for (int k = 1; k <= past; ++k)
            transformFineBlock (c, block - k);
    }
    for (int s = 0; s < (fading ? 2 : 1); ++s)
    {
        auto& stream = streams[s == 0 ? live : 1 - live];
        accumulateFine (stream, 1, 1, stream.fineTail.get());
    }
    fineHistoryReady = true;
    mode = Mode::fine;

    const int start = static_cast<int> (clock & (fine.partitionSize - 1));
    if (start != 0)
    {
        const juce::int64 now = clock;
        clock -= start; // the block's start, for what the block start does
        fineBeginBlock (numInputs);
        clock = now;
        const auto at = static_cast<std::size_t> ((clock - start) & (historyLength - 1));
        for (int c = 0; c < activeChannels; ++c)
        {
            float* to = laneSamples (c);
            for (int i = 0; i < start; ++i)
                to[8 * i] = recent (c)[at + static_cast<std::size_t> (i)];
        }
    }
}

// Rebuilds the whole blocks' history from the time-domain input, at a block boundary.
void BinauralConvolver::turnToBlocks() noexcept
{
    if (clock > 0 && ! fineHistoryReady)
        keepFineBlock (activeChannels);
    const int partition = transforms->partitionSize;
    const juce::int64 block = clock / partition;
    int needed = pending != nullptr ? pending->numPartitions : 0;
    for (int s = 0; s < (fading ? 2 : 1); ++s)
        if (const auto* responses = streams[s == 0 ? live : 1 - live].responses)
            needed = juce::jmax (needed, responses->numPartitions);
    const int rebuilt = static_cast<int> (std::min<juce::int64> ({ block, needed, depth - 1 }));
    current = 0;
    position = 0;
    float* time = frame.get();
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& past = validPast[static_cast<std::size_t> (c)];
        past = c < activeChannels ? rebuilt : 0;
        for (int k = 1; k <= past; ++k)
        {
            const auto at = static_cast<std::size_t> (((block - k) * partition) & (historyLength - 1));
            std::copy_n (recent (c) + at, partition, time);
            std::fill_n (time + partition, partition, 0.0f);
            transforms->forward (time, scratch.get(), history (c, depth - k));
            ++inputTransforms;
        }
    }
    for (int s = 0; s < (fading ? 2 : 1); ++s)
        primeOverlap (streams[s == 0 ? live : 1 - live]);
    mode = Mode::block;
}

void BinauralConvolver::process (const float* const* inputs, int numInputs, float* left, float* right, int numSamples) noexcept
{
    if (transforms == nullptr)
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    const int partition = transforms->partitionSize;
    const int finePartition = transforms->fine().partitionSize;
    // Whole blocks cost about a block's transforms per call, short partitions two to three times
    // whole blocks' cost per sample: calls under a third of a block are small.
    smallCalls = 3 * numSamples < partition ? juce::jmin (smallCalls + 1, smallCallsToTurn) : 0;

    for (int done = 0; done < numSamples;)
    {
        const int remaining = numSamples - done;
        if (mode == Mode::block)
        {
            if (smallCalls >= smallCallsToTurn && shortPartitionsServe())
                turnToShortPartitions (numInputs);
        }
        else if ((clock & (partition - 1)) == 0 && (remaining >= partition || ! shortPartitionsServe()))
        {
            turnToBlocks();
        }

        int count;
        if (mode == Mode::block)
        {
            count = juce::jmin (remaining, partition - position);
            processBlockWise (inputs, numInputs, done, count, left + done, right + done);
        }
        else
        {
            count = juce::jmin (remaining, finePartition - static_cast<int> (clock & (finePartition - 1)));
            processFine (inputs, numInputs, done, count, left + done, right + done);
        }
        done += count;
    }
}
} // namespace binaural
