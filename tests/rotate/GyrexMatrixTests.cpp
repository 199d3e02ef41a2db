// The rotation matrices: that they rotate real spherical harmonics the right way round, stay
// orthogonal and block-diagonal, and keep the previous matrix as the crossfade needs.

#include "Gyrex.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rotate_test;

namespace
{
struct Angles
{
    float yaw, pitch, roll;
};

std::vector<Angles> angleTable()
{
    std::vector<Angles> table {
        { 0, 0, 0 },      { 90, 0, 0 },   { -90, 0, 0 }, { 180, 0, 0 },  { 45, 0, 0 },  { 0, 90, 0 },
        { 0, -90, 0 },    { 0, 180, 0 },  { 0, 45, 0 },  { 0, 0, 90 },   { 0, 0, -90 }, { 0, 0, 180 },
        { 0, 0, 45 },     { 30, 90, -20 }, { -70, -90, 10 }, { 12.3f, -45.6f, 78.9f },
    };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> angle (-180.0f, 180.0f);
    for (int i = 0; i < 12; ++i)
        table.push_back ({ angle (rng), angle (rng), angle (rng) });
    return table;
}

/** Largest |D y(x) - y(R x)| over the directions, for bands 0..order of the matrix; with
    transposed set, D^T is used instead of D. */
template <typename T>
double harmonicError (const vanto::Gyrex<T>& g, const Angles& a, int order, const std::vector<Vec3>& dirs, bool transposed = false)
{
    const Mat3 r = rotation (a.yaw, a.pitch, a.roll);
    double worst = 0.0;
    for (const auto& x : dirs)
    {
        const auto yx = sn3d (order, x);
        const auto yrx = sn3d (order, transform (r, x));
        for (int i = 0; i < static_cast<int> (yx.size()); ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < static_cast<int> (yx.size()); ++j)
                sum += (transposed ? g.rotMat[j][i] : g.rotMat[i][j]) * yx[static_cast<size_t> (j)];
            worst = worseOf (worst, std::abs (sum - yrx[static_cast<size_t> (i)]));
        }
    }
    return worst;
}

template <typename T>
std::unique_ptr<vanto::Gyrex<T>> prepared (int order, int blockSize = 64)
{
    auto g = std::make_unique<vanto::Gyrex<T>>();
    g->prepareToPlay (order, blockSize);
    return g;
}
} // namespace

template <typename T>
class GyrexMatrix : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GyrexMatrix, SampleTypes);

// One identity catches wrong signs, permutations, transposition, recursion indices and the
// Condon-Shortley phase in every band: D(R) Y(x) = Y(R x).
TYPED_TEST (GyrexMatrix, RotatesRealHarmonicsLikeTheCartesianRotation)
{
    auto g = prepared<TypeParam> (10);
    const auto dirs = testDirections (40);
    for (const auto& a : angleTable())
        for (int order = 1; order <= 10; ++order)
        {
            g->updateRotMat (a.yaw, a.pitch, a.roll, order);
            EXPECT_LT (harmonicError (*g, a, order, dirs), 1.0e-4)
                << "yaw " << a.yaw << " pitch " << a.pitch << " roll " << a.roll << " order " << order;
        }
}

// The relation the wrong way round must not hold, or a transposed matrix would pass.
TYPED_TEST (GyrexMatrix, TransposedRelationFails)
{
    auto g = prepared<TypeParam> (10);
    const auto dirs = testDirections (20);
    for (const Angles a : { Angles { 30, 0, 0 }, Angles { 0, 25, 0 }, Angles { 0, 0, 40 }, Angles { 12.3f, -45.6f, 78.9f } })
    {
        g->updateRotMat (a.yaw, a.pitch, a.roll, 10);
        EXPECT_GT (harmonicError (*g, a, 10, dirs, true), 0.1);
    }
}

