#include "BandChain.h"
#include "InPlaceSignal.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "SvfKernels.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

// The equaliser's eight bands against eight juce::dsp::IIR::Filter<float> per channel, run channel
// by channel, on the same buffer with the same designs. Arguments: channel count, block size.
// Items are channel-samples, so the reported rates compare directly.
//
//   steady   the designs stay, every band runs its fixed section
//   gliding  every band gets a new design before every block, so every sample of every band
//            takes a rebuilt section
//   crossfading  every band's frequency jumps by two octaves before every block, far enough for
//            the band to crossfade to a second filter, so two filters run in every band
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numBands = equalizer::BandChain::numBands;

using equalizer::BandSettings;
using equalizer::FilterType;

/** Eight active bands of several types; the second set moves every band a little. */
std::array<BandSettings, numBands> bandSet (bool second, float secondShift = 1.3f)
{
    const float shift = second ? secondShift : 1.0f;
    return { {
        { 40.0f * shift, 0.7f, 0.0f, FilterType::highPass, false },
        { 120.0f * shift, 0.8f, 3.0f, FilterType::lowShelf, false },
        { 300.0f * shift, 2.0f, -4.0f, FilterType::peak, false },
        { 800.0f * shift, 1.0f, 2.5f, FilterType::peak, false },
        { 2000.0f * shift, 4.0f, -3.0f, FilterType::peak, false },
        { 5000.0f * shift, 0.7f, -2.0f, FilterType::highShelf, false },
        { 9000.0f * shift, 8.0f, 0.0f, FilterType::notch, false },
        { 15000.0f * shift, 0.7f, 0.0f, FilterType::lowPass, false },
    } };
}

std::array<equalizer::RawBiquad, numBands> designs (bool second)
{
    std::array<equalizer::RawBiquad, numBands> d;
    const auto set = bandSet (second);
    for (size_t b = 0; b < d.size(); ++b)
        d[b] = equalizer::designBand (sampleRate, set[b]);
    return d;
}

/** The same bands as the state-variable filters the equaliser runs. */
std::array<vanto::SvfDesign, numBands> filterDesigns (bool second, float secondShift = 1.3f)
{
    std::array<vanto::SvfDesign, numBands> d;
    const auto set = bandSet (second, secondShift);
    for (size_t b = 0; b < d.size(); ++b)
        d[b] = equalizer::designBandFilter (sampleRate, set[b]);
    return d;
}

using Signal = vanto::bench::InPlaceSignal;

void BM_JuceIIRChainPerChannel (benchmark::State& state)
{
    const auto channels = static_cast<int> (state.range (0));
    const auto samples = static_cast<int> (state.range (1));
    Signal signal (channels, samples);

    std::vector<juce::dsp::IIR::Coefficients<float>::Ptr> coefficients;
    for (const auto& d : designs (false))
        coefficients.push_back (new juce::dsp::IIR::Coefficients<float> (d));

    // filters[c * 8 + b]: band b of channel c.
    std::vector<juce::dsp::IIR::Filter<float>> filters;
    for (int c = 0; c < channels; ++c)
        for (const auto& coefficient : coefficients)
            filters.emplace_back (coefficient);
    for (auto& f : filters)
        f.prepare ({ sampleRate, static_cast<juce::uint32> (samples), 1 });

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        juce::dsp::AudioBlock<float> block (signal.buffer);
        for (int c = 0; c < channels; ++c)
        {
            auto channel = block.getSingleChannelBlock (static_cast<size_t> (c));
            const juce::dsp::ProcessContextReplacing<float> context (channel);
            for (int b = 0; b < numBands; ++b)
                filters[static_cast<size_t> (c * numBands + b)].process (context);
        }
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] {
            for (auto& f : filters)
                f.reset();
        });
    }
    signal.finish (state);
}

void runBandChain (benchmark::State& state, bool gliding, float secondShift = 1.3f)
{
    const auto channels = static_cast<int> (state.range (0));
    const auto samples = static_cast<int> (state.range (1));
    Signal signal (channels, samples);

    const auto first = filterDesigns (false), second = filterDesigns (true, secondShift);
    equalizer::BandChain chain;
    for (int b = 0; b < numBands; ++b)
        chain.setTarget (b, first[static_cast<size_t> (b)]);
    chain.prepare (sampleRate, samples, channels);
    equalizer::BandChain::ActiveBands active;
    active.fill (true);

    bool useSecond = true;
    for (auto _ : state)
    {
        if (gliding)
        {
            for (int b = 0; b < numBands; ++b)
                chain.setTarget (b, (useSecond ? second : first)[static_cast<size_t> (b)]);
            useSecond = ! useSecond;
        }
        chain.process (signal.buffer, active);
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] { chain.reset(); });
    }
    signal.finish (state);
}

