#pragma once

#include <SmoothIIR.h>

#include <array>

namespace equalizer
{
/** The equaliser's filter types, in the order of the editor's type list; a band's type parameter
    holds the index. */
enum class FilterType
{
    lowShelf = 0,
    highPass = 1,
    peak = 2,
    lowPass = 3,
    highShelf = 4,
    bandPass = 5,
    notch = 6
};

inline constexpr int numFilterTypes = 7;

/** The type a parameter value selects: its integer part, and the peak filter for anything outside
    0 .. 6 (NaN included). */
FilterType filterTypeFromValue (float value) noexcept;

/** Whether a band's bypass value switches the band off: 1 (the parameter's on step) and above. */
bool isBypassValue (float value) noexcept;

/** A level in dB as a gain factor, in single precision: 10^(dB / 20) above -100 dB, else 0. */
float gainFactorFromDecibels (float decibels) noexcept;

/** The highest frequency a band is designed at, as a fraction of the sample rate. Every type is
    a bilinear design that turns unstable once its frequency passes half the sample rate, so a band
    set higher than this (a 20 kHz band at 32 kHz) is designed here instead. */
inline constexpr double maxDesignFrequencyRatio = 0.49;

/** One band's second-order section as six raw values b0, b1, b2, a0, a1, a2, the form a
    juce::dsp::IIR::Coefficients<float> takes by assignment. */
using RawBiquad = std::array<float, 6>;

/** What a band's design depends on. */
struct BandSettings
{
    float frequency = 1000.0f; // Hz
    float q = 1.0f;
    float gainDecibels = 0.0f;
    FilterType type = FilterType::peak;
    bool bypassed = false;
};

/** The section of one band: JUCE's designs (juce::dsp::IIR::ArrayCoefficients<float>) of its type
    at its frequency - limited to maxDesignFrequencyRatio of the sample rate - Q and gain factor;
    for a bypassed band the identity, written as the low shelf at 1 kHz with Q 1 and gain 1. The
    processor's filters and the editor's response curve both come from here. */
RawBiquad designBand (double sampleRate, const BandSettings& band) noexcept;

/** The same section in double precision, as the six raw values b0, b1, b2, a0, a1, a2. */
std::array<double, 6> designBandInDouble (double sampleRate, const BandSettings& band) noexcept;

/** The same section as the state-variable filter the band runs as, in double precision: the
    core's g = tan (pi f / fs) and damping k, and the mix of input, band-pass and low-pass that
    gives the type (for the shelves the core sits at f / sqrt (A) or f sqrt (A), A the square root
    of the gain factor, and for the peak its damping is 1 / (Q A)). A bypassed band is the input
    alone, with the core of the 1 kHz identity low shelf. */
vanto::SvfDesign designBandFilter (double sampleRate, const BandSettings& band) noexcept;
} // namespace equalizer
