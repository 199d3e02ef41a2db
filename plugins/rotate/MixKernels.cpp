// The mixing kernels built for processors with AVX and fused multiply-add. This file alone is
// compiled with those instructions enabled (see CMakeLists.txt); the rotator calls into it only
// when processorHasFusedMultiplyAdd() says the processor has them.

#include "MixKernels.h"

#if defined(__FMA__) && defined(__AVX__)
 #define VANTO_MIX_KERNEL_NAMESPACE fused
 #define VANTO_MIX_VECTOR_BYTES 32
 #include "MixKernelBodies.h"
 #undef VANTO_MIX_KERNEL_NAMESPACE
 #undef VANTO_MIX_VECTOR_BYTES
 #define VANTO_MIX_FUSED fused
#else
 // Built without those instructions (another architecture): the baseline kernels stand in.
 #define VANTO_MIX_FUSED baseline
#endif

namespace vanto::mixkernels
{
bool processorHasFusedMultiplyAdd() noexcept
{
#if defined(__FMA__) && defined(__AVX__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}

void mixBandSteadyFused (float* const* y, const float* const* x, const float* const* m, int count, int numSamples) noexcept
{
    VANTO_MIX_FUSED::mixBandSteady (y, x, m, count, numSamples);
}

void mixBandSteadyFused (double* const* y, const double* const* x, const float* const* m, int count, int numSamples) noexcept
{
    VANTO_MIX_FUSED::mixBandSteady (y, x, m, count, numSamples);
}

void mixBandFadingFused (float* const* y, const float* const* x, const float* const* prev, const float* const* cur,
                         int count, int numSamples, int offset, int length) noexcept
{
    VANTO_MIX_FUSED::mixBandFading (y, x, prev, cur, count, numSamples, offset, length);
}

void mixBandFadingFused (double* const* y, const double* const* x, const float* const* prev, const float* const* cur,
                         int count, int numSamples, int offset, int length) noexcept
{
    VANTO_MIX_FUSED::mixBandFading (y, x, prev, cur, count, numSamples, offset, length);
}
} // namespace vanto::mixkernels
