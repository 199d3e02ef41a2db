#pragma once

namespace rotate_bench
{
/** The former steady kernel for one band (see PreviousMixKernel.cpp); the same arguments as the
    rotator's dense kernels. Needs AVX and fused multiply-add on x86-64. */
void previousMixBandSteady (float* const* y, const float* const* x, const float* const* m, int count, int numSamples) noexcept;

/** The peak kernels: `chains` independent fused multiply-add chains on registers, no memory
    traffic, for `iterations` rounds; the multiply-adds done are iterations x chains x lanes. Each
    needs its instruction set (see PeakFma.cpp). */
constexpr int peakChains256 = 12, peakLanes256 = 8;
constexpr int peakChains512 = 24, peakLanes512 = 16;
float peakFma256 (long iterations) noexcept;
float peakFma512 (long iterations) noexcept;
} // namespace rotate_bench
