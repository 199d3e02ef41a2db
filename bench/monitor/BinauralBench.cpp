// Binaural rendering at 48 kHz with the built-in set: our partitioned convolver (one forward
// transform per channel, two inverse transforms per block) against one juce::dsp::Convolution per
// channel (the engines sharing one message queue), at orders 1, 3, 7 and 10 and host blocks of 32,
// 64, 512 and 1024 samples.
//
// Split calls: a convolver prepared for host blocks of 512 samples at 48 or 96 kHz, fed in calls of
// 1, 16, 17 or 64 samples (hosts split their blocks at loop points and automation) and, in the same
// run, in whole 512-sample blocks. "vs whole" is the cost per sample of the split calls over that of
// whole blocks; "% realtime" is the share of the signal's duration the split calls took (both from
// the fastest of several passes in processor time); "p99 call us" is the 99th percentile of single
// calls' processor time, beside "budget us", the duration of the samples of one call.
//
// Beside each figure of ours stands an estimate from the work the block needs, priced in the same
// run: the transforms it runs (timed alone, in cache) and the complex multiply-adds it does (timed
// alone, in cache). "est/meas" is the estimate over the measured time (1 means no overhead beyond
// that work); "x realtime" is the block's duration over the time it took. Both are ratios: Google
// Benchmark marks them "/s" because it computes them as rates over the measured time.
#include <BinauralConvolver.h>
#include <BuiltInHrtfSet.h>
#include <ThreadClock.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> builtInSet (int order, double rate = sampleRate)
{
    const auto resource = BuiltInHrtfSet::find (order, static_cast<int> (rate));
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (resource.data, resource.size, false), true));
    juce::AudioBuffer<float> set (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&set, 0, set.getNumSamples(), 0, true, true);
    return set;
}

/** A convolver prepared for host blocks of blockSize at the rate, playing the built-in set of the
    order. */
struct PreparedConvolver
{
    PreparedConvolver (int order, int blockSize, double rate)
        : channels ((order + 1) * (order + 1)),
          transforms (std::make_shared<binaural::SpectralTransforms> (binaural::partitionSizeFor (blockSize, rate))),
          responses (transforms, builtInSet (order, rate), channels, binaural::ResponseKind::available, order)
    {
        convolver.prepare (transforms, channels, responses.numPartitions);
        convolver.setResponses (&responses);
    }

    int channels;
    std::shared_ptr<binaural::SpectralTransforms> transforms;
    binaural::ConvolverResponses responses;
    binaural::BinauralConvolver convolver;
};

juce::AudioBuffer<float> noise (int channels, int length)
{
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, uniform (random));
    return buffer;
}

template <typename Work>
double secondsPerRun (Work&& work)
{
    constexpr int runs = 20000;
    for (int i = 0; i < 100; ++i)
        work();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / runs;
}

// The price of one forward and one inverse transform and of one complex multiply-add.
struct Prices
{
    double forward, inverse, multiplyAdd;
};

Prices pricesFor (const binaural::SpectralTransforms& transforms)
{
    const auto stride = static_cast<std::size_t> (transforms.binStride);
    binaural::AlignedFloats time (static_cast<std::size_t> (transforms.fftSize)), spectrum (2 * stride), spare (2 * stride);
    for (std::size_t i = 0; i < time.size(); ++i)
        time.get()[i] = static_cast<float> (i % 7) - 3.0f;
    Prices prices {};
    prices.forward = secondsPerRun ([&] {
        transforms.forward (time.get(), spare.get(), spectrum.get()); // as the convolver transforms its input
        benchmark::DoNotOptimize (spectrum.get());
    });
    prices.inverse = secondsPerRun ([&] {
        std::copy_n (spectrum.get(), 2 * stride, spare.get());
        transforms.inverse (spare.get(), time.get());
        benchmark::DoNotOptimize (time.get());
    });

    // One pass of multiply-adds over sixteen partitions of bins, as the convolver's tails do.
    constexpr int partitions = 16;
    const int bins = transforms.numBins;
    binaural::AlignedFloats x (partitions * 2 * stride), h (partitions * 2 * stride), sum (2 * stride);
    std::fill_n (x.get(), x.size(), 0.25f);
    std::fill_n (h.get(), h.size(), 0.5f);
    const double pass = secondsPerRun ([&] {
        float* __restrict sumRe = sum.get();
        float* __restrict sumIm = sum.get() + stride;
        for (int p = 0; p < partitions; ++p)
        {
            const float* __restrict xRe = x.get() + static_cast<std::size_t> (p) * 2 * stride;
            const float* __restrict xIm = xRe + stride;
            const float* __restrict hRe = h.get() + static_cast<std::size_t> (p) * 2 * stride;
            const float* __restrict hIm = hRe + stride;
            for (int i = 0; i < bins; ++i)
            {
                sumRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
                sumIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
            }
        }
        benchmark::DoNotOptimize (sum.get());
    });
    prices.multiplyAdd = pass / (partitions * bins);
    return prices;
}

