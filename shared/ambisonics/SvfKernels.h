#pragma once

/** The inner loop of MultiSmoothSVF: several state-variable filters in series over a stretch of
    samples of many channels. Built for the baseline instruction set (4-lane vectors), for AVX2
    (8 lanes) and for AVX-512 (16 lanes); svfKernels() picks the widest build the processor runs.
    Every build gives the same results, bit for bit: each lane goes through the same operations in
    the same order, only more lanes at once (and none of them contracts a product and a sum into
    a fused multiply-add).

    This header is plain C++ without includes on purpose: the wider builds include it, and
    nothing compiled with their instruction sets may be shared with baseline code. */
namespace vanto::svfkernels
{
/** One filter of a series, on groups of four channels.

    State layout, per group of four channels: the four lanes of the first integrator state, then
    the four lanes of the second (eight floats a group), as MultiSmoothSVF keeps it.

    Coefficients (seven floats): g, a, h, c, m0, m1, m2. One sample with input x and states s1,
    s2, lane by lane and in this order of operations:
        u = x - s2,  d = a (u - h s1),  v1 = c s1 + d,  e = g v1,  v2 = s2 + e,
        s1' = (v1 + v1) - s1,  s2' = v2 + e,  y = (m0 x + m1 v1) + m2 v2.
    A steady filter whose c is 1 runs v1 = s1 + d and one whose h is 0 runs d = a u, which give
    the same values. */
struct SvfRun
{
    enum Mode : int
    {
        steady,  ///< the coefficients for every sample
        gliding, ///< each sample's own coefficients, from `table`
        fading   ///< two filters side by side, the output moving from the first to the second
    };

    Mode mode = steady;
    /** The state of group 0 of the run (eight floats a group). */
    float* state = nullptr;
    /** fading: the second filter's state, in the same layout. */
    float* fadeState = nullptr;
    /** steady: the coefficients; fading: those of the first filter. */
    const float* coefficients = nullptr;
    /** fading: the coefficients of the second filter. */
    const float* fadeTo = nullptr;
    /** gliding: per sample the seven coefficients, each repeated in four lanes (28 floats);
        fading: per sample the first filter's weight in four lanes, then the second's (8 floats).
        Output while fading: wFirst y1 + wSecond y2. */
    const float* table = nullptr;
};

/** Samples a call handles at most. */
constexpr int maxSamplesPerCall = 64;

struct SvfKernels
{
    /** Runs numSamples (1 .. maxSamplesPerCall) samples of the lanes in[0 .. 4 numGroups - 1]
        through runs[0], then runs[1] and so on, and writes the result to out[...] (each lane's
        in and out may be the same). The states of groups 0 .. numGroups - 1 of every run move on. */
    void (*filterSeries) (const float* const* in, float* const* out, int numGroups, int numSamples,
                          const SvfRun* runs, int numRuns) noexcept;
};

/** The widest build this processor runs. */
const SvfKernels& svfKernels() noexcept;

/** The builds one by one, for tests and benchmarks; a build the processor cannot run is null. */
const SvfKernels* baselineSvfKernels() noexcept;
const SvfKernels* avx2SvfKernels() noexcept;
const SvfKernels* avx512SvfKernels() noexcept;
} // namespace vanto::svfkernels
