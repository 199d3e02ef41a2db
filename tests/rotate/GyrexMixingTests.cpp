// The mixing routine that the rotator and the delay share: steady mixing through the
// block-diagonal matrix, the linear crossfade over a sub-block, the in-place block step, and the
// form that rotates the caller's source into the caller's destination, written or added.

#include "Gyrex.h"
#include "MixTestSupport.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

using rotate_test::allInstructionSets;
using rotate_test::fillNoise;

namespace
{
template <typename T>
constexpr double tolerance()
{
    return std::is_same_v<T, float> ? 2.0e-6 : 1.0e-6;
}

/** y_i[t] = sum_j (prev + t (cur - prev) / n) x_j[t], computed in double from the matrices. */
template <typename T>
double referenceSample (const vanto::Gyrex<T>& g, const juce::AudioBuffer<T>& x, int i, int t, bool fading, int n)
{
    const int l = static_cast<int> (std::floor (std::sqrt (static_cast<double> (i))));
    double sum = 0.0;
    for (int j = l * l; j <= l * l + 2 * l; ++j)
    {
        const double cur = g.rotMat[i][j], prev = g.prevRotMat[i][j];
        const double c = fading ? prev + t * (cur - prev) / n : cur;
        sum += c * static_cast<double> (x.getSample (j, t));
    }
    return sum;
}
} // namespace

template <typename T>
class GyrexMixing : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GyrexMixing, SampleTypes);

// Steady and fading mixes against the block-diagonal product, over orders and lengths that hit
// the vector loop, its tail, and both, in each form: out of the work buffer, and from the
// caller's source into the caller's destination, written or added (there also longer than the
// work buffer: no copy limits it). Channels above the order and samples outside the sub-block
// keep what they held.
TYPED_TEST (GyrexMixing, MatchesTheBlockDiagonalProduct)
{
    using T = TypeParam;
    enum Form
    {
        fromWorkBuffer,
        written,
        added
    };
    for (const auto set : allInstructionSets)
        for (const auto form : { fromWorkBuffer, written, added })
            for (const int order : { 0, 1, 3, 7, 10 })
                for (const int n : { 1, 15, 16, 17, form == fromWorkBuffer ? 100 : 300 })
                    for (const bool fading : { false, true })
                    {
                        vanto::Gyrex<T> g;
                        g.setInstructionSet (set);
                        g.prepareToPlay (10, 128);
                        g.rotOrder = order;
                        g.updateRotMat (12, -34, 56, order);
                        g.updateRotMat (-78, 9, -10, order);

                        const auto seed = static_cast<unsigned> (order * 1000 + n);
                        juce::AudioBuffer<T> source (121, n), out (121, n + 8);
                        fillNoise (source, seed);
                        fillNoise (out, seed + 1);
                        const juce::AudioBuffer<T> before (out);
                        const int start = form == fromWorkBuffer ? 5 : 0, numChannels = vanto::numChannelsForOrder (order);

                        if (form == fromWorkBuffer)
                        {
                            for (int ch = 0; ch < 121; ++ch)
                                g.workBuffer.copyFrom (ch, 0, source, ch, 0, n);
                            g.mix (out.getArrayOfWritePointers(), 121, start, n, fading);
                        }
                        else
                        {
                            g.mixInto (out.getArrayOfWritePointers(), source.getArrayOfReadPointers(), 121, n, fading, form == added);
                        }

                        for (int ch = 0; ch < 121; ++ch)
                            for (int i = 0; i < out.getNumSamples(); ++i)
                            {
                                const bool mixed = ch < numChannels && i >= start && i < start + n;
                                const double held = before.getSample (ch, i);
                                const double expected = ! mixed ? held
                                                                : referenceSample (g, source, ch, i - start, fading, n) + (form == added ? held : 0.0);
                                ASSERT_NEAR (out.getSample (ch, i), expected, (form == added ? 2.0 : 1.0) * tolerance<T>())
                                    << "set " << static_cast<int> (g.getInstructionSet()) << " form " << form << " order " << order
                                    << " n " << n << " fading " << fading << " ch " << ch << " i " << i;
                            }
                    }
}

