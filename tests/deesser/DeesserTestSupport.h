#pragma once

// Reference values for the de-esser's tests, written from the formulas rather than from the code:
// analytic responses of the edge sections and the three-band split, a DFT, and SN3D plane waves.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

namespace deesser_test
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

/** The analog frequency an edge section sees at f: tan(pi f / fs) / tan(pi edge / fs). */
inline double warped (double f, double edge, double fs)
{
    return std::tan (pi * f / fs) / std::tan (pi * edge / fs);
}

/** The squared first-order high-pass and low-pass at an edge: s^2 / (s + 1)^2 and 1 / (s + 1)^2. */
inline Complex analyticHighpass (double f, double edge, double fs)
{
    const Complex s (0.0, warped (f, edge, fs));
    return s * s / ((s + 1.0) * (s + 1.0));
}

inline Complex analyticLowpass (double f, double edge, double fs)
{
    const Complex s (0.0, warped (f, edge, fs));
    return 1.0 / ((s + 1.0) * (s + 1.0));
}

/** The three bands at f for edges f1 < f2: low LP1 (LP2 - HP2), middle -LP2 HP1, high HP2. */
struct Split
{
    Complex low, mid, high;
    Complex sum (double gain = 1.0) const { return low + gain * mid + high; }
};

inline Split analyticSplit (double f, double f1, double f2, double fs)
{
    const auto lp1 = analyticLowpass (f, f1, fs), hp1 = analyticHighpass (f, f1, fs);
    const auto lp2 = analyticLowpass (f, f2, fs), hp2 = analyticHighpass (f, f2, fs);
    return { lp1 * (lp2 - hp2), -lp2 * hp1, hp2 };
}

/** The response of a biquad (b0, b1, b2, a1, a2 with a0 = 1) at f. */
inline Complex biquadResponse (const double (&c)[5], double f, double fs)
{
    const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

/** The discrete-time Fourier transform of a signal at f, in double precision. */
inline Complex dft (const float* x, int n, double f, double fs)
{
    Complex sum;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * pi * f * i / fs);
    return sum;
}

inline std::vector<double> logSpacedFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, i / (count - 1.0)));
    return f;
}

inline double toDb (double linear) { return 20.0 * std::log10 (linear); }

/** Real SN3D spherical harmonics without the Condon-Shortley phase up to order 3, in ACN order,
    written out from their closed forms. Angles in degrees. */
inline std::vector<double> sn3dUpToThird (double azimuthDeg, double elevationDeg)
{
    const double az = azimuthDeg * pi / 180.0, el = elevationDeg * pi / 180.0;
    const double x = std::cos (az) * std::cos (el), y = std::sin (az) * std::cos (el), z = std::sin (el);
    const double r3 = std::sqrt (3.0), r15 = std::sqrt (15.0), r58 = std::sqrt (5.0 / 8.0), r38 = std::sqrt (3.0 / 8.0);
    return {
        1.0,
        y, z, x,
        r3 * x * y, r3 * y * z, 0.5 * (3.0 * z * z - 1.0), r3 * x * z, 0.5 * r3 * (x * x - y * y),
        r58 * y * (3.0 * x * x - y * y), r15 * x * y * z, r38 * y * (5.0 * z * z - 1.0), 0.5 * z * (5.0 * z * z - 3.0),
        r38 * x * (5.0 * z * z - 1.0), 0.5 * r15 * z * (x * x - y * y), r58 * x * (x * x - 3.0 * y * y),
    };
}

/** Cosine of the angle between two directions given in degrees. */
inline double cosAngleBetween (double az1, double el1, double az2, double el2)
{
    const double a1 = az1 * pi / 180.0, e1 = el1 * pi / 180.0, a2 = az2 * pi / 180.0, e2 = el2 * pi / 180.0;
    return std::cos (e1) * std::cos (e2) * std::cos (a1 - a2) + std::sin (e1) * std::sin (e2);
}
} // namespace deesser_test
