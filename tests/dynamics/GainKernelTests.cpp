// The whole-vector kernels of the gain computation against the standard library in double
// precision (levels, gains), against the scalar curves (the same arithmetic, so equal) and
// against plain loops (peaks, multiply); every build the processor runs gives the same bits.

#include "GainComputer.h"
#include "GainKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace vanto::dynamics;
using kernels::GainKernels;

namespace
{
// Lists the kernel tables the tests loop over. The baseline is taken without a check and always
// comes first, so the bit comparison at the end can use element 0 as its reference. The wider
// builds are left out when their function returns null.
std::vector<const GainKernels*> builds()
{
    std::vector<const GainKernels*> b { kernels::baselineGainKernels() };
    for (auto* wider : { kernels::avx2GainKernels(), kernels::avx512GainKernels() })
        if (wider != nullptr)
            b.push_back (wider);
    return b;
}

/** Run lengths that leave every possible tail after the whole vectors. */
const int lengths[] = { 0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 511, 512 };

/** Positive values over 600 decades, and the awkward ones: zero, negatives, subnormals, the
    largest finite number, NaN. */
std::vector<double> levelInputs()
{
    std::vector<double> v;
    // The seed is fixed, so every call returns the same values and all builds are judged on the
    // same inputs.
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> decades (-300.0, 300.0), mantissa (1.0, 10.0);
    // The products stay between 1e-300 and about 1e301, which a double holds as normal finite
    // numbers. The extremes are added by hand below.
    for (int i = 0; i < 20000; ++i)
        v.push_back (mantissa (rng) * std::pow (10.0, decades (rng)));
    // Near powers of two and near 1, where the reduction changes its exponent.
    for (int e = -40; e <= 40; ++e)
        for (double m : { 0.70710678118654746, 0.70710678118654757, 1.0, 1.4142135623730949, 1.4142135623730951,
                          1.4142135623730954, std::nextafter (1.0, 0.0), std::nextafter (1.0, 2.0) })
            v.push_back (std::ldexp (m, e));
    // 1e-10 and 1e-5 are where the -100 dB floor begins: 10 x log10 (1e-10) and 20 x log10 (1e-5)
    // are both -100.
    for (double x : { 0.0, -0.0, -1.0, -1e-300, 1e-310, 5e-324, 1e-30, 9.9e-31, std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::quiet_NaN(), 1e-10, 1e-5 })
        v.push_back (x);
    return v;
}

// The expected level, floored at -100 dB. NaN fails x > 0 just as zero and negatives do, so it
// gets the floor and never reaches the logarithm. For 1e-6 the result is -60 at 10 dB per decade,
// but at 20 the -120 is raised to -100.
double referenceLevel (double x, double dbPerDecade)
{
    return x > 0.0 ? std::max (dbPerDecade * std::log10 (x), -100.0) : -100.0;
}
} // namespace

TEST (GainKernels, LevelsInDoubleMatchTheStandardLibrary)
{
    const auto inputs = levelInputs();
    for (auto* k : builds())
        for (double dbPerDecade : { 10.0, 20.0 })
        {
            std::vector<double> out (inputs.size());
            k->levelsDb (inputs.data(), out.data(), static_cast<int> (inputs.size()), dbPerDecade);
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                // 1e-12 dB, or a few units in the last place of levels beyond 1000 dB.
                const double expected = referenceLevel (inputs[i], dbPerDecade);
                // The relative part matters at the far end: the largest double is about 6165 dB at
                // 20 per decade, which allows about 7e-12. A NaN result fails too, because no
                // comparison with it holds.
                ASSERT_NEAR (out[i], expected, 1e-12 + 1e-15 * std::abs (expected)) << inputs[i];
            }
        }
}

TEST (GainKernels, LevelsInSingleMatchTheStandardLibrary)
{
    std::vector<float> inputs;
    for (double x : levelInputs())
    {
        const auto f = static_cast<float> (x);
        // Doubles beyond the float range become infinite when narrowed and are dropped, while tiny
        // ones stay as zero or subnormals. NaN is not finite, so it needs its own test to be kept.
        if (std::isfinite (f) || std::isnan (f))
            inputs.push_back (f);
    }
    // The extremes in levelInputs() are those of double, so the largest and smallest positive
    // floats have to be added here.
    inputs.push_back (std::numeric_limits<float>::max());
    inputs.push_back (std::numeric_limits<float>::denorm_min());
    for (auto* k : builds())
        for (float dbPerDecade : { 10.0f, 20.0f })
        {
            std::vector<float> out (inputs.size());
            k->levelsDbFloat (inputs.data(), out.data(), static_cast<int> (inputs.size()), dbPerDecade);
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                // 2e-5 dB, or a few units in the last place of levels beyond 100 dB.
                const double expected = referenceLevel (inputs[i], dbPerDecade);
                // The reference is computed in double from the float input, so only the kernel's
                // own error counts. The largest float, about 771 dB at 20 per decade, is allowed
                // about 2.5e-4 dB.
                ASSERT_NEAR (out[i], expected, 2e-5 + 3e-7 * std::abs (expected)) << inputs[i];
            }
        }
}

