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
    float values[11][11] {};

    SemiNormalisations()
    {
        for (int l = 0; l <= 10; ++l)
            for (int m = 0; m <= l; ++m)
                values[l][m] = m == 0 ? 1.0f
                                      : static_cast<float> (std::sqrt (2.0 * static_cast<double> (factorial (l - m))
                                                                       / static_cast<double> (factorial (l + m))));
    }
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

void AmbisonicsBase::fillSemiNormalisedHarmonics (float azimuthDegrees, float elevationDegrees, int order,
                                                  float* out)
{
    out[0] = 1.0f;
    if (order < 1)
        return;

    constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;
    const auto azimuth = static_cast<float> (static_cast<double> (azimuthDegrees) * degreesToRadians);
    const auto elevation = static_cast<float> (static_cast<double> (elevationDegrees) * degreesToRadians);
    const float x = std::sin (elevation);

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
    float cosines[maxSupportedOrder + 1], sines[maxSupportedOrder + 1];
    for (int k = 0; k <= order; ++k)
    {
        const float angle = static_cast<float> (k) * azimuth;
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
            const auto p = static_cast<float> (legendre[l][absM]);
            const float phase = (absM % 2 == 0) ? 1.0f : -1.0f;
            const float value = (p * phase) * normalisations.values[l][absM];

            const float trig = m >= 0 ? cosines[absM] : sines[absM];
            out[l * (l + 1) + m] = trig * value;
        }
    }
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
