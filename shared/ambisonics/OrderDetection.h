#pragma once

#include "AmbisonicOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace vanto
{
/** Which vectors sumOfSquares may use. Every width gives the same result, bit for bit. */
enum class VectorWidth
{
    baseline, // the 128-bit vectors every x86-64 processor has
    widest    // 256-bit vectors where the processor has AVX2
};

/** The sum of the squares of numSamples samples (0 for none). Each square is formed in double,
    which is exact for float samples, denormal ones included, and the squares are summed in
    double in sixteen interleaved partial sums (sample i into sum i mod 16), added in a fixed
    order at the end, so the result does not depend on the vectors that computed it. Non-finite
    samples make it non-finite. Allocates nothing. */
double sumOfSquares (const float* samples, int numSamples, VectorWidth width = VectorWidth::widest) noexcept;
double sumOfSquares (const double* samples, int numSamples, VectorWidth width = VectorWidth::widest) noexcept;

/** Whether all of numSamples samples are zero, of either sign (true for none). Reads the samples'
    bits, whichever vectors do it; any other value, not-a-number included, is not zero. */
bool allZeros (const float* samples, int numSamples, VectorWidth width = VectorWidth::widest) noexcept;
bool allZeros (const double* samples, int numSamples, VectorWidth width = VectorWidth::widest) noexcept;

/** The root-mean-square level of numSamples samples, computed in double from sumOfSquares and
    rounded once to the sample type; 0 for no samples. */
template <typename SampleType>
SampleType rmsLevel (const SampleType* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return SampleType (0);
    return static_cast<SampleType> (std::sqrt (sumOfSquares (samples, numSamples) / static_cast<double> (numSamples)));
}

/** Estimates the Ambisonic order of a processor's input from the level of the higher-order
    channels, so the processor works only on the channels that carry signal.

    A full scan runs a few times a second and may move the order either way. Between scans every
    block is checked for sound just above the working order; when there is some, the order rises in
    that very block, so a higher-order source is processed from its first block on. Lowering waits
    for the next scan, so a short pause above the order does not drop it.

    The audio thread calls prepare() from prepareToPlay and detectInputOrder() once per block;
    workingOrder is the value published for the block and read by the editor's timer. */
struct OrderDetection
{
    /** Sums at or below this count as silence. */
    static constexpr float silenceThreshold = 1.1920929e-7f; // 2^-23

    int detectedOrder = 7;
    std::atomic<int> workingOrder { 7 };
    int orderDetectionPeriod = 10;
    int orderDetectionCounter = 0;
    /** The order every block gets while it is 0 or more (see holdOrder); -1: detected. */
    int heldOrder = -1;

    /** Blocks from one scan to the next for a scan every periodMs: floor(periodMs / block
        duration), or 1 when that is below 2. Block size or sample rate of 0 give 1. */
    static int periodFor (double sampleRate, int samplesPerBlock, float periodMs);

    void prepare (double sampleRate, int samplesPerBlock, float periodMs = 100.0f)
    {
        orderDetectionPeriod = periodFor (sampleRate, samplesPerBlock, periodMs);
        orderDetectionCounter = 0;
    }

    /** Fixes the order at `order` in every block from now on (still bounded by the channel count
        and maxOrder): no scan lowers it and no check raises it. A negative order gives detection
        back. For measuring or comparing a processor at one order, whatever its input carries. */
    void holdOrder (int order) noexcept { heldOrder = order < 0 ? -1 : order; }

    /** The block's part: caps the estimate by the buffer's channel count and by maxOrder, scans
        when the schedule says so and otherwise checks for sound above the estimate, and publishes
        the result in workingOrder, which it returns. Never reads beyond order 10, allocates
        nothing. */
    template <typename SampleType>
    int detectInputOrder (const juce::AudioBuffer<SampleType>& buffer, int maxOrder) noexcept
    {
        const int numChannels = buffer.getNumChannels();
        if (numChannels <= 0)
        {
            // Nothing to measure: work on no channel this block, but keep the estimate.
            workingOrder.exchange (0);
            return 0;
        }

        const int cap = juce::jmin (orderForNumChannels (numChannels), maxOrder, kHighestSupportedOrder);
        detectedOrder = juce::jlimit (0, juce::jmax (0, cap), heldOrder >= 0 ? heldOrder : detectedOrder);
        if (heldOrder >= 0)
        {
            workingOrder.exchange (detectedOrder);
            return detectedOrder;
        }

        bool scanThisBlock = false;
        if (orderDetectionCounter == 0)
        {
            orderDetectionCounter = 1;
            scanThisBlock = true;
        }
        else if (++orderDetectionCounter >= orderDetectionPeriod)
        {
            orderDetectionCounter = 0;
        }

        if (scanThisBlock)
            detectedOrder = scannedOrder (buffer, cap, detectedOrder);
        else
            detectedOrder = raisedOrder (buffer, cap, detectedOrder);

        workingOrder.exchange (detectedOrder);
        return detectedOrder;
    }

    /** What one scan of a block decides, starting from the estimate `current` (at most `cap`):
        the order the block's levels show, or `current` when the block is cleared, has no
        samples or is a pause in the material. */
    template <typename SampleType>
    static int scannedOrder (const juce::AudioBuffer<SampleType>& buffer, int cap, int current) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        if (buffer.hasBeenCleared() || numSamples <= 0)
            return current;

        const int numChannels = buffer.getNumChannels();
        auto* const* channels = buffer.getArrayOfReadPointers();
        return orderFromLevels<SampleType> (
            [&] (int ch) { return ch < numChannels ? rmsLevel (channels[ch], numSamples) : SampleType (0); }, cap, current);
    }

    /** The check of a block between scans, starting from the estimate `current` (at most `cap`):
        when the order just above `current`, or the one after it, has sound (the orders a scan
        would go on to look at), the order a scan of this block would give, if that is higher;
        otherwise `current`. Never lowers the estimate. A block without sound above `current`
        costs a look at the bits of at most six channels (their levels when they are not all
        zeros); a cleared block or one without samples, nothing. */
    template <typename SampleType>
    static int raisedOrder (const juce::AudioBuffer<SampleType>& buffer, int cap, int current) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        if (current >= cap || buffer.hasBeenCleared() || numSamples <= 0)
            return current;

        const int numChannels = buffer.getNumChannels();
        auto* const* channels = buffer.getArrayOfReadPointers();
        const auto level = [&] (int ch) { return ch < numChannels ? rmsLevel (channels[ch], numSamples) : SampleType (0); };
        const auto isAllZeros = [&] (int ch) { return ch >= numChannels || vanto::allZeros (channels[ch], numSamples); };
        const auto threshold = static_cast<SampleType> (silenceThreshold);

        // Orders 0 and 1 are never looked at one by one: the scan starts at order 2.
        const int from = juce::jmax (2, current + 1);
        for (int i = from; i <= juce::jmin (cap, from + 1); ++i)
        {
            // Channels of nothing but zeros (the usual silence above the material) are settled
            // without their levels, which cost more.
            if (isAllZeros (i * i) && isAllZeros (i * i + i) && isAllZeros (i * i + 2 * i))
                continue;

            const SampleType sum = level (i * i) + level (i * i + i) + level (i * i + 2 * i);
            if (sum > threshold || std::isnan (sum))
                return juce::jmax (current, orderFromLevels<SampleType> (level, cap, current));
        }
        return current;
    }

    /** The decision of a scan from the channels' levels, level(ch) giving channel ch's RMS (0 for
        channels the block lacks). A gate on the first four channels keeps `current` through a
        pause. Otherwise orders 2 to `cap` are visited in turn, an order counting as silent when
        the levels of its channels l^2, l^2 + l and l^2 + 2l sum to at most silenceThreshold: two
        silent orders in a row end the scan at the order before them; else the last order with
        signal is the result, or `current` when none had any. */
    template <typename SampleType, typename Level>
    static int orderFromLevels (Level&& level, int cap, int current) noexcept
    {
        const auto threshold = static_cast<SampleType> (silenceThreshold);
        const SampleType gate = (level (1) + level (2) + level (3) + level (0)) * SampleType (0.5);
        if (gate <= threshold)
            return current; // a pause in the material keeps the order

        int order = current;
        int silentRun = 0;
        for (int i = 2; i <= cap; ++i)
        {
            const SampleType sum = level (i * i) + level (i * i + i) + level (i * i + 2 * i);
            if (sum > threshold || std::isnan (sum))
            {
                order = i;
                silentRun = 0;
            }
            else if (++silentRun == 2)
            {
                return i - 2;
            }
        }
        return order;
    }
};
} // namespace vanto
