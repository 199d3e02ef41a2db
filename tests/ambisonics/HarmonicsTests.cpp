/*
 * Checks the N3D harmonics and the in-phase weights of AmbisonicsBase against independent
 * mathematics: closed forms up to degree 2, the addition theorem, orthonormality over the sphere,
 * and exact integer ratios. Directions go in as degrees, and the results fill a vector that the
 * caller supplies. Further tests therefore cover how that vector is resized, overwritten and
 * reused without allocating. The helpers harmonics and weightsFor hand back a fresh vector where
 * reuse is not the subject.
 */
#include "AllocationCounter.h"

#include <AmbisonicsBase.h>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/legendre.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> harmonics (float azimuth, float elevation, int order)
{
    std::vector<float> v;
    AmbisonicsBase::ambiChannelsN3D (azimuth, elevation, order, v);
    return v;
}

/** Unit vector of a direction given in degrees. */
std::array<double, 3> unitVector (double azimuthDegrees, double elevationDegrees)
{
    const double az = azimuthDegrees * pi / 180.0, el = elevationDegrees * pi / 180.0;
    // The x axis points to the front, y to the left and z up, so azimuth 90 at elevation 0 gives
    // (0, 1, 0) and positive azimuths turn to the left.
    return { std::cos (el) * std::cos (az), std::cos (el) * std::sin (az), std::sin (el) };
}

//==============================================================================
struct Direction
{
    float azimuth, elevation;
};

// GoogleTest finds this function by argument-dependent lookup and prints a failing parameter with
// it; it must stay in the same namespace as Direction.
void PrintTo (const Direction& d, std::ostream* os) { *os << "azimuth " << d.azimuth << ", elevation " << d.elevation; }

class ClosedFormDirections : public ::testing::TestWithParam<Direction>
{
};

