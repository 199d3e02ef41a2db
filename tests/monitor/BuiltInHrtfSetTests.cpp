#include <AmbisonicsBase.h>
#include <BinauralConvolver.h>
#include <BuiltInHrtfSet.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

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
} // namespace

TEST (BuiltInHrtfSet, HoldsEveryOrderAtEveryRateWithItsChannelsAndLength)
{
    std::size_t total = 0;
    for (int order = 1; order <= 10; ++order)
        for (const int rate : BuiltInHrtfSet::sampleRates)
        {
            SCOPED_TRACE ("order " + std::to_string (order) + " at " + std::to_string (rate));
            const auto set = readResource (order, rate);
            ASSERT_EQ (set.getNumChannels(), (order + 1) * (order + 1));
            ASSERT_EQ (set.getNumSamples(), rate == 192000 ? 512 : 256);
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
