// The virtual microphone: its per-degree weights, unit gain towards its look direction for any
// direction and order, its in-phase pattern, one linear ramp per change, the clamps on its order,
// and no allocation once built.

#include "AllocationCounter.h"
#include "AmbiMic.h"
#include "DeesserTestSupport.h"

#include <AmbisonicsBase.h>

#include <gtest/gtest.h>

#include <random>

using namespace deesser_test;
using deesser::AmbiMic;

namespace
{
/** A plane wave with a constant signal of 1 from a direction, one value per channel. Up to order 3
    from the closed forms; above it from the toolkit's SN3D harmonics. */
std::vector<float> planeWave (double azimuth, double elevation, int order)
{
    std::vector<float> channels;
    if (order <= 3)
    {
        for (double v : sn3dUpToThird (azimuth, elevation))
            channels.push_back (static_cast<float> (v));
        channels.resize (static_cast<size_t> ((order + 1) * (order + 1)));
    }
    else
    {
        AmbisonicsBase::ambiChannelsSN3D (static_cast<float> (azimuth), static_cast<float> (elevation), order, channels);
    }
    return channels;
}

/** The microphone's output for a block of a plane wave (constant signals), sample by sample. */
std::vector<float> listen (AmbiMic& mic, const std::vector<float>& wave, int numSamples, float az, float el, float x,
                           int numChannels = -1)
{
    std::vector<std::vector<float>> signals;
    std::vector<const float*> inputs;
    for (float v : wave)
        signals.emplace_back (static_cast<size_t> (std::max (1, numSamples)), v);
    for (auto& s : signals)
        inputs.push_back (s.data());
    std::vector<float> out (static_cast<size_t> (std::max (1, numSamples)), -1.0f);
    mic.render (inputs.data(), numChannels < 0 ? static_cast<int> (inputs.size()) : numChannels, out.data(), numSamples,
                az, el, x);
    out.resize (static_cast<size_t> (numSamples));
    return out;
}
} // namespace

TEST (AmbiMic, BlendsTheInPhaseWeightsOfTheNeighbouringOrders)
{
    AmbiMic mic (7);

    mic.updateWeights (1.5f); // half of order 2 (1, 1/2, 1/10) and half of order 1 (1, 1/3, 0)
    ASSERT_EQ (mic.orderWeights.size(), 3u);
    EXPECT_FLOAT_EQ (mic.orderWeights[0], 1.0f);
    EXPECT_NEAR (mic.orderWeights[1], 0.41667f, 1.0e-5f);
    EXPECT_NEAR (mic.orderWeights[2], 0.05f, 1.0e-7f);

    // Whole orders are the in-phase weights of that order, with a last weight of 0.
    for (int order : { 0, 1, 3, 6 })
    {
        std::vector<float> expected;
        AmbisonicsBase::getInPhaseWeights3D (order, expected);
        mic.updateWeights (static_cast<float> (order));
        ASSERT_EQ (mic.orderWeights.size(), static_cast<size_t> (order + 2)) << order;
        for (int l = 0; l <= order; ++l)
            EXPECT_FLOAT_EQ (mic.orderWeights[static_cast<size_t> (l)], expected[static_cast<size_t> (l)]) << order;
        EXPECT_EQ (mic.orderWeights.back(), 0.0f) << order;
    }

    // The highest order itself, and orders beyond it, are the highest order's weights.
    for (float x : { 7.0f, 9.0f })
    {
        std::vector<float> expected;
        AmbisonicsBase::getInPhaseWeights3D (7, expected);
        mic.updateWeights (x);
        ASSERT_EQ (mic.orderWeights.size(), 8u);
        for (size_t l = 0; l < 8; ++l)
            EXPECT_FLOAT_EQ (mic.orderWeights[l], expected[l]) << x;
    }

    // Order 10 needs the exact order-10 weights, down to 10! 11! / 21!.
    AmbiMic tenth (10);
    tenth.updateWeights (10.0f);
    ASSERT_EQ (tenth.orderWeights.size(), 11u);
    EXPECT_NEAR (tenth.orderWeights[10], 2.8351424e-06f, 1.0e-12f);

    // With no order above 0 the microphone is omnidirectional.
    AmbiMic omni (0);
    for (float x : { 0.0f, 0.5f, 3.0f })
    {
        omni.updateWeights (x);
        ASSERT_EQ (omni.orderWeights.size(), 2u);
        EXPECT_EQ (omni.orderWeights[0], 1.0f);
        EXPECT_EQ (omni.orderWeights[1], 0.0f);
    }
}

