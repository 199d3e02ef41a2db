// The delay's costs, each against a reference measured in the same iterations so that load from
// other processes on the machine affects both alike:
//  - the line recurrence against copying the same bytes (goal: at most 2 times);
//  - the whole block with five active taps, still or moving angles, against five steady mixes of
//    the rotator of the same size (goal for still angles: at most 1.3 times), with the five lines
//    alone against the same mixes: the part of the block that runs at memory speed;
//  - the default set-up (one tap at 0 degrees) against its line alone, with the share of the
//    input's order scan that every block runs;
//  - at order 10, which no processor here reaches, the same tap chain built from the classes;
//  - the memory one instance holds for its lines.

#include "Echona.h"
#include "Gyrex.h"
#include "OrderDetection.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include <sys/resource.h>

namespace
{
/** The thread's own CPU time: the shared machine's other processes do not count into it. */
struct Clock
{
    using time_point = double;
    static double now() noexcept { return vanto::bench::threadSeconds(); }
};
constexpr double sampleRate = 48000.0;
constexpr float tapTimesMs[] = { 250.0f, 375.5f, 62.5f, 1000.0f, 9000.0f };

double seconds (double a, double b) { return b - a; }

void fillNoise (juce::AudioBuffer<float>& b, int channels, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, u (rng));
}

/** A prepared line at an order, a block size and a tap's time and feedback. */
std::unique_ptr<vanto::Echona<float>> makeLine (int order, int n, int tap)
{
    auto line = std::make_unique<vanto::Echona<float>>();
    line->prepareToPlay (sampleRate, n, order);
    line->lineOrder = order;
    line->setDelayMs (tapTimesMs[tap]);
    line->feedbackDb = -6.0f - static_cast<float> (tap);
    return line;
}

/** Repeats of a timed step so that each measurement spans some microseconds. */
int repeatsFor (int channels, int blockSize) { return juce::jmax (1, 65536 / (channels * blockSize)); }

/** The bytes the recurrence moves, copied: the delayed samples out of the line into the output and
    the input into the line, at positions that advance as the line's do. */
struct CopyOfTheSameBytes
{
    CopyOfTheSameBytes (int channels, int length, int delay) : storage (static_cast<size_t> (channels) * static_cast<size_t> (length), 0.0f), numChannels (channels), L (length), D (delay) {}

    void process (const float* const* in, float* const* out, int n) noexcept
    {
        if (w + n > L)
            w = 0;
        int r = w - D;
        if (r < 0)
            r += L;
        if (r + n > L)
            r = 0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* line = storage.data() + static_cast<size_t> (ch) * static_cast<size_t> (L);
            std::memcpy (out[ch], line + r, static_cast<size_t> (n) * sizeof (float));
            std::memcpy (line + w, in[ch], static_cast<size_t> (n) * sizeof (float));
        }
        w += n;
    }

    std::vector<float> storage;
    int numChannels, L, D, w = 0;
};

//==============================================================================
/** Times a line against copying the same bytes at the line's delay, in the same iterations, on
    `channels` channels of n samples; sets the counter recurrence/copy and returns the line's
    nanoseconds per channel-sample. */
double timeAgainstCopy (benchmark::State& state, vanto::Echona<float>& line, int channels, int n)
{
    juce::ScopedNoDenormals noDenormals;
    line.gainDb = -3.0f;
    CopyOfTheSameBytes copy (channels, line.getLineLength(), line.delaySamples);

    juce::AudioBuffer<float> in (channels, n), out (channels, n);
    fillNoise (in, channels);
    const int repeats = repeatsFor (channels, n);

    double recurrence = 0, copying = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int k = 0; k < repeats; ++k)
            line.process (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), channels, n);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int k = 0; k < repeats; ++k)
            copy.process (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), n);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        recurrence += seconds (t0, t1);
        copying += seconds (t1, t2);
    }
    state.counters["recurrence/copy"] = recurrence / copying;
    return recurrence * 1.0e9 / (static_cast<double> (state.iterations()) * repeats * channels * n);
}

