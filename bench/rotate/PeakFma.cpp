// The peak kernels: independent fused multiply-adds on registers and nothing else, the most
// multiply-adds per nanosecond a core gives at a vector width. Each function is built for its
// instruction set alone and is only called on processors that run it.

#include "BenchKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>

namespace rotate_bench
{
__attribute__ ((target ("avx2,fma"))) float peakFma256 (long iterations) noexcept
{
    __m256 acc[peakChains256];
    const __m256 a = _mm256_set1_ps (0.999999f), b = _mm256_set1_ps (1.0e-7f);
    for (int k = 0; k < peakChains256; ++k)
        acc[k] = _mm256_set1_ps (static_cast<float> (k));
    for (long i = 0; i < iterations; ++i)
#pragma GCC unroll 32
        for (int k = 0; k < peakChains256; ++k)
            acc[k] = _mm256_fmadd_ps (acc[k], a, b);
    __m256 sum = acc[0];
    for (int k = 1; k < peakChains256; ++k)
        sum = _mm256_add_ps (sum, acc[k]);
    alignas (32) float lanes[peakLanes256];
    _mm256_store_ps (lanes, sum);
    float total = 0.0f;
    for (float lane : lanes)
        total += lane;
    return total;
}

__attribute__ ((target ("avx512f"))) float peakFma512 (long iterations) noexcept
{
    __m512 acc[peakChains512];
    const __m512 a = _mm512_set1_ps (0.999999f), b = _mm512_set1_ps (1.0e-7f);
    for (int k = 0; k < peakChains512; ++k)
        acc[k] = _mm512_set1_ps (static_cast<float> (k));
    for (long i = 0; i < iterations; ++i)
#pragma GCC unroll 32
        for (int k = 0; k < peakChains512; ++k)
            acc[k] = _mm512_fmadd_ps (acc[k], a, b);
    __m512 sum = acc[0];
    for (int k = 1; k < peakChains512; ++k)
        sum = _mm512_add_ps (sum, acc[k]);
    alignas (64) float lanes[peakLanes512];
    _mm512_store_ps (lanes, sum);
    float total = 0.0f;
    for (float lane : lanes)
        total += lane;
    return total;
}
} // namespace rotate_bench
#else
namespace rotate_bench
{
float peakFma256 (long) noexcept { return 0.0f; }
float peakFma512 (long) noexcept { return 0.0f; }
} // namespace rotate_bench
#endif
