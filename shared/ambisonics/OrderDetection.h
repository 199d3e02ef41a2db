#pragma once

#include "AmbisonicOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace vanto
{
/** Estimates the Ambisonic order of a processor's input from the level of the higher-order
    channels, a few times a second, so the processor works only on the channels that carry signal.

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

    /** Blocks from one scan to the next for a scan every periodMs: floor(periodMs / block
        duration), or 1 when that is below 2. Block size or sample rate of 0 give 1. */
    static int periodFor (double sampleRate, int samplesPerBlock, float periodMs);

    void prepare (double sampleRate, int samplesPerBlock, float periodMs = 100.0f)
    {
        orderDetectionPeriod = periodFor (sampleRate, samplesPerBlock, periodMs);
        orderDetectionCounter = 0;
    }

    /** The block's part: caps the estimate by the buffer's channel count and by maxOrder, scans
        when the schedule says so, and publishes the result in workingOrder, which it returns.
        Never reads beyond order 10, allocates nothing. */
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
        detectedOrder = juce::jlimit (0, juce::jmax (0, cap), detectedOrder);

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
            scan (buffer, cap);

        workingOrder.exchange (detectedOrder);
        return detectedOrder;
    }

private:
    template <typename SampleType>
    void scan (const juce::AudioBuffer<SampleType>& buffer, int cap) noexcept
    {
        const int numSamples = buffer.getNumSamples();
        if (buffer.hasBeenCleared() || numSamples <= 0)
            return;

        const int numChannels = buffer.getNumChannels();
        auto level = [&] (int ch) -> SampleType {
            return ch < numChannels ? buffer.getRMSLevel (ch, 0, numSamples) : SampleType (0);
        };

        const auto threshold = static_cast<SampleType> (silenceThreshold);
        const SampleType gate = (level (1) + level (2) + level (3) + level (0)) * SampleType (0.5);
        if (gate <= threshold)
            return; // a pause in the material keeps the order

        int silentRun = 0;
        for (int i = 2; i <= cap; ++i)
        {
            const SampleType sum = level (i * i) + level (i * i + i) + level (i * i + 2 * i);
            if (sum > threshold || std::isnan (sum))
            {
                detectedOrder = i;
                silentRun = 0;
            }
            else if (++silentRun == 2)
            {
                detectedOrder = i - 2;
                break;
            }
        }
    }
};
} // namespace vanto