// One input channel of constant 1 exposes the coefficients: they ramp linearly from the previous
// matrix (first sample) towards the current one, and the next steady sub-block is exactly current.
TYPED_TEST (GyrexMixing, FadeRampsEachCoefficientLinearly)
{
    using T = TypeParam;
    for (const auto set : allInstructionSets)
    for (const int n : { 1, 2, 7, 16, 17, 512 })
        for (const int input : { 1, 5, 100 })
        {
            vanto::Gyrex<T> g;
            g.setInstructionSet (set);
            g.prepareToPlay (10, 512);
            g.rotOrder = 10;
            g.updateRotMat (0, 0, 0, 10);
            g.updateRotMat (90, 0, 0, 10);
            g.workBuffer.clear();
            juce::FloatVectorOperations::fill (g.workBuffer.getWritePointer (input), static_cast<T> (1), n);

            juce::AudioBuffer<T> out (121, n);
            g.mix (out.getArrayOfWritePointers(), 121, 0, n, true);

            const int l = static_cast<int> (std::sqrt (input));
            for (int i = l * l; i <= l * l + 2 * l; ++i)
            {
                const double prev = g.prevRotMat[i][input], cur = g.rotMat[i][input];
                for (int t = 0; t < n; ++t)
                    ASSERT_NEAR (out.getSample (i, t), prev + t * (cur - prev) / n, 1.0e-6)
                        << "set " << static_cast<int> (set) << " n " << n << " input " << input << " out " << i << " t " << t;
            }

            g.mix (out.getArrayOfWritePointers(), 121, 0, n, false);
            for (int i = l * l; i <= l * l + 2 * l; ++i)
                for (int t = 0; t < n; ++t)
                    ASSERT_EQ (out.getSample (i, t), static_cast<T> (g.rotMat[i][input]));
        }
}

// A fade mixed in pieces (as for a sub-block longer than the work buffer) is the same fade, up
// to rounding.
TYPED_TEST (GyrexMixing, FadeInPiecesEqualsFadeAtOnce)
{
    using T = TypeParam;
    vanto::Gyrex<T> g;
    g.prepareToPlay (3, 96);
    g.rotOrder = 3;
    g.updateRotMat (10, 20, 30, 3);
    g.updateRotMat (-50, 60, -70, 3);
    juce::AudioBuffer<T> input (16, 96);
    fillNoise (input, 3);

    juce::AudioBuffer<T> whole (16, 96), pieces (16, 96);
    for (int ch = 0; ch < 16; ++ch)
        g.workBuffer.copyFrom (ch, 0, input, ch, 0, 96);
    g.mix (whole.getArrayOfWritePointers(), 16, 0, 96, true);

    for (int offset = 0; offset < 96; offset += 32)
    {
        for (int ch = 0; ch < 16; ++ch)
            g.workBuffer.copyFrom (ch, 0, input, ch, offset, 32);
        g.mix (pieces.getArrayOfWritePointers(), 16, offset, 32, true, offset, 96);
    }

    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 96; ++i)
            ASSERT_NEAR (pieces.getSample (ch, i), whole.getSample (ch, i), 1.0e-6) << ch << " " << i;
}

//==============================================================================
namespace
{
/** Runs process on a copy of input and returns the result. */
template <typename T>
juce::AudioBuffer<T> processed (vanto::Gyrex<T>& g, const juce::AudioBuffer<T>& input)
{
    juce::AudioBuffer<T> b (input);
    g.process (b, b.getNumSamples());
    return b;
}

template <typename T>
double worstAgainstSteady (const vanto::Gyrex<T>& g, const juce::AudioBuffer<T>& in, const juce::AudioBuffer<T>& out, int order)
{
    double worst = 0.0;
    const int n = vanto::numChannelsForOrder (order);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int t = 0; t < out.getNumSamples(); ++t)
        {
            const double expected = ch < n ? referenceSample (g, in, ch, t, false, 1) : 0.0;
            worst = rotate_test::worseOf (worst, std::abs (out.getSample (ch, t) - expected));
        }
    return worst;
}
} // namespace

// The block step: a new angle fades over the block, then holds; a new order starts at once;
// channels above the order come out silent even when the buffer has more than were prepared.
TYPED_TEST (GyrexMixing, ProcessFadesOnAngleChangesAndCutsOnOrderChanges)
{
    using T = TypeParam;
    vanto::Gyrex<T> g;
    g.prepareToPlay (3, 64);
    juce::AudioBuffer<T> input (25, 64);
    fillNoise (input, 9);

    g.rotOrder = 1;
    processed (g, input); // settles order 1
    g.yawDeg = 40;
    auto fadeBlock = processed (g, input);
    // Sample 0 still uses the old (identity) matrix, the last is almost at the new one.
    EXPECT_NEAR (fadeBlock.getSample (1, 0), input.getSample (1, 0), 1.0e-6);
    EXPECT_GT (std::abs (fadeBlock.getSample (1, 63) - input.getSample (1, 63)), 1.0e-3);
    EXPECT_LT (worstAgainstSteady (g, input, processed (g, input), 1), 1.0e-6);

    // Order 3 with a new angle: the new matrix applies from the first sample.
    g.rotOrder = 3;
    g.yawDeg = -60;
    g.pitchDeg = 20;
    const auto orderBlock = processed (g, input);
    EXPECT_LT (worstAgainstSteady (g, input, orderBlock, 3), 1.0e-6);
    for (int ch = 16; ch < 25; ++ch)
        EXPECT_EQ (orderBlock.getMagnitude (ch, 0, 64), static_cast<T> (0)) << ch;
}