void BM_LineRecurrenceAgainstCopy (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0)), n = static_cast<int> (state.range (1));
    auto line = makeLine (order, n, 0);
    // goal for recurrence/copy: at most 2
    state.counters["ns/channel-sample"] = timeAgainstCopy (state, *line, vanto::numChannelsForOrder (order), n);
}
BENCHMARK (BM_LineRecurrenceAgainstCopy)->ArgsProduct ({ { 1, 3, 7, 10 }, { 64, 512, 2048 } });

/** The recurrence at delays shorter than a block, where each sample reads what the same block
    wrote a few samples before, against the same copy. */
void BM_ShortDelayAgainstCopy (benchmark::State& state)
{
    const int order = 3, n = 512, delay = static_cast<int> (state.range (0));
    auto line = makeLine (order, n, 0);
    line->setDelayMs (static_cast<float> (delay * 1000.0 / sampleRate) + 1.0e-4f);
    state.counters["delay"] = line->delaySamples;
    timeAgainstCopy (state, *line, vanto::numChannelsForOrder (order), n);
}
BENCHMARK (BM_ShortDelayAgainstCopy)->Arg (1)->Arg (3)->Arg (8)->Arg (24)->Arg (100)->Arg (511);

//==============================================================================
/** A prepared delay with every tap active at its own time, feedback and angles. */
std::unique_ptr<EchonaAudioProcessor> makeDelay (int order, int n, int activeTaps, bool zeroAngles)
{
    vanto::test::PluginWrapperScope scope;
    auto p = std::make_unique<EchonaAudioProcessor>();
    if (order < 7)
    {
        auto layout = p->getBusesLayout();
        for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
            for (auto& bus : *buses)
                bus = juce::AudioChannelSet::disabled();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (order);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (order);
        p->setBusesLayout (layout);
    }
    auto set = [&p] (const juce::String& id, float v) {
        auto* param = p->parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    for (int tap = 0; tap < EchonaAudioProcessor::numTaps; ++tap)
    {
        const auto id = [tap] (const char* s) { return EchonaAudioProcessor::tapParameterID (tap, s); };
        set (id ("_bypass"), tap < activeTaps ? 0.0f : 1.0f);
        set (id ("_time"), tapTimesMs[tap]);
        set (id ("_dBfeedback"), -6.0f - tap);
        set (id ("_yaw"), zeroAngles ? 0.0f : 30.0f + 40.0f * tap);
        set (id ("_pitch"), zeroAngles ? 0.0f : -20.0f + 10.0f * tap);
        set (id ("_roll"), zeroAngles ? 0.0f : 15.0f * tap);
    }
    p->prepareToPlay (sampleRate, n);
    return p;
}

/** Five rotators at an order with distinct steady matrices, each mixing its own block. */
struct FiveMixes
{
    FiveMixes (int order, int n) : out (vanto::numChannelsForOrder (order), n)
    {
        for (int tap = 0; tap < 5; ++tap)
        {
            auto* g = rotators.add (new vanto::Gyrex<float>());
            g->prepareToPlay (order, n);
            g->rotOrder = order;
            g->updateRotMat (30.0f + 40.0f * tap, -20.0f + 10.0f * tap, 15.0f * tap, order);
            g->updateRotMat (30.0f + 40.0f * tap, -20.0f + 10.0f * tap, 15.0f * tap, order);
            fillNoise (g->workBuffer, vanto::numChannelsForOrder (order), static_cast<unsigned> (tap + 3));
        }
    }

    void run() noexcept
    {
        for (auto* g : rotators)
            g->mix (out.getArrayOfWritePointers(), out.getNumChannels(), 0, out.getNumSamples(), false);
    }

    juce::OwnedArray<vanto::Gyrex<float>> rotators;
    juce::AudioBuffer<float> out;
};

void BM_WholeBlockAgainstFiveMixes (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0)), n = static_cast<int> (state.range (1));
    const bool moving = state.range (2) != 0;
    const int channels = vanto::numChannelsForOrder (order);

    auto delay = makeDelay (order, n, 5, false);
    FiveMixes mixes (order, n);
    const int busChannels = delay->getTotalNumInputChannels();
    juce::AudioBuffer<float> source (busChannels, n), block (busChannels, n), lineOut (channels, n);
    fillNoise (source, channels);
    juce::MidiBuffer midi;
    const int repeats = repeatsFor (channels, n);

    // The same five lines on their own: the part of the block no mixing can take away.
    juce::OwnedArray<vanto::Echona<float>> lines;
    for (int tap = 0; tap < 5; ++tap)
        lines.add (makeLine (order, n, tap).release());

    double whole = 0, reference = 0, linesAlone = 0;
    int step = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int k = 0; k < repeats; ++k)
        {
            if (moving)
                for (int tap = 0; tap < 5; ++tap) // every tap's yaw moves a degree per block
                    delay->parameters.getRawParameterValue (EchonaAudioProcessor::tapParameterID (tap, "_yaw"))
                        ->store (static_cast<float> ((step + 37 * tap) % 360 - 180));
            ++step;
            for (int ch = 0; ch < busChannels; ++ch)
                block.copyFrom (ch, 0, source, ch, 0, n);
            delay->processBlock (block, midi);
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int k = 0; k < repeats; ++k)
            mixes.run();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        for (int k = 0; k < repeats; ++k)
            for (auto* line : lines)
                line->process (source.getArrayOfReadPointers(), lineOut.getArrayOfWritePointers(), channels, n);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        whole += seconds (t0, t1);
        reference += seconds (t1, t2);
        linesAlone += seconds (t2, t3);
    }
    state.counters["block/5mixes"] = whole / reference; // goal for still angles: at most 1.3
    state.counters["5lines/5mixes"] = linesAlone / reference;
    state.counters["realtime%"] = 100.0 * whole / (static_cast<double> (state.iterations()) * repeats * n / sampleRate);
}
BENCHMARK (BM_WholeBlockAgainstFiveMixes)->ArgsProduct ({ { 1, 3, 7 }, { 64, 512, 2048 }, { 0, 1 } });