TEST (GainKernels, GainsAreThePowerOfTenRoundedOnce)
{
    std::vector<float> changes;
    std::mt19937 rng (12);
    std::uniform_real_distribution<float> u (-140.0f, 30.0f);
    for (int i = 0; i < 20000; ++i)
        changes.push_back (u (rng));
    // With a make-up of -24 the three values around -76 land on the cut and on either side of it:
    // -76 gives exactly -100 and must be silent, -76.1 is below, and -75.9 gives about -99.9 and
    // must still have a gain.
    for (float v : { 0.0f, -0.0f, -76.0f, -76.1f, -75.9f, -100.0f, 24.0f, -1e-7f, 1e-7f })
        changes.push_back (v);

    for (auto* k : builds())
        for (float makeUp : { 0.0f, -24.0f, 6.0f })
            for (double inputGain : { 1.0, 0.5011872336272722, 15.848931924611133 })
            {
                std::vector<float> out (changes.size());
                k->gains (changes.data(), makeUp, inputGain, out.data(), static_cast<int> (changes.size()));
                for (size_t i = 0; i < changes.size(); ++i)
                {
                    const float v = changes[i] + makeUp; // the sum is made in single precision
                    if (v <= -100.0f)
                    {
                        // At or below -100 dB the gain is exactly zero, not the 1e-5 the power
                        // would give, so no tolerance applies.
                        ASSERT_EQ (out[i], 0.0f) << v;
                        continue;
                    }
                    // The single-precision sum is widened only after it was rounded, so the
                    // rounding of the addition is not counted as an error of the kernel.
                    const double exact = inputGain * std::pow (10.0, static_cast<double> (v) / 20.0);
                    // Half a unit in the last place of the float, and a hair for the series.
                    const double halfUlp = 0.5 * (std::nextafter (static_cast<float> (exact), HUGE_VALF) - static_cast<float> (exact));
                    // The difference is taken in double; in single precision it would be rounded
                    // itself. For a gain of 1 half a unit is about 6e-8.
                    ASSERT_LE (std::abs (out[i] - exact), halfUlp + 1e-10 * exact) << v;
                }
            }
}

TEST (GainKernels, SinglePrecisionGainsAreWithinTheirArgumentsRounding)
{
    std::vector<float> changes;
    // Each step is computed from i rather than added to the one before, so rounding does not build
    // up on the way from -140 to 30.
    for (int i = 0; i <= 17000; ++i)
        changes.push_back (-140.0f + 0.01f * static_cast<float> (i));
    for (auto* k : builds())
        for (float makeUp : { 0.0f, -24.0f, 6.0f })
            for (float inputGain : { 1.0f, 0.501187205f, 15.8489323f })
            {
                std::vector<float> out (changes.size());
                k->gainsFloat (changes.data(), makeUp, inputGain, out.data(), static_cast<int> (changes.size()));
                for (size_t i = 0; i < changes.size(); ++i)
                {
                    const float v = changes[i] + makeUp;
                    if (v <= -100.0f)
                    {
                        ASSERT_EQ (out[i], 0.0f) << v;
                        continue;
                    }
                    // A few units in the last place, and the rounding of v / 20 to single precision,
                    // which grows with |v| as it does for any single-precision power.
                    const double exact = inputGain * std::pow (10.0, static_cast<double> (v) / 20.0);
                    // The ratio makes this a relative error in dB: at -99 dB about 1.2e-5 dB is
                    // allowed. A gain cut to zero above -100 dB gives an infinite error and fails.
                    ASSERT_LE (std::abs (20.0 * std::log10 (out[i] / exact)), 4e-6 + 8e-8 * std::abs (v)) << v;
                }
            }
}

