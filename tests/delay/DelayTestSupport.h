#pragma once

// What the delay's tests share: processors with the buses a host gives them, parameter access,
// a play head under the test's control and signal helpers.

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>

namespace delay_test
{
/** The delay as a host builds it: VST3 buses, 64 channels (four buses of 16) unless a smaller
    main bus of an Ambisonic order is asked for. Not prepared. */
inline std::unique_ptr<EchonaAudioProcessor> makeProcessor (std::optional<int> order = std::nullopt)
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<EchonaAudioProcessor>();
    if (order)
    {
        auto layout = p->getBusesLayout();
        for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
            for (auto& bus : *buses)
                bus = juce::AudioChannelSet::disabled();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (*order);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (*order);
        EXPECT_TRUE (p->setBusesLayout (layout));
    }
    return p;
}

inline void set (EchonaAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline void setTap (EchonaAudioProcessor& p, int tap, const char* suffix, float value)
{
    set (p, EchonaAudioProcessor::tapParameterID (tap, suffix), value);
}

inline float get (EchonaAudioProcessor& p, const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }

/** Writes a raw value straight into a parameter's atomic, as a faulty host or an old state could
    leave it (NaN, infinity, outside the range). */
inline void poke (EchonaAudioProcessor& p, const juce::String& id, float value)
{
    p.parameters.getRawParameterValue (id)->store (value);
}

/** Taps as the tests want them: only the listed ones active, each at a time, level and feedback. */
inline void onlyTap (EchonaAudioProcessor& p, int tap, float timeMs, float gainDb = 0.0f, float feedbackDb = -60.0f)
{
    for (int t = 0; t < EchonaAudioProcessor::numTaps; ++t)
        setTap (p, t, "_bypass", t == tap ? 0.0f : 1.0f);
    setTap (p, tap, "_time", timeMs);
    setTap (p, tap, "_dBgain", gainDb);
    setTap (p, tap, "_dBfeedback", feedbackDb);
}

/** A play head whose position the test sets; no position at all when `present` is false. */
struct FakePlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

    bool present = true;
    std::optional<double> bpm;
};

inline void process (EchonaAudioProcessor& p, juce::AudioBuffer<float>& b)
{
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

/** Runs a whole signal through the processor in blocks of blockSize; returns the output. */
inline juce::AudioBuffer<float> render (EchonaAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (input.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        process (p, block);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    return out;
}

/** A unit impulse at `at` on the given channels. */
inline juce::AudioBuffer<float> impulse (int numChannels, int numSamples, int at = 0, std::initializer_list<int> on = { 0 })
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    for (int ch : on)
        b.setSample (ch, at, 1.0f);
    return b;
}

inline void fillNoise (juce::AudioBuffer<float>& b, unsigned seed, int channels = -1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const int n = channels < 0 ? b.getNumChannels() : channels;
    for (int ch = 0; ch < n; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, u (rng));
}

/** Indices of the samples of a channel whose magnitude exceeds a threshold. */
inline std::vector<int> nonZeroSamples (const juce::AudioBuffer<float>& b, int ch, float threshold = 0.0f)
{
    std::vector<int> at;
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (ch, i)) > threshold)
            at.push_back (i);
    return at;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace delay_test