TYPED_TEST (GyrexMatrix, IsOrthogonalAndBlockDiagonal)
{
    auto g = prepared<TypeParam> (10);
    const int n = vanto::numChannelsForOrder (10);
    auto band = [] (int ch) { return static_cast<int> (std::floor (std::sqrt (static_cast<double> (ch)))); };
    for (const auto& a : angleTable())
    {
        g->updateRotMat (a.yaw, a.pitch, a.roll, 10);
        EXPECT_EQ (g->rotMat[0][0], 1.0f);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                if (band (i) != band (j))
                {
                    ASSERT_EQ (g->rotMat[i][j], 0.0f) << i << "," << j;
                    ASSERT_EQ (g->prevRotMat[i][j], 0.0f) << i << "," << j;
                    continue;
                }
                double dot = 0.0;
                for (int k = 0; k < n; ++k)
                    dot += static_cast<double> (g->rotMat[i][k]) * g->rotMat[j][k];
                worst = worseOf (worst, std::abs (dot - (i == j ? 1.0 : 0.0)));
            }
        EXPECT_LT (worst, 1.0e-5) << "yaw " << a.yaw << " pitch " << a.pitch << " roll " << a.roll;
    }
}

TYPED_TEST (GyrexMatrix, ZeroAnglesGiveTheExactIdentity)
{
    auto g = prepared<TypeParam> (10);
    g->updateRotMat (0, 0, 0, 10);
    for (int i = 0; i < 121; ++i)
        for (int j = 0; j < 121; ++j)
            ASSERT_EQ (g->rotMat[i][j], i == j ? 1.0f : 0.0f) << i << "," << j;
}

// Yaw alone turns every band by multiples of the angle: [-k][+k] = sin ky, [+k][-k] = -sin ky,
// [+-k][+-k] = cos ky.
TYPED_TEST (GyrexMatrix, YawAloneTurnsEachDegreeByItsMultiple)
{
    auto g = prepared<TypeParam> (10);
    for (const float yawDeg : { 90.0f, 33.0f, -127.0f })
    {
        g->updateRotMat (yawDeg, 0, 0, 10);
        const double y = degToRad (yawDeg);
        for (int l = 0; l <= 10; ++l)
            for (int m = -l; m <= l; ++m)
                for (int n = -l; n <= l; ++n)
                {
                    double expected = 0.0;
                    const int k = std::abs (m);
                    if (m == 0 && n == 0)
                        expected = 1.0;
                    else if (m == n)
                        expected = std::cos (k * y);
                    else if (m == -n && m < 0)
                        expected = std::sin (k * y);
                    else if (m == -n && m > 0)
                        expected = -std::sin (k * y);
                    EXPECT_NEAR (g->rotMat[l * l + l + m][l * l + l + n], expected, 2.0e-5)
                        << "yaw " << yawDeg << " l " << l << " m " << m << " n " << n;
                    // Exactly 0 off the pairs (m, m) and (m, -m): the mixing reads the structure
                    // from the matrix, and a yaw alone must be mixed as one.
                    if (std::abs (n) != k)
                    {
                        EXPECT_EQ (g->rotMat[l * l + l + m][l * l + l + n], 0.0f)
                            << "yaw " << yawDeg << " l " << l << " m " << m << " n " << n;
                    }
                }
    }
}

TYPED_TEST (GyrexMatrix, YawOfNinetyDegreesGivesTheExpectedBandOne)
{
    auto g = prepared<TypeParam> (3);
    g->updateRotMat (90, 0, 0, 3);
    EXPECT_EQ (g->rotMat[1][3], 1.0f);
    EXPECT_EQ (g->rotMat[3][1], -1.0f);
    EXPECT_EQ (g->rotMat[1][1], std::cos (90.0f / 180.0f * 3.1415927f));
    EXPECT_EQ (g->rotMat[3][3], std::cos (90.0f / 180.0f * 3.1415927f));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (g->rotMat[2][k], k == 2 ? 1.0f : 0.0f);
        EXPECT_EQ (g->rotMat[k][2], k == 2 ? 1.0f : 0.0f);
    }
}