TEST (GainKernels, CurvesMatchTheScalarCurvesExactly)
{
    std::vector<double> levels;
    for (int i = 0; i <= 2000; ++i)
        levels.push_back (-100.0 + 0.05 * i);
    std::vector<float> levelsF (levels.begin(), levels.end());

    for (auto* k : builds())
        for (double threshold : { -60.0, -30.0, -12.5, 0.0 })
            for (double ratio : { 1.0, 2.0, 4.0, 19.9, 20.0 })
                for (double knee : { 0.0, 0.1, 6.0, 10.0 })
                    for (int n : lengths)
                    {
                        // The index printed on a failure does not tell which of the nested loops'
                        // settings was in use, so the trace adds them.
                        SCOPED_TRACE (testing::Message() << "T " << threshold << " R " << ratio << " K " << knee << " n " << n);
                        std::vector<double> change (levels.size());
                        const bool holds = k->compressorChanges (levels.data(), change.data(), n, threshold, ratio, knee);
                        // The kernel returns one flag for the whole run. It must be true when the
                        // scalar curve gives no value for at least one level, and false for an
                        // empty run.
                        bool expectHolds = false;
                        for (int i = 0; i < n; ++i)
                        {
                            // The curve returns an output level and the kernel a change, so the
                            // input level is subtracted before comparing. Where the curve has no
                            // value, the kernel's entry is not checked.
                            const auto y = compressorCurve (levels[static_cast<size_t> (i)], threshold, ratio, knee);
                            if (! y)
                                expectHolds = true;
                            else
                                ASSERT_EQ (change[static_cast<size_t> (i)], *y - levels[static_cast<size_t> (i)]) << i;
                        }
                        EXPECT_EQ (holds, expectHolds);

                        // The gate kernel and the gate curve both take the converted ratio, so it
                        // is computed once and the same float goes to both.
                        const float rPrime = gateRatio (static_cast<float> (ratio));
                        std::vector<float> changeF (levels.size());
                        const bool holdsF = k->gateChanges (levelsF.data(), changeF.data(), n, static_cast<float> (threshold),
                                                            rPrime, static_cast<float> (knee));
                        // The flag still holds the compressor's answer and must be cleared before
                        // the gate's levels are checked.
                        expectHolds = false;
                        for (int i = 0; i < n; ++i)
                        {
                            const float l = levelsF[static_cast<size_t> (i)];
                            const auto y = gateCurve (l, static_cast<float> (threshold), rPrime, static_cast<float> (knee));
                            if (! y)
                                expectHolds = true;
                            else
                                ASSERT_EQ (changeF[static_cast<size_t> (i)], *y - l) << i;
                        }
                        EXPECT_EQ (holdsF, expectHolds);
                    }
}

