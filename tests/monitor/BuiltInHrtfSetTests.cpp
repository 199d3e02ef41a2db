#include "ConversionTestSets.h"

#include <AmbisonicsBase.h>
#include <BinauralConvolver.h>
#include <BuiltInHrtfSet.h>
#include <SofaReader.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>

namespace
{
juce::AudioBuffer<float> readResource (int order, int rate)
{
    const auto resource = BuiltInHrtfSet::find (order, rate);
    if (! resource.exists())
        return {};
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (resource.data, resource.size, false), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// The energy at each ear of a plane wave from a direction (degrees), rendered with one order's set.
std::pair<double, double> earEnergies (const juce::AudioBuffer<float>& set, int order, float azimuth)
{
    std::vector<float> harmonics;
    AmbisonicsBase::ambiChannelsSN3D (azimuth, 0.0f, order, harmonics);
    double left = 0.0, right = 0.0;
    for (int i = 0; i < set.getNumSamples(); ++i)
    {
        double l = 0.0, r = 0.0;
        for (int k = 0; k < static_cast<int> (harmonics.size()); ++k)
        {
            const double y = harmonics[static_cast<std::size_t> (k)] * set.getSample (k, i);
            l += y;
            r += binaural::rightEarSign (k) * y;
        }
        left += l * l;
        right += r * r;
    }
    return { left, right };
}

// The mean power, in dB, of a response over 125 to 160 Hz (its spectrum evaluated directly).
template <typename Sample>
double lowBandLevel (const Sample* response, int length, double rate)
{
    double power = 0.0;
    int count = 0;
    for (double f = 125.0; f <= 160.0; f += 5.0, ++count)
    {
        std::complex<double> sum;
        for (int i = 0; i < length; ++i)
            sum += static_cast<double> (response[i]) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * i / rate);
        power += std::norm (sum);
    }
    return 10.0 * std::log10 (power / count);
}

// The left-ear response of a plane wave from a direction (degrees), rendered with one order's set.
std::vector<double> leftEar (const juce::AudioBuffer<float>& set, int order, double azimuth, double elevation)
{
    std::vector<double> harmonics;
    AmbisonicsBase::ambiChannelsSN3D (azimuth, elevation, order, harmonics);
    std::vector<double> ear (static_cast<std::size_t> (set.getNumSamples()));
    for (int k = 0; k < static_cast<int> (harmonics.size()); ++k)
        for (int i = 0; i < set.getNumSamples(); ++i)
            ear[static_cast<std::size_t> (i)] += harmonics[static_cast<std::size_t> (k)] * set.getSample (k, i);
    return ear;
}
} // namespace

