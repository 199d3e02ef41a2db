/*
 * Times one low-pass section filtering a multichannel buffer in place, with a single multichannel
 * filter or a bank of mono ones. Each benchmark takes its buffer from the signal helper and
 * prepares its filters. It then loops over process, a memory clobber and refreshIfDue, which is
 * handed a lambda that resets the filters, and calls finish after the loop. The two designs are
 * made once, at namespace scope, and shared by the benchmarks.
 */
#include "InPlaceSignal.h"

#include <SmoothIIR.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

// MultiSmoothIIR against juce::dsp::IIR::Filter<float> run channel by channel, on the same buffer
// and the same coefficient set. Arguments: channel count, block size. Items are channel-samples,
// so the reported rates compare directly.
//
//   steady   one target, the vectorised path over whole blocks
//   gliding  a new target before every block, so every sample takes a rebuilt coefficient set
namespace
{
constexpr double sampleRate = 48000.0;

using Coefficients = juce::dsp::IIR::Coefficients<float>;

// JUCE stores a second-order section as five values, b0 b1 b2 a1 a2, already divided by a0. The 1
// puts a0 back at index 3, so v[3], which is a1, lands at index 4.
std::array<float, 6> rawValues (const Coefficients::Ptr& c)
{
    const auto& v = c->coefficients;
    return { v[0], v[1], v[2], 1.0f, v[3], v[4] };
}

const auto setA = rawValues (Coefficients::makeLowPass (sampleRate, 8000.0f, 0.7071f));
const auto setB = rawValues (Coefficients::makeLowPass (sampleRate, 3000.0f, 0.6f));

using Signal = vanto::bench::InPlaceSignal;

void BM_MultiSmoothIIR_Steady (benchmark::State& state)
{
    const auto channels = static_cast<int> (state.range (0));
    const auto samples = static_cast<int> (state.range (1));
    Signal signal (channels, samples);
    auto& buffer = signal.buffer;

    auto filter = std::make_unique<MultiSmoothIIR<float>>();
    *filter->coefficients = setA;
    filter->prepare ({ sampleRate, static_cast<juce::uint32> (samples), static_cast<juce::uint32> (channels) });

    for (auto _ : state)
    {
        filter->process (buffer);
        // Makes the compiler assume the filtered samples are read, so the writes to the buffer
        // can't be optimised away.
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] { filter->reset(); });
    }
    signal.finish (state);
}

void BM_MultiSmoothIIR_Gliding (benchmark::State& state)
{
    const auto channels = static_cast<int> (state.range (0));
    const auto samples = static_cast<int> (state.range (1));
    Signal signal (channels, samples);
    auto& buffer = signal.buffer;

    auto filter = std::make_unique<MultiSmoothIIR<float>>();
    *filter->coefficients = setA;
    filter->prepare ({ sampleRate, static_cast<juce::uint32> (samples), static_cast<juce::uint32> (channels) });

    // The filter was prepared with setA, so starting on setB makes the first block a change of
    // target too; the sets then run B, A, B, A.
    bool useB = true;
    for (auto _ : state)
    {
        *filter->coefficients = useB ? setB : setA; // restarts the glide: every sample is rebuilt
        useB = ! useB;
        filter->process (buffer);
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] { filter->reset(); });
    }
    signal.finish (state);
}

void BM_JuceIIRPerChannel (benchmark::State& state)
{
    const auto channels = static_cast<int> (state.range (0));
    const auto samples = static_cast<int> (state.range (1));
    Signal signal (channels, samples);
    auto& buffer = signal.buffer;

    // This constructor divides the other five values by its fourth argument, a0. That is 1 here,
    // so the filters run on exactly the numbers in setA.
    Coefficients::Ptr shared (new Coefficients (setA[0], setA[1], setA[2], setA[3], setA[4], setA[5]));
    // A JUCE filter holds the state of one channel, so each channel needs its own, while the
    // reference-counted coefficients are shared.
    std::vector<juce::dsp::IIR::Filter<float>> filters;
    for (int c = 0; c < channels; ++c)
        filters.emplace_back (shared);
    for (auto& f : filters)
        f.prepare ({ sampleRate, static_cast<juce::uint32> (samples), 1 });

    for (auto _ : state)
    {
        // The block refers to the buffer's samples without copying them, and the replacing context
        // below writes the output over the input.
        juce::dsp::AudioBlock<float> block (buffer);
        for (int c = 0; c < channels; ++c)
        {
            auto channel = block.getSingleChannelBlock (static_cast<size_t> (c));
            filters[static_cast<size_t> (c)].process (juce::dsp::ProcessContextReplacing<float> (channel));
        }
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] {
            for (auto& f : filters)
                f.reset();
        });
    }
    signal.finish (state);
}

// The channel counts are (order + 1)² for orders 1, 3, 7 and 10, for example 8 × 8 = 64 at order
// 7.
void channelAndBlockSizes (benchmark::internal::Benchmark* b)
{
    for (int channels : { 4, 16, 64, 121 })
        for (int samples : { 64, 512 })
            b->Args ({ channels, samples });
}

BENCHMARK (BM_JuceIIRPerChannel)->Apply (channelAndBlockSizes);
BENCHMARK (BM_MultiSmoothIIR_Steady)->Apply (channelAndBlockSizes);
BENCHMARK (BM_MultiSmoothIIR_Gliding)->Apply (channelAndBlockSizes);
} // namespace

BENCHMARK_MAIN();