/** The default set-up: one active tap at 0 degrees, against its line alone; and the order scan
    the processor runs on its input (every block counts, a scan runs every 100 ms), against the
    same line. */
void BM_DefaultSetUpAgainstItsLine (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0)), n = static_cast<int> (state.range (1));
    const int channels = vanto::numChannelsForOrder (order);

    auto delay = makeDelay (order, n, 1, true);
    auto line = makeLine (order, n, 0);
    const int busChannels = delay->getTotalNumInputChannels();
    juce::AudioBuffer<float> source (busChannels, n), block (busChannels, n), out (channels, n);
    fillNoise (source, channels);
    juce::MidiBuffer midi;
    const int repeats = repeatsFor (channels, n);
    vanto::OrderDetection scan;
    scan.prepare (sampleRate, n);

    double whole = 0, lineAlone = 0, scanning = 0;
    int scannedOrder = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int k = 0; k < repeats; ++k)
        {
            for (int ch = 0; ch < busChannels; ++ch)
                block.copyFrom (ch, 0, source, ch, 0, n);
            delay->processBlock (block, midi);
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int k = 0; k < repeats; ++k)
        {
            for (int ch = 0; ch < busChannels; ++ch)
                block.copyFrom (ch, 0, source, ch, 0, n);
            line->process (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(), channels, n);
        }
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        for (int k = 0; k < repeats; ++k)
            scannedOrder += scan.detectInputOrder (source, vanto::kHighestSupportedOrder);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        whole += seconds (t0, t1);
        lineAlone += seconds (t1, t2);
        scanning += seconds (t2, t3);
    }
    benchmark::DoNotOptimize (scannedOrder);
    state.counters["block/line"] = whole / lineAlone;
    state.counters["orderScan/line"] = scanning / lineAlone;
}
BENCHMARK (BM_DefaultSetUpAgainstItsLine)->ArgsProduct ({ { 1, 3, 7 }, { 64, 512, 2048 } });

//==============================================================================
/** Order 10 from the classes: five taps as the processor runs rotated taps (the line into a
    buffer, rotated from there into the sum: written by the first tap, added by the others),
    against five steady mixes. */
