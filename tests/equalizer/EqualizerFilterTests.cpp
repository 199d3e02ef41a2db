// The equaliser's signal path through processBlock: the seven band types against their analog
// prototypes, the working order's channels, the output gain ramp, glides, bypass, block-size
// invariance, faults in the input, and no allocation on the audio thread.

#include "AllocationCounter.h"
#include "EqualizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace equalizer_test;

namespace
{
/** Samples until an impulse response with poles of this radius has decayed below 1e-8. */
int decayLength (double radius)
{
    const int length = radius <= 0.0 ? 64 : static_cast<int> (std::log (1.0e-8) / std::log (radius)) + 64;
    return juce::jlimit (2048, 1 << 21, length);
}

std::vector<double> testFrequencies (double f0, double fs)
{
    std::vector<double> fs_ = { f0 };
    for (int k = 0; k < 24; ++k)
        fs_.push_back (20.0 * std::pow (0.45 * fs / 20.0, k / 23.0));
    for (double ratio : { 0.5, 0.9, 1.1, 2.0 })
        if (f0 * ratio < 0.45 * fs)
            fs_.push_back (f0 * ratio);
    return fs_;
}
} // namespace

//==============================================================================
// One band at a time through processBlock, every other band bypassed. For each row of type x
// rate x frequency x Q x gain:
//  - the band's section is the analog prototype of its type through the bilinear transform
//    prewarped at the band frequency, rounded once to single precision;
//  - channel 0's impulse response has the frequency response of that section;
//  - so the signal path follows the prototype. Single-precision coefficients cannot place the
//    poles and zeros of a band far below the sample rate exactly (a 20 Hz band at 96 kHz sits at
//    1/4800 of the rate), so those rows are held to 1.5 dB rather than to thousandths.
TEST (EqualizerBands, EveryTypeMatchesItsAnalogPrototype)
{
    const FilterType gainTypes[] = { FilterType::lowShelf, FilterType::peak, FilterType::highShelf };
    const FilterType plainTypes[] = { FilterType::highPass, FilterType::lowPass, FilterType::bandPass, FilterType::notch };

    struct Row
    {
        FilterType type;
        double fs, f0, q, gainDb;
    };
    std::vector<Row> rows;
    for (double fs : { 32000.0, 44100.0, 48000.0, 96000.0 })
        for (double f0 : { 20.0, 1000.0, std::floor (fs / 4.0), 20000.0 })
            for (double q : { 0.1, 0.7071, 24.0 })
            {
                for (auto t : gainTypes)
                    for (double g : { -24.0, 24.0 })
                        rows.push_back ({ t, fs, f0, q, g });
                for (auto t : plainTypes)
                    rows.push_back ({ t, fs, f0, q, 0.0 });
            }

    auto p = makeProcessor();
    bypassAllBut (*p, 3);
    double worstDb = 0.0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE ("type " + juce::String ((int) r.type) + ", " + juce::String (r.fs) + " Hz, f0 " + juce::String (r.f0)
                      + ", Q " + juce::String (r.q) + ", " + juce::String (r.gainDb) + " dB");
        setBand (*p, 3, r.type, (float) r.f0, (float) r.q, (float) r.gainDb);
        p->prepareToPlay (r.fs, 512); // designs without a glide

        // The prototype of what the parameters hold (their steps round the row's values).
        const auto band = p->readBandSettings (3);
        const double f0 = designFrequency (band.frequency, r.fs);
        const auto prototype = prototypeFor (r.type, band.q, equalizer::gainFactorFromDecibels (band.gainDecibels));

        const auto stored = p->bands.filter (3).getTarget().toBiquad();
        const auto exact = bilinearSection (prototype, f0, r.fs);
        for (size_t k = 0; k < 5; ++k)
            ASSERT_NEAR (stored[k], exact[k], 2.4e-7 * std::max (1.0, std::abs (exact[k]))) << "coefficient " << k;

        const auto& section = stored;
        const double radius = poleRadius (section[3], section[4]);
        const auto h = impulseResponse (*p, decayLength (radius));
        const bool farBelowTheRate = f0 / r.fs < 0.002;
        const auto frequencies = testFrequencies (f0, r.fs);
        // Rounding in the single-precision recursion reaches the output through 1 / A(z), which
        // grows large where poles lie close to the unit circle, in proportion to the level
        // inside the filter.
        const std::array<double, 5> poles { 1.0, 0.0, 0.0, section[3], section[4] };
        double peakGain = 0.0, noiseGain = 0.0;
        for (double f : frequencies)
        {
            peakGain = std::max (peakGain, sectionMagnitude (section, f, r.fs));
            noiseGain = std::max (noiseGain, sectionMagnitude (poles, f, r.fs));
        }
        const double recursionError = 1.0e-4 + 1.0e-7 * noiseGain;
        for (double f : frequencies)
        {
            const double measured = magnitudeAt (h, f, r.fs);
            const double ofSection = sectionMagnitude (section, f, r.fs);
            const double analytic = prototypeMagnitude (prototype, warpedFrequency (f, f0, r.fs));
            ASSERT_NEAR (measured, ofSection, recursionError * (ofSection + peakGain)) << f << " Hz";
            if (! farBelowTheRate)
            {
                ASSERT_NEAR (measured, analytic, 1.0e-3 * analytic + 5.0e-4) << f << " Hz";
                if (analytic > 1.0e-2)
                    worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (measured / analytic)));
            }
            else if (r.type != FilterType::notch && analytic > 0.1 && std::abs (f / f0 - 1.0) > 0.25)
            {
                // Rounding moves sharp features there by more than their width (a +24 dB peak of
                // Q 24 at 20 Hz and 96 kHz peaks near 20.7 Hz, its poles 0.2 Hz wide): the shape
                // is checked away from the band frequency; the coefficient check above bounds the
                // rest.
                ASSERT_NEAR (20.0 * std::log10 (measured / analytic), 0.0, 1.5) << f << " Hz";
            }
        }
    }
    RecordProperty ("worstDeviationDb", juce::String (worstDb, 5).toStdString());
}

