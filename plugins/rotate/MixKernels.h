#pragma once

// The kernels that mix one sub-block through the block-diagonal rotation matrix, one output
// channel at a time. There are two builds of the same code: the one below, for the instruction
// set every build targets, and one in MixKernels.cpp for processors with AVX and fused
// multiply-add, which the rotator picks at run time.

namespace vanto::mixkernels
{
/** Whether this processor (and its operating system) runs AVX and fused multiply-add. */
bool processorHasFusedMultiplyAdd() noexcept;

void mixBandSteadyFused (float* const* y, const float* const* x, const float* const* m, int count, int numSamples) noexcept;
void mixBandSteadyFused (double* const* y, const double* const* x, const float* const* m, int count, int numSamples) noexcept;
void mixBandFadingFused (float* const* y, const float* const* x, const float* const* prev, const float* const* cur,
                         int count, int numSamples, int offset, int length) noexcept;
void mixBandFadingFused (double* const* y, const double* const* x, const float* const* prev, const float* const* cur,
                         int count, int numSamples, int offset, int length) noexcept;
} // namespace vanto::mixkernels

#define VANTO_MIX_KERNEL_NAMESPACE baseline
#define VANTO_MIX_VECTOR_BYTES 16
#include "MixKernelBodies.h"
#undef VANTO_MIX_KERNEL_NAMESPACE
#undef VANTO_MIX_VECTOR_BYTES

namespace vanto::mixkernels
{
/** One band: y_i[t] = sum_j m_i[j] x_j[t] for the band's outputs i, j ascending. y, x and m hold
    the band's output channels, input channels and matrix rows (from the band's first column). */
template <typename T>
inline void mixBandSteady (T* const* y, const T* const* x, const float* const* m, int count, int numSamples,
                           bool fused) noexcept
{
    if (fused)
        mixBandSteadyFused (y, x, m, count, numSamples);
    else
        baseline::mixBandSteady (y, x, m, count, numSamples);
}

/** One band with coefficients prev_i[j] + (offset + t) (cur_i[j] - prev_i[j]) / length: moving
    linearly from prev (sample 0 of a fade of `length` samples) towards cur. */
template <typename T>
inline void mixBandFading (T* const* y, const T* const* x, const float* const* prev, const float* const* cur,
                           int count, int numSamples, int offset, int length, bool fused) noexcept
{
    if (fused)
        mixBandFadingFused (y, x, prev, cur, count, numSamples, offset, length);
    else
        baseline::mixBandFading (y, x, prev, cur, count, numSamples, offset, length);
}
} // namespace vanto::mixkernels
