#pragma once

// The kernels that mix one sub-block through one band of the block-diagonal rotation matrix.
// Three forms, each for a matrix structure: dense (every input of the band feeds every output),
// axial (a rotation about the vertical axis alone: output m reads only inputs m and -m) and, in
// Gyrex itself, the identity (no arithmetic at all). Each form either writes its outputs or adds
// them to what the output channels hold (a sum of rotated signals built without a copy). Each
// form is built once per instruction set (the baseline every build targets, AVX2 with fused
// multiply-add, AVX-512), and the rotator picks the widest set the processor runs.

namespace vanto::mixkernels
{
/** The instruction sets the kernels are built for, narrowest first. */
enum class InstructionSet
{
    baseline, // what every build of this architecture runs (SSE2 on x86-64)
    avx2,     // 256-bit vectors with fused multiply-add
    avx512    // 512-bit vectors
};

/** What a processor runs, as the instruction-set choice needs it. */
struct ProcessorFeatures
{
    bool avx2 = false, avx512 = false;
};

/** What this processor (and its operating system) runs. */
ProcessorFeatures processorFeatures() noexcept;

/** The set to use when `wanted` is asked for on a processor with these features: `wanted`
    itself when the processor runs it, else the widest narrower set it runs. */
InstructionSet usableInstructionSet (InstructionSet wanted, ProcessorFeatures features) noexcept;

/** The widest set this processor runs. */
InstructionSet widestInstructionSet() noexcept;

/** One band's kernels for audio of type T; matrices are float. In every kernel y, x and the
    matrix rows hold the band's output channels, input channels and rows (each row from the
    band's first column), count = 2 l + 1 for band l, and numSamples samples are mixed from the
    start of each channel pointer.

    Fading kernels move linearly from prev (at sample 0 of a fade of `length` samples) towards
    cur and render the samples from fadeOffset on: y_i = A_i + s (B_i - A_i), with A and B the
    products of prev and cur with the inputs and s = (fadeOffset + t) / length. A null prev or
    cur stands for the identity matrix, whose product costs nothing. */
template <typename T>
struct Kernels
{
    /** y_i = sum_j m_i[j] x_j, j ascending. y must not overlap x. */
    void (*denseSteady) (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept;
    void (*denseFading) (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                         int numSamples, int fadeOffset, int length) noexcept;

    /** For matrices whose row k has entries in columns k and count - 1 - k only (a rotation
        about the vertical axis): two coefficients per output. y may be x (in place). */
    void (*axialSteady) (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept;
    void (*axialFading) (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                         int numSamples, int fadeOffset, int length) noexcept;

    /** The same four forms adding their result to what y holds: y_i <- y_i + (the sum above),
        the band's sum formed first, so the samples are those of mixing into a buffer of its own
        and adding that. y must not overlap x. */
    void (*denseSteadyAdd) (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept;
    void (*denseFadingAdd) (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                            int numSamples, int fadeOffset, int length) noexcept;
    void (*axialSteadyAdd) (T* const* y, const T* const* x, const float* const* m, int count, int numSamples) noexcept;
    void (*axialFadingAdd) (T* const* y, const T* const* x, const float* const* prev, const float* const* cur, int count,
                            int numSamples, int fadeOffset, int length) noexcept;
};

/** The kernels built for an instruction set. Only call those the processor runs. */
template <typename T>
const Kernels<T>& kernelsFor (InstructionSet set) noexcept;

extern template const Kernels<float>& kernelsFor<float> (InstructionSet) noexcept;
extern template const Kernels<double>& kernelsFor<double> (InstructionSet) noexcept;
} // namespace vanto::mixkernels
