/*
 * Checks the SN3D gains of AmbisonicsBase against trigonometric formulas, fixed values and Boost's
 * Legendre functions, and against their relation to the N3D gains. The calls take azimuth and
 * elevation in degrees, an order, and a vector that they resize to (order + 1) squared gains in
 * ACN order. The tests reuse one vector across calls, so results also have to be right when it
 * still holds gains from an earlier direction or order. The random directions come from fixed
 * seeds, so a failure can be repeated.
 */
#include "AllocationCounter.h"
#include "AmbisonicsBase.h"
#include "AmbisonicOrder.h"

#include <boost/math/special_functions/legendre.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** SN3D real harmonics up to degree 2 in closed form, ACN order, no Condon-Shortley phase. */
std::vector<double> closedFormOrder2 (double azDeg, double elDeg)
{
    const double a = azDeg * pi / 180.0, e = elDeg * pi / 180.0;
    // The factor shared by the degree 2 terms other than the middle one. For index 1 the Legendre
    // value 3 sin e cos e times sqrt (2 * 1! / 3!) is sqrt (3) sin e cos e, which equals s3 * sin
    // 2e.
    const double s3 = std::sqrt (3.0) / 2.0;
    return {
        1.0,
        std::sin (a) * std::cos (e),
        std::sin (e),
        std::cos (a) * std::cos (e),
        s3 * std::sin (2 * a) * std::cos (e) * std::cos (e),
        s3 * std::sin (a) * std::sin (2 * e),
        0.5 * (3.0 * std::sin (e) * std::sin (e) - 1.0),
        s3 * std::cos (a) * std::sin (2 * e),
        s3 * std::cos (2 * a) * std::cos (e) * std::cos (e),
    };
}
} // namespace

TEST (HarmonicsSN3D, ClosedFormsUpToDegreeTwo)
{
    // Includes both poles, where the terms that depend on azimuth must vanish, and 270, which lies
    // outside -180 to 180.
    const float directions[][2] = { { 0, 0 }, { 90, 0 }, { -90, 0 }, { 180, 0 }, { 45, 30 }, { -135, -60 },
                                    { 10, 89 }, { 0, 90 }, { 0, -90 }, { 270, 15 } };
    std::vector<float> g;
    for (const auto& d : directions)
    {
        AmbisonicsBase::ambiChannelsSN3D (d[0], d[1], 2, g);
        const auto expected = closedFormOrder2 (d[0], d[1]);
        ASSERT_EQ (g.size(), expected.size());
        for (size_t i = 0; i < g.size(); ++i)
            EXPECT_NEAR (g[i], expected[i], 2.0e-6) << "az " << d[0] << " el " << d[1] << " channel " << i;
    }
}

