/*
 * Converts a band's settings into filter coefficients in two forms: a biquad taken from JUCE's
 * designs, and a state-variable design computed directly. Both limit the frequency in the same way
 * and take the gain from gainFactorFromDecibels(), so the two describe the same response. A change
 * to a type's formula in one form needs the matching change in the other.
 */
#include "BandDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace equalizer
{
FilterType filterTypeFromValue (float value) noexcept
{
    // The negated test also catches NaN, and it keeps the cast below to values an int can hold.
    // 6.9 selects the notch, 7.0 the peak.
    if (! (value >= 0.0f && value < static_cast<float> (numFilterTypes)))
        return FilterType::peak;
    return static_cast<FilterType> (static_cast<int> (value));
}

bool isBypassValue (float value) noexcept
{
    return value >= 1.0f;
}

float gainFactorFromDecibels (float decibels) noexcept
{
    // NaN fails the comparison and gives 0; -6 dB gives about 0.501.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<double>;

std::array<double, 6> designInDouble (double sampleRate, FilterType type, double f, double q, double g) noexcept
{
    switch (type)
    {
        case FilterType::lowShelf:  return Designs::makeLowShelf (sampleRate, f, q, g);
        case FilterType::highPass:  return Designs::makeHighPass (sampleRate, f, q);
        case FilterType::lowPass:   return Designs::makeLowPass (sampleRate, f, q);
        case FilterType::highShelf: return Designs::makeHighShelf (sampleRate, f, q, g);
        case FilterType::bandPass:  return Designs::makeBandPass (sampleRate, f, q);
        case FilterType::notch:     return Designs::makeNotch (sampleRate, f, q);
        case FilterType::peak:      break;
    }
    // The peak is also the fallback for an enum value outside the list, so every path returns a
    // design.
    return Designs::makePeakFilter (sampleRate, f, q, g);
}
} // namespace

std::array<double, 6> designBandInDouble (double sampleRate, const BandSettings& band) noexcept
{
    // The limit is rounded to single precision here and in designBandFilter(), so both clamp to
    // the identical number. At 32 kHz it is 15680 Hz, which a 20 kHz band then uses.
    const double highest = static_cast<double> (static_cast<float> (maxDesignFrequencyRatio * sampleRate));
    return band.bypassed ? designInDouble (sampleRate, FilterType::lowShelf, std::min (1000.0, highest), 1.0, 1.0)
                         : designInDouble (sampleRate, band.type, std::min (static_cast<double> (band.frequency), highest),
                                           band.q, gainFactorFromDecibels (band.gainDecibels));
}

RawBiquad designBand (double sampleRate, const BandSettings& band) noexcept
{
    const auto design = designBandInDouble (sampleRate, band);

    // Normalised by a0 before the one rounding to single precision.
    const double a0 = design[3];
    // The sixfold layout keeps a0 at index 3; after the division it is exactly 1.
    return { static_cast<float> (design[0] / a0), static_cast<float> (design[1] / a0), static_cast<float> (design[2] / a0),
             1.0f, static_cast<float> (design[4] / a0), static_cast<float> (design[5] / a0) };
}

vanto::SvfDesign designBandFilter (double sampleRate, const BandSettings& band) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    const double highest = static_cast<double> (static_cast<float> (maxDesignFrequencyRatio * sampleRate));

    // The input passes with weight 1 and the two filter outputs with weight 0.
    if (band.bypassed)
        return { std::tan (pi * std::min (1000.0, highest) / sampleRate), 1.0, 1.0, 0.0, 0.0 };

    const double f = std::min (static_cast<double> (band.frequency), highest);
    const double q = band.q;
    const double k = 1.0 / q;
    // The shelves and the peak take their frequency at no less than 2 Hz, as their designs do.
    const double t = std::tan (pi * f / sampleRate);
    const double tFloored = std::tan (pi * std::max (f, 2.0) / sampleRate);
    // a is the square root of the gain factor, so a * a below is the full gain: a factor of 4
    // gives a = 2.
    const double a = std::sqrt (std::max (0.0, static_cast<double> (gainFactorFromDecibels (band.gainDecibels))));

    switch (band.type)
    {
        // At 0 Hz the low-pass output equals the input, so the low shelf sums to 1 + (a * a - 1) =
        // a * a, and far above the corner only the input's 1 remains. The high shelf is the
        // reverse: a * a at the top, and a * a + 1 - a * a = 1 at 0 Hz.
        case FilterType::lowShelf:  return { tFloored / std::sqrt (a), k, 1.0, k * (a - 1.0), a * a - 1.0 };
        case FilterType::highShelf: return { tFloored * std::sqrt (a), k, a * a, k * (1.0 - a) * a, 1.0 - a * a };
        case FilterType::highPass:  return { t, k, 1.0, -k, -1.0 };
        case FilterType::lowPass:   return { t, k, 0.0, 0.0, 1.0 };
        case FilterType::bandPass:  return { t, k, 0.0, k, 0.0 };
        // At the centre frequency k times the band-pass output equals the input, so subtracting it
        // leaves nothing.
        case FilterType::notch:     return { t, k, 1.0, -k, 0.0 };
        case FilterType::peak:      break;
    }
    // At the centre the band-pass output is the input divided by kPeak, so the mix gives 1 + (a *
    // a - 1), the full gain factor. With q = 1 and a factor of 4, kPeak is 0.5 and the band-pass
    // weight 1.5.
    const double kPeak = 1.0 / (q * a);
    return { tFloored, kPeak, 1.0, kPeak * (a * a - 1.0), 0.0 };
}
} // namespace equalizer