// The Legendre functions take sin(elevation) in single precision, so cos(elevation) near the poles
// carries up to about 1e-4 relative error (the absolute error stays a few 1e-6).
TEST_P (ClosedFormDirections, DegreesUpToTwoMatchTheClosedForms)
{
    const auto [azimuth, elevation] = GetParam();
    // The reference is worked out in double from the same float angles, so nearly all the
    // difference measured comes from the code under test.
    const double phi = azimuth * pi / 180.0, theta = elevation * pi / 180.0;
    const double s = std::sin (theta), c = std::cos (theta);

    // Channels run degree by degree, and within a degree from index -l to l. Negative indices
    // carry the sine of the azimuth multiple and positive ones the cosine.
    const double expected[9] = {
        1.0,
        std::sqrt (3.0) * c * std::sin (phi),
        std::sqrt (3.0) * s,
        std::sqrt (3.0) * c * std::cos (phi),
        std::sqrt (15.0) / 2.0 * c * c * std::sin (2.0 * phi),
        std::sqrt (15.0) * s * c * std::sin (phi),
        std::sqrt (5.0) / 2.0 * (3.0 * s * s - 1.0),
        std::sqrt (15.0) * s * c * std::cos (phi),
        std::sqrt (15.0) / 2.0 * c * c * std::cos (2.0 * phi),
    };

    const auto v = harmonics (azimuth, elevation, 2);
    ASSERT_EQ (v.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR (v[i], expected[i], 5.0e-6) << "channel " << i;
}

INSTANTIATE_TEST_SUITE_P (Directions, ClosedFormDirections,
                          ::testing::Values (Direction { 0.0f, 0.0f }, Direction { 90.0f, 0.0f },
                                             Direction { -45.0f, 30.0f }, Direction { 135.0f, -60.0f },
                                             Direction { 10.0f, 89.0f }, Direction { 200.0f, 45.0f },
                                             Direction { 33.3f, -12.5f }, Direction { -179.0f, -90.0f }),
                          [] (const auto& testCase) {
                              // Test names may hold letters, digits and underscores only, so the
                              // sign becomes a word and the fraction is dropped: -12.5 turns into
                              // "minus12". Two directions that differ only in their fractions
                              // would get the same name, which GoogleTest rejects.
                              auto number = [] (float v) {
                                  return (v < 0 ? "minus" : "") + std::to_string (static_cast<int> (std::abs (v)));
                              };
                              return "azimuth" + number (testCase.param.azimuth) + "_elevation" + number (testCase.param.elevation);
                          });

TEST (AmbiChannelsN3D, FrontDirectionAtOrderTwo)
{
    // With both angles 0 the sine terms vanish, and channel 6 becomes sqrt(5) / 2 x (0 - 1). The
    // zeros have to be practically exact, because EXPECT_FLOAT_EQ allows just four representable
    // steps around 0.
    const float expected[9] = { 1.0f, 0.0f, 0.0f, std::sqrt (3.0f), 0.0f, 0.0f,
                                -std::sqrt (5.0f) / 2.0f, 0.0f, std::sqrt (15.0f) / 2.0f };
    const auto v = harmonics (0.0f, 0.0f, 2);
    ASSERT_EQ (v.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ (v[i], expected[i]) << "channel " << i;
}

TEST (AmbiChannelsN3D, LeftDirectionKeepsTheRoundingOfASinglePrecisionQuarterTurn)
{
    const auto v = harmonics (90.0f, 0.0f, 1);
    EXPECT_FLOAT_EQ (v[1], std::sqrt (3.0f));
    // cos of pi/2 rounded to float is about -4.4e-8, so channel 3 is small but not 0.
    EXPECT_NE (v[3], 0.0f);
    EXPECT_LT (std::abs (v[3]), 1.0e-6f);
}

TEST (AmbiChannelsN3D, ZenithHasOnlyZonalHarmonics)
{
    // The azimuth is arbitrary: straight up, every harmonic with a nonzero index has a factor
    // cos(elevation) = 0.
    const auto v = harmonics (37.0f, 90.0f, 10);
    ASSERT_EQ (v.size(), 121u);
    for (int l = 0; l <= 10; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            // Lower degrees take up l * l channels, and index m sits l + m places further on:
            // degree 2, index -1 is channel 4 + 2 - 1 = 5.
            const auto value = v[static_cast<size_t> (l * l + l + m)];
            if (m == 0)
                EXPECT_FLOAT_EQ (value, std::sqrt (static_cast<float> (2 * l + 1))) << "degree " << l;
            else
                EXPECT_EQ (value, 0.0f) << "degree " << l << " index " << m;
        }
    }
}

TEST (AmbiChannelsN3D, OrderZeroIsTheSingleValueOne)
{
    EXPECT_EQ (harmonics (123.0f, -45.0f, 0), std::vector<float> { 1.0f });
}

// Sum over m of Y(l, m)(u) Y(l, m)(v) = (2l + 1) P_l(u . v) for N3D harmonics; with u = v, the
// squares of each degree sum to 2l + 1.
TEST (AmbiChannelsN3D, SatisfiesTheAdditionTheoremUpToOrderTen)
{
    // The fixed seed makes the trial number in a failure message repeatable with the same standard
    // library.
    std::mt19937 rng (20240501);
    std::uniform_real_distribution<float> azimuthDist (-180.0f, 180.0f);
    std::uniform_real_distribution<float> zDist (-1.0f, 1.0f);
    // Drawing the sine of the elevation evenly spreads directions evenly over the sphere; drawing
    // the angle itself would crowd them at the poles.
    auto randomElevation = [&] { return static_cast<float> (std::asin (zDist (rng)) * 180.0 / pi); };

    std::vector<float> a, b;
    for (int trial = 0; trial < 300; ++trial)
    {
        const float az1 = azimuthDist (rng), el1 = randomElevation();
        // Every tenth trial uses one direction twice to reach the sum-of-squares case, which
        // independent random draws would practically never hit.
        const bool sameDirection = trial % 10 == 0;
        const float az2 = sameDirection ? az1 : azimuthDist (rng);
        const float el2 = sameDirection ? el1 : randomElevation();

        AmbisonicsBase::ambiChannelsN3D (az1, el1, 10, a);
        AmbisonicsBase::ambiChannelsN3D (az2, el2, 10, b);

        const auto u = unitVector (az1, el1), w = unitVector (az2, el2);
        // Rounding can push the dot product slightly past 1, and legendre_p raises a domain error
        // outside -1 to 1.
        const double cosAngle = std::clamp (u[0] * w[0] + u[1] * w[1] + u[2] * w[2], -1.0, 1.0);

        for (int l = 0; l <= 10; ++l)
        {
            double sum = 0.0;
            // Degree l occupies channels l * l up to but excluding (l + 1) squared: degree 2 is
            // channels 4 to 8, five values.
            for (int i = l * l; i < (l + 1) * (l + 1); ++i)
                sum += static_cast<double> (a[static_cast<size_t> (i)]) * b[static_cast<size_t> (i)];
            // P_l(1) is 1 for every degree, so identical directions skip the rounding in cosAngle.
            // The tolerance grows with 2l + 1, the largest size the sum can have.
            const double expected = (2 * l + 1) * (sameDirection ? 1.0 : boost::math::legendre_p (l, cosAngle));
            EXPECT_NEAR (sum, expected, 2.0e-5 * (2 * l + 1)) << "degree " << l << " trial " << trial;
        }
    }
}

// Gauss-Legendre nodes in sin(elevation) times equally spaced azimuths integrate every product of
// two harmonics up to order 10 exactly, so the Gram matrix over the sphere must be 4 pi times I.
TEST (AmbiChannelsN3D, IsOrthonormalOverTheSphereUpToOrderTen)
{
    using Gauss = boost::math::quadrature::gauss<double, 15>;
    // Products of two harmonics reach degree 20. Fifteen Gauss nodes are exact up to degree 29,
    // and 32 azimuths resolve the highest azimuth multiple, 20, without aliasing. Raising the
    // order means checking both counts again.
    constexpr int order = 10, numChannels = 121, numAzimuths = 32;

    std::vector<double> nodes, weights;
    for (size_t k = 0; k < Gauss::abscissa().size(); ++k)
    {
        const double x = Gauss::abscissa()[k], w = Gauss::weights()[k];
        nodes.push_back (x);
        weights.push_back (w);
        // Boost stores only the non-negative half of the symmetric nodes. Each is mirrored except
        // 0, which would otherwise count twice: 7 x 2 + 1 = 15.
        if (x != 0.0)
        {
            nodes.push_back (-x);
            weights.push_back (w);
        }
    }
    ASSERT_EQ (nodes.size(), 15u);

    std::vector<double> gram (numChannels * numChannels, 0.0);
    std::vector<float> y;
    for (size_t k = 0; k < nodes.size(); ++k)
    {
        // The nodes are values of sin(elevation), while the function expects degrees.
        const auto elevation = static_cast<float> (std::asin (nodes[k]) * 180.0 / pi);
        for (int j = 0; j < numAzimuths; ++j)
        {
            const auto azimuth = static_cast<float> (360.0 * j / numAzimuths);
            AmbisonicsBase::ambiChannelsN3D (azimuth, elevation, order, y);
            // The Gauss weights sum to 2 and the azimuth steps to 2 pi, together the sphere's area
            // of 4 pi. Dividing by that area turns the integral into a mean, so the diagonal is
            // compared with 1.
            const double w = weights[k] * (2.0 * pi / numAzimuths) / (4.0 * pi);
            for (int r = 0; r < numChannels; ++r)
                for (int c = 0; c < numChannels; ++c)
                    gram[static_cast<size_t> (r * numChannels + c)] += w * y[static_cast<size_t> (r)] * y[static_cast<size_t> (c)];
        }
    }

    for (int r = 0; r < numChannels; ++r)
        for (int c = 0; c < numChannels; ++c)
            EXPECT_NEAR (gram[static_cast<size_t> (r * numChannels + c)], r == c ? 1.0 : 0.0, 2.0e-5)
                << "channels " << r << ", " << c;
}

TEST (AmbiChannelsN3D, ResizesTheVectorToTheOrderAndOverwritesEveryValue)
{
    const auto fresh = harmonics (-30.0f, 20.0f, 2);

    // Longer than the nine values needed and filled with a marker: a leftover tail or an element
    // that was added to instead of overwritten makes the comparison fail.
    std::vector<float> longer (200, 7.0f);
    AmbisonicsBase::ambiChannelsN3D (-30.0f, 20.0f, 2, longer);
    EXPECT_EQ (longer, fresh);

    // The opposite case: three elements have to grow to 121, and the old ones must not survive.
    std::vector<float> shorter (3, 7.0f);
    AmbisonicsBase::ambiChannelsN3D (-30.0f, 20.0f, 10, shorter);
    EXPECT_EQ (shorter, harmonics (-30.0f, 20.0f, 10));
}

TEST (AmbiChannelsN3D, OrdersOutsideZeroToTenAreClamped)
{
    // A negative order acts as 0 and one above 10 as 10, so the vector's size follows the clamped
    // order, not the argument.
    EXPECT_EQ (harmonics (10.0f, 10.0f, -3), std::vector<float> { 1.0f });
    EXPECT_EQ (harmonics (10.0f, 10.0f, 14), harmonics (10.0f, 10.0f, 10));

    std::vector<float> weights;
    AmbisonicsBase::getInPhaseWeights3D (-1, weights);
    EXPECT_EQ (weights, std::vector<float> { 1.0f });
}

TEST (AmbisonicsBase, AllocatesNothingWhenTheVectorHasRoom)
{
    std::vector<float> y, w;
    // Order 10 needs the most room: 11 x 11 = 121 channels and 10 + 1 = 11 weights. The
    // reservation comes before the counter is read, so its own allocations are not counted.
    y.reserve (121);
    w.reserve (11);

    const auto before = vanto::test::allocationsOnThisThread();
    for (int order = 0; order <= 10; ++order)
    {
        AmbisonicsBase::ambiChannelsN3D (12.0f, 34.0f, order, y);
        AmbisonicsBase::getInPhaseWeights3D (order, w);
    }
    EXPECT_EQ (vanto::test::allocationsOnThisThread() - before, 0);
}

//==============================================================================
std::vector<float> weightsFor (int order)
{
    std::vector<float> w;
    AmbisonicsBase::getInPhaseWeights3D (order, w);
    return w;
}

/** Distance in units in the last place between two positive floats. */
std::int64_t ulpDistance (float a, float b)
{
    // For positive finite floats, neighbouring values have neighbouring bit patterns, so
    // subtracting the patterns as integers counts the steps between them. This does not hold
    // across different signs. Copying with memcpy avoids the undefined behaviour of a pointer
    // cast.
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof a);
    std::memcpy (&ib, &b, sizeof b);
    return std::abs (static_cast<std::int64_t> (ia) - ib);
}

