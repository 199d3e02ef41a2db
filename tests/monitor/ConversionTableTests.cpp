/*
 * Checks the stored decoder, crossover and correction tables against properties they must have,
 * with a few golden values to pin their sign and scale. Two helpers turn an order's layout and
 * decoder into matrices of equal shape, directions by channels, so that their product shows
 * whether decoding undoes encoding. The symmetry test steps through directions in twos and so
 * relies on the pairs-first ordering that the layout test establishes. Tables without a lookup
 * function are indexed by order - 1.
 */
#include <ConversionTables.h>

#include <AmbisonicsBase.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace ConversionTables;

// Two gains rounded to six decimals are each off by up to 0.5e-6, so a pair that should agree can
// differ by 1e-6.
constexpr float roundingOfStoredGains = 1.0e-6f;

// Degree l covers channels l * l to l * l + 2l, so the truncated root finds it: channels 4 to 8
// all give 2.
int degreeOf (int channel) { return static_cast<int> (std::sqrt (static_cast<double> (channel))); }
// Runs from -l to l within a degree: channel 5 has degree 2, so 5 - 2 * 3 = -1. Negative indices
// are the sine terms, which change sign when left and right swap.
int indexOf (int channel) { return channel - degreeOf (channel) * (degreeOf (channel) + 1); }

// Exact comparison, so the tables must hold precisely 0 or 180; an azimuth of -180 would count as
// off the plane.
bool onMedianPlane (const Direction& d) { return d.azimuth == 0.0f || d.azimuth == 180.0f; }

Eigen::MatrixXd harmonicsOfLayout (int order)
{
    const auto& layout = layoutForOrder (order);
    const int numChannels = (order + 1) * (order + 1);
    Eigen::MatrixXd y (static_cast<Eigen::Index> (layout.size()), numChannels);
    std::vector<double> row;
    for (size_t s = 0; s < layout.size(); ++s)
    {
        AmbisonicsBase::ambiChannelsSN3D (static_cast<double> (layout[s].azimuth),
                                          static_cast<double> (layout[s].elevation), order, row);
        for (int k = 0; k < numChannels; ++k)
            y (static_cast<Eigen::Index> (s), k) = row[static_cast<size_t> (k)];
    }
    return y;
}

// Keeps the row and column order of harmonicsOfLayout; the transpose of this times that is then
// channels by channels.
Eigen::MatrixXd decoderAsMatrix (int order)
{
    const auto& decoder = decoderForOrder (order);
    Eigen::MatrixXd d (decoder.numDirections, decoder.numChannels);
    for (int s = 0; s < decoder.numDirections; ++s)
        for (int k = 0; k < decoder.numChannels; ++k)
            d (s, k) = decoder.gain (s, k);
    return d;
}
} // namespace

TEST (ConversionTables, LayoutSizesMatchTheCountsAndOrderSixSharesOrderSeven)
{
    const int expected[] = { 8, 12, 26, 32, 42, 98, 98, 82, 128, 184 };
    for (int order = minOrder; order <= maxOrder; ++order)
    {
        SCOPED_TRACE (order);
        EXPECT_EQ (nArrayLdspkrs[order - 1], expected[order - 1]);
        EXPECT_EQ (static_cast<int> (layoutForOrder (order).size()), nArrayLdspkrs[order - 1]);
        const auto& decoder = decoderForOrder (order);
        EXPECT_EQ (decoder.numDirections, nArrayLdspkrs[order - 1]);
        EXPECT_EQ (decoder.numChannels, (order + 1) * (order + 1));
    }
    // Compares addresses: both orders must return the same layout object, not an equal copy. The
    // decoders still differ, with 49 channels for order 6 and 64 for order 7.
    EXPECT_EQ (&layoutForOrder (6), &layoutForOrder (7));
    EXPECT_NE (decoderForOrder (6).numChannels, decoderForOrder (7).numChannels);
    EXPECT_THROW (layoutForOrder (0), std::out_of_range);
    EXPECT_THROW (decoderForOrder (11), std::out_of_range);
}