TEST (GainKernels, PeaksScalingAndMultiplyMatchPlainLoops)
{
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f), g (0.0f, 1.5f), db (-40.0f, 0.0f);
    for (auto* k : builds())
        for (int n : lengths)
        {
            // For n = 0 the vectors are empty and data() may be null. The kernels must then leave
            // the running peaks as they were, and scaleWithin must return true.
            std::vector<float> x (static_cast<size_t> (n)), gains (x.size()), changes (x.size());
            for (size_t i = 0; i < x.size(); ++i)
            {
                x[i] = u (rng);
                gains[i] = g (rng);
                changes[i] = db (rng);
            }
            if (n > 3)
                x[2] = std::numeric_limits<float>::quiet_NaN(); // never taken for a peak

            // These are running values that peaks updates, not plain outputs. A start can survive
            // the run: a sample of 0.3 scaled to 0.15 leaves the input peak at 0.25.
            float in = 0.25f, out = 0.0f, low = -3.0f;
            k->peaks (x.data(), 0.5f, gains.data(), changes.data(), n, in, out, low);
            float expectIn = 0.25f, expectOut = 0.0f, expectLow = -3.0f;
            for (size_t i = 0; i < x.size(); ++i)
            {
                // The argument order matters: std::max returns its first argument when the
                // comparison fails, so a NaN in second place is passed over. Swapped, it would
                // replace the peak.
                expectIn = std::max (expectIn, std::abs (x[i] * 0.5f));
                expectOut = std::max (expectOut, std::abs (x[i] * gains[i]));
                expectLow = std::min (expectLow, changes[i]);
            }
            EXPECT_EQ (in, expectIn) << n;
            EXPECT_EQ (out, expectOut) << n;
            EXPECT_EQ (low, expectLow) << n;

            std::vector<float> scaled (x.size());
            // Samples lie within 2 in magnitude, so halved they stay within the limit of 1. Only
            // the NaN, present in runs longer than 3, makes the answer false.
            EXPECT_EQ (k->scaleWithin (x.data(), 0.5f, scaled.data(), n, 1.0f), n <= 3) << n; // NaN is not within
            for (size_t i = 0; i < x.size(); ++i)
            {
                // The scaled samples must be written even when the answer is false. NaN is skipped
                // because it never equals itself.
                if (! std::isnan (x[i]))
                {
                    ASSERT_EQ (scaled[i], x[i] * 0.5f);
                }
            }
            if (n > 3)
            {
                // Removing the NaN lets the limit alone decide the next two answers, and the exact
                // comparisons of the products below would fail on it.
                x[2] = 0.0f;
                EXPECT_TRUE (k->scaleWithin (x.data(), 0.5f, scaled.data(), n, 1.0f)) << n;
                EXPECT_FALSE (k->scaleWithin (x.data(), 0.5f, scaled.data(), n, 1.0e-9f)) << n;
            }

            auto product = x;
            k->multiply (product.data(), gains.data(), n);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (product[i], x[i] * gains[i]);

            // Three channels from sample 2 on: the samples before are left alone.
            std::vector<float> a (x.size() + 2, 3.0f), b (x.size() + 2, -1.0f), c (x.size() + 2, 0.5f);
            float* channels[] = { a.data(), b.data(), c.data() };
            // The start of 2 applies to the channels only: sample 2 is multiplied by gain 0. Each
            // channel has its own constant, so a mix-up between channels would show.
            k->multiplyChannels (channels, 3, 2, gains.data(), n);
            for (int ch = 0; ch < 3; ++ch)
            {
                const float value = ch == 0 ? 3.0f : ch == 1 ? -1.0f : 0.5f;
                ASSERT_EQ (channels[ch][0], value);
                ASSERT_EQ (channels[ch][1], value);
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ (channels[ch][i + 2], value * gains[i]) << ch;
            }
        }
}

TEST (GainKernels, EveryBuildGivesTheSameBits)
{
    const auto all = builds();
    if (all.size() < 2)
        GTEST_SKIP() << "this processor runs only the baseline build";

    const auto inputs = levelInputs();
    const int n = static_cast<int> (inputs.size());
    // Nothing is filtered here, so doubles beyond the float range arrive as infinities. No
    // reference value is needed for them; the builds only have to agree.
    std::vector<float> f (inputs.begin(), inputs.end());
    std::vector<float> changes (2000);
    // The changes run from -110 to about 30. With the make-up of 3 the cut falls near -103, so
    // roughly the first hundred gains are silent.
    for (size_t i = 0; i < changes.size(); ++i)
        changes[i] = -110.0f + 0.07f * static_cast<float> (i);
    const int numChanges = static_cast<int> (changes.size());

    std::vector<double> a (inputs.size()), b (inputs.size());
    std::vector<float> fa (f.size()), fb (f.size()), ga (changes.size()), gb (changes.size());
    all[0]->levelsDb (inputs.data(), a.data(), n, 10.0);
    all[0]->levelsDbFloat (f.data(), fa.data(), n, 20.0f);
    for (size_t k = 1; k < all.size(); ++k)
    {
        SCOPED_TRACE (k);
        all[k]->levelsDb (inputs.data(), b.data(), n, 10.0);
        // Comparing bytes is stricter than ==, since it tells 0.0 from -0.0, and it also accepts
        // NaNs with equal bits.
        EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (double)), 0);
        all[k]->levelsDbFloat (f.data(), fb.data(), n, 20.0f);
        EXPECT_EQ (std::memcmp (fa.data(), fb.data(), fa.size() * sizeof (float)), 0);

        // The baseline gains are computed again for each build because gainsFloat below overwrites
        // the same buffer. The level results in a and fa stay untouched, so once is enough for
        // them.
        all[0]->gains (changes.data(), 3.0f, 0.7, ga.data(), numChanges);
        all[k]->gains (changes.data(), 3.0f, 0.7, gb.data(), numChanges);
        EXPECT_EQ (std::memcmp (ga.data(), gb.data(), ga.size() * sizeof (float)), 0);
        all[0]->gainsFloat (changes.data(), 3.0f, 0.7f, ga.data(), numChanges);
        all[k]->gainsFloat (changes.data(), 3.0f, 0.7f, gb.data(), numChanges);
        EXPECT_EQ (std::memcmp (ga.data(), gb.data(), ga.size() * sizeof (float)), 0);
    }
}
