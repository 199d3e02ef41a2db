// The band edges and their filter designs: edge placement at every sample rate, the designs against
// the analytic responses of the squared first-order sections, edges near a quarter of the sample
// rate, and the same designs at work inside the signal path's filters.

#include "DeesserSignalPath.h"
#include "DeesserTestSupport.h"
#include "EdgeFilters.h"

#include <gtest/gtest.h>

using namespace deesser_test;
using deesser::BandEdges;

namespace
{
// Widens a five-value set to double so that biquadResponse can evaluate the rounded coefficients.
// The order is b0, b1, b2, a1, a2; a0 is divided out and not stored, so index 4 is a2.
void readBiquad (const juce::dsp::IIR::Coefficients<float>& c, double (&out)[5])
{
    // Always five values, so the set has to be second order; a first-order one stores three, in
    // another layout.
    for (int i = 0; i < 5; ++i)
        out[i] = c.coefficients[i];
}
} // namespace

TEST (BandEdges, FollowCentreAndWidthAndStayBelowNyquist)
{
    struct Row
    {
        float centre, width;
        double fs;
        double lower, upper;
    };
    // The smallest ratio of upper to lower edge, a tenth of an octave or about 1.0718.
    const double narrowest = std::exp2 (0.1);
    // Without a limit the edges lie half the width either side of the centre: 5000 / 2^0.5 =
    // 3535.53 and 5000 * 2^0.5 = 7071.07. The limit moves the upper edge first, and the lower one
    // follows only when the gap becomes too small. At 8000 Hz the upper edge stops at 3600; the
    // lower would be 3535.53, closer than a tenth of an octave, so it drops to about 3359.
    const Row rows[] = {
        { 5000.0f, 1.0f, 48000.0, 3535.53, 7071.07 },       // the defaults
        { 14000.0f, 3.0f, 48000.0, 4949.75, 20000.0 },      // the 20 kHz cap
        { 14000.0f, 3.0f, 96000.0, 4949.75, 20000.0 },
        { 1000.0f, 3.0f, 48000.0, 353.553, 2828.43 },       // the lowest lower edge
        { 14000.0f, 3.0f, 44100.0, 4949.75, 19845.0 },      // 0.45 fs below the cap
        { 14000.0f, 0.1f, 22050.0, 9922.5 / narrowest, 9922.5 }, // both edges past 0.45 fs
        { 5000.0f, 1.0f, 8000.0, 3600.0 / narrowest, 3600.0 },
        { 14000.0f, 3.0f, 0.0, 4949.75, 20000.0 },          // no rate known: no rate limit
    };
    for (const auto& r : rows)
    {
        const auto e = deesser::bandEdgesFor (r.centre, r.width, r.fs);
        // The tolerance is relative because the table is rounded to about six digits: 3535.53
        // stands for 3535.534, already off by 1.1e-6 of its value.
        EXPECT_NEAR (e.lower, r.lower, r.lower * 2.0e-6) << r.centre << " Hz, " << r.width << " oct @ " << r.fs;
        EXPECT_NEAR (e.upper, r.upper, r.upper * 2.0e-6) << r.centre << " Hz, " << r.width << " oct @ " << r.fs;
    }

    // Every setting of the two parameters at the usual rates: 0 < lower < upper <= 0.45 fs, at least
    // a tenth of an octave apart.
    for (double fs : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (float centre = 1000.0f; centre <= 14000.0f; centre += 37.0f)
            for (int w = 1; w <= 30; ++w)
            {
                // The width is counted in whole tenths of an octave, so the loop reaches exactly
                // 30 steps without adding up rounding errors.
                const auto e = deesser::bandEdgesFor (centre, 0.1f * static_cast<float> (w), fs);
                ASSERT_GT (e.lower, 0.0f);
                ASSERT_LE (e.upper, 0.45 * fs * (1.0 + 1.0e-7)) << centre << " " << w << " @ " << fs;
                ASSERT_GE (e.upper / e.lower, std::exp2 (0.1f) * (1.0f - 1.0e-6f)) << centre << " " << w << " @ " << fs;
            }
}

TEST (EdgeSections, MatchTheAnalyticResponsesOfTheSquaredFirstOrderSections)
{
    struct Row
    {
        double edge, fs;
    };
    // Ordinary band edges, then the hard places: exactly a quarter of the rate (11025 and 12000
    // Hz), just beside it (10650 Hz raised by a twentieth of an octave is about 11025.6) and the
    // 0.45 fs limit (19845 and 21600 Hz).
    const Row rows[] = {
        { 3535.53, 48000.0 }, { 7071.07, 48000.0 }, { 353.553, 48000.0 }, { 20000.0, 48000.0 },
        { 353.553, 192000.0 }, { 19845.0, 44100.0 }, { 11025.0, 44100.0 }, { 12000.0, 48000.0 },
        { 10650.0 * 1.0352649, 44100.0 }, { 9258.1, 22050.0 }, { 21600.0, 48000.0 },
    };
    for (const auto& r : rows)
    {
        // The double-precision design itself, and the float set the filters take over.
        const auto s = deesser::designEdgeSections (r.edge, r.fs);
        // Pass-through biquads as targets: the six-argument constructor gives them the
        // second-order size that writeSection requires.
        juce::dsp::IIR::Coefficients<float> hp (1, 0, 0, 1, 0, 0), lp (1, 0, 0, 1, 0, 0);
        ASSERT_TRUE (deesser::writeSection (hp, s.highpass));
        ASSERT_TRUE (deesser::writeSection (lp, s.lowpass));
        // A section holds six values with a0 at index 3. It is left out here without dividing by
        // it, so the comparison below holds only for designs already normalised to a0 = 1.
        double hpDouble[5] = { s.highpass[0], s.highpass[1], s.highpass[2], s.highpass[4], s.highpass[5] };
        double lpDouble[5] = { s.lowpass[0], s.lowpass[1], s.lowpass[2], s.lowpass[4], s.lowpass[5] };
        double hpFloat[5], lpFloat[5];
        readBiquad (hp, hpFloat);
        readBiquad (lp, lpFloat);

        // The poles stay a stable double pole; the numerators are the exact shapes.
        EXPECT_GT (hpFloat[4], 0.0f) << r.edge << " @ " << r.fs;
        // A double pole at p gives a2 = p * p, so a value below 1 keeps both poles inside the unit
        // circle.
        EXPECT_LT (hpFloat[4], 1.0f) << r.edge << " @ " << r.fs;

        for (double f : logSpacedFrequencies (20.0, 0.499 * r.fs, 41))
        {
            const auto hpA = analyticHighpass (f, r.edge, r.fs), lpA = analyticLowpass (f, r.edge, r.fs);
            // The difference is taken between complex values, so an error in phase fails as well
            // as one in magnitude.
            ASSERT_LT (std::abs (biquadResponse (hpDouble, f, r.fs) - hpA), 1.0e-9) << f << " Hz, edge " << r.edge;
            ASSERT_LT (std::abs (biquadResponse (lpDouble, f, r.fs) - lpA), 1.0e-9) << f << " Hz, edge " << r.edge;

            // Rounded to float, within 0.01 dB wherever the response is above -60 dB.
            for (auto [response, analytic] : { std::pair { biquadResponse (hpFloat, f, r.fs), hpA },
                                               std::pair { biquadResponse (lpFloat, f, r.fs), lpA } })
            {
                // Deep in the stop band the response is a small remainder of much larger terms,
                // and rounding the coefficients shifts its level in dB far more than in the pass
                // band.
                if (std::abs (analytic) > 1.0e-3)
                {
                    ASSERT_NEAR (toDb (std::abs (response)), toDb (std::abs (analytic)), 0.01)
                        << f << " Hz, edge " << r.edge << " @ " << r.fs;
                }
            }
        }

        // Both are -6.02 dB at the edge itself.
        EXPECT_NEAR (std::abs (biquadResponse (hpFloat, r.edge, r.fs)), 0.5, 1.0e-4);
        // One first-order section is at 1 / sqrt (2) at its edge, and squaring it gives 0.5.
        EXPECT_NEAR (std::abs (biquadResponse (lpFloat, r.edge, r.fs)), 0.5, 1.0e-4);
    }
}

TEST (EdgeSections, NearAQuarterOfTheSampleRateNeverDegenerate)
{
    // Where (K^2 - 2K + 1) / t cancels in single precision, the squared pole keeps a2 positive, and
    // the pole and zero form the glides work on stays finite.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int k = -3000; k <= 3000; ++k)
        {
            // Steps of 1 mHz over 3 Hz either side, with k = 0 exactly on the quarter. With K =
            // tan (pi * edge / fs), 3 Hz at 48 kHz makes K - 1 about 3.9e-4 and a2 about 3.9e-8,
            // less than single precision resolves next to 1.
            const double edge = fs / 4.0 + 0.001 * k;
            const auto s = deesser::designEdgeSections (edge, fs);
            for (const auto& section : { s.highpass, s.lowpass })
            {
                juce::dsp::IIR::Coefficients<float> c (1, 0, 0, 1, 0, 0);
                ASSERT_TRUE (deesser::writeSection (c, section));
                ASSERT_GT (c.coefficients[4], 0.0f) << edge << " @ " << fs;

                vanto::BiquadCoeffs coeffs { c.coefficients[0], c.coefficients[1], c.coefficients[2],
                                             c.coefficients[3], c.coefficients[4] };
                vanto::BiquadPolesZeros pz;
                vanto::biquadToPolesAndZeros (coeffs, pz);
                for (const auto& v : pz)
                    ASSERT_TRUE (std::isfinite (v.real()) && std::isfinite (v.imag())) << edge << " @ " << fs;
            }
        }
}

TEST (EdgeSections, WriteOnlyIntoSecondOrderTargets)
{
    // The four-argument constructor makes a first-order set, which stores three values.
    juce::dsp::IIR::Coefficients<float> firstOrder (1, 0, 1, 0);
    // A copy, so that even a partial write into the target shows up in the comparison.
    const auto before = firstOrder.coefficients;
    // The section itself is a valid design, which leaves the order of the target as the reason to
    // refuse.
    EXPECT_FALSE (deesser::writeSection (firstOrder, deesser::designEdgeSections (1000.0, 48000.0).lowpass));
    EXPECT_EQ (firstOrder.coefficients, before);
}

TEST (DetectorFilters, FilterAudioAsDesignedAndGlideOverAboutTwentyThreeMilliseconds)
{
    struct Row
    {
        double fs;
        int steps;
    };
    // The steps are 1024 at 44.1 kHz scaled with the rate and rounded to the nearest: 1024 * 48000
    // / 44100 = 1114.56 gives 1115. That is 23.2 ms at every rate here.
    for (const auto& r : { Row { 44100.0, 1024 }, Row { 48000.0, 1115 }, Row { 88200.0, 2048 }, Row { 96000.0, 2229 },
                           Row { 192000.0, 4458 } })
    {
        EXPECT_EQ (deesser::DeesserSignalPath::detectorGlideSteps (r.fs), r.steps) << r.fs;

        deesser::DeesserSignalPath path (3);
        path.prepare (r.fs, 512);
        deesser::DeesserSettings settings;
        // Two octaves around 3000 Hz put the edges near 1500 and 6000 Hz, clear of the limits at
        // all five rates.
        settings.bandCentre = 3000.0f;
        settings.bandWidth = 2.0f;
        path.reset (settings, 3);
        EXPECT_EQ (path.detectorHighpass->numSteps, r.steps);
        EXPECT_EQ (path.detectorLowpass->numSteps, r.steps);

        const auto edges = deesser::bandEdgesFor (3000.0f, 2.0f, r.fs);
        // Exact equality is meant: the path has to remember the very values bandEdgesFor returns
        // for these settings and this rate, straight after the reset.
        EXPECT_EQ (path.lowerEdgeMemory, edges.lower);
        EXPECT_EQ (path.upperEdgeMemory, edges.upper);

        // Impulse responses of the two detector sections, against their analytic responses.
        const int length = 16384;
        for (bool high : { true, false })
        {
            std::vector<float> h (static_cast<size_t> (length), 0.0f);
            h[0] = 1.0f;
            auto& filter = high ? *path.detectorHighpass : *path.detectorLowpass;
            // The impulse response is only valid from an empty filter state.
            filter.reset();
            filter.processChannel (h.data(), h.data(), h.size());
            for (double f : logSpacedFrequencies (100.0, 0.45 * r.fs, 25))
            {
                const auto expected = high ? analyticHighpass (f, edges.lower, r.fs)
                                           : analyticLowpass (f, edges.upper, r.fs);
                // The transform sees 16384 samples, 85 ms at 192 kHz, by which time a 1500 Hz
                // section has died away. The tolerance therefore only has to cover
                // single-precision arithmetic.
                ASSERT_LT (std::abs (dft (h.data(), length, f, r.fs) - expected), 2.0e-4)
                    << (high ? "high-pass " : "low-pass ") << f << " Hz @ " << r.fs;
            }
        }
    }
}

TEST (DetectorFilters, ASecondPreparationAtAnotherRateDesignsAllEightFiltersAnew)
{
    deesser::DeesserSignalPath path (7);
    deesser::DeesserSettings settings; // band parameters unchanged throughout
    path.prepare (48000.0, 256);
    path.reset (settings, 7);
    // The default edges, about 3535.5 and 7071.1 Hz, are the same at both rates, so a check for
    // changed edges alone would find nothing to do. The coefficients depend on the rate as well
    // and have to be designed again.
    path.prepare (96000.0, 256);
    path.reset (settings, 7);

    const auto edges = deesser::bandEdgesFor (settings.bandCentre, settings.bandWidth, 96000.0);
    const auto lower = deesser::designEdgeSections (edges.lower, 96000.0);
    const auto upper = deesser::designEdgeSections (edges.upper, 96000.0);

    // Each value may be rounded to float just once, from the double design, so the comparison is
    // exact. Index 3 is a0 and has no counterpart in the stored set.
    auto expectSection = [] (const juce::dsp::IIR::Coefficients<float>& c, const deesser::Section& s, const char* name) {
        const double values[5] = { s[0], s[1], s[2], s[4], s[5] };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (c.coefficients[i], static_cast<float> (values[i])) << name << " " << i;
    };
    expectSection (*path.bandHighpass->coefficients, lower.highpass, "bandHighpass");
    expectSection (*path.lowSplitLowpass->coefficients, lower.lowpass, "lowSplitLowpass");
    expectSection (*path.detectorHighpass->coefficients, lower.highpass, "detectorHighpass");
    expectSection (*path.highHighpass->coefficients, upper.highpass, "highHighpass");
    expectSection (*path.bandLowpass->coefficients, upper.lowpass, "bandLowpass");
    // The two lowAllpass filters work at the upper edge, not the lower one: they carry the same
    // designs as highHighpass and bandLowpass.
    expectSection (*path.lowAllpassHighpass->coefficients, upper.highpass, "lowAllpassHighpass");
    expectSection (*path.lowAllpassLowpass->coefficients, upper.lowpass, "lowAllpassLowpass");
    expectSection (*path.detectorLowpass->coefficients, upper.lowpass, "detectorLowpass");
}