TEST (ConversionTables, LayoutsListMirrorPairsFirstAndTheMedianPlaneLast)
{
    for (int order = minOrder; order <= maxOrder; ++order)
    {
        SCOPED_TRACE (order);
        const auto& layout = layoutForOrder (order);
        size_t s = 0;
        // Stops at the first median direction. The loop below carries on from there, so a mirror
        // pair listed after that point fails the test.
        for (; s < layout.size() && ! onMedianPlane (layout[s]); s += 2)
        {
            ASSERT_LT (s + 1, layout.size());
            EXPECT_EQ (layout[s + 1].azimuth, -layout[s].azimuth);
            EXPECT_EQ (layout[s + 1].elevation, layout[s].elevation);
        }
        for (; s < layout.size(); ++s)
            EXPECT_TRUE (onMedianPlane (layout[s])) << "direction " << s;
    }
}

TEST (ConversionTables, GoldenDecoderRows)
{
    // Order 1: (0.125, 0.215804, 0.217931, 0.215804) with the signs of the direction's y, z and x.
    const auto& order1 = decoderForOrder (1);
    const auto& layout1 = layoutForOrder (1);
    for (int s = 0; s < order1.numDirections; ++s)
    {
        SCOPED_TRACE (s);
        const auto& d = layout1[static_cast<size_t> (s)];
        // Direction 0, at 45/-35, gets the signs +, - and +, so its row is 0.125, 0.215804,
        // -0.217931, 0.215804.
        const float signY = d.azimuth > 0 ? 1.0f : -1.0f;
        const float signZ = d.elevation > 0 ? 1.0f : -1.0f;
        const float signX = std::abs (d.azimuth) < 90.0f ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ (order1.gain (s, 0), 0.125f);
        EXPECT_FLOAT_EQ (order1.gain (s, 1), signY * 0.215804f);
        EXPECT_FLOAT_EQ (order1.gain (s, 2), signZ * 0.217931f);
        EXPECT_FLOAT_EQ (order1.gain (s, 3), signX * 0.215804f);
    }
    EXPECT_FLOAT_EQ (order1.gain (0, 2), -0.217931f); // 45/-35

    // Order 2, direction 0/0 (row 9).
    const auto& order2 = decoderForOrder (2);
    // The golden row only means something for this direction, so a reordered layout stops the test
    // here. Being straight ahead, it has zero gains in channels 1, 4 and 5, the ones with a
    // negative index.
    ASSERT_EQ (layoutForOrder (2)[9].azimuth, 0.0f);
    ASSERT_EQ (layoutForOrder (2)[9].elevation, 0.0f);
    const float row9[] = { 0.082072f, 0.0f, 0.001367f, 0.248494f, 0.0f, 0.0f, -0.208888f, 0.00339f, 0.36198f };
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR (order2.gain (9, k), row9[k], 1.0e-7f) << "channel " << k;
}

TEST (ConversionTables, ChannelZeroSumsToOneAndMirrorsKeepTheirSymmetry)
{
    for (int order = minOrder; order <= maxOrder; ++order)
    {
        SCOPED_TRACE (order);
        const auto& decoder = decoderForOrder (order);
        const auto& layout = layoutForOrder (order);

        // The SN3D channel 0 is 1 in all directions, so this sum is the gain with which that
        // channel survives encoding and decoding. For order 1 it is 8 * 0.125 = 1.
        double sum = 0.0;
        for (int s = 0; s < decoder.numDirections; ++s)
            sum += decoder.gain (s, 0);
        EXPECT_NEAR (sum, 1.0, 1.0e-5);

        for (int s = 0; s < decoder.numDirections; ++s)
        {
            const auto& direction = layout[static_cast<size_t> (s)];
            for (int k = 0; k < decoder.numChannels; ++k)
            {
                if (onMedianPlane (direction))
                {
                    if (indexOf (k) < 0)
                    {
                        EXPECT_NEAR (decoder.gain (s, k), 0.0f, roundingOfStoredGains) << s << ", " << k;
                    }
                }
                else if (s % 2 == 0) // the first of a mirror pair; its twin follows
                {
                    // Mirroring negates the azimuth, which flips sine terms and leaves the others:
                    // channel 1 (index -1) changes sign between twins, channel 3 (index 1) does
                    // not. The factor 1.5 below leaves room for float error on top of two
                    // roundings.
                    const float sign = indexOf (k) < 0 ? -1.0f : 1.0f;
                    EXPECT_NEAR (decoder.gain (s + 1, k), sign * decoder.gain (s, k), 1.5f * roundingOfStoredGains)
                        << s << ", " << k;
                }
            }
        }
    }
}

