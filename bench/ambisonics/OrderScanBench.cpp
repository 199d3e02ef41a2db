#include <OrderDetection.h>

#include <benchmark/benchmark.h>

#include <random>

// One scan of the input-order detection on a block with signal in every channel (so every order
// up to the highest is visited), against the same decision on JUCE's per-channel RMS, which
// squares in single precision and adds the squares one after another in double. Arguments: channel count, block size. Items are the
// channel-samples one scan reads.
namespace
{
juce::AudioBuffer<float> noiseField (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, u (rng));
    return b;
}

int capFor (int numChannels)
{
    return juce::jmin (vanto::orderForNumChannels (numChannels), vanto::kHighestSupportedOrder);
}

/** The channels one scan reads: the four of orders 0 and 1, then three per order. */
int64_t channelSamplesPerScan (int numChannels, int numSamples)
{
    return static_cast<int64_t> (4 + 3 * (capFor (numChannels) - 1)) * numSamples;
}

void BM_OrderScan (benchmark::State& state)
{
    const auto field = noiseField (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    const int cap = capFor (field.getNumChannels());
    for (auto _ : state)
        benchmark::DoNotOptimize (vanto::OrderDetection::scannedOrder (field, cap, 0));
    state.SetItemsProcessed (state.iterations() * channelSamplesPerScan (field.getNumChannels(), field.getNumSamples()));
}

void BM_OrderScanOnJuceLevels (benchmark::State& state)
{
    const auto field = noiseField (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    const int cap = capFor (field.getNumChannels());
    const int numChannels = field.getNumChannels(), numSamples = field.getNumSamples();
    const auto level = [&] (int ch) { return ch < numChannels ? field.getRMSLevel (ch, 0, numSamples) : 0.0f; };
    for (auto _ : state)
        benchmark::DoNotOptimize (vanto::OrderDetection::orderFromLevels<float> (level, cap, 0));
    state.SetItemsProcessed (state.iterations() * channelSamplesPerScan (numChannels, numSamples));
}

void arguments (benchmark::internal::Benchmark* b)
{
    b->ArgsProduct ({ { 16, 64, 121 }, { 64, 512 } });
}
} // namespace

BENCHMARK (BM_OrderScan)->Apply (arguments);
BENCHMARK (BM_OrderScanOnJuceLevels)->Apply (arguments);