TEST (EqualizerBands, AnchorsAtTheBandFrequency)
{
    // Without algebra: at f0 the low and high pass give Q, the band pass 1, the notch 0, the peak
    // its gain and the shelves half of it.
    auto p = makeProcessor();
    bypassAllBut (*p, 0);
    struct Row
    {
        FilterType type;
        float q, gainDb;
        double expected;
    };
    for (const auto& r : { Row { FilterType::lowPass, 3.0f, 0, 3.0 }, Row { FilterType::highPass, 0.5f, 0, 0.5 },
                           Row { FilterType::bandPass, 7.0f, 0, 1.0 }, Row { FilterType::notch, 2.0f, 0, 0.0 },
                           Row { FilterType::peak, 1.0f, -24.0f, 0.0630957 },
                           Row { FilterType::lowShelf, 0.7f, 12.0f, std::pow (10.0, 6.0 / 20.0) },
                           Row { FilterType::highShelf, 0.7f, -12.0f, std::pow (10.0, -6.0 / 20.0) } })
    {
        setBand (*p, 0, r.type, 1000.0f, r.q, r.gainDb);
        p->prepareToPlay (48000.0, 512);
        const auto h = impulseResponse (*p, 48000);
        EXPECT_NEAR (magnitudeAt (h, 1000.0, 48000.0), r.expected, 1.0e-4 + 1.0e-4 * r.expected) << (int) r.type;
    }
}

