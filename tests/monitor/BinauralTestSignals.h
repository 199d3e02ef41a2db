#pragma once

#include <BinauralConvolver.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

/** Signals and the reference rendering for the binaural tests. */
namespace binaural_test
{
/** Uniform noise in -amplitude..amplitude, each sample times exp (-decay x index). */
inline juce::AudioBuffer<float> noise (int channels, int length, unsigned seed, float decay = 0.0f, float amplitude = 1.0f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, uniform (random) * std::exp (-decay * static_cast<float> (i)));
    return buffer;
}

struct Ears
{
    std::vector<double> left, right;
};

/** Both ears by direct convolution in double precision: input channel c with response c, for the
    channels both have up to numChannels, the right ear with the sign rule. */
inline Ears directConvolution (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& responses, int numChannels)
{
    const int length = input.getNumSamples();
    Ears ears { std::vector<double> (static_cast<std::size_t> (length)), std::vector<double> (static_cast<std::size_t> (length)) };
    for (int c = 0; c < juce::jmin (numChannels, responses.getNumChannels(), input.getNumChannels()); ++c)
        for (int n = 0; n < length; ++n)
        {
            double y = 0.0;
            for (int k = 0; k < responses.getNumSamples() && k <= n; ++k)
                y += static_cast<double> (responses.getSample (c, k)) * input.getSample (c, n - k);
            ears.left[static_cast<std::size_t> (n)] += y;
            ears.right[static_cast<std::size_t> (n)] += binaural::rightEarSign (c) * y;
        }
    return ears;
}

/** The largest difference from sample `from` on. */
template <typename Rendered>
double maxDifference (const std::vector<Rendered>& rendered, const std::vector<double>& expected, int from = 0)
{
    double worst = 0.0;
    for (std::size_t i = static_cast<std::size_t> (from); i < rendered.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (rendered[i]) - expected[i]));
    return worst;
}
} // namespace binaural_test
