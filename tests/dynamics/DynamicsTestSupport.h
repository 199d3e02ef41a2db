#pragma once

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>

namespace dynamics_test
{
/** A processor as a VST3 host makes it: with its 64-channel buses, highest order 7. */
template <typename Processor>
std::unique_ptr<Processor> makeProcessor()
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    return std::make_unique<Processor>();
}

inline void set (DynamicsAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline void set (DynamicsAudioProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        set (p, id, value);
}

inline float raw (DynamicsAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline float dbToGain (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

/** Runs numSamples through the processor in blocks, with channel 0 given sample by sample and
    every other channel of the buffer silent; returns channel 0's output. */
inline std::vector<float> runChannel0 (DynamicsAudioProcessor& p, int numChannels, int numSamples,
                                       const std::function<float (int)>& input, int blockSize = 512)
{
    std::vector<float> out;
    out.reserve (static_cast<size_t> (numSamples));
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, input (start + i));
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

/** Independent uniform noise in [-amplitude, amplitude] on the given channels. */
inline void fillNoise (juce::AudioBuffer<float>& b, int firstChannel, int endChannel, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    for (int ch = firstChannel; ch < endChannel; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, u (rng));
}
} // namespace dynamics_test
