// The compressor's and the gate's arithmetic on its own: the static curves against their anchor
// values and over sweeps of threshold, ratio and knee, the detectors, the coefficients and the
// attack / release rules.

#include "GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace vanto::dynamics;

namespace
{
struct CurveCase
{
    double threshold, ratio, knee, level;
    std::optional<double> output; // nothing: the knee has no width and the level sits on the threshold
};

std::ostream& operator<< (std::ostream& os, const CurveCase& c)
{
    return os << "T " << c.threshold << " R " << c.ratio << " K " << c.knee << " L " << c.level;
}
} // namespace

TEST (CompressorCurve, Anchors)
{
    const CurveCase cases[] = {
        // Hard knee: the excess above the threshold is divided by the ratio.
        { -30, 2, 0, -20, -25 },
        { -30, 2, 0, -40, -40 },
        { -30, 4, 0, -10, -25 },
        // Soft knee of 10 dB: the quadratic meets both lines.
        { -30, 2, 10, -35, -35 },
        { -30, 2, 10, -30, -30.625 },
        { -30, 2, 10, -25, -27.5 },
        // Ratio 1 changes nothing on any part of the curve.
        { -30, 1, 10, -50, -50 },
        { -30, 1, 10, -31, -31 },
        { -30, 1, 10, -10, -10 },
        // Silence lies below the knee.
        { -30, 2, 0, -100, -100 },
        // Knee of no width, level on the threshold: no output level, the smoothing holds.
        { -30, 2, 0, -30, std::nullopt },
        { 0, 20, 0, 0, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto y = compressorCurve (c.level, c.threshold, c.ratio, c.knee);
        ASSERT_EQ (y.has_value(), c.output.has_value()) << c;
        if (y)
        {
            EXPECT_NEAR (*y, *c.output, 1e-12) << c;
        }
    }
}

TEST (GateCurve, Anchors)
{
    const CurveCase cases[] = {
        // Below the threshold each dB lowers the output by R' dB; above it nothing changes.
        { -30, 2, 0, -40, -50 },
        { -30, 2, 0, -20, -20 },
        // Soft knee of 10 dB, anchored at the upper edge.
        { -30, 2, 10, -35, -40 },
        { -30, 2, 10, -30, -31.25 },
        { -30, 2, 10, -25, -25 },
        // The top of the ratio range is a gate: R' = 200.
        { -30, 20, 0, -30.5, -130 },
        { -30, 20, 0, -31, -230 },
        { -30, 19.9, 0, -31, -30 - 19.9 },
        // Ratio 1 changes nothing.
        { -30, 1, 10, -50, -50 },
        { -30, 1, 10, -28, -28 },
        { -30, 1, 10, -10, -10 },
        // Silence: L = -100 gives g = -70 dB at ratio 2.
        { -30, 2, 0, -100, -170 },
        { -30, 2, 0, -30, std::nullopt },
        { 0, 20, 0, 0, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto y = gateCurve (static_cast<float> (c.level), static_cast<float> (c.threshold),
                                  gateRatio (static_cast<float> (c.ratio)), static_cast<float> (c.knee));
        ASSERT_EQ (y.has_value(), c.output.has_value()) << c;
        if (y)
        {
            EXPECT_NEAR (*y, *c.output, 1e-4 * std::max (1.0, std::abs (*c.output))) << c;
        }
    }
}

TEST (GateCurve, RatioBecomesAGateOnlyAboveNineteenPointNine)
{
    EXPECT_EQ (gateRatio (19.8f), 19.8f);
    EXPECT_EQ (gateRatio (19.9f), 19.9f);
    EXPECT_EQ (gateRatio (std::nextafter (19.9f, 20.0f)), 200.0f);
    EXPECT_EQ (gateRatio (20.0f), 200.0f);
    EXPECT_EQ (gateRatio (1.0f), 1.0f);
}

namespace
{
/** Walks L from -100 to 0 dB and checks the curve on every step: continuous (no jump beyond what
    the steepest slope allows), monotonic, slopes within [minSlope, maxSlope], never above the
    input level. Knee edges are visited exactly and from both sides. */
template <typename Curve>
void sweep (Curve curve, double threshold, double knee, double minSlope, double maxSlope, double tolerance)
{
    std::vector<double> levels;
    for (int i = 0; i <= 10000; ++i)
        levels.push_back (-100.0 + 0.01 * i);
    for (double edge : { threshold - knee / 2, threshold + knee / 2 })
        for (double d : { -1e-3, 0.0, 1e-3 })
            levels.push_back (edge + d);
    std::sort (levels.begin(), levels.end());

    std::optional<std::pair<double, double>> previous;
    for (double level : levels)
    {
        const auto y = curve (level);
        if (! y)
        {
            ASSERT_EQ (knee, 0.0);
            ASSERT_EQ (level, threshold);
            continue;
        }
        ASSERT_TRUE (std::isfinite (*y)) << level;
        ASSERT_LE (*y, level + tolerance) << level;

        if (previous)
        {
            const double dL = level - previous->first;
            if (dL <= 0.0)
                continue;
            const double dy = *y - previous->second;
            ASSERT_GE (dy, minSlope * dL - tolerance) << "L " << level;
            ASSERT_LE (dy, maxSlope * dL + tolerance) << "L " << level;
        }
        previous = { level, *y };
    }
}
} // namespace

TEST (CompressorCurve, SweepsAreContinuousMonotonicAndWithinTheirSlopes)
{
    for (double threshold : { -60.0, -42.5, -30.0, -10.0, 0.0 })
        for (double ratio : { 1.0, 1.5, 2.0, 4.0, 10.0, 19.9, 20.0 })
            for (double knee : { 0.0, 0.1, 3.0, 10.0 })
            {
                SCOPED_TRACE (testing::Message() << "T " << threshold << " R " << ratio << " K " << knee);
                sweep ([=] (double L) { return compressorCurve (L, threshold, ratio, knee); }, threshold, knee,
                       1.0 / ratio, 1.0, 1e-9);
            }
}

TEST (GateCurve, SweepsAreContinuousMonotonicAndWithinTheirSlopes)
{
    for (float threshold : { -60.0f, -42.5f, -30.0f, -10.0f, 0.0f })
        for (float ratio : { 1.0f, 1.5f, 2.0f, 4.0f, 10.0f, 19.9f, 20.0f })
            for (float knee : { 0.0f, 0.1f, 3.0f, 10.0f })
            {
                SCOPED_TRACE (testing::Message() << "T " << threshold << " R " << ratio << " K " << knee);
                const float rPrime = gateRatio (ratio);
                // Single precision: allow a few units in the last place of the largest output.
                const double tolerance = 4.0 * std::abs (threshold - 100.0 * rPrime) * 1.2e-7 + 1e-5;
                sweep (
                    [=] (double L) -> std::optional<double> {
                        const auto y = gateCurve (static_cast<float> (L), threshold, rPrime, knee);
                        return y ? std::optional<double> (*y) : std::nullopt;
                    },
                    threshold, knee, 1.0, rPrime, tolerance);
            }
}

//==================================================================================================
TEST (Detectors, CoefficientsAt48kHz)
{
    double peak = 0, rms = 0;
    CompressorLaw::detectorCoefficients (48000.0, peak, rms);
    EXPECT_NEAR (peak, 0.434598, 1e-6);
    EXPECT_NEAR (rms, 0.997919, 1e-6);

    float peakF = 0, rmsF = 0;
    GateLaw::detectorCoefficients (48000.0, peakF, rmsF);
    EXPECT_NEAR (peakF, 0.434598f, 1e-6f);
    EXPECT_NEAR (rmsF, 0.997919f, 1e-6f);

    // Before the host prepares anything the rate is 0, and so is every coefficient.
    CompressorLaw::detectorCoefficients (0.0, peak, rms);
    EXPECT_EQ (peak, 0.0);
    EXPECT_EQ (rms, 0.0);
    EXPECT_EQ (compressorTimeCoefficient (10.0f, 0.0), 0.0);
    EXPECT_EQ (gateTimeCoefficient (10.0f, 0.0f), 0.0f);
}

TEST (Detectors, LevelNeverFallsBelowTheSilenceFloor)
{
    EXPECT_EQ (levelDb (0.0), -100.0);
    EXPECT_EQ (levelDb (-1.0), -100.0);
    EXPECT_EQ (levelDb (1e-300), -100.0);
    EXPECT_EQ (levelDb (1.0), 0.0);
    EXPECT_EQ (levelDb (0.0f), -100.0f);
    EXPECT_NEAR (levelDb (0.5f), -6.0206f, 1e-4f);
}

TEST (Detectors, RmsOfASineSettlesAtItsRmsLevel)
{
    for (const double amplitude : { 1.0, 0.5, 0.01 })
    {
        CompressorGainComputer compressor;
        GateGainComputer gate;
        compressor.prepare (48000.0);
        gate.prepare (48000.0);
        BlockSettings settings;
        settings.detector = Detector::rms;
        compressor.beginBlock (settings);
        gate.beginBlock (settings);

        const double expected = 20.0 * std::log10 (amplitude / std::sqrt (2.0));
        // 100 ms to settle, then 20 ms within 0.05 dB of the sine's RMS level.
        for (int i = 0; i < 5760; ++i)
        {
            const auto x = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
            compressor.step (x);
            gate.step (x);
            if (i >= 4800)
            {
                ASSERT_NEAR (levelDb (compressor.envelope), expected, 0.05) << amplitude << " at " << i;
                ASSERT_NEAR (levelDb (gate.envelope), expected, 0.05) << amplitude << " at " << i;
            }
        }
    }
}

TEST (Detectors, PeakFollowsTheRectifiedInputWithinSamples)
{
    CompressorGainComputer c;
    c.prepare (48000.0);
    BlockSettings settings;
    settings.detector = Detector::peak;
    c.beginBlock (settings);
    for (int i = 0; i < 32; ++i)
        c.step (i % 2 == 0 ? 0.25f : -0.25f);
    EXPECT_NEAR (c.envelope, 0.25, 1e-9);
}

TEST (Detectors, SwitchingDetectorKeepsTheEnvelope)
{
    GateGainComputer g;
    g.prepare (48000.0);
    BlockSettings settings;
    settings.detector = Detector::peak;
    g.beginBlock (settings);
    for (int i = 0; i < 64; ++i)
        g.step (0.5f);
    const float before = g.envelope;

    settings.detector = Detector::rms;
    g.beginBlock (settings);
    g.step (0.5f);
    // The RMS detector continues from the peak detector's value: one step of a 10 ms smoother.
    const float c = g.rmsCoefficient;
    EXPECT_FLOAT_EQ (g.envelope, std::sqrt (c * before * before + (1.0f - c) * 0.25f));
    EXPECT_NEAR (g.envelope, 0.5f, 1e-6f);
}

//==================================================================================================
TEST (Smoothing, TenMillisecondAttackCoversNinetyPercentIn480SamplesAt48kHz)
{
    const double a = static_cast<float> (compressorTimeCoefficient (10.0f, 48000.0));
    EXPECT_NEAR (a, std::exp (-ln9 / 480.0), 1e-7);
    EXPECT_NEAR (a, 0.995433, 1e-6);

    double s = 0.0;
    for (int i = 0; i < 480; ++i)
        s = compressorSmoothing (s, -9.0, a, 0.5);
    // A ninth of the way remains, within the rounding of the coefficient.
    EXPECT_NEAR (s, -8.0, 1e-3);

    float sf = 0.0f;
    const float af = gateTimeCoefficient (10.0f, 48000.0f);
    for (int i = 0; i < 480; ++i)
        sf = gateSmoothing (sf, 9.0f, af, 0.5f);
    EXPECT_NEAR (sf, 8.0f, 1e-3f);
}

TEST (Smoothing, CompressorAttacksDownwardsGateAttacksUpwards)
{
    const double attack = 0.9, release = 0.5;
    // Compressor: more reduction is an attack, less a release.
    EXPECT_DOUBLE_EQ (compressorSmoothing (0.0, -10.0, attack, release), -1.0);
    EXPECT_DOUBLE_EQ (compressorSmoothing (-10.0, 0.0, attack, release), -5.0);
    // Gate: opening is an attack, closing a release.
    EXPECT_DOUBLE_EQ (gateSmoothing (-10.0, 0.0, attack, release), -9.0);
    EXPECT_DOUBLE_EQ (gateSmoothing (0.0, -10.0, attack, release), -5.0);
    // A gain change that is not a number holds.
    EXPECT_EQ (compressorSmoothing (-3.0, std::nan (""), attack, release), -3.0);
    EXPECT_EQ (gateSmoothing (-3.0f, std::nanf (""), 0.9f, 0.5f), -3.0f);
}

TEST (Smoothing, ZeroKneeOnTheThresholdHoldsTheSmoothedGain)
{
    // An envelope of exactly 1 is a level of exactly 0 dB, here the threshold.
    BlockSettings settings;
    settings.threshold = 0.0f;
    settings.kneeWidth = 0.0f;
    settings.ratio = 4.0f;
    settings.detector = Detector::none; // the envelope holds

    CompressorGainComputer c;
    c.prepare (48000.0);
    c.beginBlock (settings);
    c.envelope = 1.0;
    c.smoothedDb = -3.0;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (c.step (0.0f), -3.0f);

    GateGainComputer g;
    g.prepare (48000.0);
    g.beginBlock (settings);
    g.envelope = 1.0f;
    g.smoothedDb = -3.0f;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (g.step (0.0f), -3.0f);
}

TEST (Smoothing, NonFiniteInputNeverSticks)
{
    const float hostile[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN() };
    for (auto detector : { Detector::peak, Detector::rms })
        for (float bad : hostile)
        {
            BlockSettings settings;
            settings.detector = detector;
            settings.attackMs = 0.5f;
            settings.releaseMs = 0.5f;
            CompressorGainComputer c;
            GateGainComputer g;
            c.prepare (48000.0);
            g.prepare (48000.0);
            c.beginBlock (settings);
            g.beginBlock (settings);
            for (int i = 0; i < 100; ++i)
            {
                c.step (0.5f);
                g.step (0.5f);
            }
            c.step (bad);
            g.step (bad);
            EXPECT_TRUE (std::isfinite (c.envelope) && std::isfinite (c.smoothedDb)) << bad;
            EXPECT_TRUE (std::isfinite (g.envelope) && std::isfinite (g.smoothedDb)) << bad;

            // Afterwards both follow their input again: silence opens the compressor fully.
            for (int i = 0; i < 48000; ++i)
            {
                c.step (0.0f);
                g.step (0.5f);
            }
            EXPECT_NEAR (c.smoothedDb, 0.0, 1e-6) << bad;
            EXPECT_NEAR (g.smoothedDb, 0.0f, 1e-6f) << bad;
        }
}
