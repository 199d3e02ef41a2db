#pragma once

#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace equalizer_test
{
using BandParameter = TonalisAudioProcessor::BandParameter;
using equalizer::FilterType;

/** An equaliser with the buses it has in a VST3 host. */
inline std::unique_ptr<TonalisAudioProcessor> makeProcessor()
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    return std::make_unique<TonalisAudioProcessor>();
}

inline void set (TonalisAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void set (TonalisAudioProcessor& p, BandParameter kind, int band, float value)
{
    set (p, TonalisAudioProcessor::parameterID (kind, band), value);
}

inline float get (TonalisAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Sets a band's five parameters. */
inline void setBand (TonalisAudioProcessor& p, int band, FilterType type, float frequency, float q, float gainDb,
                     bool bypassed = false)
{
    set (p, BandParameter::type, band, static_cast<float> (type));
    set (p, BandParameter::frequency, band, frequency);
    set (p, BandParameter::q, band, q);
    set (p, BandParameter::gain, band, gainDb);
    set (p, BandParameter::bypass, band, bypassed ? 1.0f : 0.0f);
}

/** Bypasses every band but one. */
inline void bypassAllBut (TonalisAudioProcessor& p, int keptBand)
{
    for (int b = 0; b < TonalisAudioProcessor::numBands; ++b)
        set (p, BandParameter::bypass, b, b == keptBand ? 0.0f : 1.0f);
}

inline void process (TonalisAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** Channel count of the processor's buses (64 in a seventh-order host). */
inline int busChannels (const TonalisAudioProcessor& p)
{
    return juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

inline void fillWithNoise (juce::AudioBuffer<float>& buffer, std::mt19937& rng, float amplitude = 0.5f)
{
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, dist (rng));
}

/** Fills `input` with noise and processes a copy of it in `output`. */
inline void processNoise (TonalisAudioProcessor& p, std::mt19937& rng, juce::AudioBuffer<float>& input,
                          juce::AudioBuffer<float>& output)
{
    fillWithNoise (input, rng);
    output.makeCopyOf (input);
    process (p, output);
}

/** A band type's analog prototype, normalised to the band frequency: numerator and denominator
    coefficients of s^2, s and 1. g is the band's gain factor, A its square root. */
struct Prototype
{
    std::array<double, 3> numerator, denominator;
};

inline Prototype prototypeFor (FilterType type, double q, double g)
{
    const double a = std::sqrt (g), rootA = std::sqrt (a);
    const std::array<double, 3> plain { 1.0, 1.0 / q, 1.0 };
    switch (type)
    {
        case FilterType::lowPass:   return { { 0.0, 0.0, 1.0 }, plain };
        case FilterType::highPass:  return { { 1.0, 0.0, 0.0 }, plain };
        case FilterType::bandPass:  return { { 0.0, 1.0 / q, 0.0 }, plain };
        case FilterType::notch:     return { { 1.0, 0.0, 1.0 }, plain };
        case FilterType::peak:      return { { 1.0, a / q, 1.0 }, { 1.0, 1.0 / (a * q), 1.0 } };
        case FilterType::lowShelf:  return { { a, a * rootA / q, a * a }, { a, rootA / q, 1.0 } };
        case FilterType::highShelf: return { { a * a, a * rootA / q, a }, { 1.0, rootA / q, a } };
    }
    return {};
}

/** |H(j Omega)| of a prototype. */
inline double prototypeMagnitude (const Prototype& p, double omega)
{
    const std::complex<double> s (0.0, omega);
    auto poly = [&s] (const std::array<double, 3>& c) { return c[0] * s * s + c[1] * s + c[2]; };
    return std::abs (poly (p.numerator) / poly (p.denominator));
}

/** Omega of a frequency under the bilinear transform prewarped at the band frequency f0. */
inline double warpedFrequency (double f, double f0, double fs)
{
    return std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * f0 / fs);
}

/** The prototype through the bilinear transform prewarped at f0, in double precision, as the
    five values b0, b1, b2, a1, a2 divided by a0. */
inline std::array<double, 5> bilinearSection (const Prototype& p, double f0, double fs)
{
    const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
    auto map = [k] (const std::array<double, 3>& c) {
        return std::array<double, 3> { c[0] + c[1] * k + c[2] * k * k, 2.0 * (c[2] * k * k - c[0]),
                                       c[0] - c[1] * k + c[2] * k * k };
    };
    const auto b = map (p.numerator), a = map (p.denominator);
    return { b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0] };
}

/** |H(e^jw)| of a stored section (b0, b1, b2, a1, a2), in double precision. */
inline double sectionMagnitude (const float* c, double f, double fs)
{
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    const auto numerator = (double) c[0] + (double) c[1] * z + (double) c[2] * z * z;
    const auto denominator = 1.0 + (double) c[3] * z + (double) c[4] * z * z;
    return std::abs (numerator / denominator);
}

/** |H(e^jw)| of a section (b0, b1, b2, a1, a2) given in double precision. */
inline double sectionMagnitude (const std::array<double, 5>& c, double f, double fs)
{
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    return std::abs ((c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z));
}

/** The band frequency a design uses: the parameter, at most 0.49 of the sample rate. */
inline double designFrequency (double f0, double fs)
{
    return std::min (f0, static_cast<double> (static_cast<float> (equalizer::maxDesignFrequencyRatio * fs)));
}

/** Channel 0's response to a unit impulse, numSamples long, processed in blocks of 512. */
inline std::vector<double> impulseResponse (TonalisAudioProcessor& p, int numSamples)
{
    std::vector<double> response;
    response.reserve (static_cast<size_t> (numSamples));
    juce::AudioBuffer<float> block (4, 512);
    for (int start = 0; start < numSamples; start += 512)
    {
        const int n = juce::jmin (512, numSamples - start);
        block.setSize (4, n, false, false, true);
        block.clear();
        if (start == 0)
            block.setSample (0, 0, 1.0f);
        process (p, block);
        for (int i = 0; i < n; ++i)
            response.push_back (block.getSample (0, i));
    }
    return response;
}

/** |DFT| of a response at frequency f, accumulated in double precision. */
inline double magnitudeAt (const std::vector<double>& h, double f, double fs)
{
    const std::complex<double> step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    std::complex<double> phasor (1.0, 0.0), sum;
    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += h[n] * phasor;
        phasor *= step;
        if ((n & 1023) == 1023)
            phasor /= std::abs (phasor);
    }
    return std::abs (sum);
}

/** The largest modulus of a section's poles (a1, a2 divided by a0). */
inline double poleRadius (double a1, double a2)
{
    const double discriminant = a1 * a1 - 4.0 * a2;
    return discriminant < 0.0 ? std::sqrt (a2) : 0.5 * (std::abs (a1) + std::sqrt (discriminant));
}
} // namespace equalizer_test