// Calls without samples between blocks (hosts make them while listing buses) leave a pending fade
// and a pending order change for the next block: it comes out exactly as without those calls.
TYPED_TEST (GyrexMixing, CallsWithoutSamplesLeaveTheFadeIntact)
{
    using T = TypeParam;
    juce::AudioBuffer<T> input (16, 64), empty (16, 0);
    fillNoise (input, 12);

    vanto::Gyrex<T> withEmpty, without;
    for (auto* g : { &withEmpty, &without })
    {
        g->prepareToPlay (3, 64);
        g->rotOrder = 1;
        processed (*g, input);
    }

    struct Change
    {
        float yaw, pitch;
        int order;
    };
    for (const Change change : { Change { 90, 0, 1 }, Change { 90, 35, 1 }, Change { -20, 10, 3 }, Change { -20, 10, 3 } })
    {
        for (auto* g : { &withEmpty, &without })
        {
            g->yawDeg = change.yaw;
            g->pitchDeg = change.pitch;
            g->rotOrder = change.order;
        }
        withEmpty.process (empty, 0);
        withEmpty.process (input, 0);
        withEmpty.processSubBlock (input, 64, 10); // past the end: no samples either
        auto a = processed (withEmpty, input), b = processed (without, input);
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 64 * sizeof (T)), 0)
                << change.yaw << " " << change.pitch << " " << change.order << " channel " << ch;
    }

    // And the fade itself: from the identity to yaw 90 after an empty call, sample 0 still uses
    // the identity and the coefficients ramp linearly.
    vanto::Gyrex<T> g;
    g.prepareToPlay (1, 64);
    juce::AudioBuffer<T> front (4, 64);
    front.clear();
    juce::FloatVectorOperations::fill (front.getWritePointer (3), static_cast<T> (1), 64);
    processed (g, front);
    g.yawDeg = 90;
    g.process (empty, 0);
    const auto fade = processed (g, front);
    for (int t = 0; t < 64; ++t)
        ASSERT_NEAR (fade.getSample (1, t), t / 64.0, 1.0e-6) << t;
}

// A non-finite angle never reaches the matrix: the last angle stays in use.
TYPED_TEST (GyrexMixing, NonFiniteAnglesKeepTheLastAngle)
{
    using T = TypeParam;
    vanto::Gyrex<T> g;
    g.prepareToPlay (2, 32);
    g.rotOrder = 2;
    juce::AudioBuffer<T> input (9, 32);
    fillNoise (input, 4);
    g.yawDeg = 30;
    processed (g, input);
    processed (g, input);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        g.yawDeg = bad;
        g.rollDeg = bad;
        const auto out = processed (g, input);
        EXPECT_EQ (g.yawDeg, 30.0f);
        EXPECT_EQ (g.rollDeg, 0.0f);
        EXPECT_LT (worstAgainstSteady (g, input, out, 2), 1.0e-6);
    }
}

// A block longer than the work buffer is rotated in pieces with one fade over the whole block,
// exactly as a rotator prepared for the longer block does.
TYPED_TEST (GyrexMixing, BlocksLongerThanPreparedAreMixedInPieces)
{
    using T = TypeParam;
    vanto::Gyrex<T> small, large;
    small.prepareToPlay (3, 32);
    large.prepareToPlay (3, 256);
    juce::AudioBuffer<T> input (16, 200);
    fillNoise (input, 5);
    for (auto* g : { &small, &large })
    {
        g->rotOrder = 3;
        processed (*g, input);
        g->yawDeg = 70;
        g->rollDeg = -20;
    }
    const auto a = processed (small, input), b = processed (large, input);
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 200; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6) << ch << " " << i;
}

TEST (GyrexMixingPrecision, FloatAndDoubleProcessAgree)
{
    vanto::Gyrex<float> f;
    vanto::Gyrex<double> d;
    f.prepareToPlay (7, 64);
    d.prepareToPlay (7, 64);
    juce::AudioBuffer<float> inF (64, 64);
    fillNoise (inF, 8);
    juce::AudioBuffer<double> inD (64, 64);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 64; ++i)
            inD.setSample (ch, i, inF.getSample (ch, i));

    for (const float yaw : { 0.0f, 35.0f, 35.0f, -80.0f })
    {
        f.rotOrder = d.rotOrder = 7;
        f.yawDeg = d.yawDeg = yaw;
        f.pitchDeg = d.pitchDeg = yaw / 2;
        const auto a = processed (f, inF);
        const auto b = processed (d, inD);
        for (int ch = 0; ch < 64; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 2.0e-6) << ch << " " << i;
    }
}
