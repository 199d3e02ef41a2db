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

extern template class MultiSmoothIIR<float>;
extern template class MonoSmoothIIR<float>;