// Where a plane wave ends up, read back from its rotated band-1 channels (y, z, x).
TYPED_TEST (GyrexMatrix, MovesSourcesTheDocumentedWay)
{
    struct Case
    {
        Angles angles;
        Vec3 source;
        double azimuth, elevation;
    };
    const Case cases[] = {
        { { 30, 0, 0 }, direction (0, 0), 30, 0 },   // yaw: front moves left by the yaw
        { { -50, 0, 0 }, direction (0, 0), -50, 0 }, //
        { { 0, 30, 0 }, direction (0, 0), 0, -30 },  // pitch: front moves down by the pitch
        { { 0, 0, 30 }, direction (90, 0), 90, 30 }, // roll: left moves up by the roll
    };
    auto g = prepared<TypeParam> (1);
    for (const auto& c : cases)
    {
        g->updateRotMat (c.angles.yaw, c.angles.pitch, c.angles.roll, 1);
        const auto in = sn3d (1, c.source);
        Vec3 out {};
        const int cartesianOfAcn[3] = { 1, 2, 0 };
        for (int i = 1; i < 4; ++i)
        {
            double s = 0.0;
            for (int j = 1; j < 4; ++j)
                s += g->rotMat[i][j] * in[static_cast<size_t> (j)];
            out[static_cast<size_t> (cartesianOfAcn[i - 1])] = s;
        }
        EXPECT_NEAR (azimuthDeg (out), c.azimuth, 1.0e-3);
        EXPECT_NEAR (elevationDeg (out), c.elevation, 1.0e-3);
    }
}

