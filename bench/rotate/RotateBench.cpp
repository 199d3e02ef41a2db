// The rotator's costs: mixing through the block-diagonal matrix (steady and fading) against the
// same products computed by Eigen, rebuilding the matrix, and whole blocks in the worst case
// the parameters allow.

#include "Gyrex.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace
{
constexpr int blockSize = 512;

template <typename T>
void fillNoise (juce::AudioBuffer<T>& b)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, static_cast<T> (u (rng)));
}

/** A rotator at the given order with distinct current and previous matrices. */
std::unique_ptr<vanto::Gyrex<float>> makeRotator (int order)
{
    auto g = std::make_unique<vanto::Gyrex<float>>();
    g->prepareToPlay (order, blockSize);
    g->rotOrder = order;
    g->updateRotMat (10, 20, 30, order);
    g->updateRotMat (-40, 50, -60, order);
    fillNoise (g->workBuffer);
    return g;
}

void setMacCounters (benchmark::State& state, int order)
{
    const double macsPerSample = (order + 1) * (2.0 * order + 1) * (2.0 * order + 3) / 3.0;
    state.counters["MAC/ns"] = benchmark::Counter (macsPerSample * blockSize * static_cast<double> (state.iterations()) * 1.0e-9,
                                                   benchmark::Counter::kIsRate);
}

void BM_MixSteady (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    auto g = makeRotator (order);
    juce::AudioBuffer<float> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, false);
        benchmark::ClobberMemory();
    }
    setMacCounters (state, order);
}
BENCHMARK (BM_MixSteady)->Arg (1)->Arg (3)->Arg (7)->Arg (10);

void BM_MixFading (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    auto g = makeRotator (order);
    juce::AudioBuffer<float> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, true);
        benchmark::ClobberMemory();
    }
    setMacCounters (state, order);
}
BENCHMARK (BM_MixFading)->Arg (1)->Arg (3)->Arg (7)->Arg (10);

void BM_MixSteadyDouble (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    vanto::Gyrex<double> g;
    g.prepareToPlay (order, blockSize);
    g.rotOrder = order;
    g.updateRotMat (10, 20, 30, order);
    fillNoise (g.workBuffer);
    juce::AudioBuffer<double> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g.mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, false);
        benchmark::ClobberMemory();
    }
    setMacCounters (state, order);
}
BENCHMARK (BM_MixSteadyDouble)->Arg (7)->Arg (10);

/** The same steady product by Eigen: one dense band matrix times that band's rows of the input,
    rows being channels of contiguous samples as in an audio buffer. */
void BM_EigenBlockDiagonal (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    using Rows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const int order = static_cast<int> (state.range (0));
    const int n = vanto::numChannelsForOrder (order);
    auto g = makeRotator (order);

    std::vector<Eigen::MatrixXf> bands;
    for (int l = 0; l <= order; ++l)
    {
        Eigen::MatrixXf d (2 * l + 1, 2 * l + 1);
        for (int i = 0; i < 2 * l + 1; ++i)
            for (int j = 0; j < 2 * l + 1; ++j)
                d (i, j) = g->rotMat[l * l + i][l * l + j];
        bands.push_back (d);
    }
    Rows x (n, blockSize), y (n, blockSize);
    for (int ch = 0; ch < n; ++ch)
        for (int t = 0; t < blockSize; ++t)
            x (ch, t) = g->workBuffer.getSample (ch, t);

    for (auto _ : state)
    {
        for (int l = 0; l <= order; ++l)
            y.middleRows (l * l, 2 * l + 1).noalias() = bands[static_cast<size_t> (l)] * x.middleRows (l * l, 2 * l + 1);
        benchmark::ClobberMemory();
    }
    setMacCounters (state, order);
}
BENCHMARK (BM_EigenBlockDiagonal)->Arg (1)->Arg (3)->Arg (7)->Arg (10);

/** The two goals as ratios measured side by side, each iteration timing our steady mix, our
    fading mix and Eigen's product in turn, so that load from other processes on the machine
    affects all three alike. */
