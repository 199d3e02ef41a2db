#include "EdgeFilters.h"

#include <algorithm>
#include <cmath>

namespace deesser
{
BandEdges bandEdgesFor (float centreHz, float widthOctaves, double sampleRate) noexcept
{
    const float spread = std::pow (1.4142135f, widthOctaves); // 2^(width / 2)
    BandEdges edges { centreHz / spread, std::min (maxUpperEdgeHz, centreHz * spread) };

    if (sampleRate > 0.0 && std::isfinite (sampleRate))
    {
        const auto ceiling = static_cast<float> (maxEdgeShareOfSampleRate * sampleRate);
        edges.upper = std::min (edges.upper, ceiling);
        // Only the rate limit can bring the edges together; the lower one then keeps the
        // narrowest band's distance below the upper.
        edges.lower = std::min (edges.lower, edges.upper / std::exp2 (minBandWidthOctaves));
    }
    return edges;
}

EdgeSections designEdgeSections (double edgeHz, double sampleRate) noexcept
{
    const double k = std::tan (juce::MathConstants<double>::pi * edgeHz / sampleRate);
    const double kk = k * k;
    const double t = (k + 1.0) * (k + 1.0); // K^2 + K / Q + 1 with Q = 0.5
    const double a1 = 2.0 * (kk - 1.0) / t;
    const double pole = (1.0 - k) / (1.0 + k);
    const double a2 = pole * pole; // (K^2 - 2K + 1) / t without the cancellation

    EdgeSections s;
    s.highpass = { 1.0 / t, -2.0 / t, 1.0 / t, 1.0, a1, a2 };
    s.lowpass = { kk / t, 2.0 * kk / t, kk / t, 1.0, a1, a2 };
    return s;
}

bool writeSection (juce::dsp::IIR::Coefficients<float>& target, const Section& section) noexcept
{
    if (target.coefficients.size() != 5 || section[3] == 0.0)
        return false;

    // Stored as the object stores them: b0, b1, b2, a1, a2, each divided by a0.
    float* raw = target.getRawCoefficients();
    const double a0 = section[3];
    raw[0] = static_cast<float> (section[0] / a0);
    raw[1] = static_cast<float> (section[1] / a0);
    raw[2] = static_cast<float> (section[2] / a0);
    raw[3] = static_cast<float> (section[4] / a0);
    raw[4] = static_cast<float> (section[5] / a0);
    return true;
}
} // namespace deesser
