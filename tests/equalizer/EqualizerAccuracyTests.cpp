// The equaliser's bands measured through processBlock against designs computed here in double
// precision: the steady responses at every supported sample rate, and what the output does while
// a band moves from one design to another.

#include "EqualizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace equalizer_test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** |H(e^jw)| of a section b0, b1, b2, a1, a2 in double precision. */
double magnitudeOf (const std::array<double, 5>& c, double f, double fs)
{
    const auto z = std::polar (1.0, -2.0 * pi * f / fs);
    return std::abs ((c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z));
}

const double allRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
} // namespace

//==============================================================================
// Every type, from 20 Hz to the top of the range, at both ends of the Q range and at both ends of
// the gain range, at the six rates: channel 0's measured response equals the type's analog
// prototype through the bilinear transform prewarped at the band frequency, computed here in
// double precision, within 0.1 dB wherever the design is above -60 dB; notches reach at least
// 60 dB down at their centre.
TEST (EqualizerAccuracy, EveryBandMatchesItsDesignWithinATenthOfADecibelAtEveryRate)
{
    struct Row
    {
        FilterType type;
        float f0, q, gainDb;
    };
    std::vector<Row> rows;
    const FilterType gainTypes[] = { FilterType::lowShelf, FilterType::peak, FilterType::highShelf };
    const FilterType plainTypes[] = { FilterType::highPass, FilterType::lowPass, FilterType::bandPass, FilterType::notch };
    for (float f0 : { 20.0f, 1000.0f, 20000.0f })
        for (float q : { 0.1f, 0.7071f, 24.0f })
        {
            for (auto t : gainTypes)
                for (float g : { -24.0f, 24.0f })
                    rows.push_back ({ t, f0, q, g });
            for (auto t : plainTypes)
                rows.push_back ({ t, f0, q, 0.0f });
        }
    // Narrow low bands in between.
    rows.push_back ({ FilterType::notch, 50.0f, 10.0f, 0.0f });
    rows.push_back ({ FilterType::peak, 20.0f, 24.0f, 24.0f });
    rows.push_back ({ FilterType::lowPass, 20.0f, 24.0f, 0.0f });
    rows.push_back ({ FilterType::highPass, 20.0f, 24.0f, 0.0f });
    rows.push_back ({ FilterType::peak, 60.0f, 12.0f, -24.0f });
    rows.push_back ({ FilterType::lowShelf, 35.0f, 3.0f, 18.0f });
    // And settings drawn across the ranges: frequency and Q evenly in octaves, gain in dB.
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int i = 0; i < 60; ++i)
        rows.push_back ({ (FilterType) (int) (unit (rng) * 6.999f), 20.0f * std::pow (1000.0f, unit (rng)),
                          0.1f * std::pow (240.0f, unit (rng)), 48.0f * unit (rng) - 24.0f });

    auto p = makeProcessor();
    bypassAllBut (*p, 5);
    double worstDb = 0.0, shallowestNotchDb = -1000.0;
    int rowsOff = 0;
    for (double fs : allRates)
        for (const auto& r : rows)
        {
            SCOPED_TRACE ("type " + juce::String ((int) r.type) + ", " + juce::String (fs) + " Hz, f0 " + juce::String (r.f0)
                          + ", Q " + juce::String (r.q) + ", " + juce::String (r.gainDb) + " dB");
            setBand (*p, 5, r.type, r.f0, r.q, r.gainDb);
            p->prepareToPlay (fs, 512); // designs without a glide

            // The design of what the parameters hold (their steps round the row's values).
            const auto band = p->readBandSettings (5);
            const double f0 = designFrequency (band.frequency, fs);
            const auto design = bilinearSection (prototypeFor (r.type, band.q, equalizer::gainFactorFromDecibels (band.gainDecibels)),
                                                 f0, fs);

            // Long enough for the tail past the end to be 1e-5 of the start.
            const double radius = poleRadius (design[3], design[4]);
            const int length = juce::jlimit (4096, 1 << 22, static_cast<int> (std::log (1.0e-5) / std::log (radius)) + 4096);
            const auto h = impulseResponse (*p, length);

            std::vector<double> frequencies { f0, 20.0, 100.0, 1000.0, 10000.0, 0.45 * fs };
            for (double ratio : { 0.5, 0.9, 0.97, 1.03, 1.1, 2.0 })
                if (f0 * ratio < 0.45 * fs)
                    frequencies.push_back (f0 * ratio);

            bool rowOff = false;
            for (double f : frequencies)
            {
                const double expected = magnitudeOf (design, f, fs);
                const double measured = magnitudeAt (h, f, fs);
                if (r.type == FilterType::notch && f == f0)
                {
                    const double depthDb = 20.0 * std::log10 (measured);
                    shallowestNotchDb = std::max (shallowestNotchDb, depthDb);
                    EXPECT_LE (depthDb, -60.0) << "notch centre";
                    rowOff |= depthDb > -60.0;
                    continue;
                }
                if (expected < 1.0e-3)
                    continue;
                const double errorDb = 20.0 * std::log10 (measured / expected);
                worstDb = std::max (worstDb, std::abs (errorDb));
                EXPECT_NEAR (errorDb, 0.0, 0.1) << f << " Hz";
                rowOff |= std::abs (errorDb) > 0.1;
            }
            rowsOff += rowOff ? 1 : 0;
        }
    RecordProperty ("worstDeviationDb", juce::String (worstDb, 5).toStdString());
    RecordProperty ("shallowestNotchDb", juce::String (shallowestNotchDb, 2).toStdString());
    RecordProperty ("rowsOff", rowsOff);
}