void BM_MixRatios (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    using Rows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using Clock = std::chrono::steady_clock;
    const int order = static_cast<int> (state.range (0));
    const int n = vanto::numChannelsForOrder (order);
    auto g = makeRotator (order);
    g->setFusedMultiplyAdd (state.range (1) != 0);
    juce::AudioBuffer<float> out (n, blockSize);

    std::vector<Eigen::MatrixXf> bands;
    for (int l = 0; l <= order; ++l)
    {
        Eigen::MatrixXf d (2 * l + 1, 2 * l + 1);
        for (int i = 0; i < 2 * l + 1; ++i)
            for (int j = 0; j < 2 * l + 1; ++j)
                d (i, j) = g->rotMat[l * l + i][l * l + j];
        bands.push_back (d);
    }
    Rows x (n, blockSize), y (n, blockSize);
    for (int ch = 0; ch < n; ++ch)
        for (int t = 0; t < blockSize; ++t)
            x (ch, t) = g->workBuffer.getSample (ch, t);

    double steady = 0, fading = 0, eigen = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        g->mix (out.getArrayOfWritePointers(), n, 0, blockSize, false);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        g->mix (out.getArrayOfWritePointers(), n, 0, blockSize, true);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        for (int l = 0; l <= order; ++l)
            y.middleRows (l * l, 2 * l + 1).noalias() = bands[static_cast<size_t> (l)] * x.middleRows (l * l, 2 * l + 1);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        steady += std::chrono::duration<double> (t1 - t0).count();
        fading += std::chrono::duration<double> (t2 - t1).count();
        eigen += std::chrono::duration<double> (t3 - t2).count();
    }
    state.counters["steady/eigen"] = steady / eigen;   // goal: at most 1.25
    state.counters["fading/steady"] = fading / steady; // goal: at most 2
    state.counters["fused"] = g->usesFusedMultiplyAdd() ? 1 : 0;
}
// Second argument: 1 for the kernels built for AVX and fused multiply-add (when the processor
// has them), 0 for the baseline build that Eigen is compiled for here.
BENCHMARK (BM_MixRatios)->ArgsProduct ({ { 1, 3, 7, 10 }, { 1, 0 } });

void BM_UpdateRotMat (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    vanto::Gyrex<float> g;
    g.prepareToPlay (order, blockSize);
    float yaw = 0.0f;
    for (auto _ : state)
    {
        g.updateRotMat (yaw, 20.0f, -30.0f, order);
        yaw += 0.1f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_UpdateRotMat)->Arg (1)->Arg (3)->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);

/** Times the loop body and reports one block's cost as a percentage of its duration at 48 kHz. */
template <typename Body>
void runBlocks (benchmark::State& state, int numSamples, Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double perBlock = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count()
                          / static_cast<double> (state.iterations());
    state.counters["realtime%"] = 100.0 * perBlock / (numSamples / 48000.0);
}

/** The worst case the controls allow: micro movements on (the angle changes in every sub-block),
    the finest update rate, so every 1 ms sub-block rebuilds the matrix and fades; full order 7
    input (the highest order the bus frame offers with this JUCE). */
void BM_ProcessBlockWorstCase (benchmark::State& state)
{
    const int numSamples = static_cast<int> (state.range (0));
    std::unique_ptr<GyrexAudioProcessor> p;
    {
        vanto::test::PluginWrapperScope scope;
        p = std::make_unique<GyrexAudioProcessor>();
    }
    auto set = [&] (const char* id, float v) {
        auto* param = p->parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    set ("microMovements", 10);
    set ("updateRate", 9);
    p->prepareToPlay (48000, numSamples);

    juce::AudioBuffer<float> source (64, numSamples), buffer (64, numSamples);
    fillNoise (source);
    juce::MidiBuffer midi;
    runBlocks (state, numSamples, [&] {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    });
    state.counters["order"] = p->getWorkingOrder();
}
BENCHMARK (BM_ProcessBlockWorstCase)->Arg (48)->Arg (512)->Arg (1536)->Arg (2048)->Unit (benchmark::kMicrosecond);

/** The processor's per-sub-block steps at order 10 on the rotator itself (the processor cannot
    reach order 10 under this JUCE's bus frame): a new angle, a rebuild and a fading mix every
    1 ms sub-block. */
void BM_WorstCaseOrder10 (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = static_cast<int> (state.range (0));
    const int count = GyrexAudioProcessor::subBlockCount (9.0f, numSamples, 48000.0);
    const int length = numSamples / count;
    vanto::Gyrex<float> g;
    g.prepareToPlay (10, numSamples);
    g.rotOrder = 10;
    juce::AudioBuffer<float> source (121, numSamples), buffer (121, numSamples);
    fillNoise (source);
    runBlocks (state, numSamples, [&] {
        buffer.makeCopyOf (source, true);
        for (int k = 0; k < count; ++k)
        {
            const int start = k * length, n = k == count - 1 ? numSamples - start : length;
            g.yawDeg += 0.01f;
            const bool fading = g.beginSubBlock();
            for (int ch = 0; ch < 121; ++ch)
                g.workBuffer.copyFrom (ch, 0, buffer, ch, start, n);
            for (int ch = 0; ch < 121; ++ch)
                buffer.clear (ch, start, n);
            g.mix (buffer.getArrayOfWritePointers(), 121, start, n, fading);
            g.endSubBlock();
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK (BM_WorstCaseOrder10)->Arg (48)->Arg (512)->Arg (1536)->Arg (2048)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