TEST (EqualizerBands, DesignsFollowTheSampleRateAndStopBelowHalfOfIt)
{
    auto p = makeProcessor();
    setBand (*p, 1, FilterType::lowPass, 20000.0f, 0.7071f, 0.0f);
    for (double fs : { 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        p->prepareToPlay (fs, 256);
        // A new rate designs every band again, even with no parameter moved; at 32 kHz and below
        // the 20 kHz band is designed at 0.49 of the rate.
        const auto band = p->readBandSettings (1);
        const double designedAt = std::min ((double) band.frequency, (double) (float) (0.49 * fs));
        EXPECT_EQ (designedAt < 20000.0 * 0.999, fs < 44100.0) << fs;
        const auto exact = bilinearSection (prototypeFor (FilterType::lowPass, band.q, 1.0), designedAt, fs);
        for (size_t k = 0; k < 5; ++k)
            EXPECT_NEAR (p->bands.filter (1).getTarget().toBiquad()[k], exact[k], 2.4e-7 * std::max (1.0, std::abs (exact[k])))
                << fs << ", coefficient " << k;

        std::mt19937 rng (5);
        juce::AudioBuffer<float> buffer (64, 256);
        float peak = 0.0f;
        for (int block = 0; block < 200; ++block)
        {
            fillWithNoise (buffer, rng);
            process (*p, buffer);
            peak = std::max (peak, buffer.getMagnitude (0, 256));
        }
        EXPECT_TRUE (std::isfinite (peak)) << fs;
        EXPECT_LT (peak, 4.0f) << fs;
    }
}

//==============================================================================
// The chain runs its active bands in one pass over the buffer; every channel must come out as
// from the bands' own process() one after another, through glides, bypass and group changes.
TEST (EqualizerBands, OnePassEqualsTheBandsOneAfterAnother)
{
    constexpr int numChannels = 19; // a last group with three lanes from the silent source
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    equalizer::BandChain chain;
    std::array<std::unique_ptr<MultiSmoothSVF<float>>, 8> separate;
    for (auto& f : separate)
        f = std::make_unique<MultiSmoothSVF<float>>();

    auto randomDesign = [&] {
        equalizer::BandSettings s;
        s.type = static_cast<FilterType> (static_cast<int> (unit (rng) * 6.999f));
        s.frequency = 20.0f * std::pow (1000.0f, unit (rng));
        s.q = 0.1f + 10.0f * unit (rng);
        s.gainDecibels = 48.0f * unit (rng) - 24.0f;
        return equalizer::designBandFilter (48000.0, s);
    };
    for (int b = 0; b < 8; ++b)
    {
        const auto d = randomDesign();
        chain.setTarget (b, d);
        separate[static_cast<size_t> (b)]->setTarget (d);
    }
    chain.prepare (48000.0, 300, numChannels);
    for (auto& f : separate)
        f->prepare ({ 48000.0, 300, numChannels });

    juce::AudioBuffer<float> a (numChannels, 300), b (numChannels, 300);
    for (int block = 0; block < 120; ++block)
    {
        if (block % 7 == 3)
            for (int band = 0; band < 8; ++band)
                if (unit (rng) < 0.5f)
                {
                    const auto d = randomDesign();
                    chain.setTarget (band, d);
                    separate[static_cast<size_t> (band)]->setTarget (d);
                }
        if (block % 11 == 5)
        {
            const int groups = static_cast<int> (unit (rng) * 5.99f); // 0 .. 5, beyond the prepared 5 too
            chain.setNumGroups (groups);
            for (auto& f : separate)
                f->numGroups = juce::jmin (groups, f->getNumPreparedGroups());
        }
        equalizer::BandChain::ActiveBands active;
        for (auto& on : active)
            on = unit (rng) < 0.8f;

        const int n = static_cast<int> (unit (rng) * 300.0f);
        a.setSize (numChannels, n, false, false, true);
        fillWithNoise (a, rng);
        b.makeCopyOf (a);

        chain.process (a, active);
        for (int band = 0; band < 8; ++band)
            if (active[static_cast<size_t> (band)])
                separate[static_cast<size_t> (band)]->process (b);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << ", channel " << ch << ", sample " << i;
    }
}

//==============================================================================
// When the working order rises, channels that start being filtered start from silence while the
// running ones go on: clearing the state above a channel in the middle of a crossfade leaves the
// channels below it exactly as a twin's and leaves nothing of either filter above it (silence in
// gives silence out there, which fails when the crossfade's second filter keeps its state).
TEST (EqualizerBands, ClearingTheStateAboveAChannelKeepsTheRunningOnes)
{
    constexpr int numChannels = 12, blockSize = 256;
    MultiSmoothSVF<float> f, twin;
    const equalizer::BandSettings from { 10000.0f, 0.7f, 0.0f, FilterType::lowPass };
    const equalizer::BandSettings to { 100.0f, 4.0f, 0.0f, FilterType::lowPass };
    for (auto* x : { &f, &twin })
    {
        x->setTarget (equalizer::designBandFilter (48000.0, from));
        x->prepare ({ 48000.0, blockSize, numChannels });
    }

    std::mt19937 rng (41);
    juce::AudioBuffer<float> a (numChannels, blockSize), b (numChannels, blockSize);
    auto runBoth = [&] (bool silentAbove6) {
        fillWithNoise (a, rng, 0.5f);
        if (silentAbove6)
            for (int ch = 6; ch < numChannels; ++ch)
                a.clear (ch, 0, blockSize);
        b.makeCopyOf (a);
        f.process (a);
        twin.process (b);
    };
    runBoth (false);
    for (auto* x : { &f, &twin }) // a move of more than an octave: a crossfade of two filters
        x->setTarget (equalizer::designBandFilter (48000.0, to));
    runBoth (false);

    f.clearState (6);
    for (int ch = 6; ch < numChannels; ++ch)
        EXPECT_EQ (f.getChannelState (ch), (std::array<float, 2> { 0.0f, 0.0f })) << ch;
    for (int block = 0; block < 6; ++block) // through the rest of the crossfade and after it
    {
        runBoth (true);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
        for (int ch = 6; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), 0.0f) << ch << " " << i;
    }
}