TEST (ConversionTables, DecodersInvertTheirLayoutsAndOrderEightKeepsRank78)
{
    for (int order = minOrder; order <= maxOrder; ++order)
    {
        SCOPED_TRACE (order);
        // Entry (j, k) is how much of input channel k ends up in output channel j after encoding
        // to the layout and decoding again.
        const Eigen::MatrixXd product = decoderAsMatrix (order).transpose() * harmonicsOfLayout (order);
        const int numChannels = (order + 1) * (order + 1);

        // Order 8 has 82 directions for 81 channels, yet only 78 independent combinations survive,
        // so the product cannot be the identity. A projector's trace equals its rank, hence 78.
        if (order == 8)
        {
            EXPECT_EQ (decoderRank (8), 78);
            EXPECT_NEAR (product.trace(), 78.0, 1.0e-3);
            // A projector: applying it twice changes nothing.
            EXPECT_LT ((product * product - product).cwiseAbs().maxCoeff(), 1.0e-3);
            // Without dropping the three vanishing singular values the gains would explode.
            EXPECT_LT (decoderAsMatrix (8).cwiseAbs().maxCoeff(), 1.0);
        }
        else
        {
            EXPECT_EQ (decoderRank (order), numChannels);
            EXPECT_LT ((product - Eigen::MatrixXd::Identity (numChannels, numChannels)).cwiseAbs().maxCoeff(),
                       1.0e-3);
        }
    }
}

TEST (ConversionTables, CrossoverFrequenciesAndCorrectionGains)
{
    const float frequencies[] = { 690, 1250, 1831, 2423, 3022, 3610, 4203, 4877, 5481, 6086 };
    for (int order = minOrder; order <= maxOrder; ++order)
    {
        SCOPED_TRACE (order);
        EXPECT_EQ (crossover_freqs[order - 1], frequencies[order - 1]);

        // Every row is scaled so that the sum over degrees of (2l + 1) g_l^2 is (N + 1)^2, and falls
        // with the degree; entries above the order are 0.
        double energy = 0.0;
        for (int l = 0; l <= order; ++l)
        {
            const double g = correction_gains[order - 1][l];
            EXPECT_LT (g, 0.0);
            if (l > 0)
            {
                // The gains are negative, so a magnitude that falls with the degree means a rising
                // value: -1.414153 is followed by -0.816532.
                EXPECT_GT (g, correction_gains[order - 1][l - 1]);
            }
            // Degree l has 2l + 1 channels, which gives the weight. Order 1 adds up to about 2.0 +
            // 3 * 0.6667 = 4, or (1 + 1)^2.
            energy += (2 * l + 1) * g * g;
        }
        // Dividing by the channel count makes the tolerance relative, so it is equally strict for
        // 4 channels and for 121.
        EXPECT_NEAR (energy / ((order + 1) * (order + 1)), 1.0, 1.0e-5);
        for (int l = order + 1; l <= maxOrder; ++l)
            EXPECT_EQ (correction_gains[order - 1][l], 0.0f);
    }
    // The energy check squares the gains and would accept either sign or a swapped convention, so
    // these two pin the actual values.
    EXPECT_EQ (correction_gains[0][0], -1.414153f);
    EXPECT_EQ (correction_gains[0][1], -0.816532f);
}
