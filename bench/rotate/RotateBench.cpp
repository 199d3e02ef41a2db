// The rotator's costs: the dense mixing kernels against the former kernel and against the core's
// peak multiply-add rate, mixing by the matrix's structure (dense, a rotation about the vertical
// axis alone, the identity), the fades, Eigen's block-diagonal products, rebuilding the matrix,
// and whole blocks in the worst case the parameters allow.

#include "BenchKernels.h"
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
using vanto::mixkernels::InstructionSet;
using Clock = std::chrono::steady_clock;

template <typename T>
void fillNoise (juce::AudioBuffer<T>& b)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, static_cast<T> (u (rng)));
}

double macsPerSample (int order) { return (order + 1) * (2.0 * order + 1) * (2.0 * order + 3) / 3.0; }

/** The matrix structures the rotator tells apart. */
enum class Structure
{
    dense,    // yaw, pitch and roll all set
    yawOnly,  // a rotation about the vertical axis alone
    identity  // all angles 0
};

/** A rotator at the given order whose matrix has the given structure, settled (no fade pending),
    with noise in its work buffer. */
template <typename T = float>
std::unique_ptr<vanto::Gyrex<T>> makeRotator (int order, Structure structure = Structure::dense)
{
    auto g = std::make_unique<vanto::Gyrex<T>>();
    g->prepareToPlay (order, blockSize);
    g->rotOrder = order;
    g->yawDeg = structure == Structure::identity ? 0.0f : 40.0f;
    g->pitchDeg = structure == Structure::dense ? 50.0f : 0.0f;
    g->rollDeg = structure == Structure::dense ? -60.0f : 0.0f;
    juce::AudioBuffer<T> settle (vanto::numChannelsForOrder (order), blockSize);
    settle.clear();
    g->process (settle, blockSize); // the new order: the matrix at once
    g->process (settle, blockSize); // nothing left to fade
    fillNoise (g->workBuffer);
    return g;
}

/** A rotator whose next mix fades from one dense matrix to another. */
std::unique_ptr<vanto::Gyrex<float>> makeFadingRotator (int order)
{
    auto g = makeRotator (order);
    g->updateRotMat (10, 20, 30, order);
    g->updateRotMat (-40, 50, -60, order);
    return g;
}

bool processorRuns (InstructionSet set)
{
    return vanto::mixkernels::usableInstructionSet (set, vanto::mixkernels::processorFeatures()) == set;
}

void setMacRate (benchmark::State& state, double macsPerIteration)
{
    state.counters["MAC/ns"] = benchmark::Counter (macsPerIteration * static_cast<double> (state.iterations()) * 1.0e-9,
                                                   benchmark::Counter::kIsRate);
}

/** The dense band-by-band product of the former kernel, on a rotator's matrix and work buffer. */
void previousMix (const vanto::Gyrex<float>& g, juce::AudioBuffer<float>& out, int order)
{
    for (int l = 0; l <= order; ++l)
    {
        const int first = l * l, count = 2 * l + 1;
        float* y[21];
        const float* m[21];
        for (int k = 0; k < count; ++k)
        {
            y[k] = out.getWritePointer (first + k);
            m[k] = g.rotMat[first + k] + first;
        }
        rotate_bench::previousMixBandSteady (y, g.workBuffer.getArrayOfReadPointers() + first, m, count, blockSize);
    }
}

/** Runs the peak kernel of the widest vectors the processor has for about `macs` multiply-adds;
    the multiply-adds it did, 0 when the processor has neither. */
double runPeak (double macs)
{
    using namespace rotate_bench;
    if (processorRuns (InstructionSet::avx512))
    {
        const auto rounds = static_cast<long> (macs / (peakChains512 * peakLanes512)) + 1;
        benchmark::DoNotOptimize (peakFma512 (rounds));
        return static_cast<double> (rounds) * peakChains512 * peakLanes512;
    }
    if (processorRuns (InstructionSet::avx2))
    {
        const auto rounds = static_cast<long> (macs / (peakChains256 * peakLanes256)) + 1;
        benchmark::DoNotOptimize (peakFma256 (rounds));
        return static_cast<double> (rounds) * peakChains256 * peakLanes256;
    }
    return 0.0;
}

/** A rotator's steady product by Eigen: each band's dense matrix times that band's rows of the
    input, rows being channels of contiguous samples as in an audio buffer. */
struct EigenBands
{
    using Rows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    EigenBands (const vanto::Gyrex<float>& g, int bandOrder)
        : order (bandOrder), x (vanto::numChannelsForOrder (bandOrder), blockSize), y (x.rows(), blockSize)
    {
        for (int l = 0; l <= order; ++l)
        {
            Eigen::MatrixXf d (2 * l + 1, 2 * l + 1);
            for (int i = 0; i < 2 * l + 1; ++i)
                for (int j = 0; j < 2 * l + 1; ++j)
                    d (i, j) = g.rotMat[l * l + i][l * l + j];
            bands.push_back (d);
        }
        for (int ch = 0; ch < x.rows(); ++ch)
            for (int t = 0; t < blockSize; ++t)
                x (ch, t) = g.workBuffer.getSample (ch, t);
    }

