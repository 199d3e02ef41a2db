// The detector and gain computer on their own: the static curve, the hard knee at the threshold,
// steady reduction of a tone, recovery, the -100 dB floor and non-finite detector input.

#include "DeesserTestSupport.h"
#include "MonoCompressor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace deesser_test;
using deesser::MonoCompressor;

namespace
{
MonoCompressor preparedCompressor (double fs = 48000.0, float threshold = -25.0f, float ratio = 4.0f)
{
    MonoCompressor c;
    c.prepare (fs);
    c.setParameters (threshold, ratio, 40.0f, 40.0f);
    c.reset();
    return c;
}

/** Runs a sine through the compressor and returns the last gain. */
float runSine (MonoCompressor& c, double amplitude, double frequency, double fs, int numSamples, int firstSample = 0)
{
    float g = 1.0f;
    for (int i = 0; i < numSamples; ++i)
        g = c.processSample (static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * (firstSample + i) / fs)));
    return g;
}
} // namespace

TEST (MonoCompressor, StaticCurve)
{
    struct Row
    {
        float threshold, ratio, knee, in, out;
    };
    const Row rows[] = {
        { -25.0f, 4.0f, 0.0f, -30.0f, -30.0f },      // below: unchanged
        { -25.0f, 4.0f, 0.0f, -5.0f, -20.0f },       // above: 20 dB over becomes 5
        { -25.0f, 4.0f, 0.0f, -25.0f, -25.0f },      // at the threshold both sides agree
        { -40.0f, 1.0f, 0.0f, -10.0f, -10.0f },      // ratio 1: no change
        { -90.0f, 20.0f, 0.0f, 0.0f, -85.5f },
        { -25.0f, 4.0f, 6.0f, -25.0f, -25.5625f },   // a soft knee (not used by the plug-in)
        { -25.0f, 4.0f, 6.0f, -29.0f, -29.0f },
        { -25.0f, 4.0f, 6.0f, -21.0f, -24.0f },
    };
    for (const auto& r : rows)
    {
        MonoCompressor c;
        c.threshold = r.threshold;
        c.ratio = r.ratio;
        c.kneeWidth = r.knee;
        EXPECT_NEAR (c.staticCurve (r.in), r.out, 1.0e-5f) << r.threshold << " " << r.ratio << " " << r.knee << " " << r.in;
    }
}

TEST (MonoCompressor, ALevelExactlyAtAHardKneeThresholdHoldsTheGain)
{
    MonoCompressor c;
    c.prepare (0.0); // coefficients 0: the detector level is the sample's magnitude
    volatile float sample = 0.1f;
    c.threshold = 20.0f * std::log10 (std::sqrt (sample * sample));
    c.yL = -3.0f;

    const float g = c.processSample (sample);
    EXPECT_EQ (c.xG, c.threshold);
    EXPECT_EQ (c.yL, -3.0f);
    EXPECT_FLOAT_EQ (g, std::pow (10.0f, -3.0f / 20.0f));

    // Just above and below, the smoothing moves it.
    c.processSample (0.2f);
    EXPECT_LT (c.yL, 0.0f);
    EXPECT_NE (c.yL, -3.0f);
}

TEST (MonoCompressor, ReducesASteadyToneAsTheCurvePredictsAndRecovers)
{
    struct Row
    {
        float threshold, ratio;
        double amplitude;
    };
    for (const auto& r : { Row { -25.0f, 4.0f, 0.5 }, Row { -40.0f, 10.0f, 0.1 }, Row { -20.0f, 2.0f, 0.05 },
                           Row { -60.0f, 1.0f, 0.5 } })
    {
        auto c = preparedCompressor (48000.0, r.threshold, r.ratio);
        const float g = runSine (c, r.amplitude, 6000.0, 48000.0, 96000); // 2 s: ten RMS time constants

        const double level = toDb (r.amplitude / std::sqrt (2.0));
        const double reduction = level > r.threshold ? (level - r.threshold) * (1.0 - 1.0 / r.ratio) : 0.0;
        EXPECT_NEAR (toDb (g), -reduction, 0.05) << r.threshold << " dB, " << r.ratio << ":1";

        // Silence: the detector falls with its 200 ms time constant and the gain returns to 1.
        float recovered = 0.0f;
        for (int i = 0; i < 96000; ++i)
            recovered = c.processSample (0.0f);
        EXPECT_GT (recovered, 0.999f);
    }
}

TEST (MonoCompressor, AGainChangeAtTheFloorMutes)
{
    auto c = preparedCompressor();
    c.makeUpGain = -120.0f;
    EXPECT_EQ (c.processSample (0.0f), 0.0f);
    c.makeUpGain = 0.0f;
    EXPECT_EQ (c.processSample (0.0f), 1.0f);
}

TEST (MonoCompressor, NonFiniteDetectorInputNeverStopsTheDeEssingNorMutes)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (float value : bad)
    {
        auto reference = preparedCompressor();
        auto c = preparedCompressor();
        runSine (reference, 0.5, 6000.0, 48000.0, 24000);
        runSine (c, 0.5, 6000.0, 48000.0, 24000);

        // The bad sample: every gain of the block stays a finite number.
        std::vector<float> block (512), gains (512);
        for (int i = 0; i < 512; ++i)
            block[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * pi * 6000.0 * (24000 + i) / 48000.0));
        block[10] = value;
        c.process (block.data(), gains.data(), 512);
        for (float g : gains)
            ASSERT_TRUE (std::isfinite (g) && g > 0.0f) << value;

        // The next block starts from cleared state, and the reduction builds up again.
        c.clearNonFiniteState();
        EXPECT_TRUE (std::isfinite (c.rmsLevel));
        EXPECT_TRUE (std::isfinite (c.yL));
        const float g = runSine (c, 0.5, 6000.0, 48000.0, 96000, 24512);
        const float expected = runSine (reference, 0.5, 6000.0, 48000.0, 96512, 24000);
        EXPECT_NEAR (toDb (g), toDb (expected), 0.05) << value;
        EXPECT_LT (toDb (g), -10.0);
    }

    // A gain state that is not a number would mute the band for good; it is cleared instead.
    auto c = preparedCompressor();
    c.yL = std::numeric_limits<float>::quiet_NaN();
    c.clearNonFiniteState();
    EXPECT_EQ (c.processSample (0.0f), 1.0f);
}

TEST (MonoCompressor, TimeConstantsFollowTheSampleRate)
{
    auto c = preparedCompressor (48000.0);
    EXPECT_FLOAT_EQ (c.alphaRms, std::exp (-1000.0f / (48000.0f * 200.0f)));
    EXPECT_FLOAT_EQ (c.alphaAttack, std::exp (-1000.0f / (48000.0f * 40.0f)));
    c.setParameters (-25.0f, 4.0f, 5.0f, 250.0f);
    EXPECT_FLOAT_EQ (c.alphaAttack, std::exp (-1000.0f / (48000.0f * 5.0f)));
    EXPECT_FLOAT_EQ (c.alphaRelease, std::exp (-1000.0f / (48000.0f * 250.0f)));

    // Values that are not numbers keep the previous settings.
    c.setParameters (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 40.0f, 40.0f);
    EXPECT_EQ (c.threshold, -25.0f);
    EXPECT_EQ (c.ratio, 4.0f);
}
