// The encoder's block cost against the floor of the same work: one multiply-add per output channel
// per input channel per sample, with JUCE's vector operations, on the same buffers.
#include "StereoEncoder.h"

#include <benchmark/benchmark.h>

namespace
{
// Fills each channel with a quiet sine, 0.01 radians per sample; channel ch starts 7 * ch samples
// ahead, so channels differ yet every run gets the same data.
juce::AudioBuffer<float> makeBlock (int channels, int n)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < n; ++j)
            b.setSample (ch, j, 0.1f * std::sin (0.01f * (float) (j + 7 * ch)));
    return b;
}

// args: order, block size, moving (0/1)
void Encoder (benchmark::State& state)
{
    const int order = (int) state.range (0), n = (int) state.range (1);
    const bool moving = state.range (2) != 0;
    const int channels = vanto::numChannelsForOrder (order);

    StereoEncoder e (order);
    e.prepare (n, 0, 0, 30, (float) order);
    auto block = makeBlock (channels, n);
    float azimuth = 0;
    e.process (block, 2, channels, azimuth, 0, 30, (float) order);

    for (auto _ : state)
    {
        // Steps by half a degree and wraps: 170 gives 170.5, which is above 170, so the next step
        // restarts at -170.
        if (moving)
            azimuth = azimuth > 170 ? -170 : azimuth + 0.5f;
        // The block is not refilled between iterations; each call starts from what the last one
        // left in it.
        e.process (block, 2, channels, azimuth, 10, 30, (float) order);
        // Together with the clobber below, makes the compiler treat the written samples as
        // observed, so the work cannot be dropped.
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
}

void Floor (benchmark::State& state)
{
    const int order = (int) state.range (0), n = (int) state.range (1);
    const int channels = vanto::numChannelsForOrder (order);
    auto block = makeBlock (channels, n);
    auto inputs = makeBlock (2, n);
    // 121 is (10 + 1) squared, the channel count at order 10; registering a higher order needs
    // longer vectors.
    std::vector<float> gl (121, 0.3f), gr (121, 0.2f);

    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            // Must come first: it overwrites the previous iteration's output, and the second input
            // is then added on top.
            juce::FloatVectorOperations::multiply (out, inputs.getReadPointer (0), gl[(size_t) ch], n);
            juce::FloatVectorOperations::addWithMultiply (out, inputs.getReadPointer (1), gr[(size_t) ch], n);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    // Counts samples per channel, not channel samples, so rates compare with Encoder at equal
    // order and n.
    state.SetItemsProcessed (state.iterations() * n);
}

void Harmonics (benchmark::State& state)
{
    std::vector<float> g;
    g.reserve (121);
    float azimuth = 0;
    for (auto _ : state)
    {
        AmbisonicsBase::ambiChannelsSN3D (azimuth, 20, (int) state.range (0), g);
        azimuth += 0.5f;
        benchmark::DoNotOptimize (g.data());
    }
}
} // namespace

// Argument order must match the range indices read in Encoder; the product gives 4 x 2 x 2 = 16
// runs.
BENCHMARK (Encoder)->ArgNames ({ "order", "n", "moving" })->ArgsProduct ({ { 1, 3, 7, 10 }, { 64, 512 }, { 0, 1 } });
BENCHMARK (Floor)->ArgNames ({ "order", "n" })->ArgsProduct ({ { 1, 3, 7, 10 }, { 64, 512 } });
BENCHMARK (Harmonics)->Arg (7)->Arg (10);
BENCHMARK_MAIN();
