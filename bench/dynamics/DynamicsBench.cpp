// The compressor's and the gate's processBlock at orders 1, 3 and 7 and blocks of 64 and 512
// samples, against two references measured in the same run: processBlock as it was before its
// levels and gains went onto whole vectors (PreviousProcessBlock.h), and the memory floor of
// applying a gain, one in-place multiply of every channel of the working order by a per-sample
// gain vector. BM_Ratios times the processor and both references in turn and gives the ratios.

#include "PluginProcessor.h"
#include "PreviousProcessBlock.h"
#include "PluginWrapperScope.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/** Blocks processed between two readings of the clock: 4096 samples' worth, at least 8 blocks, so
    that the clock's own cost weighs the same at every block size (and the blocks of order 7 make
    the same 1 MiB of work memory at 64 and at 512 samples). */
int blocksPerIteration (int blockSize)
{
    return std::max (8, 4096 / blockSize);
}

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

/** The reference kernel's law for each processor. */
template <typename Processor>
struct PreviousLaw;
template <>
struct PreviousLaw<SqueezoAudioProcessor>
{
    using Type = dynamics_bench::previous::CompressorLaw;
};
template <>
struct PreviousLaw<FloorixAudioProcessor>
{
    using Type = dynamics_bench::previous::GateLaw;
};

/** processBlock as it was, on a processor of its own set up as makeProcessor() does. */
template <typename Processor>
struct Previous
{
    explicit Previous (int blockSize) : processor (makeProcessor<Processor> (blockSize)), block (*processor, sampleRate) {}

    void operator() (juce::AudioBuffer<float>& buffer) noexcept { block (buffer); }

    std::unique_ptr<Processor> processor;
    dynamics_bench::previous::ProcessBlock<typename PreviousLaw<Processor>::Type> block;
};

/** The memory floor of applying a gain: every channel of the block (all of the working order)
    multiplied in place by one gain vector, with the multiply the processors use. */
struct MultiplyFloor
{
    MultiplyFloor()
    {
        for (size_t i = 0; i < gains.size(); ++i)
            gains[i] = 0.5f + 0.4f * std::sin (0.01f * static_cast<float> (i));
    }

    void operator() (juce::AudioBuffer<float>& block) noexcept
    {
        vanto::dynamics::kernels::gainKernels().multiplyChannels (block.getArrayOfWritePointers(), block.getNumChannels(), 0,
                                                                  gains.data(), block.getNumSamples());
    }

    std::array<float, 512> gains {};
};

template <typename Processor>
void BM_ProcessBlock (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    auto p = makeProcessor<Processor> (blockSize);

    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (static_cast<size_t> (blocksPerIteration (blockSize)));
    juce::MidiBuffer midi;
    for (auto _ : state)
        timeIteration (state, work, input, [&] (juce::AudioBuffer<float>& block) { p->processBlock (block, midi); });
    if (p->getWorkingOrder() != order)
        state.SkipWithError ("the working order is not the one measured");
    state.SetItemsProcessed (state.iterations() * blockSize * blocksPerIteration (blockSize));
}

template <typename Processor>
void BM_PreviousProcessBlock (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    Previous<Processor> previous (blockSize);

    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (static_cast<size_t> (blocksPerIteration (blockSize)));
    for (auto _ : state)
        timeIteration (state, work, input, previous);
    if (previous.processor->getWorkingOrder() != order)
        state.SkipWithError ("the working order is not the one measured");
    state.SetItemsProcessed (state.iterations() * blockSize * blocksPerIteration (blockSize));
}

void BM_MultiplyFloor (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (static_cast<size_t> (blocksPerIteration (blockSize)));
    MultiplyFloor floor;
    for (auto _ : state)
        timeIteration (state, work, input, floor);
    state.SetItemsProcessed (state.iterations() * blockSize * blocksPerIteration (blockSize));
}

/** The goals' ratios: the processor, processBlock as it was and the multiply floor timed in turn
    within each iteration, so that all three meet the machine in the same state (other load, clock
    speed). Which goes first rotates from one iteration to the next, so none gains from what
    another left. Counters: "toPrevious", the processor's total time over the previous
    processBlock's; "toMultiply", over the multiply floor's. */
template <typename Processor>
void BM_Ratios (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    auto p = makeProcessor<Processor> (blockSize);
    Previous<Processor> previous (blockSize);
    MultiplyFloor floor;

    const auto input = makeInput (order, blockSize);
    std::vector<juce::AudioBuffer<float>> work (static_cast<size_t> (blocksPerIteration (blockSize)));
    juce::MidiBuffer midi;
    const auto processBlocks = [&] { return timeBlocks (work, input, [&] (juce::AudioBuffer<float>& block) { p->processBlock (block, midi); }); };

    std::array<double, 3> seconds {};
    int first = 0;
    for (auto _ : state)
    {
        double total = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const int which = (first + k) % 3;
            const double t = which == 0 ? processBlocks() : which == 1 ? timeBlocks (work, input, previous) : timeBlocks (work, input, floor);
            seconds[static_cast<size_t> (which)] += t;
            total += t;
        }
        first = (first + 1) % 3;
        state.SetIterationTime (total);
    }
    if (p->getWorkingOrder() != order || previous.processor->getWorkingOrder() != order)
        state.SkipWithError ("the working order is not the one measured");
    state.counters["toPrevious"] = seconds[1] > 0.0 ? seconds[0] / seconds[1] : 0.0;
    state.counters["toMultiply"] = seconds[2] > 0.0 ? seconds[0] / seconds[2] : 0.0;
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
BENCHMARK (BM_PreviousProcessBlock<SqueezoAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_ProcessBlock<FloorixAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_PreviousProcessBlock<FloorixAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_MultiplyFloor)->Apply (arguments);
BENCHMARK (BM_Ratios<SqueezoAudioProcessor>)->Apply (arguments);
BENCHMARK (BM_Ratios<FloorixAudioProcessor>)->Apply (arguments);
