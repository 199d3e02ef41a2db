#pragma once

#include <cmath>

namespace vanto
{
/** The highest Ambisonic order any part of the suite handles (121 channels). */
inline constexpr int kHighestSupportedOrder = 10;

/** Channels of an Ambisonic signal of the given order: (order + 1)^2. */
constexpr int numChannelsForOrder (int order) noexcept
{
    return order < 0 ? 0 : (order + 1) * (order + 1);
}

/** The highest full Ambisonic order a channel count carries: floor(sqrt(n)) - 1, -1 for none. */
inline int orderForNumChannels (int numChannels) noexcept
{
    if (numChannels <= 0)
        return -1;
    return static_cast<int> (std::floor (std::sqrt (static_cast<double> (numChannels)) - 1.0));
}

/** ACN channel index of degree l and index m (-l..l). */
constexpr int acnIndex (int l, int m) noexcept
{
    return l * l + l + m;
}
} // namespace vanto
