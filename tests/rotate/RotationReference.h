#pragma once

// Independent references for the rotation tests, in double precision: real SN3D spherical
// harmonics in ACN order and the Cartesian rotation the rotator's angles stand for.

#include <boost/math/special_functions/legendre.hpp>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace rotate_test
{
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

constexpr double pi = 3.14159265358979323846;

inline double degToRad (double deg) { return deg * pi / 180.0; }

/** The larger of a running maximum and a new difference; a NaN difference wins, so that a NaN
    in the output can never pass as a small error. */
inline double worseOf (double worst, double difference)
{
    return (std::isnan (worst) || difference <= worst) ? worst : difference;
}

inline Mat3 multiply (const Mat3& a, const Mat3& b)
{
    Mat3 c {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

inline Mat3 transpose (const Mat3& m)
{
    Mat3 t {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = m[j][i];
    return t;
}

inline Vec3 transform (const Mat3& m, const Vec3& v)
{
    Vec3 r {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i] += m[i][j] * v[j];
    return r;
}

/** Rx(roll) Ry(pitch) Rz(yaw), degrees; x front, y left, z up. Positive yaw turns front to left. */
inline Mat3 rotation (double yawDeg, double pitchDeg, double rollDeg)
{
    const double y = degToRad (yawDeg), p = degToRad (pitchDeg), r = degToRad (rollDeg);
    const Mat3 rx { { { 1, 0, 0 }, { 0, std::cos (r), -std::sin (r) }, { 0, std::sin (r), std::cos (r) } } };
    const Mat3 ry { { { std::cos (p), 0, std::sin (p) }, { 0, 1, 0 }, { -std::sin (p), 0, std::cos (p) } } };
    const Mat3 rz { { { std::cos (y), -std::sin (y), 0 }, { std::sin (y), std::cos (y), 0 }, { 0, 0, 1 } } };
    return multiply (multiply (rx, ry), rz);
}

/** A head's orientation as a tracker reports it: turns about the head's own axes, yaw first, then
    pitch, then roll, so Rz(yaw) Ry(pitch) Rx(roll); degrees. */
inline Mat3 headOrientation (double yawDeg, double pitchDeg, double rollDeg)
{
    const double y = degToRad (yawDeg), p = degToRad (pitchDeg), r = degToRad (rollDeg);
    const Mat3 rx { { { 1, 0, 0 }, { 0, std::cos (r), -std::sin (r) }, { 0, std::sin (r), std::cos (r) } } };
    const Mat3 ry { { { std::cos (p), 0, std::sin (p) }, { 0, 1, 0 }, { -std::sin (p), 0, std::cos (p) } } };
    const Mat3 rz { { { std::cos (y), -std::sin (y), 0 }, { std::sin (y), std::cos (y), 0 }, { 0, 0, 1 } } };
    return multiply (multiply (rz, ry), rx);
}

/** Yaw, pitch and roll of a head orientation Rz(yaw) Ry(pitch) Rx(roll), degrees. */
inline Vec3 headAngles (const Mat3& h)
{
    return { std::atan2 (h[1][0], h[0][0]) * 180.0 / pi,
             std::asin (std::max (-1.0, std::min (1.0, -h[2][0]))) * 180.0 / pi,
             std::atan2 (h[2][1], h[2][2]) * 180.0 / pi };
}

/** The tracker's angles after a head at pose (yaw, pitch, roll) turns by `degrees` about its own
    vertical axis. */
inline Vec3 headTurnedAboutItsVertical (double yawDeg, double pitchDeg, double rollDeg, double degrees)
{
    return headAngles (multiply (headOrientation (yawDeg, pitchDeg, rollDeg), headOrientation (degrees, 0, 0)));
}

inline Vec3 direction (double azimuthDeg, double elevationDeg)
{
    const double a = degToRad (azimuthDeg), e = degToRad (elevationDeg);
    return { std::cos (e) * std::cos (a), std::cos (e) * std::sin (a), std::sin (e) };
}

inline double azimuthDeg (const Vec3& v) { return std::atan2 (v[1], v[0]) * 180.0 / pi; }
inline double elevationDeg (const Vec3& v) { return std::atan2 (v[2], std::hypot (v[0], v[1])) * 180.0 / pi; }

inline double factorial (int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

/** Real SN3D harmonics of a unit direction, ACN order, (order + 1)^2 values. */
inline std::vector<double> sn3d (int order, const Vec3& v)
{
    const double azimuth = std::atan2 (v[1], v[0]);
    const double sinElevation = std::max (-1.0, std::min (1.0, v[2]));
    std::vector<double> y (static_cast<size_t> ((order + 1) * (order + 1)));
    for (int l = 0; l <= order; ++l)
        for (int m = -l; m <= l; ++m)
        {
            const int am = std::abs (m);
            // Boost includes the Condon-Shortley phase (-1)^m; real Ambisonic harmonics do not.
            const double legendre = boost::math::legendre_p (l, am, sinElevation) * ((am % 2) != 0 ? -1.0 : 1.0);
            const double norm = std::sqrt ((m == 0 ? 1.0 : 2.0) * factorial (l - am) / factorial (l + am));
            const double angular = m >= 0 ? std::cos (am * azimuth) : std::sin (am * azimuth);
            y[static_cast<size_t> (l * l + l + m)] = norm * legendre * angular;
        }
    return y;
}

/** Directions over the sphere: the poles, the horizon, and random ones. */
inline std::vector<Vec3> testDirections (int randomCount, unsigned seed = 7)
{
    std::vector<Vec3> dirs { { 0, 0, 1 }, { 0, 0, -1 } };
    for (int a = 0; a < 360; a += 45)
        dirs.push_back (direction (a, 0));
    std::mt19937 rng (seed);
    std::normal_distribution<double> normal;
    for (int i = 0; i < randomCount; ++i)
    {
        Vec3 v { normal (rng), normal (rng), normal (rng) };
        const double len = std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        dirs.push_back ({ v[0] / len, v[1] / len, v[2] / len });
    }
    return dirs;
}
} // namespace rotate_test