//==============================================================================
// How a band reaches a new design, against the two designs run steadily on the same input:
//  - a change of type at one frequency and Q keeps the core: the output is the crossfade
//    (1 - k / 1024) old + (k / 1024) new at sample k after the change, then the new design;
//  - a move of the frequency by more than an octave crossfades from the old design to the new one
//    started at rest at the change, and from sample 1025 on is that filter exactly.
TEST (EqualizerBands, ChangesCrossfadeBetweenTheTwoDesigns)
{
    struct Row
    {
        equalizer::BandSettings from, to;
        bool newStartsAtRest;
    };
    const Row rows[] = {
        { { 300.0f, 2.0f, 0.0f, FilterType::lowPass }, { 300.0f, 2.0f, 0.0f, FilterType::highPass }, false },
        { { 1000.0f, 0.7f, 9.0f, FilterType::notch }, { 1000.0f, 0.7f, 9.0f, FilterType::bandPass }, false },
        { { 10000.0f, 0.7f, 0.0f, FilterType::lowPass }, { 100.0f, 0.7f, 0.0f, FilterType::lowPass }, true },
        { { 60.0f, 8.0f, 12.0f, FilterType::peak }, { 6000.0f, 1.0f, -6.0f, FilterType::highShelf }, true },
    };
    constexpr int blockSize = 256, numBlocks = 8, changeBlock = 2, numSteps = 1024;
    for (const auto& r : rows)
    {
        SCOPED_TRACE ((int) r.to.type);
        MultiSmoothSVF<float> oldSteady, newSteady, changing;
        oldSteady.setTarget (equalizer::designBandFilter (48000.0, r.from));
        changing.setTarget (equalizer::designBandFilter (48000.0, r.from));
        newSteady.setTarget (equalizer::designBandFilter (48000.0, r.to));
        for (auto* f : { &oldSteady, &newSteady, &changing })
            f->prepare ({ 48000.0, blockSize, 4 });

        std::mt19937 rng (31);
        juce::AudioBuffer<float> input (4, blockSize), a (4, blockSize), b (4, blockSize), c (4, blockSize);
        for (int block = 0; block < numBlocks; ++block)
        {
            fillWithNoise (input, rng, 0.1f);
            if (block == changeBlock)
            {
                changing.setTarget (equalizer::designBandFilter (48000.0, r.to));
                if (r.newStartsAtRest)
                    newSteady.reset();
            }
            a.makeCopyOf (input);
            b.makeCopyOf (input);
            c.makeCopyOf (input);
            oldSteady.process (a);
            newSteady.process (b);
            changing.process (c);
            if (block < changeBlock)
                continue;

            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const int k = (block - changeBlock) * blockSize + i + 1;
                    const double w = std::min (1.0, k / (double) numSteps);
                    const double yOld = a.getSample (ch, i), yNew = b.getSample (ch, i);
                    const double expected = (1.0 - w) * yOld + w * yNew;
                    if (k > numSteps && r.newStartsAtRest)
                        ASSERT_EQ (c.getSample (ch, i), b.getSample (ch, i)) << "sample " << k;
                    else
                        ASSERT_NEAR (c.getSample (ch, i), expected, 2.0e-6 * (std::abs (yOld) + std::abs (yNew)) + 1.0e-7) << "sample " << k;
                }
        }
    }
}

//==============================================================================
TEST (EqualizerProcessing, DefaultAndBypassedBandsPassTheInputExactly)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    std::mt19937 rng (1);
    juce::AudioBuffer<float> input (64, 512), buffer (64, 512);

    // Eight peaks of 0 dB: numerator and denominator are the same section, up to the rounding of
    // b0 / a0.
    processNoise (*p, rng, input, buffer);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << ch << " " << i;

    // Bypassed bands are not run at all.
    for (int b = 0; b < 8; ++b)
        setBand (*p, b, FilterType::lowPass, 100.0f * (b + 1), 5.0f, 0.0f, true);
    processNoise (*p, rng, input, buffer);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
}

