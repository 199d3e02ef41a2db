#include "DeesserSignalPath.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <AmbisonicsBase.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// The de-esser's block processing against its floor: six passes of the crossover filter
// (MultiSmoothIIR) over the same channels, the least any three-band split of these six sections
// costs. Every variant copies a fresh block of input into its buffer first, so all of them time
// the same copy. Arguments: Ambisonic order, block size. Items are channel-samples of the order's
// channels, so the rates compare directly; the ratio of the times is the figure to read.
//
//   ProcessBlock   the processor's processBlock on a 64-channel bus (orders 1, 3, 7)
//   SignalPath     the signal path without a processor (orders 1, 3, 7, 10)
//   SixFilters     the floor
//   *Automated     the band centre moves every block, so every filter glides all the time
namespace
{
constexpr double sampleRate = 48000.0;

/** A plane wave of the given order from azimuth 30, elevation 10: a 6 kHz "s" over a 300 Hz tone,
    loud enough to be de-essed at the default settings. */
juce::AudioBuffer<float> sibilantField (int numChannels, int order, int numSamples)
{
    std::vector<float> y;
    AmbisonicsBase::ambiChannelsSN3D (30.0f, 10.0f, order, y);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double s = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * t)
                         + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t);
        for (size_t ch = 0; ch < y.size(); ++ch)
            b.setSample (static_cast<int> (ch), i, static_cast<float> (y[ch] * s));
    }
    return b;
}

/** Input blocks taken in turn from one second of the field. */
struct Input
{
    Input (int numChannels, int order, int blockSize)
        : field (sibilantField (numChannels, order, static_cast<int> (sampleRate))), block (blockSize)
    {
    }

    void copyNextInto (juce::AudioBuffer<float>& dest)
    {
        if (position + block > field.getNumSamples())
            position = 0;
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, 0, field, ch, position, block);
        position += block;
    }

    juce::AudioBuffer<float> field;
    int block;
    int position = 0;
};

void countItems (benchmark::State& state, int order, int blockSize)
{
    state.SetItemsProcessed (state.iterations() * (order + 1) * (order + 1) * blockSize);
}

void ProcessBlock (benchmark::State& state, bool automated)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));

    std::unique_ptr<OrvelDeesserAudioProcessor> p;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        p = std::make_unique<OrvelDeesserAudioProcessor>();
    }
    p->parameters.getParameter ("virtualMicFocus")->setValueNotifyingHost (0.5f);
    auto* centre = p->parameters.getParameter ("bandCentre");
    p->prepareToPlay (sampleRate, blockSize);

    const int numChannels = p->getTotalNumInputChannels();
    Input input (numChannels, order, blockSize);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    int counter = 0;
    for (auto _ : state)
    {
        if (automated)
        {
            // Writes the parameter's atomic as a host's automation does on the audio thread.
            state.PauseTiming();
            centre->setValueNotifyingHost (0.3f + 0.1f * static_cast<float> (++counter % 2));
            state.ResumeTiming();
        }
        input.copyNextInto (buffer);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    if (p->getWorkingOrder() != order)
        state.SkipWithError ("the working order differs from the field's");
    countItems (state, order, blockSize);
}

void SignalPath (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const int numChannels = (order + 1) * (order + 1);

    deesser::DeesserSignalPath path (order);
    deesser::DeesserSettings settings;
    settings.focus = 50.0f;
    path.prepare (sampleRate, blockSize);
    path.reset (settings, order);

    Input input (numChannels, order, blockSize);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    for (auto _ : state)
    {
        input.copyNextInto (buffer);
        path.process (buffer, numChannels, order, settings);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countItems (state, order, blockSize);
}

void SixFilters (benchmark::State& state, bool automated)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const int numChannels = (order + 1) * (order + 1);

    // The six sections of the default band: low-passes and high-passes at its two edges.
    const auto edges = deesser::bandEdgesFor (5000.0f, 1.0f, sampleRate);
    const auto lower = deesser::designEdgeSections (edges.lower, sampleRate);
    const auto upper = deesser::designEdgeSections (edges.upper, sampleRate);
    const deesser::Section* sections[] = { &lower.lowpass, &upper.lowpass, &upper.highpass,
                                           &lower.highpass, &upper.lowpass, &upper.highpass };
    std::vector<std::unique_ptr<MultiSmoothIIR<float>>> filters;
    for (const auto* s : sections)
    {
        auto f = std::make_unique<MultiSmoothIIR<float>>();
        deesser::writeSection (*f->coefficients, *s);
        f->prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
        filters.push_back (std::move (f));
    }
    const auto moved = deesser::designEdgeSections (edges.lower * 1.1, sampleRate);

    Input input (numChannels, order, blockSize);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    int counter = 0;
    for (auto _ : state)
    {
        if (automated)
            for (auto& f : filters)
                deesser::writeSection (*f->coefficients, ++counter % 2 == 0 ? moved.lowpass : lower.lowpass);
        input.copyNextInto (buffer);
        for (auto& f : filters)
            f->process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countItems (state, order, blockSize);
}

void orderAndBlockArgs (benchmark::internal::Benchmark* b, std::initializer_list<int> orders)
{
    for (int order : orders)
        for (int block : { 64, 512 })
            b->Args ({ order, block });
    b->ArgNames ({ "order", "block" });
}
} // namespace

BENCHMARK_CAPTURE (ProcessBlock, Steady, false)->Apply ([] (auto* b) { orderAndBlockArgs (b, { 1, 3, 7 }); });
BENCHMARK (SignalPath)->Apply ([] (auto* b) { orderAndBlockArgs (b, { 1, 3, 7, 10 }); });
BENCHMARK_CAPTURE (SixFilters, Steady, false)->Apply ([] (auto* b) { orderAndBlockArgs (b, { 1, 3, 7, 10 }); });
BENCHMARK_CAPTURE (ProcessBlock, Automated, true)->Apply ([] (auto* b) { orderAndBlockArgs (b, { 7 }); });
BENCHMARK_CAPTURE (SixFilters, Automated, true)->Apply ([] (auto* b) { orderAndBlockArgs (b, { 7 }); });