TEST (HarmonicsSN3D, DocumentedValues)
{
    std::vector<float> g;
    AmbisonicsBase::ambiChannelsSN3D (90, 0, 1, g);
    EXPECT_NEAR (g[0], 1, 1e-7);
    EXPECT_NEAR (g[1], 1, 1e-7);
    EXPECT_NEAR (g[2], 0, 1e-7);
    EXPECT_NEAR (g[3], 0, 1e-7);

    AmbisonicsBase::ambiChannelsSN3D (0, 90, 1, g);
    const float up[] = { 1, 0, 1, 0 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (g[(size_t) i], up[i], 1e-7);

    AmbisonicsBase::ambiChannelsSN3D (0, 0, 2, g);
    // Channel 6 is 0.5 * (3 * 0 - 1) = -0.5, and channel 8 is sqrt (3) / 2 * cos 0.
    const float front[] = { 1, 0, 0, 1, 0, 0, -0.5f, 0, std::sqrt (3.0f) / 2 };
    ASSERT_EQ (g.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (g[(size_t) i], front[i], 1e-6);

    AmbisonicsBase::ambiChannelsSN3D (30, 10, 0, g);
    ASSERT_EQ (g.size(), 1u);
    // Order 0 has a single gain that does not depend on direction, so it is compared exactly.
    EXPECT_EQ (g[0], 1.0f);
}

// SN3D: the squares of each degree sum to one in every direction, and N3D is SN3D times sqrt(2l+1).
TEST (HarmonicsSN3D, DegreeSumsAndRelationToN3D)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> az (-180, 180), el (-90, 90);
    std::vector<float> sn3d, n3d;
    for (int trial = 0; trial < 200; ++trial)
    {
        const float a = az (rng), e = el (rng);
        AmbisonicsBase::ambiChannelsSN3D (a, e, 10, sn3d);
        AmbisonicsBase::ambiChannelsN3D (a, e, 10, n3d);
        ASSERT_EQ (sn3d.size(), 121u);
        for (int l = 0; l <= 10; ++l)
        {
            double sum = 0;
            for (int m = -l; m <= l; ++m)
            {
                const auto i = (size_t) vanto::acnIndex (l, m);
                sum += (double) sn3d[i] * sn3d[i];
                // The tolerance grows with the gain, because N3D values reach sqrt (21), about
                // 4.6, at degree 10.
                EXPECT_NEAR (n3d[i], sn3d[i] * std::sqrt (2.0f * l + 1), 1e-5f * (1 + std::abs (n3d[i])));
            }
            EXPECT_NEAR (sum, 1.0, 2e-5) << "degree " << l << " at " << a << ", " << e;
        }
    }
}

TEST (HarmonicsSN3D, ResizesToTheOrderWithoutAllocatingWhenRoomExists)
{
    std::vector<float> g;
    // 121 is the channel count of order 10, the largest used below. Shrinking a vector keeps its
    // capacity, so going from 0 back to 10 needs no new memory either.
    g.reserve (121);
    const auto* storage = g.data();
    for (int order : { 10, 3, 7, 0, 10 })
    {
        const auto before = vanto::test::allocationsOnThisThread();
        AmbisonicsBase::ambiChannelsSN3D (12, 34, order, g);
        EXPECT_EQ (vanto::test::allocationsOnThisThread() - before, 0) << order;
        EXPECT_EQ (g.size(), (size_t) vanto::numChannelsForOrder (order));
        EXPECT_EQ (g.data(), storage);
    }
}

// The harmonics evaluate the Legendre values by one recurrence per direction; they must agree
// with evaluating Boost's legendre_p anew for every degree and index.
TEST (HarmonicsSN3D, AgreeWithLegendreEvaluatedPerDegreeAndIndex)
{
    // Computed in double because the largest argument is l + k = 20, and 20! is about 2.4e18, far
    // beyond int.
    auto factorial = [] (int n) {
        double f = 1;
        for (int k = 2; k <= n; ++k)
            f *= k;
        return f;
    };

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> az (-180, 180), el (-90, 90);
    std::vector<float> g;
    for (int trial = 0; trial < 500; ++trial)
    {
        // The first 50 trials sweep elevation from -90 to 86.4 in steps of 3.6 at azimuth 0, so
        // the lower pole is certain to be tested; the rest are random.
        const float a = trial < 50 ? 0.0f : az (rng);
        const float e = trial < 50 ? -90.0f + 3.6f * (float) trial : el (rng);
        AmbisonicsBase::ambiChannelsSN3D (a, e, 10, g);

        const auto x = std::sin ((float) (e * pi / 180.0));
        const auto ar = (float) (a * pi / 180.0);
        for (int l = 1; l <= 10; ++l)
            for (int m = -l; m <= l; ++m)
            {
                const int k = std::abs (m);
                // For l = 2 and k = 1 this is sqrt (2 * 1 / 6), about 0.577.
                const float norm = m == 0 ? 1.0f : (float) std::sqrt (2.0 * factorial (l - k) / factorial (l + k));
                // Boost's function includes the Condon-Shortley phase, which the gains leave out;
                // the sign cancels it for odd k.
                const float p = boost::math::legendre_p (l, k, x) * (k % 2 == 0 ? 1.0f : -1.0f);
                const float t = m >= 0 ? std::cos ((float) k * ar) : std::sin ((float) k * ar);
                ASSERT_NEAR (g[(size_t) vanto::acnIndex (l, m)], t * (p * norm), 1.0e-6f)
                    << "l " << l << " m " << m << " at " << a << ", " << e;
            }
    }
}