/** The steady band chain through one build of the kernels: the first argument picks it (0 the
    baseline, 1 AVX2, 2 AVX-512), the others are the channel count and the block size. */
void BM_BandChain_SteadyByBuild (benchmark::State& state)
{
    const auto* build = state.range (0) == 0 ? vanto::svfkernels::baselineSvfKernels()
                        : state.range (0) == 1 ? vanto::svfkernels::avx2SvfKernels()
                                               : vanto::svfkernels::avx512SvfKernels();
    if (build == nullptr)
    {
        state.SkipWithError ("this processor does not run the build");
        return;
    }

    const auto channels = static_cast<int> (state.range (1));
    const auto samples = static_cast<int> (state.range (2));
    Signal signal (channels, samples);

    const auto designsToUse = filterDesigns (false);
    equalizer::BandChain chain;
    for (int b = 0; b < numBands; ++b)
    {
        chain.setTarget (b, designsToUse[static_cast<size_t> (b)]);
        chain.filter (b).useKernels (*build);
    }
    chain.prepare (sampleRate, samples, channels);
    equalizer::BandChain::ActiveBands active;
    active.fill (true);

    for (auto _ : state)
    {
        chain.process (signal.buffer, active);
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] { chain.reset(); });
    }
    signal.finish (state);
}

void BM_BandChain_Steady (benchmark::State& state) { runBandChain (state, false); }
void BM_BandChain_Gliding (benchmark::State& state) { runBandChain (state, true); }
void BM_BandChain_Crossfading (benchmark::State& state) { runBandChain (state, true, 0.25f); }

/** The whole processor at the channel counts of its buses: order scan, the eight bands and the
    output gain. */
void BM_Processor_Steady (benchmark::State& state)
{
    const auto samples = static_cast<int> (state.range (1));
    std::unique_ptr<TonalisAudioProcessor> processor;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<TonalisAudioProcessor>();
    }
    const auto set = bandSet (false);
    for (int b = 0; b < numBands; ++b)
    {
        auto write = [&] (TonalisAudioProcessor::BandParameter kind, float value) {
            auto* p = processor->parameters.getParameter (TonalisAudioProcessor::parameterID (kind, b));
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };
        const auto& band = set[static_cast<size_t> (b)];
        write (TonalisAudioProcessor::BandParameter::frequency, band.frequency);
        write (TonalisAudioProcessor::BandParameter::q, band.q);
        write (TonalisAudioProcessor::BandParameter::gain, band.gainDecibels);
        write (TonalisAudioProcessor::BandParameter::type, static_cast<float> (band.type));
    }
    processor->prepareToPlay (sampleRate, samples);

    Signal signal (static_cast<int> (state.range (0)), samples);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor->processBlock (signal.buffer, midi);
        benchmark::ClobberMemory();
        signal.refreshIfDue (state, [&] { processor->reset(); });
    }
    signal.finish (state);
}

void channelAndBlockSizes (benchmark::internal::Benchmark* b)
{
    for (int channels : { 4, 16, 64, 121 })
        for (int samples : { 64, 512 })
            b->Args ({ channels, samples });
}

BENCHMARK (BM_JuceIIRChainPerChannel)->Apply (channelAndBlockSizes);
BENCHMARK (BM_BandChain_Steady)->Apply (channelAndBlockSizes);
BENCHMARK (BM_BandChain_Gliding)->Apply (channelAndBlockSizes);
BENCHMARK (BM_BandChain_Crossfading)->Apply (channelAndBlockSizes);
BENCHMARK (BM_BandChain_SteadyByBuild)->ArgsProduct ({ { 0, 1, 2 }, { 4, 16, 64, 121 }, { 64, 512 } });
BENCHMARK (BM_Processor_Steady)->Args ({ 64, 64 })->Args ({ 64, 512 });
} // namespace

BENCHMARK_MAIN();
