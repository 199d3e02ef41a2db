#include "OrderDetection.h"

namespace vanto
{
int OrderDetection::periodFor (double sampleRate, int samplesPerBlock, float periodMs)
{
    if (! (sampleRate > 0.0) || samplesPerBlock <= 0 || ! (periodMs > 0.0f) || ! std::isfinite (sampleRate))
        return 1;

    // Single precision, as the schedule has always been computed.
    const float blockMs = static_cast<float> (samplesPerBlock) * 1000.0f / static_cast<float> (sampleRate);
    const float p = std::floor (periodMs / blockMs);
    if (! std::isfinite (p) || p < 2.0f)
        return 1;
    return static_cast<int> (juce::jmin (p, 1.0e6f));
}
} // namespace vanto