void report (benchmark::State& state, int blockSize, double estimateSeconds)
{
    const double blockSeconds = blockSize / sampleRate;
    state.counters["x realtime"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    if (estimateSeconds > 0.0)
    {
        state.counters["estimate us"] = estimateSeconds * 1e6;
        state.counters["est/meas"] = benchmark::Counter (estimateSeconds, benchmark::Counter::kIsIterationInvariantRate);
    }
}

void partitionedConvolver (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const int channels = (order + 1) * (order + 1);

    PreparedConvolver prepared (order, blockSize, sampleRate);
    auto& convolver = prepared.convolver;

    const auto input = noise (channels, blockSize);
    std::vector<float> left (static_cast<std::size_t> (blockSize)), right (static_cast<std::size_t> (blockSize));
    for (auto _ : state)
    {
        convolver.process (input.getArrayOfReadPointers(), channels, left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    // The work of one block: per partition of the host block, a forward transform per channel and
    // two inverse transforms; the multiply-adds of every partition of every channel's response.
    const auto& transforms = prepared.transforms;
    const auto prices = pricesFor (*transforms);
    const int subBlocks = juce::jmax (1, blockSize / transforms->partitionSize);
    const double multiplyAdds = static_cast<double> (subBlocks) * channels * prepared.responses.numPartitions * transforms->numBins;
    const double estimate = subBlocks * (channels * prices.forward + 2 * prices.inverse) + multiplyAdds * prices.multiplyAdd;
    report (state, blockSize, estimate);
    state.counters["partition"] = transforms->partitionSize;
}

void jucePerChannelConvolution (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const int channels = (order + 1) * (order + 1);
    const auto set = builtInSet (order);

    juce::dsp::ConvolutionMessageQueue queue;
    std::vector<std::unique_ptr<juce::dsp::Convolution>> engines;
    for (int k = 0; k < channels; ++k)
    {
        auto engine = std::make_unique<juce::dsp::Convolution> (queue);
        juce::AudioBuffer<float> response (1, set.getNumSamples());
        response.copyFrom (0, 0, set, k, 0, set.getNumSamples());
        // Loaded before prepare, so prepare puts the response in place at once.
        engine->loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        engine->prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 1 });
        engines.push_back (std::move (engine));
    }

    auto input = noise (channels, blockSize);
    juce::AudioBuffer<float> work (1, blockSize), ears (2, blockSize);
    for (auto _ : state)
    {
        ears.clear();
        for (int k = 0; k < channels; ++k)
        {
            juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers() + k, 1, static_cast<std::size_t> (blockSize));
            juce::dsp::AudioBlock<float> out (work);
            engines[static_cast<std::size_t> (k)]->process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
            ears.addFrom (0, 0, work, 0, 0, blockSize);
            ears.addFrom (1, 0, work, 0, 0, blockSize, binaural::rightEarSign (k));
        }
        benchmark::DoNotOptimize (ears.getReadPointer (0));
    }
    report (state, blockSize, 0.0);
}
// Renders `input` in calls of callSize samples (the last call of each pass takes what is left).
void renderInCalls (binaural::BinauralConvolver& convolver, const juce::AudioBuffer<float>& input, int callSize,
                    std::vector<float>& left, std::vector<float>& right)
{
    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();
    const float* pointers[128];
    for (int done = 0; done < length; done += callSize)
    {
        const int count = std::min (callSize, length - done);
        for (int c = 0; c < channels; ++c)
            pointers[c] = input.getReadPointer (c, done);
        convolver.process (pointers, channels, left.data() + done, right.data() + done, count);
    }
    benchmark::DoNotOptimize (left.data());
    benchmark::DoNotOptimize (right.data());
}

