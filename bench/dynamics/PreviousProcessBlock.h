#pragma once

// The compressor's and the gate's processBlock as it was before the input gain rode on the
// dynamics gain, kept here only as the benchmark's reference: the input gain on every channel of
// the buffer, then per chunk a log10 and a power of ten per sample, the history fed sample by
// sample, and the gains multiplied into every channel of the working order. It runs on a processor
// of its own for the order scan and the parameters, and feeds a history ring of its own laid out
// as the processors' is for a view 360 pixels wide.

#include "PluginProcessor.h"
#include "PreviousGainComputer.h"

#include <array>
#include <atomic>
#include <limits>
#include <memory>

namespace dynamics_bench::previous
{
/** The audio thread's side of the gain-reduction history as it was. */
class HistoryFeed
{
public:
    explicit HistoryFeed (int columnLength)
        : samplesPerColumn (columnLength),
          length (std::max (columnLength, 360) + 10),
          entries (new std::atomic<float>[static_cast<size_t> (3 * length)])
    {
        for (int i = 0; i < 3 * length; ++i)
            entries[static_cast<size_t> (i)].store (i >= 2 * length ? 1.0f : 0.0f);
    }

    void add (const float* input, const float* gains, const float* gainChangesDb, int numSamples) noexcept
    {
        float inPeak = inputPeak, outPeak = outputPeak, minDb = minGainChangeDb;
        int count = columnSampleCount;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = input[i];
            inPeak = std::max (inPeak, std::abs (x));
            outPeak = std::max (outPeak, std::abs (x * gains[i]));
            minDb = std::min (minDb, gainChangesDb[i]);
            if (++count == samplesPerColumn)
            {
                completeColumn (inPeak, outPeak, minDb);
                inPeak = outPeak = 0.0f;
                minDb = std::numeric_limits<float>::max();
                count = 0;
            }
        }
        inputPeak = inPeak;
        outputPeak = outPeak;
        minGainChangeDb = minDb;
        columnSampleCount = count;
    }

private:
    void completeColumn (float inPeak, float outPeak, float minDb) noexcept
    {
        entries[static_cast<size_t> (columnWriteIndex)].store (inPeak, std::memory_order_relaxed);
        entries[static_cast<size_t> (length + columnWriteIndex)].store (outPeak, std::memory_order_relaxed);
        entries[static_cast<size_t> (2 * length + columnWriteIndex)].store (juce::Decibels::decibelsToGain (minDb),
                                                                             std::memory_order_relaxed);
        columnWriteIndex = columnWriteIndex + 1 == length ? 0 : columnWriteIndex + 1;
        writeIndex.store (columnWriteIndex, std::memory_order_release);
    }

    const int samplesPerColumn, length;
    std::unique_ptr<std::atomic<float>[]> entries;
    std::atomic<int> writeIndex { 0 };
    int columnWriteIndex = 0, columnSampleCount = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f, minGainChangeDb = std::numeric_limits<float>::max();
};

/** processBlock as it was, for one law. */
template <typename Law>
class ProcessBlock
{
public:
    ProcessBlock (DynamicsAudioProcessor& processorForOrderAndParameters, double sampleRate)
        : processor (processorForOrderAndParameters),
          history (static_cast<int> (std::nearbyint (sampleRate * 8.0 / 360.0)))
    {
        for (size_t i = 0; i < rawValues.size(); ++i)
        {
            rawValues[i] = processor.parameters.getRawParameterValue (DynamicsAudioProcessor::parameterIDs[i]);
            lastFiniteValues[i] = rawValues[i]->load();
        }
        computer.prepare (sampleRate);
    }

    void operator() (juce::AudioBuffer<float>& buffer) noexcept
    {
        juce::ScopedNoDenormals noDenormals;

        const int numChannels = buffer.getNumChannels();
        const int numSamples = buffer.getNumSamples();

        const int order = processor.detectInputOrder (buffer);
        if (numChannels == 0)
            return;

        const int gainedChannels =
            juce::jmin (numChannels, processor.getTotalNumOutputChannels(), vanto::numChannelsForOrder (order));

        std::array<float, 8> v {};
        for (size_t i = 0; i < v.size(); ++i)
        {
            const float value = rawValues[i]->load (std::memory_order_relaxed);
            if (std::isfinite (value))
                lastFiniteValues[i] = value;
            v[i] = lastFiniteValues[i];
        }
        BlockSettings settings;
        settings.threshold = v[1];
        settings.ratio = v[2];
        settings.kneeWidth = v[3];
        settings.attackMs = v[4];
        settings.releaseMs = v[5];
        settings.detector = detectorFor (v[7]);
        const float makeUpGainDb = v[6];

        buffer.applyGain (juce::Decibels::decibelsToGain (v[0]));
        computer.beginBlock (settings);

        for (int ch = processor.getTotalNumInputChannels(); ch < numChannels; ++ch)
            buffer.clear (ch, 0, numSamples);

        if (numSamples == 0)
            return;

        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const int length = juce::jmin (chunkLength, numSamples - start);
            computer.process (channels[0] + start, gainChangesDb.data(), length);
            for (int i = 0; i < length; ++i)
                gains[static_cast<size_t> (i)] = juce::Decibels::decibelsToGain (gainChangesDb[static_cast<size_t> (i)] + makeUpGainDb);
            history.add (channels[0] + start, gains.data(), gainChangesDb.data(), length);

            for (int ch = 0; ch < gainedChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch] + start, gains.data(), length);
        }
    }

private:
    static constexpr int chunkLength = 512;

    DynamicsAudioProcessor& processor;
    GainComputer<Law> computer;
    HistoryFeed history;
    std::array<std::atomic<float>*, 8> rawValues {};
    std::array<float, 8> lastFiniteValues {};
    std::array<float, chunkLength> gainChangesDb {};
    std::array<float, chunkLength> gains {};
};
} // namespace dynamics_bench::previous