    void multiply()
    {
        for (int l = 0; l <= order; ++l)
            y.middleRows (l * l, 2 * l + 1).noalias() = bands[static_cast<size_t> (l)] * x.middleRows (l * l, 2 * l + 1);
    }

    int order;
    std::vector<Eigen::MatrixXf> bands;
    Rows x, y;
};

//==============================================================================
// Second argument of the mixing benchmarks: the instruction set, 2 for AVX-512, 1 for AVX2 with
// fused multiply-add, 0 for the baseline (skipped where the processor does not run it).

void BM_DenseSteady (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    const auto set = static_cast<InstructionSet> (state.range (1));
    if (! processorRuns (set))
        return state.SkipWithError ("the processor does not run this instruction set");
    auto g = makeRotator (order);
    g->setInstructionSet (set);
    juce::AudioBuffer<float> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, false);
        benchmark::ClobberMemory();
    }
    setMacRate (state, macsPerSample (order) * blockSize);
}
BENCHMARK (BM_DenseSteady)->ArgsProduct ({ { 1, 3, 7, 10 }, { 2, 1, 0 } });

void BM_DenseFading (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    const auto set = static_cast<InstructionSet> (state.range (1));
    if (! processorRuns (set))
        return state.SkipWithError ("the processor does not run this instruction set");
    auto g = makeFadingRotator (order);
    g->setInstructionSet (set);
    juce::AudioBuffer<float> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, true);
        benchmark::ClobberMemory();
    }
    setMacRate (state, macsPerSample (order) * blockSize);
}
BENCHMARK (BM_DenseFading)->ArgsProduct ({ { 1, 3, 7, 10 }, { 2, 1, 0 } });

void BM_DenseSteadyDouble (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    auto g = makeRotator<double> (order);
    juce::AudioBuffer<double> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, blockSize, false);
        benchmark::ClobberMemory();
    }
    setMacRate (state, macsPerSample (order) * blockSize);
}
BENCHMARK (BM_DenseSteadyDouble)->Arg (7)->Arg (10);

/** The former kernel, built for AVX with fused multiply-add as the rotator chose it. */
void BM_PreviousDenseSteady (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    if (! processorRuns (InstructionSet::avx2))
        return state.SkipWithError ("the former kernel needs AVX and fused multiply-add");
    const int order = static_cast<int> (state.range (0));
    auto g = makeRotator (order);
    juce::AudioBuffer<float> out (vanto::numChannelsForOrder (order), blockSize);
    for (auto _ : state)
    {
        previousMix (*g, out, order);
        benchmark::ClobberMemory();
    }
    setMacRate (state, macsPerSample (order) * blockSize);
}
BENCHMARK (BM_PreviousDenseSteady)->Arg (3)->Arg (7)->Arg (10);

/** Independent fused multiply-adds on registers: 256 or 512 bits. */
void BM_PeakFma (benchmark::State& state)
{
    using namespace rotate_bench;
    const bool wide = state.range (0) == 512;
    if (! processorRuns (wide ? InstructionSet::avx512 : InstructionSet::avx2))
        return state.SkipWithError ("the processor does not run this width");
    constexpr long rounds = 10000;
    for (auto _ : state)
        benchmark::DoNotOptimize (wide ? peakFma512 (rounds) : peakFma256 (rounds));
    setMacRate (state, static_cast<double> (rounds) * (wide ? peakChains512 * peakLanes512 : peakChains256 * peakLanes256));
}
BENCHMARK (BM_PeakFma)->Arg (256)->Arg (512);

//==============================================================================
/** The block step in place (what the rotator and the delay run) for each structure, steady. */
void BM_ProcessSteady (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto structure = static_cast<Structure> (state.range (0));
    const int order = static_cast<int> (state.range (1));
    auto g = makeRotator (order, structure);
    juce::AudioBuffer<float> buffer (vanto::numChannelsForOrder (order), blockSize);
    fillNoise (buffer);
    for (auto _ : state)
    {
        g->process (buffer, blockSize);
        benchmark::ClobberMemory();
    }
}
// First argument: 0 dense, 1 yaw only, 2 identity.
BENCHMARK (BM_ProcessSteady)->ArgsProduct ({ { 0, 1, 2 }, { 3, 7, 10 } });