namespace
{
std::vector<double> matrixOf (vanto::Gyrex<float>& g, float yaw, float pitch, float roll, int order)
{
    g.updateRotMat (yaw, pitch, roll, order);
    const int n = vanto::numChannelsForOrder (order);
    std::vector<double> m (static_cast<size_t> (n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m[static_cast<size_t> (i * n + j)] = g.rotMat[i][j];
    return m;
}

std::vector<double> product (const std::vector<double>& a, const std::vector<double>& b, int n)
{
    std::vector<double> c (static_cast<size_t> (n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                c[static_cast<size_t> (i * n + j)] += a[static_cast<size_t> (i * n + k)] * b[static_cast<size_t> (k * n + j)];
    return c;
}

double maxDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = worseOf (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

// Through the public interface only: the three angles compose as roll after pitch after yaw, and
// two yaws add up.
TEST (GyrexComposition, AnglesComposeAsFixedAxisRotations)
{
    vanto::Gyrex<float> g;
    g.prepareToPlay (6, 64);
    const int n = vanto::numChannelsForOrder (6);
    const float y = 37, p = -58, r = 121;
    const auto full = matrixOf (g, y, p, r, 6);
    const auto composed = product (product (matrixOf (g, 0, 0, r, 6), matrixOf (g, 0, p, 0, 6), n), matrixOf (g, y, 0, 0, 6), n);
    EXPECT_LT (maxDifference (full, composed), 2.0e-5);

    const auto twoYaws = product (matrixOf (g, 50, 0, 0, 6), matrixOf (g, 70, 0, 0, 6), n);
    EXPECT_LT (maxDifference (matrixOf (g, 120, 0, 0, 6), twoYaws), 2.0e-5);
}

TYPED_TEST (GyrexMatrix, KeepsThePreviousMatrixForTheCrossfade)
{
    auto g = prepared<TypeParam> (4);
    g->updateRotMat (10, 20, 30, 4);
    std::vector<float> first;
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            first.push_back (g->rotMat[i][j]);

    g->updateRotMat (-40, 5, 60, 4);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            ASSERT_EQ (g->prevRotMat[i][j], first[static_cast<size_t> (i * 25 + j)]);

    // The same update twice leaves nothing to fade.
    g->updateRotMat (-40, 5, 60, 4);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            ASSERT_EQ (g->prevRotMat[i][j], g->rotMat[i][j]);
}

// An update at a lower order touches only its own bands of both matrices.
TYPED_TEST (GyrexMatrix, LowerOrderUpdateLeavesHigherBandsAlone)
{
    auto g = prepared<TypeParam> (4);
    g->updateRotMat (10, 20, 30, 4);
    g->updateRotMat (15, 25, 35, 4);
    std::vector<float> cur, prev;
    for (int i = 9; i < 25; ++i)
        for (int j = 9; j < 25; ++j)
        {
            cur.push_back (g->rotMat[i][j]);
            prev.push_back (g->prevRotMat[i][j]);
        }

    const float bandOneBefore = g->rotMat[1][3];
    g->updateRotMat (-80, 0, 0, 2);
    EXPECT_EQ (g->prevRotMat[1][3], bandOneBefore); // its own bands were shifted
    size_t k = 0;
    for (int i = 9; i < 25; ++i)
        for (int j = 9; j < 25; ++j, ++k)
        {
            ASSERT_EQ (g->rotMat[i][j], cur[k]);
            ASSERT_EQ (g->prevRotMat[i][j], prev[k]);
        }
}

// Orders -1 and 0 still build band 1; an order above the prepared one is capped, not overrun.
TYPED_TEST (GyrexMatrix, OrderOutsideThePreparedRangeIsSafe)
{
    struct Case
    {
        int order;
        bool copiesBandOneIntoPrevious;
    };
    for (const Case c : { Case { -1, false }, Case { 0, false }, Case { 7, true } })
    {
        auto g = prepared<TypeParam> (2);
        g->updateRotMat (90, 0, 0, c.order);
        EXPECT_EQ (g->rotMat[1][3], 1.0f) << c.order;
        EXPECT_EQ (g->rotMat[0][0], 1.0f) << c.order;
        EXPECT_EQ (g->rotMat.size(), 9) << c.order;
        g->updateRotMat (0, 0, 0, c.order);
        EXPECT_EQ (g->prevRotMat[1][3], c.copiesBandOneIntoPrevious ? 1.0f : 0.0f) << c.order;
    }
}

// prepareToPlay rebuilds from the stored angles and order, not from its argument.
TYPED_TEST (GyrexMatrix, PrepareRebuildsFromTheStoredAngles)
{
    vanto::Gyrex<TypeParam> g;
    g.yawDeg = 90;
    g.rotOrder = 2;
    g.prepareToPlay (5, 128);
    EXPECT_EQ (g.rotMat[1][3], 1.0f);
    EXPECT_EQ (g.rotMat.size(), 36);
    EXPECT_EQ (g.workBuffer.getNumChannels(), 36);
    EXPECT_EQ (g.workBuffer.getNumSamples(), 128);
    EXPECT_EQ (g.rotMat[9][9], 0.0f); // band 3 not built at order 2
    EXPECT_NE (g.rotMat[4][4], 0.0f);
}

TEST (GyrexPrecision, FloatAndDoubleInstancesBuildIdenticalMatrices)
{
    vanto::Gyrex<float> f;
    vanto::Gyrex<double> d;
    f.prepareToPlay (10, 32);
    d.prepareToPlay (10, 32);
    for (const auto& a : angleTable())
    {
        f.updateRotMat (a.yaw, a.pitch, a.roll, 10);
        d.updateRotMat (a.yaw, a.pitch, a.roll, 10);
        for (int i = 0; i < 121; ++i)
            ASSERT_EQ (0, std::memcmp (f.rotMat[i], d.rotMat[i], 121 * sizeof (float))) << "row " << i;
    }
}

//==============================================================================
namespace
{
using Matrix3 = vanto::Gyrex<float>::Matrix3;

/** Largest |D y(x) - y(G x)| over the directions for bands 0..order of a rotator's matrix D. */
double harmonicErrorFor (const vanto::Gyrex<float>& g, const Mat3& G, int order, const std::vector<Vec3>& dirs)
{
    double worst = 0.0;
    for (const auto& x : dirs)
    {
        const auto yx = sn3d (order, x);
        const auto ygx = sn3d (order, transform (G, x));
        for (int i = 0; i < static_cast<int> (yx.size()); ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < static_cast<int> (yx.size()); ++j)
                sum += g.rotMat[i][j] * yx[static_cast<size_t> (j)];
            worst = worseOf (worst, std::abs (sum - ygx[static_cast<size_t> (i)]));
        }
    }
    return worst;
}

/** The relative angles as they were read before the head's own axis order was honoured: the
    tracker pose built as Rx(roll) Ry(pitch) Rz(yaw) and read back as its negated angles. With the
    zero at the tracker's origin the rotator must still give exactly these. */
std::array<float, 3> originZeroReading (const Angles& a)
{
    const auto M = vanto::Gyrex<float>::cartesianRotationFor (a.yaw * 0.017453292f, a.pitch * 0.017453292f,
                                                              a.roll * 0.017453292f);
    const float y = std::atan2 (M[0][1], M[0][0]);
    const float p = std::atan2 (-M[0][2], std::sqrt (M[1][2] * M[1][2] + M[2][2] * M[2][2]));
    const float r = std::atan2 (M[1][2], M[2][2]);
    return { y / 3.1415927f * 180.0f, p / 3.1415927f * 180.0f, r / 3.1415927f * 180.0f };
}
} // namespace

TEST (GyrexTrackerZero, WithoutAZeroEveryOrientationReadsZero)
{
    vanto::Gyrex<float> g;
    for (const Angles a : { Angles { 40, 10, -20 }, Angles { -170, 80, 90 } })
    {
        const auto r = g.getResetYawPitchRoll (a.yaw, a.pitch, a.roll);
        EXPECT_EQ (r[0], 0.0f);
        EXPECT_EQ (r[1], 0.0f);
        EXPECT_EQ (r[2], 0.0f);
    }
}

// The zero is the transpose of the head's orientation Rz(yaw) Ry(pitch) Rx(roll).
TEST (GyrexTrackerZero, ZeroIsTheTransposedHeadOrientation)
{
    for (const Angles a : { Angles { 0, 0, 0 }, Angles { 90, 0, 0 }, Angles { 30, -40, 75 }, Angles { -160, 65, -120 } })
    {
        const auto zero = vanto::Gyrex<float>::trackerZeroMatrix (a.yaw, a.pitch, a.roll);
        const Mat3 h = headOrientation (a.yaw, a.pitch, a.roll);
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                EXPECT_NEAR (zero[i][j], h[j][i], 1.0e-6) << a.yaw << " " << a.pitch << " " << a.roll;
    }
}

// With the zero at the tracker's origin nothing changes: the negated angles, bit for bit as
// before, multi-axis poses included.
TEST (GyrexTrackerZero, ZeroAtTheOriginGivesTheNegatedAngles)
{
    vanto::Gyrex<float> g;
    g.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (0, 0, 0));
    for (const Angles a : { Angles { 40, 0, 0 }, Angles { 0, 35, 0 }, Angles { 0, 0, -60 }, Angles { 25, -15, 35 },
                            Angles { -120, 60, 170 }, Angles { 179.9f, -89.0f, -5.5f }, Angles { 3.3f, 0.1f, -0.7f } })
    {
        const auto r = g.getResetYawPitchRoll (a.yaw, a.pitch, a.roll);
        EXPECT_EQ (r, originZeroReading (a)) << a.yaw << " " << a.pitch << " " << a.roll;
        EXPECT_NEAR (r[0], -a.yaw, 1.0e-3);
        EXPECT_NEAR (r[1], -a.pitch, 1.0e-3);
        EXPECT_NEAR (r[2], -a.roll, 1.0e-3);
    }
}

// After a zero away from the origin, the rotator turns the field by the inverse of the head's
// rotation relative to the zero. Checked as matrices: band 1 against the Cartesian rotation, and
// every band up to order 7 against the rotation of the real harmonics.
TEST (GyrexTrackerZero, MultiAxisPosesAfterZerosAwayFromTheOrigin)
{
    const Angles zeros[] = { { 90, 0, 0 }, { -135, 0, 0 }, { 30, 40, 0 }, { 0, -25, 60 }, { 120, -35, -150 }, { -60, 70, 20 } };
    const Angles poses[] = { { 90, 30, 0 },  { 100, 20, -15 }, { -45, -30, 50 }, { 170, 60, -80 },
                             { 10, -5, 5 },  { -100, 45, 120 }, { 60, 10, 25 },  { -20, -65, -40 } };
    const auto dirs = testDirections (30);
    constexpr int order = 7;

    vanto::Gyrex<float> g;
    g.prepareToPlay (order, 16);
    for (const auto& zero : zeros)
    {
        g.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (zero.yaw, zero.pitch, zero.roll));
        for (const auto& pose : poses)
        {
            // The head relative to the zero, and the rotation that undoes it.
            const Mat3 relative = multiply (transpose (headOrientation (zero.yaw, zero.pitch, zero.roll)),
                                            headOrientation (pose.yaw, pose.pitch, pose.roll));
            const Mat3 expected = transpose (relative);

            const auto a = g.getResetYawPitchRoll (pose.yaw, pose.pitch, pose.roll);
            g.updateRotMat (a[0], a[1], a[2], order);

            static constexpr int acnToCartesian[3] = { 1, 2, 0 };
            double band1 = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    band1 = worseOf (band1, std::abs (g.rotMat[1 + i][1 + j] - expected[acnToCartesian[i]][acnToCartesian[j]]));
            const double harmonics = harmonicErrorFor (g, expected, order, dirs);
            EXPECT_LT (band1, 1.0e-5) << "zero " << zero.yaw << " " << zero.pitch << " " << zero.roll << " pose "
                                      << pose.yaw << " " << pose.pitch << " " << pose.roll;
            EXPECT_LT (harmonics, 2.0e-5) << "zero " << zero.yaw << " " << zero.pitch << " " << zero.roll << " pose "
                                          << pose.yaw << " " << pose.pitch << " " << pose.roll;
        }
    }
}

// The listener facing a side screen: zero at yaw 90, then a nod is a pitch of the field, and a
// turn about the head's own vertical axis is a yaw, whatever the pose at the zero.
TEST (GyrexTrackerZero, NodAndTurnAfterAZero)
{
    vanto::Gyrex<float> g;
    g.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (90, 0, 0));
    const auto nod = g.getResetYawPitchRoll (90, 30, 0);
    EXPECT_NEAR (nod[0], 0.0f, 1.0e-3);
    EXPECT_NEAR (nod[1], -30.0f, 1.0e-3);
    EXPECT_NEAR (nod[2], 0.0f, 1.0e-3);

    for (const Angles zero : { Angles { 90, 0, 0 }, Angles { 25, -15, 35 }, Angles { -150, 50, -100 } })
    {
        g.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (zero.yaw, zero.pitch, zero.roll));
        const Vec3 turned = headTurnedAboutItsVertical (zero.yaw, zero.pitch, zero.roll, 30);
        const auto r = g.getResetYawPitchRoll (static_cast<float> (turned[0]), static_cast<float> (turned[1]),
                                               static_cast<float> (turned[2]));
        EXPECT_NEAR (r[0], -30.0f, 1.0e-3) << zero.yaw << " " << zero.pitch << " " << zero.roll;
        EXPECT_NEAR (r[1], 0.0f, 1.0e-3);
        EXPECT_NEAR (r[2], 0.0f, 1.0e-3);
    }
}

// The zero is handed over whole: a reader racing with a writer sees either matrix, never a mix.
TEST (GyrexTrackerZero, ZeroIsHandedOverWhole)
{
    vanto::Gyrex<float> g;
    const auto a = vanto::Gyrex<float>::trackerZeroMatrix (0, 0, 0);
    const auto b = vanto::Gyrex<float>::trackerZeroMatrix (20, 30, 40);
    g.setTrackerResetMatrix (a);
    const auto fromA = g.getResetYawPitchRoll (0, 0, 0);
    g.setTrackerResetMatrix (b);
    const auto fromB = g.getResetYawPitchRoll (0, 0, 0);
    ASSERT_GT (std::abs (fromB[0] - fromA[0]), 1.0f);

    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        for (int i = 0; ! stop.load(); ++i)
            g.setTrackerResetMatrix ((i & 1) != 0 ? a : b);
    });
    int mixed = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const auto r = g.getResetYawPitchRoll (0, 0, 0);
        const bool isA = r == fromA, isB = r == fromB;
        mixed += (isA || isB) ? 0 : 1;
    }
    stop = true;
    writer.join();
    EXPECT_EQ (mixed, 0);
}
