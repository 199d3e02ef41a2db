#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace vanto
{
/** A second-order section normalised by a0, as juce::dsp::IIR::Coefficients stores it:
    b0, b1, b2, a1, a2. */
using BiquadCoeffs = std::array<float, 5>;

/** The same section as gain, zero 1, zero 2, pole 1 and pole 2. */
using BiquadPolesZeros = std::array<std::complex<double>, 5>;

/** Reads the values of a coefficient object as a biquad. A set of order 0 or 1 is read as the
    biquad with the missing terms 0. Returns false, leaving `out` unchanged, for a set of higher
    order or with a value that is not finite: such a target is not taken over. */
bool readBiquadTarget (const juce::dsp::IIR::Coefficients<float>& source, BiquadCoeffs& out) noexcept;

/** Splits a biquad into gain b0 and the roots of z^2 + B z + C (the zeros, B = b1 / b0 and
    C = b2 / b0) and of z^2 + a1 z + a2 (the poles).

    Slot order, which decides how a glide pairs roots: two real roots go smaller first; a complex
    pair goes with the root whose imaginary part has the sign of its real part first (for B of
    either sign, including a signed zero), its conjugate second. Each root is computed from the
    form that avoids cancellation, so degenerate sections (b2 = 0, a2 = 0, repeated roots, the
    identity) give exact, finite roots. A section with b0 = 0 cannot be written as gain and zeros;
    it becomes gain 0 with both zeros at 0 (a glide towards it fades to silence and then takes
    the exact target). */
void biquadToPolesAndZeros (const BiquadCoeffs& coeffs, BiquadPolesZeros& polesZeros) noexcept;

/** Rebuilds a biquad from gain, zeros and poles, from the real parts of
    b1 = -g (z1 + z2), b2 = g z1 z2, a1 = -(p1 + p2), a2 = p1 p2, each rounded to float. */
void polesAndZerosToBiquad (const BiquadPolesZeros& polesZeros, BiquadCoeffs& coeffs) noexcept;

/** The coefficient glide shared by MultiSmoothIIR and MonoSmoothIIR.

    A new target is reached over `numSteps` samples by moving gain, zeros and poles in equal
    steps, so the response changes without clicks: sample k (1 .. numSteps) after a change is
    filtered with the set rebuilt after k steps, sample numSteps + 1 with the exact target. A
    change is noticed by comparing the target object's values with the last ones taken over. */
class SmoothBiquadGlide
{
public:
    /** The target values last taken over. */
    BiquadCoeffs targetCoeffs { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    /** The values the recursion uses now. */
    BiquadCoeffs currentCoeffs { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    BiquadPolesZeros targetPolesZeros {};
    /** The present position of a glide. */
    BiquadPolesZeros currentPolesZeros {};
    /** What one glide step adds to currentPolesZeros. */
    BiquadPolesZeros stepPolesZeros {};

    /** A glide is running. */
    bool interpolating = false;
    /** Glide length in samples; a value below 1 makes a change take effect on the next sample. */
    int numSteps = 1024;
    /** Steps taken in the running glide. */
    int stepCounter = 0;

    static void coeffsToPolesAndZeros (const BiquadCoeffs& coeffs, BiquadPolesZeros& polesZeros) noexcept
    {
        biquadToPolesAndZeros (coeffs, polesZeros);
    }

protected:
    SmoothBiquadGlide() noexcept;

    /** Takes the target's present values at once (a target that cannot be read keeps the last one)
        and ends any running glide. */
    void jumpToTarget (const juce::dsp::IIR::Coefficients<float>* source) noexcept;

    /** Starts a glide from the present position when the target's values differ from the last
        ones taken over; a running glide restarts. An unreadable target is ignored. */
    void followTarget (const juce::dsp::IIR::Coefficients<float>* source) noexcept;

    /** One glide step; does nothing outside a glide. */
    void stepGlide() noexcept { stepGlide (1, nullptr); }

    /** numSamples glide steps, one per sample. When `table` is given, the set of each sample is
        written to it as five 4-lane vectors (b0 .. a2, each repeated 4 times: 20 floats per
        sample). */
    void stepGlide (int numSamples, float* table) noexcept;
};
} // namespace vanto

/** One biquad applied to many channels of a buffer, four channels at a time in 4-lane vectors,
    gliding to a new target through gain, zeros and poles (see vanto::SmoothBiquadGlide).

    The owner writes a target into `coefficients` (six raw values, stored divided by a0) between
    two process() calls; the filter notices the change at its next call. A target with a value
    that is not finite is ignored, the last finite one stays. `reset` and `prepare` allocate only
    when the prepared group count grows; `process` never allocates, locks or waits. */
template <typename SampleType>
class MultiSmoothIIR : public vanto::SmoothBiquadGlide
{
    static_assert (std::is_same_v<SampleType, float>, "The 4-lane groups are float vectors");

public:
    MultiSmoothIIR();

    /** The target. The filter owns this object from construction; owners write into it and never
        replace it. */
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;

    /** Groups of four channels filtered per call; the owner sets it from the working order. Values
        outside 0 .. prepared groups are clamped. */
    int numGroups = 1;

    /** Sample rate and maximum block size as given; numChannels holds the prepared group count. */
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };

    /** Prepares for ceil(spec.numChannels / 4) groups and sets numGroups to that count. */
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    /** Sizes the state for spec.numChannels groups, clears it, takes the target over without a
        glide and ends any running glide. */
    void reset();

    /** Clears the state of the channels from firstChannel on, in every prepared group, and keeps
        that of the channels below it and the coefficients: channels that start being filtered
        start from silence while those already running go on without a break. Allocates nothing. */
    void clearState (int firstChannel) noexcept;

    /** Filters in place the first 4 x min(numGroups, ceil(channels / 4)) channels over all of the
        buffer's samples; other channels are left untouched. Runs with denormals flushed to zero
        and restores the caller's floating-point mode. */
    void process (juce::AudioBuffer<SampleType>& buffer) noexcept;

    /** Runs several filters one after another over the same buffer in one pass: every stretch of
        samples of four channels is turned into sample vectors once for all of them, instead of
        once per filter. Each channel comes out exactly as from calling process() of each filter
        in turn. Filters prepared for different group counts, or set to filter different ones,
        are run one by one. */
    static void processInSeries (MultiSmoothIIR* const* filters, int numFilters,
                                 juce::AudioBuffer<SampleType>& buffer) noexcept;

    /** One glide step. */
    void interpolateCoefficients() noexcept { stepGlide(); }

    int getNumPreparedGroups() const noexcept { return preparedGroups; }

    /** The two state values of one channel (lane), for inspection. */
    std::array<float, 2> getChannelState (int channel) const noexcept;

    /** Samples handled per inner pass; a glide's coefficient sets are built this many at a time. */
    static constexpr int chunkSize = 64;

private:
    int preparedGroups = 0;

    /** Per group: the four lanes of state 1, then the four lanes of state 2. */
    std::vector<float> state;

    /** For the current pass, where each lane reads and writes: a channel of the buffer, or the
        silent source and the discard area for lanes without a channel. */
    std::vector<const float*> channelPointers;
    std::vector<float*> outputPointers;

    alignas (16) std::array<float, chunkSize> silentInput {};
    alignas (16) std::array<float, chunkSize> discardedOutput {};

    /** During a glide: the five coefficients of each sample of a pass, each repeated in 4 lanes. */
    alignas (16) std::array<float, chunkSize * 5 * 4> glideTable {};

    /** Whether the current pass of processInSeries filters with a glide table. */
    bool glidingPass = false;

    template <bool gliding>
    void filterPass (int numPassGroups, int numSamples) noexcept;

    /** The groups this filter processes for a buffer with numChannels channels. */
    int groupsFor (int numChannels) const noexcept;
    /** Points the lanes of the first numLanes at the buffer's channels, or at the silent source
        and the discard area for lanes without one. */
    void pointLanes (float* const* channels, int numChannels, int numLanes, int start) noexcept;
    /** Clears non-finite state values of the first `groups` groups. */
    void keepStateFinite (int groups) noexcept;
};

/** The single-channel twin of MultiSmoothIIR: one biquad applied in place to channel 0 of a
    process context, with the same glide. The owner creates the target object and hands it over;
    the filter is usable at once. State values within +-1e-8 (and non-finite ones) are set to 0 at
    the end of each call, so tails end without denormals and a fault never lasts. */
template <typename SampleType>
class MonoSmoothIIR : public vanto::SmoothBiquadGlide
{
    static_assert (std::is_same_v<SampleType, float>, "Only float processing is provided");

public:
    explicit MonoSmoothIIR (juce::dsp::IIR::Coefficients<float>::Ptr coefficientsToUse);

    /** The target, shared with the owner, who writes new values into it. */
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;

    /** The recursion's two state values. */
    std::array<float, 2> state {};

    /** Clears the state to 0 (the argument is not used), takes the target over without a glide and
        ends any running glide. Allocates nothing. */
    void reset (SampleType unused = SampleType()) noexcept;

    /** Filters channel 0 of the context's block; other channels are not touched. */
    template <typename ProcessContext, bool isBypassed>
    void processInternal (const ProcessContext& context) noexcept
    {
        auto&& input = context.getInputBlock();
        auto&& output = context.getOutputBlock();
        const auto numSamples = output.getNumSamples();

        if (output.getNumChannels() == 0)
        {
            if constexpr (! isBypassed)
                advanceWithoutAudio (numSamples);
            return;
        }

        const SampleType* in = input.getNumChannels() > 0 ? input.getChannelPointer (0) : nullptr;
        SampleType* out = output.getChannelPointer (0);

        if constexpr (isBypassed)
        {
            if (in != nullptr && in != out)
                std::copy (in, in + numSamples, out);
        }
        else
        {
            processChannel (in, out, numSamples);
        }
    }

    /** One glide step. */
    void updateCoefficients() noexcept { stepGlide(); }

    /** Filters numSamples samples from `in` to `out` (which may be the same; a null `in` reads
        silence). */
    void processChannel (const SampleType* in, SampleType* out, size_t numSamples) noexcept;

private:
    void advanceWithoutAudio (size_t numSamples) noexcept;
};

namespace vanto
{
namespace svfkernels
{
    struct SvfKernels;
} // namespace svfkernels

/** A second-order section as a state-variable filter with trapezoidal integrators: a core of two
    integrators with the gain g = tan (pi f / fs) and the damping k, whose band-pass v1 and
    low-pass v2 are mixed with the input x into the output y = m0 x + m1 v1 + m2 v2.

    Every second-order design made by the bilinear transform prewarped at its frequency (low and
    high pass, band pass, notch, peak and shelves) has this form, with the analog prototype
    (m0 s^2 + (m0 k + m1) s + m0 + m2) / (s^2 + k s + 1) at s = (z - 1) / (g (z + 1)). */
struct SvfDesign
{
    double g = 0.1, k = 1.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;

    bool operator== (const SvfDesign& o) const noexcept
    {
        return g == o.g && k == o.k && m0 == o.m0 && m1 == o.m1 && m2 == o.m2;
    }
    bool operator!= (const SvfDesign& o) const noexcept { return ! operator== (o); }

    /** Whether every value is finite, g and k positive: a design the filter can take. */
    bool isUsable() const noexcept;

    /** The same section as b0, b1, b2, a1, a2 divided by a0, in double precision. */
    std::array<double, 5> toBiquad() const noexcept;
};
} // namespace vanto

/** One band applied to many channels of a buffer, in groups of four channels, as a state-variable
    filter (vanto::SvfDesign). The inner loop runs 4, 8 or 16 channels per vector, by the widest
    build of the kernels the processor runs (SvfKernels.h); every build gives the same output.
    Unlike a direct-form biquad it keeps
    its accuracy in single precision for bands far below the sample rate: its coefficients are the
    small quantities g, g / (1 + g (g + k)) and g + k, never values a hair away from 1 or 2.

    A new design is reached over `numSteps` samples, in one of two ways:
    - a glide, when the core's g and k each move by at most an octave: g and k move
      geometrically, m0, m2 and m1 / k linearly. Between designs with the same core (a change of
      type at one frequency and Q) the output is then exactly a crossfade of the two designs'
      outputs. Sample k (1 .. numSteps) after a change uses the position after k steps, sample
      numSteps + 1 the exact design;
    - a crossfade, when the core moves further (sweeping it that far in so short a time would
      raise the level above both designs): the design in use goes on with its state, a second
      filter of the new design starts at rest, and the output moves from the first to the second,
      weighing the new one k / numSteps at sample k; from sample numSteps + 1 on the second filter
      runs alone. A change that arrives during a crossfade is taken over when it has ended.

    The owner sets a design with setTarget() between two process() calls; the filter takes it
    over at its next process() (or reset()). `process` never allocates, locks or waits. */
template <typename SampleType>
class MultiSmoothSVF
{
    static_assert (std::is_same_v<SampleType, float>, "The 4-lane groups are float vectors");

public:
    MultiSmoothSVF();

    /** The design to move to; a design that is not usable (see SvfDesign) is ignored. */
    void setTarget (const vanto::SvfDesign& design) noexcept;
    /** The design last set. */
    const vanto::SvfDesign& getTarget() const noexcept { return pending; }
    /** Where the filter is: the design it runs with, or the point a glide has reached. */
    const vanto::SvfDesign& getPosition() const noexcept { return position; }

    /** Groups of four channels filtered per call; values outside 0 .. prepared groups are clamped. */
    int numGroups = 1;
    /** Sample rate and maximum block size as given; numChannels holds the prepared group count. */
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };

    bool interpolating = false;
    int numSteps = 1024;
    int stepCounter = 0;

    /** Prepares for ceil(spec.numChannels / 4) groups and sets numGroups to that count. */
    void prepare (const juce::dsp::ProcessSpec& newSpec);
    /** Sizes the state for the prepared groups, clears it and takes the target over at once. */
    void reset();

    /** Clears the state of the channels from firstChannel on (both filters of a crossfade), and
        keeps that of the channels below it, the design and any glide or crossfade under way:
        channels that start being filtered start from silence while those already running go on
        without a break. Allocates nothing. */
    void clearState (int firstChannel) noexcept;

    /** Filters in place the first 4 x min(numGroups, ceil(channels / 4)) channels. */
    void process (juce::AudioBuffer<SampleType>& buffer) noexcept;

    /** Several filters one after another over the same buffer in one pass, each channel exactly as
        from calling process() of each in turn. */
    static void processInSeries (MultiSmoothSVF* const* filters, int numFilters, juce::AudioBuffer<SampleType>& buffer) noexcept;

    int getNumPreparedGroups() const noexcept { return preparedGroups; }

    /** Runs the inner loop with a given build of the kernels (see SvfKernels.h) instead of the
        widest one this processor runs, for tests and benchmarks; every build gives the same
        output. processInSeries uses the build of its first filter. */
    void useKernels (const vanto::svfkernels::SvfKernels& build) noexcept { kernels = &build; }

    /** The two integrator states of one channel (lane), for inspection. */
    std::array<float, 2> getChannelState (int channel) const noexcept;

    static constexpr int chunkSize = 64;
    /** Floats per sample in a glide table: seven coefficients, each in 4 lanes. */
    static constexpr int tableStride = 28;

private:
    vanto::SvfDesign pending, target, position;
    /** Per glide step: the factors of g and k and the increments of the mix. */
    double gFactor = 1.0, kFactor = 1.0, m0Step = 0.0, m1Step = 0.0, m2Step = 0.0;
    /** The glide position's m1 / k, which moves in equal steps. */
    double mix1PerK = 0.0;
    /** The position's coefficients in single precision: g, a, h, c, m0, m1, m2 (see the kernel). */
    std::array<float, 7> coefficients {};

    /** Moves of g or k by more than this factor (its natural logarithm; an octave) crossfade. */
    static constexpr double maxGlideCoreRatioLog = 0.69314718055994531;

    /** A crossfade runs: the old design (fadeFrom, on `state`) and the new one (fadeTo, on
        `fadeState`) both filter, and the output moves from the first to the second. */
    bool fading = false;
    std::array<float, 7> fadeFrom {}, fadeTo {};

    int preparedGroups = 0;
    /** The build of the inner loop this processor runs (chosen on construction, not on the
        audio thread). */
    const vanto::svfkernels::SvfKernels* kernels = nullptr;
    std::vector<float> state, fadeState;
    std::vector<const float*> channelPointers;
    std::vector<float*> outputPointers;
    alignas (16) std::array<float, chunkSize> silentInput {};
    alignas (16) std::array<float, chunkSize> discardedOutput {};
    alignas (16) std::array<float, chunkSize * tableStride> glideTable {};
    bool glidingPass = false;

    void followTarget() noexcept;
    /** numSamples steps of a crossfade; with a table, each sample's two weights are written to it. */
    void stepFade (int numSamples, float* weights) noexcept;
    /** Ends a crossfade whose last step has been taken: the new filter goes on alone. */
    void finishFadeIfDone() noexcept;
    /** numSamples glide steps; with a table, each sample's coefficients are written to it. */
    void stepGlide (int numSamples, float* table) noexcept;
    int groupsFor (int numChannels) const noexcept;
    void pointLanes (float* const* channels, int numChannels, int numLanes, int start) noexcept;
    void keepStateFinite (int groups) noexcept;
};

extern template class MultiSmoothIIR<float>;
extern template class MultiSmoothSVF<float>;
extern template class MonoSmoothIIR<float>;