/** Copying a block once, the yardstick of a steady identity block. */
void BM_CopyBlock (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    juce::AudioBuffer<float> from (vanto::numChannelsForOrder (order), blockSize), to (from.getNumChannels(), blockSize);
    fillNoise (from);
    for (auto _ : state)
    {
        for (int ch = 0; ch < from.getNumChannels(); ++ch)
            to.copyFrom (ch, 0, from, ch, 0, blockSize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_CopyBlock)->Arg (3)->Arg (7)->Arg (10);

/** The goals, measured side by side: every iteration times each contender once, in turn, so that
    load from other processes on the machine falls on all of them alike.
    - dense/peak: the dense steady mix (widest vectors) against the peak kernel of the same width,
      in multiply-adds per nanosecond (goal at order 7: at least 0.5);
    - previous/dense: how many times faster than the former kernel;
    - yaw/dense: a steady block rotated about the vertical axis alone against a dense one, both
      in place as the rotator and the delay run them (goal: at most 0.25); also the mixes alone;
    - identity/copy: a steady identity block in place against copying the block once (goal: at
      most 1);
    - dense/eigen and fading/dense: the steady mix against Eigen's block-diagonal product, and a
      fading dense mix against the steady one. */
void BM_Goals (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    const int n = vanto::numChannelsForOrder (order);
    const double macs = macsPerSample (order) * blockSize;

    auto dense = makeRotator (order), yawOnly = makeRotator (order, Structure::yawOnly),
         identity = makeRotator (order, Structure::identity), fading = makeFadingRotator (order);
    EigenBands eigen (*dense, order);
    juce::AudioBuffer<float> out (n, blockSize), denseBlock (n, blockSize), yawBlock (n, blockSize),
        identityBlock (n, blockSize), copy (n, blockSize);
    for (auto* b : { &denseBlock, &yawBlock, &identityBlock })
        fillNoise (*b);

    double tDense = 0, tPrevious = 0, tPeak = 0, peakMacs = 0, tYawMix = 0, tProcessDense = 0, tProcessYaw = 0,
           tProcessIdentity = 0, tCopy = 0, tEigen = 0, tFading = 0;
    auto timed = [] (double& total, auto&& body) {
        const auto start = Clock::now();
        body();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double> (Clock::now() - start).count();
    };
    for (auto _ : state)
    {
        timed (tDense, [&] { dense->mix (out.getArrayOfWritePointers(), n, 0, blockSize, false); });
        if (processorRuns (InstructionSet::avx2))
            timed (tPrevious, [&] { previousMix (*dense, out, order); });
        timed (tPeak, [&] { peakMacs += runPeak (macs); });
        timed (tYawMix, [&] { yawOnly->mix (out.getArrayOfWritePointers(), n, 0, blockSize, false); });
        timed (tProcessDense, [&] { dense->process (denseBlock, blockSize); });
        timed (tProcessYaw, [&] { yawOnly->process (yawBlock, blockSize); });
        timed (tProcessIdentity, [&] { identity->process (identityBlock, blockSize); });
        timed (tCopy, [&] {
            for (int ch = 0; ch < n; ++ch)
                copy.copyFrom (ch, 0, identityBlock, ch, 0, blockSize);
        });
        timed (tEigen, [&] { eigen.multiply(); });
        timed (tFading, [&] { fading->mix (out.getArrayOfWritePointers(), n, 0, blockSize, true); });
    }

    const auto iterations = static_cast<double> (state.iterations());
    const double denseRate = macs * iterations / tDense * 1.0e-9;
    state.counters["dense MAC/ns"] = denseRate;
    state.counters["peak MAC/ns"] = peakMacs / tPeak * 1.0e-9;
    state.counters["dense/peak"] = denseRate / (peakMacs / tPeak * 1.0e-9);
    state.counters["previous/dense"] = tPrevious / tDense;
    state.counters["yaw/dense"] = tProcessYaw / tProcessDense;
    state.counters["yaw/dense mix"] = tYawMix / tDense;
    state.counters["identity/copy"] = tProcessIdentity / tCopy;
    state.counters["dense/eigen"] = tDense / tEigen;
    state.counters["fading/dense"] = tFading / tDense;
    state.counters["set"] = static_cast<double> (dense->getInstructionSet());
}
BENCHMARK (BM_Goals)->Arg (3)->Arg (7)->Arg (10);

//==============================================================================
/** The same steady product by Eigen: one dense band matrix times that band's rows of the input,
    rows being channels of contiguous samples as in an audio buffer. */
void BM_EigenBlockDiagonal (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = static_cast<int> (state.range (0));
    auto g = makeRotator (order);
    EigenBands eigen (*g, order);
    for (auto _ : state)
    {
        eigen.multiply();
        benchmark::ClobberMemory();
    }
    setMacRate (state, macsPerSample (order) * blockSize);
}
BENCHMARK (BM_EigenBlockDiagonal)->Arg (1)->Arg (3)->Arg (7)->Arg (10);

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
            g.processSubBlock (buffer, start, n);
        }
        benchmark::ClobberMemory();
    });
}
BENCHMARK (BM_WorstCaseOrder10)->Arg (48)->Arg (512)->Arg (1536)->Arg (2048)->Unit (benchmark::kMicrosecond);
} // namespace