void BM_TapChainOrderTenAgainstFiveMixes (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int order = 10, n = static_cast<int> (state.range (0));
    const bool moving = state.range (1) != 0;
    const int channels = vanto::numChannelsForOrder (order);

    juce::OwnedArray<vanto::Echona<float>> lines;
    juce::OwnedArray<vanto::Gyrex<float>> rotators;
    for (int tap = 0; tap < 5; ++tap)
    {
        lines.add (makeLine (order, n, tap).release());
        auto* g = rotators.add (new vanto::Gyrex<float>());
        g->prepareToPlay (order, n);
        g->rotOrder = order;
        g->yawDeg = 30.0f + 40.0f * tap;
        g->pitchDeg = -20.0f + 10.0f * tap;
        g->rollDeg = 15.0f * tap;
    }
    FiveMixes mixes (order, n);
    juce::AudioBuffer<float> in (channels, n), tapOut (channels, n), sum (channels, n);
    fillNoise (in, channels);
    int step = 0;

    double chain = 0, reference = 0, linesAlone = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int tap = 0; tap < 5; ++tap)
        {
            if (moving)
                rotators[tap]->yawDeg = static_cast<float> ((step + 37 * tap) % 360 - 180);
            lines[tap]->process (in.getArrayOfReadPointers(), tapOut.getArrayOfWritePointers(), channels, n);
            rotators[tap]->processInto (tapOut.getArrayOfReadPointers(), sum.getArrayOfWritePointers(), channels, n, tap > 0);
        }
        ++step;
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        mixes.run();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        // The same lines once more on their own (their positions move on: the cost is the same).
        for (auto* line : lines)
            line->process (in.getArrayOfReadPointers(), tapOut.getArrayOfWritePointers(), channels, n);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        chain += seconds (t0, t1);
        reference += seconds (t1, t2);
        linesAlone += seconds (t2, t3);
    }
    state.counters["chain/5mixes"] = chain / reference;
    state.counters["5lines/5mixes"] = linesAlone / reference;
}
BENCHMARK (BM_TapChainOrderTenAgainstFiveMixes)->ArgsProduct ({ { 64, 512, 2048 }, { 0, 1 } });

/** Page faults on the processing thread over the first ten seconds after prepareToPlay, when
    every tap writes parts of its line it has never written before: none expected, as the lines'
    pages are all written in prepareToPlay. */
void BM_PageFaultsInTheFirstTenSeconds (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0)), n = 512;
    const int channels = vanto::numChannelsForOrder (order);
    long faults = 0;
    for (auto _ : state)
    {
        auto delay = makeDelay (order, n, 5, false);
        const int busChannels = delay->getTotalNumInputChannels();
        juce::AudioBuffer<float> source (busChannels, n), block (busChannels, n);
        fillNoise (source, channels);
        block.makeCopyOf (source);
        juce::MidiBuffer midi;
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        for (int done = 0; done < static_cast<int> (10.5 * sampleRate); done += n)
        {
            for (int ch = 0; ch < busChannels; ++ch)
                block.copyFrom (ch, 0, source, ch, 0, n);
            delay->processBlock (block, midi);
        }
        getrusage (RUSAGE_THREAD, &after);
        faults += after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
    }
    state.counters["faults"] = static_cast<double> (faults) / static_cast<double> (state.iterations());
}
BENCHMARK (BM_PageFaultsInTheFirstTenSeconds)->Arg (1)->Arg (7)->Iterations (1)->Unit (benchmark::kMillisecond);

//==============================================================================
/** Memory of the five lines of one instance (no timing): bytes per order and rate. */
void BM_LineMemoryPerInstance (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const double rate = static_cast<double> (state.range (1));
    const auto bytes = vanto::Echona<float>::lineBytesFor (rate, 512, order);
    for (auto _ : state)
        benchmark::DoNotOptimize (bytes);
    state.counters["MB"] = static_cast<double> (*bytes) * EchonaAudioProcessor::numTaps / 1.0e6;
}
BENCHMARK (BM_LineMemoryPerInstance)->ArgsProduct ({ { 1, 3, 7, 10 }, { 48000, 96000 } })->Iterations (1);
} // namespace