//==============================================================================
// A band that changes, by any setting, never makes the output louder than the louder of its old
// and new steady designs (1 dB allowed), on noise peaking at 0.1, and its changes have no steps:
// the largest sample-to-sample difference stays within the same bound as well.
TEST (EqualizerAccuracy, NoBandChangeIsLouderThanItsTwoSteadyDesigns)
{
    struct Setting
    {
        FilterType type;
        float frequency, q, gainDb;
    };
    struct Change
    {
        Setting from, to;
    };
    std::vector<Change> changes;

    // Every pair of types at one frequency and Q.
    for (int a = 0; a < equalizer::numFilterTypes; ++a)
        for (int b = 0; b < equalizer::numFilterTypes; ++b)
            if (a != b)
                for (float f : { 50.0f, 200.0f })
                    changes.push_back ({ { (FilterType) a, f, 0.7071f, 12.0f }, { (FilterType) b, f, 0.7071f, 12.0f } });
    for (int a = 0; a < equalizer::numFilterTypes; ++a)
        for (int b = 0; b < equalizer::numFilterTypes; ++b)
            if (a != b)
                changes.push_back ({ { (FilterType) a, 1000.0f, 8.0f, -12.0f }, { (FilterType) b, 1000.0f, 8.0f, -12.0f } });

    // Large jumps of frequency, Q and gain within one type.
    const Change jumps[] = {
        { { FilterType::lowPass, 10000.0f, 0.7071f, 0 }, { FilterType::lowPass, 100.0f, 0.7071f, 0 } },
        { { FilterType::lowPass, 100.0f, 0.7071f, 0 }, { FilterType::lowPass, 10000.0f, 0.7071f, 0 } },
        { { FilterType::lowPass, 20000.0f, 24.0f, 0 }, { FilterType::lowPass, 20.0f, 24.0f, 0 } },
        { { FilterType::highPass, 20.0f, 4.0f, 0 }, { FilterType::highPass, 20000.0f, 4.0f, 0 } },
        { { FilterType::highPass, 15000.0f, 0.7071f, 0 }, { FilterType::highPass, 30.0f, 0.7071f, 0 } },
        { { FilterType::notch, 20000.0f, 1.0f, 0 }, { FilterType::notch, 20.0f, 1.0f, 0 } },
        { { FilterType::bandPass, 50.0f, 24.0f, 0 }, { FilterType::bandPass, 12000.0f, 0.1f, 0 } },
        { { FilterType::peak, 1000.0f, 4.0f, 24.0f }, { FilterType::peak, 1000.0f, 4.0f, -24.0f } },
        { { FilterType::peak, 1000.0f, 4.0f, -24.0f }, { FilterType::peak, 1000.0f, 4.0f, 24.0f } },
        { { FilterType::peak, 1000.0f, 0.1f, 12.0f }, { FilterType::peak, 1000.0f, 24.0f, 12.0f } },
        { { FilterType::peak, 1000.0f, 24.0f, 24.0f }, { FilterType::peak, 1000.0f, 0.1f, 24.0f } },
        { { FilterType::peak, 40.0f, 24.0f, 24.0f }, { FilterType::peak, 15000.0f, 24.0f, 24.0f } },
        { { FilterType::lowPass, 1000.0f, 24.0f, 0 }, { FilterType::lowPass, 1000.0f, 0.1f, 0 } },
        { { FilterType::lowPass, 1000.0f, 0.1f, 0 }, { FilterType::lowPass, 1000.0f, 24.0f, 0 } },
        { { FilterType::lowShelf, 100.0f, 1.0f, -24.0f }, { FilterType::lowShelf, 100.0f, 1.0f, 24.0f } },
        { { FilterType::highShelf, 8000.0f, 2.0f, 24.0f }, { FilterType::highShelf, 8000.0f, 2.0f, -24.0f } },
        { { FilterType::lowShelf, 30.0f, 0.1f, 24.0f }, { FilterType::highShelf, 16000.0f, 24.0f, -24.0f } },
        { { FilterType::highPass, 50.0f, 24.0f, 0 }, { FilterType::lowPass, 50.0f, 24.0f, 0 } },
        { { FilterType::lowPass, 20.0f, 0.1f, 0 }, { FilterType::highPass, 20000.0f, 24.0f, 0 } },
    };
    changes.insert (changes.end(), std::begin (jumps), std::end (jumps));

    // And changes drawn across the ranges, of every setting at once.
    std::mt19937 pick (23);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    auto randomSetting = [&] {
        return Setting { (FilterType) (int) (unit (pick) * 6.999f), 20.0f * std::pow (1000.0f, unit (pick)),
                         0.1f * std::pow (240.0f, unit (pick)), 48.0f * unit (pick) - 24.0f };
    };
    for (int i = 0; i < 60; ++i)
        changes.push_back ({ randomSetting(), randomSetting() });
    // Small and middling moves of one setting, which glide rather than crossfade.
    for (int i = 0; i < 30; ++i)
    {
        auto from = randomSetting(), to = from;
        const float factor = std::pow (2.0f, 2.0f * unit (pick) - 1.0f); // up to an octave either way
        switch (i % 3)
        {
            case 0:  to.frequency = juce::jlimit (20.0f, 20000.0f, from.frequency * factor); break;
            case 1:  to.q = juce::jlimit (0.1f, 24.0f, from.q * factor); break;
            default: to.gainDb = juce::jlimit (-24.0f, 24.0f, from.gainDb + 24.0f * (unit (pick) - 0.5f)); break;
        }
        changes.push_back ({ from, to });
    }

    double worstExcessDb = -100.0, worstStepExcessDb = -100.0;
    for (double fs : { 48000.0, 192000.0 })
    {
        const int preRoll = 512 * static_cast<int> (fs / 2048.0), window = 8192, total = preRoll + window;
        std::mt19937 rng (77);
        juce::AudioBuffer<float> noise (4, total);
        fillWithNoise (noise, rng, 0.1f);

        // Channel 0 through a processor with band 2 set to `first`, switched to `second` (if given)
        // after the pre-roll.
        auto run = [&] (const Setting& first, const Setting* second) {
            auto p = makeProcessor();
            bypassAllBut (*p, 2);
            setBand (*p, 2, first.type, first.frequency, first.q, first.gainDb);
            p->prepareToPlay (fs, 512);
            std::vector<float> out (static_cast<size_t> (total));
            juce::AudioBuffer<float> block (4, 512);
            for (int start = 0; start < total; start += 512)
            {
                if (start == preRoll && second != nullptr)
                    setBand (*p, 2, second->type, second->frequency, second->q, second->gainDb);
                const int n = juce::jmin (512, total - start);
                block.setSize (4, n, false, false, true);
                for (int ch = 0; ch < 4; ++ch)
                    block.copyFrom (ch, 0, noise, ch, start, n);
                process (*p, block);
                std::copy (block.getReadPointer (0), block.getReadPointer (0) + n, out.begin() + start);
            }
            return out;
        };
        // Peaks from `from` on. A change is measured from the switch to the end; the steady designs
        // are measured from half the pre-roll on, a longer stretch, because the peak of noise
        // through a narrow resonance varies a lot from one short stretch to the next.
        auto peakOf = [&] (const std::vector<float>& y, int from) {
            float peak = 0.0f;
            for (int i = from; i < total; ++i)
                peak = std::max (peak, std::abs (y[static_cast<size_t> (i)]));
            return peak;
        };
        auto largestStep = [&] (const std::vector<float>& y, int from) {
            float step = 0.0f;
            for (int i = from; i < total; ++i)
                step = std::max (step, std::abs (y[static_cast<size_t> (i)] - y[static_cast<size_t> (i - 1)]));
            return step;
        };
        const int steadyFrom = preRoll / 2;

        for (const auto& c : changes)
        {
            SCOPED_TRACE (juce::String (fs) + " Hz: type " + juce::String ((int) c.from.type) + " " + juce::String (c.from.frequency)
                          + " Hz Q " + juce::String (c.from.q) + " " + juce::String (c.from.gainDb) + " dB -> type "
                          + juce::String ((int) c.to.type) + " " + juce::String (c.to.frequency) + " Hz Q " + juce::String (c.to.q)
                          + " " + juce::String (c.to.gainDb) + " dB");
            // The bands are set with the first setting already in place, so the two steady runs
            // and the changing one share everything but the change.
            const auto oldSteady = run (c.from, nullptr);
            const auto newSteady = run (c.to, nullptr);
            const auto changing = run (c.from, &c.to);

            const double bound = std::max (peakOf (oldSteady, steadyFrom), peakOf (newSteady, steadyFrom));
            const double peak = peakOf (changing, preRoll);
            const double excessDb = 20.0 * std::log10 (peak / bound);
            worstExcessDb = std::max (worstExcessDb, excessDb);
            EXPECT_LE (excessDb, 1.0) << "peak " << peak << " against " << bound;

            const double stepBound = std::max (largestStep (oldSteady, steadyFrom), largestStep (newSteady, steadyFrom));
            const double step = largestStep (changing, preRoll);
            const double stepExcessDb = 20.0 * std::log10 (step / stepBound);
            worstStepExcessDb = std::max (worstStepExcessDb, stepExcessDb);
            EXPECT_LE (stepExcessDb, 1.0) << "step " << step << " against " << stepBound;
        }
    }
    RecordProperty ("worstPeakExcessDb", juce::String (worstExcessDb, 2).toStdString());
    RecordProperty ("worstStepExcessDb", juce::String (worstStepExcessDb, 2).toStdString());
}
