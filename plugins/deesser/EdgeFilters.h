#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace deesser
{
/** The two edges of the de-essing band, in hertz. */
struct BandEdges
{
    float lower = 0.0f;
    float upper = 0.0f;

    bool operator== (const BandEdges& o) const noexcept { return lower == o.lower && upper == o.upper; }
};

/** Highest edge frequency as a share of the sample rate: well below the Nyquist frequency, where
    the prewarped designs would lose their shape and, past it, their stability. */
inline constexpr double maxEdgeShareOfSampleRate = 0.45;

/** Highest upper edge at any sample rate, in hertz. */
inline constexpr float maxUpperEdgeHz = 20000.0f;

/** The narrowest band, in octaves: the edges never come closer than this. */
inline constexpr float minBandWidthOctaves = 0.1f;

/** The band around a centre frequency: lower edge centre / 2^(width / 2), upper edge
    centre x 2^(width / 2) but at most 20 kHz. Both edges then stay at or below 0.45 of the sample
    rate, the lower one at least minBandWidthOctaves below the upper, so the designs stay stable at
    every sample rate. A sample rate of 0 or less applies no rate limit. */
BandEdges bandEdgesFor (float centreHz, float widthOctaves, double sampleRate) noexcept;

/** A second-order section as (b0, b1, b2, a0, a1, a2), a0 = 1. */
using Section = std::array<double, 6>;

/** The high-pass and the low-pass of one band edge: the square of a first-order bilinear section,
    that is a second-order section with Q = 0.5 and a double real pole at (1 - K) / (1 + K),
    K = tan(pi f / fs). Designed in double precision, with a2 formed as a square so that no edge
    cancels it to a degenerate value. */
struct EdgeSections
{
    Section highpass {};
    Section lowpass {};
};

/** The sections for an edge at edgeHz; the sample rate must be above 0 and the edge inside
    (0, fs / 2). */
EdgeSections designEdgeSections (double edgeHz, double sampleRate) noexcept;

/** Writes a section into a filter's target coefficient object without allocating: the object must
    already hold a second-order set (five values). Returns false, writing nothing, otherwise. */
bool writeSection (juce::dsp::IIR::Coefficients<float>& target, const Section& section) noexcept;
} // namespace deesser