TEST (EqualizerProcessing, OrderTwoFiltersTwelveChannelsAndPassesTheRestTimesTheGain)
{
    auto p = makeProcessor();
    setBand (*p, 0, FilterType::lowPass, 500.0f, 0.7071f, 0.0f);
    set (*p, "outputGain", -6.0f);
    p->prepareToPlay (48000.0, 512);
    const float gain = equalizer::gainFactorFromDecibels (-6.0f);

    // Signal everywhere but on the channels the order scan reads for orders 3 and 4, so the scan
    // finds order 2 while channels 10, 11, 13, 14 and the higher ones still carry signal.
    std::mt19937 rng (2);
    juce::AudioBuffer<float> input (64, 512), buffer (64, 512);
    for (int block = 0; block < 4; ++block)
    {
        fillWithNoise (input, rng);
        for (int ch : { 9, 12, 15, 16, 20, 24 })
            input.clear (ch, 0, 512);
        buffer.makeCopyOf (input);
        process (*p, buffer);
        ASSERT_EQ (p->getWorkingOrder(), 2);

        for (int ch = 0; ch < 64; ++ch)
        {
            if (input.getMagnitude (ch, 0, 512) == 0.0f)
                continue;
            bool allTimesGain = true;
            for (int i = 0; i < 512; ++i)
                allTimesGain &= buffer.getSample (ch, i) == input.getSample (ch, i) * gain;
            EXPECT_EQ (allTimesGain, ch >= 12) << "channel " << ch << ", block " << block;
        }
    }
}

TEST (EqualizerProcessing, OutputGainRampsOverOneBlock)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    std::mt19937 rng (4);
    juce::AudioBuffer<float> input (64, 256), buffer (64, 256);

    set (*p, "outputGain", 6.0f);
    const double target = std::pow (10.0, 0.3);
    for (int block = 0; block < 3; ++block)
    {
        processNoise (*p, rng, input, buffer);
        for (int ch : { 0, 17, 63 })
            for (int i = 0; i < 256; ++i)
            {
                const double g = block == 0 ? 1.0 + i * (target - 1.0) / 256.0 : target;
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * g, 1.0e-5 * g) << block << " " << ch << " " << i;
            }
    }
    EXPECT_NEAR (equalizer::gainFactorFromDecibels (6.0f), 1.99526f, 1.0e-5f);
    EXPECT_NEAR (equalizer::gainFactorFromDecibels (-24.0f), 0.0630957f, 1.0e-7f);
    EXPECT_EQ (equalizer::gainFactorFromDecibels (-100.0f), 0.0f);
}

TEST (EqualizerProcessing, OneChangedBandRedesignsAllButGlidesAlone)
{
    auto p = makeProcessor();
    for (int b = 0; b < 8; ++b)
        setBand (*p, b, FilterType::peak, 100.0f * (b + 1), 2.0f, 3.0f);
    p->prepareToPlay (48000.0, 512);
    std::mt19937 rng (6);
    juce::AudioBuffer<float> buffer (64, 512);
    fillWithNoise (buffer, rng);
    process (*p, buffer);

    set (*p, BandParameter::frequency, 5, 4321.0f);
    fillWithNoise (buffer, rng);
    process (*p, buffer);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (p->bands.filter (b).interpolating, b == 5) << b;

    // The glide lasts 1024 samples: over after the third block of 512.
    process (*p, buffer);
    EXPECT_TRUE (p->bands.filter (5).interpolating);
    process (*p, buffer);
    EXPECT_FALSE (p->bands.filter (5).interpolating);
}

TEST (EqualizerProcessing, BypassActsAtOnceAndFreezesTheBand)
{
    auto p = makeProcessor();
    setBand (*p, 2, FilterType::peak, 1000.0f, 1.0f, 18.0f);
    p->prepareToPlay (48000.0, 512);
    std::mt19937 rng (8);
    juce::AudioBuffer<float> input (64, 512), buffer (64, 512);
    processNoise (*p, rng, input, buffer);
    const auto stateBefore = p->bands.filter (2).getChannelState (0);

    // Bypassed while its frequency moves: the next block is the input, and the band stands still.
    set (*p, BandParameter::bypass, 2, 1.0f);
    set (*p, BandParameter::frequency, 2, 3000.0f);
    for (int block = 0; block < 3; ++block)
    {
        processNoise (*p, rng, input, buffer);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
    }
    EXPECT_EQ (p->bands.filter (2).getChannelState (0), stateBefore);
    EXPECT_FALSE (p->bands.filter (2).interpolating);

    // Active again: it glides from its old design to the new one.
    set (*p, BandParameter::bypass, 2, 0.0f);
    process (*p, buffer);
    EXPECT_TRUE (p->bands.filter (2).interpolating);
}