TEST (InPhaseWeights, LowOrdersAreTheExactFractions)
{
    EXPECT_EQ (weightsFor (0), (std::vector<float> { 1.0f }));
    EXPECT_EQ (weightsFor (1), (std::vector<float> { 1.0f, static_cast<float> (1.0 / 3.0) }));
    // The weights are running products: 2/4 = 0.5, then 0.5 x 1/5 = 0.1. Order 3 likewise gives
    // 3/5, then x 2/6 = 0.2, then x 1/7 = 1/35.
    EXPECT_EQ (weightsFor (2), (std::vector<float> { 1.0f, 0.5f, 0.1f }));
    EXPECT_EQ (weightsFor (3), (std::vector<float> { 1.0f, 0.6f, 0.2f, static_cast<float> (1.0 / 35.0) }));
}

// w[m] = prod_{k=1..m} (N - k + 1) / (N + k + 1), reduced as exact integers; every weight must be
// the float nearest that ratio, give or take one unit in the last place (numerator and denominator
// are rounded to float before the division).
TEST (InPhaseWeights, AllOrdersUpToTenMatchTheExactRatios)
{
    for (int order = 2; order <= 10; ++order)
    {
        const auto w = weightsFor (order);
        ASSERT_EQ (w.size(), static_cast<size_t> (order + 1));
        EXPECT_EQ (w[0], 1.0f);

        std::uint64_t numerator = 1, denominator = 1;
        for (int m = 1; m <= order; ++m)
        {
            numerator *= static_cast<std::uint64_t> (order - m + 1);
            denominator *= static_cast<std::uint64_t> (order + m + 1);
            // Reducing at each step keeps the fraction exact and its terms small: order 10 starts
            // with 10/12 = 5/6, and the next factor 9/13 gives 45/78 = 15/26.
            const auto divisor = std::gcd (numerator, denominator);
            numerator /= divisor;
            denominator /= divisor;

            const auto exact = static_cast<float> (static_cast<long double> (numerator) / denominator);
            EXPECT_LE (ulpDistance (w[static_cast<size_t> (m)], exact), 1) << "order " << order << " m " << m;
            // Every factor has a numerator below its denominator, so the weights must fall
            // strictly. They stay above 0 because the last numerator, at m equal to the order, is
            // 1.
            EXPECT_LT (w[static_cast<size_t> (m)], w[static_cast<size_t> (m - 1)]) << "order " << order << " m " << m;
            EXPECT_GT (w[static_cast<size_t> (m)], 0.0f);
        }
    }

    // The smallest weight in range, 1/352716, pinned as a number that does not depend on the loop
    // above.
    EXPECT_FLOAT_EQ (weightsFor (10).back(), 2.8351424e-06f);
}
} // namespace
