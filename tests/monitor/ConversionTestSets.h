#pragma once

#include <BinauralEngine.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

/** Direction sets and HRIR sets made in code for the conversion tests, and the KEMAR file that
    Debian's libmysofa1 ships. */
namespace ConversionTestSets
{
inline juce::File kemarFile() { return juce::File ("/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa"); }

inline std::array<double, 3> unitVector (double azimuthDegrees, double elevationDegrees)
{
    const double az = azimuthDegrees * juce::MathConstants<double>::pi / 180.0;
    const double el = elevationDegrees * juce::MathConstants<double>::pi / 180.0;
    return { std::cos (az) * std::cos (el), std::sin (az) * std::cos (el), std::sin (el) };
}

/** Nearly even directions over the whole sphere (a Fibonacci spiral). */
inline std::vector<std::array<double, 3>> sphere (int count)
{
    std::vector<std::array<double, 3>> directions;
    const double golden = juce::MathConstants<double>::pi * (3.0 - std::sqrt (5.0));
    for (int i = 0; i < count; ++i)
    {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt (1.0 - z * z);
        directions.push_back ({ r * std::cos (golden * i), r * std::sin (golden * i), z });
    }
    return directions;
}

/** A set over the given directions whose responses differ per measurement and receiver: a decaying
    oscillation after an onset that depends on the direction. */
inline HrirSet makeSet (const std::vector<std::array<double, 3>>& directions, int length = 64, int receivers = 2)
{
    HrirSet set;
    set.sampleRate = 48000.0;
    set.length = length;
    set.numReceivers = receivers;
    set.directions = directions;
    set.responses.assign (directions.size() * static_cast<size_t> (receivers * length), 0.0f);
    for (size_t m = 0; m < directions.size(); ++m)
    {
        for (int r = 0; r < receivers; ++r)
        {
            float* response = set.responses.data() + (m * static_cast<size_t> (receivers) + static_cast<size_t> (r))
                                                         * static_cast<size_t> (length);
            const double side = r == 0 ? directions[m][1] : -directions[m][1];
            const int onset = 4 + static_cast<int> (std::round (3.0 * (1.0 - side)));
            for (int i = onset; i < length; ++i)
            {
                const double t = i - onset;
                response[i] = static_cast<float> (std::exp (-t / 8.0)
                                                  * std::cos (t * (0.3 + 0.2 * directions[m][2]) + directions[m][0]));
            }
        }
    }
    return set;
}

inline float largestDifference (const float* a, const float* b, int count)
{
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

inline float peak (const float* a, int count)
{
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
        largest = std::max (largest, std::abs (a[i]));
    return largest;
}

/** Azimuth and elevation (radians) of a unit vector. */
inline std::pair<float, float> anglesOf (const std::array<double, 3>& d)
{
    return { static_cast<float> (std::atan2 (d[1], d[0])), static_cast<float> (std::asin (juce::jlimit (-1.0, 1.0, d[2]))) };
}
} // namespace ConversionTestSets