TEST (AmbiMic, NormalisationWeightIsTheOnAxisGainOfTheUnnormalisedBeam)
{
    AmbiMic mic (10);
    for (float x : { 0.0f, 0.5f, 1.0f, 2.5f, 7.0f, 9.25f, 10.0f })
    {
        mic.updateWeights (x);
        double expected = 0.0;
        for (size_t l = 0; l < mic.orderWeights.size(); ++l)
            expected += (2.0 * static_cast<double> (l) + 1.0) * mic.orderWeights[l];
        EXPECT_NEAR (mic.normalisationWeight (mic.orderWeights), expected, expected * 1.0e-5) << x;
    }
    EXPECT_EQ (mic.normalisationWeight ({}), 0.0f);
}

TEST (AmbiMic, HasUnitGainTowardsItsLookDirectionForAnyDirectionAndOrder)
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> azimuth (-180.0f, 180.0f), elevation (-90.0f, 90.0f);

    struct Case
    {
        int maxOrder;
        float x;
    };
    const Case cases[] = { { 7, 0.0f }, { 7, 0.5f }, { 7, 1.0f }, { 7, 1.5f }, { 7, 2.99f }, { 7, 3.0f },
                           { 7, 4.2f }, { 7, 7.0f }, { 3, 3.0f }, { 10, 9.5f }, { 10, 10.0f }, { 1, 0.3f } };
    for (const auto& c : cases)
        for (int trial = 0; trial < 12; ++trial)
        {
            const float az = azimuth (rng), el = elevation (rng);
            AmbiMic mic (c.maxOrder);
            const auto wave = planeWave (az, el, static_cast<int> (std::ceil (c.x)));
            mic.prime (az, el, c.x);
            const auto out = listen (mic, wave, 8, az, el, c.x);
            for (float v : out)
                ASSERT_NEAR (v, 1.0f, 2.0e-5f) << "order " << c.x << " of " << c.maxOrder << " at " << az << ", " << el;
        }
}

TEST (AmbiMic, WholeOrdersHaveTheInPhasePattern)
{
    // ((1 + cos theta) / 2)^N away from the look direction, with the closed-form plane waves.
    const float lookAz = 30.0f, lookEl = -20.0f;
    for (int order : { 1, 2, 3 })
        for (auto [az, el] : { std::pair { 120.0, -20.0 }, std::pair { -150.0, 20.0 }, std::pair { 30.0, 70.0 },
                               std::pair { 0.0, 0.0 } })
        {
            AmbiMic mic (3);
            mic.prime (lookAz, lookEl, static_cast<float> (order));
            const auto out = listen (mic, planeWave (az, el, 3), 4, lookAz, lookEl, static_cast<float> (order));
            const double expected = std::pow ((1.0 + cosAngleBetween (az, el, lookAz, lookEl)) / 2.0, order);
            EXPECT_NEAR (out[0], expected, 2.0e-6) << "order " << order << " from " << az << ", " << el;
        }
}

