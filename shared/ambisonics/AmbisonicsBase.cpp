#include "AmbisonicsBase.h"

#include <boost/math/special_functions/factorials.hpp>
#include <boost/math/special_functions/legendre.hpp>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace
{
// 0! .. 20!, exact in 64 bits; 20! = (order 10 + |m| 10)! is the largest the normalisation needs.
constexpr std::uint64_t factorial (int n) noexcept
{
    std::uint64_t f = 1;
    for (int k = 2; k <= n; ++k)
        f *= static_cast<std::uint64_t> (k);
    return f;
}

static_assert (factorial (20) == 2432902008176640000ull, "20! must be exact in 64 bits");

// sqrt(2 (l - m)! / (l + m)!) for m > 0 and 1 for m = 0, rounded to float; computed once when the
// library loads, so no evaluation pays for it.
struct SemiNormalisations
{
    double exact[11][11] {};
    float values[11][11] {};

    SemiNormalisations()
    {
        for (int l = 0; l <= 10; ++l)
            for (int m = 0; m <= l; ++m)
            {
                exact[l][m] = m == 0 ? 1.0
                                     : std::sqrt (2.0 * static_cast<double> (factorial (l - m))
                                                  / static_cast<double> (factorial (l + m)));
                values[l][m] = static_cast<float> (exact[l][m]);
            }
    }

    float get (int l, int m, float) const noexcept { return values[l][m]; }
    double get (int l, int m, double) const noexcept { return exact[l][m]; }
};

const SemiNormalisations normalisations;

// Factorials as doubles: exact up to 22!, far enough for the weights (at most 21!).
double factorialAsDouble (int n) noexcept
{
    double f = 1.0;
    for (int k = 2; k <= n; ++k)
        f *= static_cast<double> (k);
    return f;
}
} // namespace

int AmbisonicsBase::clampOrder (int order) noexcept
{
    return juce::jlimit (0, maxSupportedOrder, order);
}

namespace
{
// The harmonics in the precision of T: float for the audio-rate helpers, double where tables are
// derived from them (the float results are the same as before the double variant existed).
template <typename T>
void fillHarmonics (T azimuthDegrees, T elevationDegrees, int order, T* out)
{
    constexpr int maxSupportedOrder = AmbisonicsBase::maxSupportedOrder;
    out[0] = T (1);
    if (order < 1)
        return;

    constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;
    const auto azimuth = static_cast<T> (static_cast<double> (azimuthDegrees) * degreesToRadians);
    const auto elevation = static_cast<T> (static_cast<double> (elevationDegrees) * degreesToRadians);
    const T x = std::sin (elevation);

    // The associated Legendre values P_l^m(x), m <= l <= order, with the Condon-Shortley phase, as
    // Boost's legendre_p gives them - built by the same recurrence in the same precision (P_m^m
    // from the double factorial and (1 - x^2)^(m/2), then upwards in l), once per direction
    // instead of anew for every (l, m).
    double legendre[maxSupportedOrder + 1][maxSupportedOrder + 1];
    const double xd = x;
    for (int m = 0; m <= order; ++m)
    {
        double pmm = 1.0;
        if (m > 0)
            pmm = boost::math::double_factorial<double> (static_cast<unsigned> (2 * m - 1))
                  * std::pow (1.0 - xd * xd, static_cast<double> (m) / 2.0);
        if ((m & 1) != 0)
            pmm = -pmm;
        legendre[m][m] = pmm;

        double previous = pmm, current = pmm;
        for (int l = m; l < order; ++l)
        {
            const double next = l == m ? xd * (2 * m + 1) * pmm
                                       : boost::math::legendre_next (static_cast<unsigned> (l), static_cast<unsigned> (m),
                                                                     xd, current, previous);
            previous = current;
            current = next;
            legendre[l + 1][m] = next;
        }
    }

    // cos(k a) and sin(k a) for every |m| = k, each computed once.
    T cosines[maxSupportedOrder + 1], sines[maxSupportedOrder + 1];
    for (int k = 0; k <= order; ++k)
    {
        const T angle = static_cast<T> (k) * azimuth;
        cosines[k] = std::cos (angle);
        sines[k] = std::sin (angle);
    }

    for (int l = 1; l <= order; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            const int absM = m < 0 ? -m : m;

            // The Legendre values carry the Condon-Shortley phase (-1)^|m|; the suite's harmonics
            // do not, so the sign is cancelled here.
            const auto p = static_cast<T> (legendre[l][absM]);
            const T phase = (absM % 2 == 0) ? T (1) : T (-1);
            const T value = (p * phase) * normalisations.get (l, absM, T());

            const T trig = m >= 0 ? cosines[absM] : sines[absM];
            out[l * (l + 1) + m] = trig * value;
        }
    }
}
} // namespace

void AmbisonicsBase::fillSemiNormalisedHarmonics (float azimuthDegrees, float elevationDegrees, int order,
                                                  float* out)
{
    fillHarmonics (azimuthDegrees, elevationDegrees, order, out);
}

void AmbisonicsBase::ambiChannelsN3D (float azimuthDegrees, float elevationDegrees, int order,
                                      std::vector<float>& out)
{
    order = clampOrder (order);
    const int numChannels = (order + 1) * (order + 1);
    out.resize (static_cast<size_t> (numChannels));

    fillSemiNormalisedHarmonics (azimuthDegrees, elevationDegrees, order, out.data());

    // N3D = SN3D x sqrt(2l + 1), l = floor(sqrt(i)) being the degree of channel i.
    for (int i = 0; i < numChannels; ++i)
    {
        const auto degree = static_cast<int> (std::sqrt (static_cast<float> (i)));
        out[static_cast<size_t> (i)] *= std::sqrt (static_cast<float> (2 * degree + 1));
    }
}

void AmbisonicsBase::ambiChannelsSN3D (float azimuthDegrees, float elevationDegrees, int order,
                                       std::vector<float>& out)
{
    order = clampOrder (order);
    out.resize (static_cast<size_t> ((order + 1) * (order + 1)));
    fillSemiNormalisedHarmonics (azimuthDegrees, elevationDegrees, order, out.data());
}

void AmbisonicsBase::ambiChannelsSN3D (double azimuthDegrees, double elevationDegrees, int order,
                                       std::vector<double>& out)
{
    order = clampOrder (order);
    out.resize (static_cast<size_t> ((order + 1) * (order + 1)));
    fillHarmonics (azimuthDegrees, elevationDegrees, order, out.data());
}

void AmbisonicsBase::getInPhaseWeights3D (int order, std::vector<float>& out)
{
    order = clampOrder (order);
    out.resize (static_cast<size_t> (order + 1));
    out[0] = 1.0f;

    if (order == 1)
    {
        out[1] = static_cast<float> (1.0 / 3.0);
        return;
    }

    // Numerator and denominator are formed as double products of factorials: the denominator
    // reaches 21! at order 10, beyond 64-bit integers but exact in double.
    const auto numerator = static_cast<float> (factorialAsDouble (order) * factorialAsDouble (order + 1));
    for (int m = 1; m <= order; ++m)
    {
        const auto denominator = static_cast<float> (factorialAsDouble (order + m + 1)
                                                     * factorialAsDouble (order - m));
        out[static_cast<size_t> (m)] = numerator / denominator;
    }
}
