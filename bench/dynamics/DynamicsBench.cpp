// The compressor's and the gate's processBlock at orders 1, 3 and 7 and blocks of 64 and 512
// samples, against a floor measured in the same run: one log10 and one power of ten per sample
// (in the precision each processor computes its level in) and one multiply per channel-sample.
// BM_RatioToFloor times each processor and its floor in turn and gives their ratio.

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

/** Noise on every channel of the order, loud enough on channel 0 to keep the curve busy. */
juce::AudioBuffer<float> makeInput (int order, int blockSize)
{
    juce::AudioBuffer<float> b (vanto::numChannelsForOrder (order), blockSize);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, u (rng) * (ch == 0 ? 1.0f + 0.8f * std::sin (0.001f * static_cast<float> (i)) : 1.0f));
    return b;
}

/** Blocks processed between two readings of the clock. */
constexpr int blocksPerIteration = 8;

using vanto::bench::threadSeconds;

/** The processor time of blocksPerIteration blocks of work, each a fresh copy of the input; the
    copies stay outside the time. */
template <typename Work>
double timeBlocks (std::vector<juce::AudioBuffer<float>>& work, const juce::AudioBuffer<float>& input, Work&& process)
{
    for (auto& w : work)
        w.makeCopyOf (input, true);
    const double begin = threadSeconds();
    for (auto& w : work)
        process (w);
    const double end = threadSeconds();
    benchmark::DoNotOptimize (work.back().getReadPointer (0));
    return end - begin;
}

template <typename Work>
void timeIteration (benchmark::State& state, std::vector<juce::AudioBuffer<float>>& work, const juce::AudioBuffer<float>& input,
                    Work&& process)
{
    state.SetIterationTime (timeBlocks (work, input, process));
}

/** A processor set to compress (or expand) the test signal all the time, prepared at the block
    size and with its history fed, as it is once an editor has been open. */
template <typename Processor>
std::unique_ptr<Processor> makeProcessor (int blockSize)
{
    std::unique_ptr<Processor> p;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        p = std::make_unique<Processor>();
    }
    for (auto [id, value] : { std::pair { "threshold", -20.0f }, { "ratio", 4.0f }, { "kneeWidth", 6.0f }, { "attack", 5.0f } })
    {
        auto* param = p->parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
    p->prepareToPlay (sampleRate, blockSize);
    p->visualiser.setSize (360, 162);
    return p;
}

/** The floor: one log10 of the level (Level precision) and one power of ten (single precision) per
    sample, then the same chunked per-channel multiply as the processors. */
template <typename Level>
struct Floor
{
    std::array<float, 512> gains {};

    void operator() (juce::AudioBuffer<float>& block) noexcept
    {
        auto* const* channels = block.getArrayOfWritePointers();
        const int blockSize = block.getNumSamples();
        for (int start = 0; start < blockSize; start += 512)
        {
            const int length = std::min (512, blockSize - start);
            const float* x = channels[0] + start;
            for (int i = 0; i < length; ++i)
            {
                const Level level = Level (20) * std::log10 (static_cast<Level> (std::abs (x[i])) + Level (1.0e-9));
                gains[static_cast<size_t> (i)] = std::pow (10.0f, static_cast<float> (level) * 0.05f * 0.25f);
            }
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (channels[ch] + start, gains.data(), length);
        }
    }
};

template <typename Processor>
void BM_ProcessBlock (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    auto p = makeProcessor<Processor> (blockSize);

    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (blocksPerIteration);
    juce::MidiBuffer midi;
    for (auto _ : state)
        timeIteration (state, work, input, [&] (juce::AudioBuffer<float>& block) { p->processBlock (block, midi); });
    if (p->getWorkingOrder() != order)
        state.SkipWithError ("the working order is not the one measured");
    state.SetItemsProcessed (state.iterations() * blockSize * blocksPerIteration);
}

template <typename Level>
void BM_Floor (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (blocksPerIteration);
    Floor<Level> floor;
    for (auto _ : state)
        timeIteration (state, work, input, floor);
    state.SetItemsProcessed (state.iterations() * blockSize * blocksPerIteration);
}

/** The goal's ratio: the processor and its floor timed in turn within each iteration, so that both
    meet the machine in the same state (other load, clock speed); the counter "ratio" is the
    processor's total time over the floor's. */
template <typename Processor, typename Level>
void BM_RatioToFloor (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    auto p = makeProcessor<Processor> (blockSize);
    Floor<Level> floor;

    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (blocksPerIteration);
    juce::MidiBuffer midi;
    const auto processBlocks = [&] { return timeBlocks (work, input, [&] (juce::AudioBuffer<float>& block) { p->processBlock (block, midi); }); };
    double processorSeconds = 0.0, floorSeconds = 0.0;
    bool processorFirst = true;
    for (auto _ : state)
    {
        // Each goes first in every other iteration, so neither gains from what the other left.
        double t = 0.0, f = 0.0;
        if (processorFirst)
        {
            t = processBlocks();
            f = timeBlocks (work, input, floor);
        }
        else
        {
            f = timeBlocks (work, input, floor);
            t = processBlocks();
        }
        processorFirst = ! processorFirst;
        processorSeconds += t;
        floorSeconds += f;
        state.SetIterationTime (t + f);
    }
    if (p->getWorkingOrder() != order)
        state.SkipWithError ("the working order is not the one measured");
    state.counters["ratio"] = floorSeconds > 0.0 ? processorSeconds / floorSeconds : 0.0;
}

void arguments (benchmark::internal::Benchmark* b)
{
    for (int order : { 1, 3, 7 })
        for (int block : { 64, 512 })
            b->Args ({ order, block });
    b->UseManualTime();
}
} // namespace

BENCHMARK (BM_ProcessBlock<SqueezoAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_Floor<double>)->Apply (arguments);
BENCHMARK (BM_ProcessBlock<FloorixAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_Floor<float>)->Apply (arguments);
BENCHMARK (BM_RatioToFloor<SqueezoAudioProcessor, double>)->Apply (arguments);
BENCHMARK (BM_RatioToFloor<FloorixAudioProcessor, float>)->Apply (arguments);