TEST (AmbiMic, MovesEachChangeInOneLinearRampAcrossTheNextBlock)
{
    const int n = 64;
    AmbiMic mic (3);
    const auto wave = planeWave (40.0, 10.0, 3);
    auto expectedFor = [&] (float az, float el, float x) {
        AmbiMic fresh (3);
        fresh.prime (az, el, x);
        return listen (fresh, wave, 1, az, el, x)[0];
    };

    mic.prime (0.0f, 0.0f, 2.0f);
    const float start = expectedFor (0.0f, 0.0f, 2.0f);

    // Unchanged parameters: constant gains, the same value on every sample.
    for (float v : listen (mic, wave, n, 0.0f, 0.0f, 2.0f))
        ASSERT_EQ (v, start);

    // A change of direction, then of order up, then of direction: each ramps once, linearly, from
    // the value before to the new one, and then holds. Channels an order adds ramp up from 0.
    struct Step
    {
        float az, el, x;
    };
    float from = start;
    for (const auto& s : { Step { 40.0f, 10.0f, 2.0f }, Step { 40.0f, 10.0f, 3.0f }, Step { -90.0f, 0.0f, 3.0f } })
    {
        const float to = expectedFor (s.az, s.el, s.x);
        const auto ramp = listen (mic, wave, n, s.az, s.el, s.x);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (ramp[static_cast<size_t> (i)], from + (to - from) * static_cast<float> (i) / n, 1.0e-5f) << i;

        for (float v : listen (mic, wave, n, s.az, s.el, s.x))
            ASSERT_NEAR (v, to, 1.0e-6f);
        from = to;
    }

    // An order going down drops its highest channels at the block boundary; the rest still ramp
    // once, linearly, to the new value.
    {
        const float to = expectedFor (-90.0f, 0.0f, 0.5f);
        const auto ramp = listen (mic, wave, n, -90.0f, 0.0f, 0.5f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (ramp[static_cast<size_t> (i)], ramp[0] + (to - ramp[0]) * static_cast<float> (i) / n, 1.0e-5f) << i;
        for (float v : listen (mic, wave, n, -90.0f, 0.0f, 0.5f))
            ASSERT_NEAR (v, to, 1.0e-6f);
    }

    // A block of no samples takes the new gains at once: the next block does not ramp.
    listen (mic, wave, 0, 40.0f, 10.0f, 3.0f);
    const float target = expectedFor (40.0f, 10.0f, 3.0f);
    for (float v : listen (mic, wave, n, 40.0f, 10.0f, 3.0f))
        ASSERT_NEAR (v, target, 1.0e-6f);
}

TEST (AmbiMic, ReadsOnlyTheChannelsPresentAndNeverBeyondItsHighestOrder)
{
    // Working order 7 on a processor whose highest order is 0: an omnidirectional microphone.
    EXPECT_EQ (AmbiMic::fractionalOrderFor (7, 100.0f, 0, 64), 0.0f);
    EXPECT_EQ (AmbiMic::fractionalOrderFor (7, 50.0f, 7, 64), 3.5f);
    EXPECT_EQ (AmbiMic::fractionalOrderFor (7, 100.0f, 7, 16), 3.0f);  // the channels carry order 3
    EXPECT_EQ (AmbiMic::fractionalOrderFor (-1, 100.0f, 7, 64), 0.0f);
    EXPECT_EQ (AmbiMic::fractionalOrderFor (3, 100.0f, 7, 0), 0.0f);

    // Four channels and an order of 3 asked for: only channels 0 to 3 are read (the others are
    // null and would crash).
    AmbiMic mic (7);
    std::vector<float> w (16, 0.0f), x (16, 0.0f), y (16, 0.0f), z (16, 0.0f);
    std::fill (w.begin(), w.end(), 1.0f);
    std::fill (x.begin(), x.end(), 1.0f); // ACN 3: a wave from the front
    const float* inputs[16] = { w.data(), y.data(), z.data(), x.data() };
    std::vector<float> out (16);
    mic.prime (0.0f, 0.0f, 1.0f);
    mic.render (inputs, 4, out.data(), 16, 0.0f, 0.0f, 3.0f);
    EXPECT_EQ (mic.getNumChannels(), 4);
    mic.render (inputs, 4, out.data(), 16, 0.0f, 0.0f, 3.0f);
    for (float v : out)
        EXPECT_NEAR (v, 1.0f, 1.0e-6f);

    // No channel at all: silence, nothing read.
    mic.render (inputs, 0, out.data(), 16, 0.0f, 0.0f, 3.0f);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    // The omnidirectional microphone of a processor without orders is channel 0.
    AmbiMic omni (0);
    omni.prime (0.0f, 0.0f, 7.0f);
    omni.render (inputs, 1, out.data(), 16, 90.0f, 45.0f, 7.0f);
    for (float v : out)
        EXPECT_EQ (v, 1.0f);
}

TEST (AmbiMic, AllocatesNothingOnceBuilt)
{
    for (int maxOrder : { 0, 1, 7, 10 })
    {
        AmbiMic mic (maxOrder);
        const int channels = (maxOrder + 1) * (maxOrder + 1);
        std::vector<std::vector<float>> signals (static_cast<size_t> (channels), std::vector<float> (128, 0.25f));
        std::vector<const float*> inputs;
        for (auto& s : signals)
            inputs.push_back (s.data());
        std::vector<float> out (128);

        const auto before = vanto::test::allocationsOnThisThread();
        for (int block = 0; block < 200; ++block)
        {
            const float x = static_cast<float> (block % 23) * 0.5f;
            const int present = 1 + block % channels;
            if (block % 50 == 0)
                mic.prime (static_cast<float> (block), 0.0f, x);
            mic.render (inputs.data(), present, out.data(), 1 + block % 128, static_cast<float> (block * 7 % 360 - 180),
                        static_cast<float> (block % 180 - 90), x);
        }
        EXPECT_EQ (vanto::test::allocationsOnThisThread() - before, 0) << maxOrder;
    }
}
