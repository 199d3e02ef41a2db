// The monitor's signal path: processBlock of the stereo decode and of UHJ through the IIR and the
// FIR network, on a 64-channel input, against the least any of them must do, copying the four
// first-order channels out of the host's buffer; and the input-order scan that every block runs.

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int numChannels = 64;
constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& b)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, u (rng));
}

void setCounters (benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** The floor: the four first-order channels copied into a work buffer, nothing else. */
void BM_CopyFirstOrder (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::AudioBuffer<float> buffer (numChannels, blockSize), firstOrder (4, blockSize);
    fillNoise (buffer);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 4; ++ch)
            firstOrder.copyFrom (ch, 0, buffer, ch, 0, blockSize);
        benchmark::DoNotOptimize (firstOrder.getWritePointer (0));
        benchmark::ClobberMemory();
    }
    setCounters (state, blockSize);
}

/** The input-order scan every method runs, at its 100 ms cadence: the share of processBlock that
    is not decoding. */
void BM_OrderScan (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    fillNoise (buffer);
    vanto::OrderDetection detection;
    detection.prepare (sampleRate, blockSize, 100.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize (detection.detectInputOrder (buffer, 7));
    setCounters (state, blockSize);
}

/** processBlock of one method, in a VST3 host's 64-in, stereo-out layout. */
void BM_ProcessBlock (benchmark::State& state)
{
    const int method = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));

    std::unique_ptr<DuophonAudioProcessor> processor;
    {
        vanto::test::PluginWrapperScope scope;
        processor = std::make_unique<DuophonAudioProcessor> (juce::File::getSpecialLocation (juce::File::tempDirectory));
    }
    auto* param = processor->parameters.getParameter ("method");
    param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (method)));
    processor->setPlayConfigDetails (numChannels, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (numChannels, blockSize), buffer (numChannels, blockSize);
    fillNoise (source);
    buffer.makeCopyOf (source, true);
    juce::MidiBuffer midi;
    int blocks = 0;
    for (auto _ : state)
    {
        // Fresh input now and then, outside the timing, so the decoded channels never fade to nothing.
        if (++blocks % 64 == 0)
        {
            state.PauseTiming();
            buffer.makeCopyOf (source, true);
            state.ResumeTiming();
        }
        processor->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    setCounters (state, blockSize);
    state.SetLabel (DuophonAudioProcessor::methodToText (static_cast<float> (method), 30).toStdString());
}

BENCHMARK (BM_CopyFirstOrder)->Arg (64)->Arg (512);
BENCHMARK (BM_OrderScan)->Arg (64)->Arg (512);
BENCHMARK (BM_ProcessBlock)->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } });
} // namespace