//==============================================================================
TEST (EqualizerProcessing, OutputDoesNotDependOnTheBlockSizes)
{
    auto configure = [] (TonalisAudioProcessor& p) {
        const FilterType types[] = { FilterType::lowShelf, FilterType::highPass, FilterType::peak, FilterType::lowPass,
                                     FilterType::highShelf, FilterType::bandPass, FilterType::notch, FilterType::peak };
        for (int b = 0; b < 8; ++b)
            setBand (p, b, types[b], 60.0f * std::pow (2.0f, (float) b), 0.5f + b, b % 2 == 0 ? 9.0f : -7.0f);
        set (p, "outputGain", -3.0f);
    };

    constexpr int total = 6000;
    std::mt19937 rng (9);
    juce::AudioBuffer<float> input (64, total);
    fillWithNoise (input, rng);

    auto whole = makeProcessor();
    configure (*whole);
    whole->prepareToPlay (48000.0, total);
    // A change right before the first block: both runs glide through it.
    set (*whole, BandParameter::frequency, 4, 2500.0f);
    juce::AudioBuffer<float> expected;
    expected.makeCopyOf (input);
    process (*whole, expected);

    auto pieces = makeProcessor();
    configure (*pieces);
    pieces->prepareToPlay (48000.0, 512);
    set (*pieces, BandParameter::frequency, 4, 2500.0f);
    std::uniform_int_distribution<int> size (0, 512);
    for (int start = 0, blockIndex = 0; start < total; ++blockIndex)
    {
        // Blocks of 0 and 1 samples first, then any size.
        const int n = blockIndex < 20 ? blockIndex % 2 : juce::jmin (size (rng), total - start);
        juce::AudioBuffer<float> block (64, n);
        for (int ch = 0; ch < 64; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        process (*pieces, block);
        for (int ch = 0; ch < 64; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (block.getSample (ch, i), expected.getSample (ch, start + i)) << ch << " " << start + i;
        start += n;
    }
}

TEST (EqualizerProcessing, GlideFuzzStaysFiniteAndBounded)
{
    // The largest gain of the eight designs in series, over a dense grid and the band frequencies.
    auto steadyPeakGain = [] (TonalisAudioProcessor& p, double fs) {
        std::vector<double> grid;
        for (int k = 0; k < 400; ++k)
            grid.push_back (10.0 * std::pow (0.4999 * fs / 10.0, k / 399.0));
        for (int b = 0; b < 8; ++b)
            grid.push_back (designFrequency (p.readBandSettings (b).frequency, fs));
        double peak = 0.0;
        for (double f : grid)
        {
            double gain = 1.0;
            for (int b = 0; b < 8; ++b)
            {
                const auto d = equalizer::designBand (fs, p.readBandSettings (b));
                const float section[] = { d[0], d[1], d[2], d[4], d[5] };
                gain *= sectionMagnitude (section, f, fs);
            }
            peak = std::max (peak, gain);
        }
        return peak;
    };

    std::mt19937 rng (12);
    for (double fs : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto p = makeProcessor();
        p->prepareToPlay (fs, 256);
        juce::AudioBuffer<float> buffer (16, 256);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        float worstOutput = 0.0f;
        double worstSteadyGain = 1.0;
        for (int block = 0; block < 300; ++block)
        {
            // Every band jumps somewhere else before every block, so every band always glides.
            for (int b = 0; b < 8; ++b)
                for (auto kind : { BandParameter::frequency, BandParameter::q, BandParameter::gain, BandParameter::type })
                    p->parameters.getParameter (TonalisAudioProcessor::parameterID (kind, b))->setValueNotifyingHost (unit (rng));
            worstSteadyGain = std::max (worstSteadyGain, steadyPeakGain (*p, fs));

            fillWithNoise (buffer, rng, 1.0e-3f);
            process (*p, buffer);
            for (int ch = 0; ch < 16; ++ch)
                worstOutput = std::max (worstOutput, buffer.getMagnitude (ch, 0, 256));
            ASSERT_TRUE (std::isfinite (worstOutput)) << "block " << block;
        }
        // A glide passes through sets between two designs whose gain can exceed both ends by far
        // for a moment (poles near z = 1 whose zeros have moved away), so the bound leaves 60 dB
        // above the steady designs; an unstable set would grow past any bound.
        EXPECT_LT (worstOutput, 1.0e-3 * worstSteadyGain * 1000.0);

        // Held still, the last designs ring out: silence ends silent, after two seconds or, for
        // designs whose poles are so close to z = 1 that they ring longer (a +24 dB peak of Q 24 at
        // 20 Hz keeps a quarter of its level after two seconds), after the time their slowest
        // pole takes to fall by 1e-8.
        double slowestRadius = 0.0;
        for (int b = 0; b < 8; ++b)
        {
            const auto d = equalizer::designBandFilter (fs, p->readBandSettings (b)).toBiquad();
            slowestRadius = std::max (slowestRadius, poleRadius (d[3], d[4]));
        }
        const double ringSamples = std::max (2.0 * fs, std::log (1.0e-8) / std::log (slowestRadius));
        float tail = 0.0f;
        for (int block = 0; block < static_cast<int> (ringSamples) / 256 + 1; ++block)
        {
            buffer.clear();
            process (*p, buffer);
            tail = 0.0f;
            for (int ch = 0; ch < 16; ++ch)
                tail = std::max (tail, buffer.getMagnitude (ch, 0, 256));
        }
        EXPECT_LT (tail, 1.0e-6f * worstOutput);
    }
}

TEST (EqualizerProcessing, NonFiniteInputDoesNotLatch)
{
    auto p = makeProcessor();
    auto reference = makeProcessor();
    for (auto* q : { p.get(), reference.get() })
    {
        setBand (*q, 0, FilterType::peak, 300.0f, 4.0f, 12.0f);
        setBand (*q, 6, FilterType::lowPass, 8000.0f, 0.7f, 0.0f);
        q->prepareToPlay (48000.0, 256);
    }

    std::mt19937 rng (13);
    juce::AudioBuffer<float> input (16, 256), faulty (16, 256), clean (16, 256);
    const float faults[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f };
    for (int round = 0; round < 3; ++round)
    {
        fillWithNoise (input, rng);
        faulty.makeCopyOf (input);
        clean.makeCopyOf (input);
        faulty.setSample (5, 100, faults[round]);
        process (*p, faulty);
        process (*reference, clean);
        // Other channels are untouched by the fault.
        for (int ch = 0; ch < 16; ++ch)
        {
            if (ch == 5)
                continue;
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (faulty.getSample (ch, i), clean.getSample (ch, i));
        }

        // The next block is finite again on every channel.
        fillWithNoise (input, rng);
        faulty.makeCopyOf (input);
        clean.makeCopyOf (input);
        process (*p, faulty);
        process (*reference, clean);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (faulty.getSample (5, i))) << "round " << round << ", sample " << i;
        EXPECT_LT (faulty.getMagnitude (5, 0, 256), 10.0f);
    }
}

TEST (EqualizerProcessing, AudioThreadAllocatesNothing)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    std::mt19937 rng (14);
    juce::AudioBuffer<float> buffer (64, 512);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    long long allocations = 0;
    for (int block = 0; block < 64; ++block)
    {
        // Types, bypass, gains and the working order all change on the way.
        for (int b = 0; b < 8; ++b)
            for (auto kind : { BandParameter::frequency, BandParameter::q, BandParameter::gain, BandParameter::type,
                               BandParameter::bypass })
                p->parameters.getParameter (TonalisAudioProcessor::parameterID (kind, b))->setValueNotifyingHost (unit (rng));
        set (*p, "outputGain", unit (rng) * 12.0f);
        fillWithNoise (buffer, rng);
        const int order = block % 8;
        for (int ch = vanto::numChannelsForOrder (order); ch < 64; ++ch)
            buffer.clear (ch, 0, 512);

        const auto before = vanto::test::allocationsOnThisThread();
        process (*p, buffer);
        allocations += vanto::test::allocationsOnThisThread() - before;
    }
    EXPECT_EQ (allocations, 0);
}