void splitCalls (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int order = static_cast<int> (state.range (1));
    const int callSize = static_cast<int> (state.range (2));
    const int channels = (order + 1) * (order + 1);
    constexpr int preparedBlock = 512, span = 8 * preparedBlock;

    PreparedConvolver prepared (order, preparedBlock, rate);
    auto& convolver = prepared.convolver;

    const auto input = noise (channels, span);
    std::vector<float> left (static_cast<std::size_t> (span)), right (static_cast<std::size_t> (span));
    renderInCalls (convolver, input, callSize, left, right); // settles the way calls of this size are served
    for (auto _ : state)
        renderInCalls (convolver, input, callSize, left, right);

    // The reference in the same run: the same span in whole blocks. Passes of either kind take
    // turns, timed in the thread's processor time, and the fastest of each counts: what other work
    // on the machine adds does not.
    const auto fastestPass = [&] (int size, double& fastest) {
        renderInCalls (convolver, input, size, left, right); // settles the way this size is served
        const double start = vanto::bench::threadSeconds();
        renderInCalls (convolver, input, size, left, right);
        fastest = std::min (fastest, vanto::bench::threadSeconds() - start);
    };
    double whole = 1.0e9, split = 1.0e9;
    for (int round = 0; round < 15; ++round)
    {
        fastestPass (preparedBlock, whole);
        fastestPass (callSize, split);
    }
    // Each call of a pass timed alone: the 99th percentile against the call's own duration, the
    // budget a host that calls at this size has.
    std::vector<double> callSeconds;
    callSeconds.reserve (static_cast<std::size_t> (span / callSize + 1));
    {
        const float* pointers[128];
        for (int done = 0; done < span; done += callSize)
        {
            const int count = std::min (callSize, span - done);
            for (int c = 0; c < channels; ++c)
                pointers[c] = input.getReadPointer (c, done);
            const double start = vanto::bench::threadSeconds();
            convolver.process (pointers, channels, left.data() + done, right.data() + done, count);
            callSeconds.push_back (vanto::bench::threadSeconds() - start);
        }
    }
    std::sort (callSeconds.begin(), callSeconds.end());
    state.counters["p99 call us"] = 1e6 * callSeconds[callSeconds.size() * 99 / 100];
    state.counters["budget us"] = 1e6 * callSize / rate;
    state.counters["vs whole"] = split / whole;
    state.counters["% realtime"] = 100.0 * split / (span / rate);
    state.counters["whole % realtime"] = 100.0 * whole / (span / rate);
    state.counters["partition"] = prepared.transforms->partitionSize;
    state.counters["taps"] = builtInSet (order, rate).getNumSamples();
}

// Blocks that alternate between split and whole: each pair of 512-sample blocks comes as four calls
// of 17 samples and one of 444 (enough small calls to turn to the short partitions), then one
// whole call (which turns back to whole blocks). Against whole blocks in the same run, with the
// slowest single call: the turns rebuild their spectra within the call that makes them.
void alternatingCalls (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int order = static_cast<int> (state.range (1));
    const int channels = (order + 1) * (order + 1);
    constexpr int preparedBlock = 512, span = 8 * preparedBlock;

    PreparedConvolver prepared (order, preparedBlock, rate);
    auto& convolver = prepared.convolver;

    const auto input = noise (channels, span);
    std::vector<float> left (static_cast<std::size_t> (span)), right (static_cast<std::size_t> (span));
    const int pattern[] = { 17, 17, 17, 17, 444, 512 };
    double slowestCall = 0.0;
    const auto pass = [&] {
        const float* pointers[128];
        for (int done = 0, k = 0; done < span; ++k)
        {
            const int count = std::min (pattern[k % 6], span - done);
            for (int c = 0; c < channels; ++c)
                pointers[c] = input.getReadPointer (c, done);
            const double start = vanto::bench::threadSeconds();
            convolver.process (pointers, channels, left.data() + done, right.data() + done, count);
            slowestCall = std::max (slowestCall, vanto::bench::threadSeconds() - start);
            done += count;
        }
        benchmark::DoNotOptimize (left.data());
    };
    pass();
    for (auto _ : state)
        pass();

    double whole = 1.0e9, alternating = 1.0e9;
    for (int round = 0; round < 15; ++round)
    {
        double start = vanto::bench::threadSeconds();
        renderInCalls (convolver, input, preparedBlock, left, right);
        whole = std::min (whole, vanto::bench::threadSeconds() - start);
        start = vanto::bench::threadSeconds();
        pass();
        alternating = std::min (alternating, vanto::bench::threadSeconds() - start);
    }
    state.counters["vs whole"] = alternating / whole;
    state.counters["% realtime"] = 100.0 * alternating / (span / rate);
    state.counters["slowest call us"] = 1e6 * slowestCall;
    state.counters["block budget us"] = 1e6 * preparedBlock / rate;
}
} // namespace

BENCHMARK (alternatingCalls)->ArgsProduct ({ { 48000, 96000 }, { 3, 7 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (splitCalls)->ArgsProduct ({ { 48000, 96000 }, { 3, 7 }, { 1, 16, 17, 64, 512 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (partitionedConvolver)->ArgsProduct ({ { 1, 3, 7, 10 }, { 32, 64, 512, 1024 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (jucePerChannelConvolution)->ArgsProduct ({ { 1, 3, 7, 10 }, { 32, 64, 512, 1024 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