TEST (BuiltInHrtfSet, SpansTheSameTimeAtEveryRateAndKeepsTheMeasuredLowBand)
{
    // The measured responses as the file holds them (44.1 kHz, 512 samples, left ear first).
    HrirSet measured;
    SofaReader::Options options;
    options.sampleRate = 44100.0;
    const auto status = SofaReader::readAndDecode (ConversionTestSets::kemarFile(), options, measured);
    ASSERT_TRUE (status.ok()) << status.message;

    struct Direction
    {
        double azimuth, elevation;
    };
    const Direction directions[] = { { 0, 0 }, { 30, 0 }, { 90, 0 }, { 150, 0 }, { 180, 0 }, { -60, 0 }, { -90, 0 }, { 0, 40 } };
    const auto measuredLevel = [&] (const Direction& d) {
        const auto wanted = ConversionTestSets::unitVector (d.azimuth, d.elevation);
        int best = 0;
        double bestDot = -2.0;
        for (int m = 0; m < measured.numMeasurements(); ++m)
        {
            const auto& v = measured.directions[static_cast<std::size_t> (m)];
            const double dot = (v[0] * wanted[0] + v[1] * wanted[1] + v[2] * wanted[2]) / std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (dot > bestDot)
                bestDot = dot, best = m;
        }
        EXPECT_GT (bestDot, 0.9999) << "a measured direction at " << d.azimuth << "/" << d.elevation;
        return lowBandLevel (measured.response (best, 0), measured.length, measured.sampleRate);
    };

    for (const int order : { 3, 7 })
    {
        std::map<int, double> losses;
        for (const int rate : BuiltInHrtfSet::sampleRates)
        {
            SCOPED_TRACE ("order " + std::to_string (order) + " at " + std::to_string (rate));
            const auto set = readResource (order, rate);
            ASSERT_GT (set.getNumSamples(), 0);

            // 256 samples' worth of the base rate of the rate's family, 5.8 or 5.3 ms.
            const int base = rate % 44100 == 0 ? 44100 : 48000;
            EXPECT_NEAR (set.getNumSamples() / static_cast<double> (rate), 256.0 / base, 1e-9);

            // The low band of the rendered plane waves against the measured responses, in dB, over
            // directions around the head: the same as at the family's base rate, whose span of
            // time it has, and close to the other family's (which spans 8 % more or less).
            double loss = 0.0;
            for (const auto& d : directions)
            {
                const auto ear = leftEar (set, order, d.azimuth, d.elevation);
                loss += lowBandLevel (ear.data(), static_cast<int> (ear.size()), rate) - measuredLevel (d);
            }
            loss /= static_cast<double> (std::size (directions));
            losses[rate] = loss;
            EXPECT_NEAR (loss, losses[base], 0.5);
            EXPECT_NEAR (loss, losses[44100], 1.5);
            EXPECT_LT (std::abs (loss), 5.0);
        }
    }
}

TEST (BuiltInHrtfSet, HoldsEveryOrderAtEveryRateWithItsChannelsAndLength)
{
    std::size_t total = 0;
    for (int order = 1; order <= 10; ++order)
        for (const int rate : BuiltInHrtfSet::sampleRates)
        {
            SCOPED_TRACE ("order " + std::to_string (order) + " at " + std::to_string (rate));
            const auto set = readResource (order, rate);
            ASSERT_EQ (set.getNumChannels(), (order + 1) * (order + 1));
            ASSERT_EQ (set.getNumSamples(), rate == 192000 ? 1024 : rate > 48000 ? 512 : 256);
            total += BuiltInHrtfSet::find (order, rate).size;

            float peak = 0.0f;
            for (int k = 0; k < set.getNumChannels(); ++k)
            {
                for (int i = 0; i < set.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (set.getSample (k, i)));
                peak = std::max (peak, set.getMagnitude (k, 0, set.getNumSamples()));
                // The fade-out leaves the last sample near silence.
                EXPECT_LT (std::abs (set.getSample (k, set.getNumSamples() - 1)), 1e-3f * std::max (peak, 1e-6f) + 1e-6f);
            }
            EXPECT_GT (peak, 0.01f);
        }
    EXPECT_EQ (total, BuiltInHrtfSet::totalBytes());

    EXPECT_FALSE (BuiltInHrtfSet::find (0, 48000).exists());
    EXPECT_FALSE (BuiltInHrtfSet::find (11, 48000).exists());
    EXPECT_FALSE (BuiltInHrtfSet::find (3, 32000).exists());
}

TEST (BuiltInHrtfSet, APlaneWaveFromOneSideIsLouderAtThatEar)
{
    for (const int rate : { 48000, 192000 })
        for (const int order : { 1, 3, 7, 10 })
        {
            SCOPED_TRACE ("order " + std::to_string (order) + " at " + std::to_string (rate));
            const auto set = readResource (order, rate);
            const auto [fromLeftAtLeft, fromLeftAtRight] = earEnergies (set, order, 90.0f);
            const auto [fromRightAtLeft, fromRightAtRight] = earEnergies (set, order, -90.0f);
            EXPECT_GT (fromLeftAtLeft, 2.0 * fromLeftAtRight);
            EXPECT_GT (fromRightAtRight, 2.0 * fromRightAtLeft);
            // Mirror images: the near ear of one side hears what the near ear of the other does.
            EXPECT_NEAR (fromLeftAtLeft / fromRightAtRight, 1.0, 1e-3);
        }
}
