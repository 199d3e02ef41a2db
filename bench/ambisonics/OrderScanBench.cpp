#include <OrderDetection.h>

#include <benchmark/benchmark.h>

#include <random>

// One scan of the input-order detection on a block with signal in every channel (so every order
// up to the highest is visited), against the same decision on JUCE's per-channel RMS, which
// squares in single precision and adds the squares one after another in double. Arguments: channel count, block size. Items are the
// channel-samples one scan reads. Then the check that runs in every block between scans, against
// the scan alone (see below).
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

//==============================================================================
// The check of every block between scans, against the scan alone. A 64-channel bus at 48 kHz
// with 512-sample blocks (a scan every 9 blocks), carrying material of order range(0) (silence
// above it), the estimate settled at that order. Items are blocks.

constexpr int busChannels = 64, blockSamples = 512;
constexpr double busRate = 48000.0;

juce::AudioBuffer<float> fieldOfOrder (int order)
{
    auto b = noiseField (busChannels, blockSamples);
    for (int ch = vanto::numChannelsForOrder (order); ch < busChannels; ++ch)
        b.clear (ch, 0, blockSamples);
    return b;
}

/** One period of blocks as the detection ran before blocks were checked: the scheduled scan in the
    first block, the others only counted. */
void BM_PeriodScanAlone (benchmark::State& state)
{
    const auto field = fieldOfOrder (static_cast<int> (state.range (0)));
    const int period = vanto::OrderDetection::periodFor (busRate, blockSamples, 100.0f);
    int order = static_cast<int> (state.range (0));
    for (auto _ : state)
        for (int block = 0; block < period; ++block)
        {
            if (block == 0)
                order = vanto::OrderDetection::scannedOrder (field, 7, order);
            benchmark::DoNotOptimize (order);
        }
    state.SetItemsProcessed (state.iterations() * period);
}

/** The same period through detectInputOrder: the scan in the first block, the check in the others. */
void BM_PeriodScanAndCheck (benchmark::State& state)
{
    const auto field = fieldOfOrder (static_cast<int> (state.range (0)));
    vanto::OrderDetection detection;
    detection.prepare (busRate, blockSamples);
    const int period = detection.orderDetectionPeriod;
    for (auto _ : state)
        for (int block = 0; block < period; ++block)
            benchmark::DoNotOptimize (detection.detectInputOrder (field, 7));
    state.SetItemsProcessed (state.iterations() * period);
}

/** One block's check alone and one scan alone on the same block. */
void BM_BlockCheck (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const auto field = fieldOfOrder (order);
    for (auto _ : state)
        benchmark::DoNotOptimize (vanto::OrderDetection::raisedOrder (field, 7, order));
    state.SetItemsProcessed (state.iterations());
}

void BM_BlockScan (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const auto field = fieldOfOrder (order);
    for (auto _ : state)
        benchmark::DoNotOptimize (vanto::OrderDetection::scannedOrder (field, 7, order));
    state.SetItemsProcessed (state.iterations());
}

void materialOrders (benchmark::internal::Benchmark* b)
{
    b->ArgName ("order")->Arg (1)->Arg (3)->Arg (7);
}
} // namespace

BENCHMARK (BM_OrderScan)->Apply (arguments);
BENCHMARK (BM_OrderScanOnJuceLevels)->Apply (arguments);
BENCHMARK (BM_PeriodScanAlone)->Apply (materialOrders);
BENCHMARK (BM_PeriodScanAndCheck)->Apply (materialOrders);
BENCHMARK (BM_BlockScan)->Apply (materialOrders);
BENCHMARK (BM_BlockCheck)->Apply (materialOrders);
