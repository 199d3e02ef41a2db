/*
 * Forms one mono beam from an Ambisonic block. render turns the fractional order into per-degree
 * weights and the direction into per-channel gains, then adds each channel it reads under a ramp
 * from the previous block's weight times gain to this block's. updateWeights has to run before
 * computeSteeringGains, because the on-axis gain that scales the beam comes from the weights just
 * set. The previous weights and gains are the state that links blocks; prime overwrites them with
 * the current ones.
 */
#include "AmbiMic.h"

#include <AmbisonicOrder.h>
#include <AmbisonicsBase.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace deesser
{
namespace
{
// In ACN order degree l owns the channels l^2 to l^2 + 2l, so the square root cut to a whole
// number gives the degree: channels 4 to 8 give 2, channel 9 gives 3.
int degreeOfChannel (int channel) noexcept
{
    return static_cast<int> (std::sqrt (static_cast<float> (channel)));
}

/** Holds an order to 0 .. highest; NaN counts as 0. */
float clampOrder (float order, int highest) noexcept
{
    // The negated test catches NaN, for which every comparison is false; `order <= 0` would let it
    // through.
    if (! (order > 0.0f))
        return 0.0f;
    return std::min (order, static_cast<float> (std::max (0, highest)));
}

/** Adds source x gain into dest, the gain moving from `start` towards `end` by equal steps, one per
    sample (the same ramp as JUCE's AudioBuffer::addFromWithRamp). */
void addWithRamp (float* dest, const float* source, int numSamples, float start, float end) noexcept
{
    if (start == end)
    {
        if (start != 0.0f && numSamples > 0)
            juce::FloatVectorOperations::addWithMultiply (dest, source, start, numSamples);
        return;
    }

    // The last sample stops one step short of `end`, which is where the next block begins: from 0
    // to 1 over 4 samples the gains are 0, 0.25, 0.5, 0.75.
    const float increment = (end - start) / static_cast<float> (numSamples);
    float gain = start;
    for (int i = 0; i < numSamples; ++i)
    {
        dest[i] += gain * source[i];
        gain += increment;
    }
}
} // namespace

AmbiMic::AmbiMic (int highestOrder)
    : maxOrder (std::clamp (highestOrder, 0, AmbisonicsBase::maxSupportedOrder))
{
    // Largest sizes: a fractional order between maxOrder - 1 and maxOrder uses maxOrder + 1 degree
    // weights; with maxOrder 0 the blend still spans the degrees 0 and 1.
    const int degrees = maxOrder + 2;
    const int channels = vanto::numChannelsForOrder (std::max (1, maxOrder));

    for (auto* v : { &orderWeights, &previousOrderWeights, &inPhaseUpper, &inPhaseLower })
        v->reserve (static_cast<size_t> (degrees));
    for (auto* v : { &frontHarmonics, &channelWeights, &steeringGains, &previousSteeringGains, &directionHarmonics })
        v->reserve (static_cast<size_t> (channels));

    // Zero weights and gains stand for a silent previous block, so a first render without prime
    // fades in from 0.
    orderWeights.assign (static_cast<size_t> (maxOrder + 1), 0.0f);
    previousOrderWeights.assign (static_cast<size_t> (maxOrder + 1), 0.0f);
    steeringGains.assign (static_cast<size_t> (vanto::numChannelsForOrder (maxOrder)), 0.0f);
    previousSteeringGains.assign (steeringGains.size(), 0.0f);

    // At least order 1, because updateWeights yields two degree weights even when maxOrder is 0
    // and normalisationWeight needs a harmonic for each channel they cover.
    AmbisonicsBase::ambiChannelsN3D (0.0f, 0.0f, std::max (1, maxOrder), frontHarmonics);
}

float AmbiMic::fractionalOrderFor (int workingOrder, float focusPercent, int highestOrder, int numInputChannels) noexcept
{
    // Working order 3 at a focus of 50 gives 1.5; with only 4 input channels it is held to 1.
    const float x = static_cast<float> (workingOrder) * focusPercent / 100.0f;
    return clampOrder (x, std::min (highestOrder, vanto::orderForNumChannels (numInputChannels)));
}

void AmbiMic::updateWeights (float fractionalOrder)
{
    // Copied before the early return: once the order stops changing, both sets must become equal,
    // or each later block would repeat the old ramp.
    previousOrderWeights = orderWeights;

    const float x = clampOrder (fractionalOrder, maxOrder);
    if (x == lastFractionalOrder)
        return;

    // An order of 1.5 gives below 1 and share 0.5, an even mix of the weights of orders 2 and 1.
    int below = static_cast<int> (std::floor (x));
    float share = x - static_cast<float> (below);
    if (below == maxOrder)
    {
        // The highest order itself: the top of the blend between maxOrder - 1 and maxOrder. With
        // maxOrder 0 there is nothing above: an omnidirectional microphone.
        below = std::max (0, maxOrder - 1);
        share = maxOrder > 0 ? 1.0f : 0.0f;
    }

    AmbisonicsBase::getInPhaseWeights3D (below + 1, inPhaseUpper);
    AmbisonicsBase::getInPhaseWeights3D (below, inPhaseLower);
    // The lower order has no weight for degree below + 1; the added 0 lets that degree fade in
    // with `share`.
    inPhaseLower.push_back (0.0f);

    const auto size = static_cast<size_t> (below + 2);
    orderWeights.resize (size);
    for (size_t l = 0; l < size; ++l)
        orderWeights[l] = share * inPhaseUpper[l] + (1.0f - share) * inPhaseLower[l];

    // Degrees the previous set lacked ramp up from 0, and render can index both sets with the same
    // degree.
    previousOrderWeights.resize (size, 0.0f);
    lastFractionalOrder = x;
}

// The front direction serves for every look direction, since the squared harmonics of one degree
// add up to the same value wherever the beam points (2l + 1 in N3D). Weights of 1 and 0.5 give 1 +
// 3 x 0.5 = 2.5.
float AmbiMic::normalisationWeight (const std::vector<float>& weights)
{
    const auto degrees = weights.size();
    channelWeights.resize (std::min (degrees * degrees, frontHarmonics.size()));
    if (degrees == 0)
        return 0.0f;

    float sum = 0.0f;
    for (size_t i = 0; i < channelWeights.size(); ++i)
    {
        channelWeights[i] = weights[static_cast<size_t> (degreeOfChannel (static_cast<int> (i)))];
        sum += frontHarmonics[i] * frontHarmonics[i] * channelWeights[i];
    }
    return sum;
}

void AmbiMic::computeSteeringGains (float azimuthDegrees, float elevationDegrees, int order)
{
    if (order != harmonicsOrder || azimuthDegrees != harmonicsAzimuth || elevationDegrees != harmonicsElevation)
    {
        AmbisonicsBase::ambiChannelsN3D (azimuthDegrees, elevationDegrees, order, directionHarmonics);
        harmonicsOrder = order;
        harmonicsAzimuth = azimuthDegrees;
        harmonicsElevation = elevationDegrees;
    }

    // Worked out on every call, even when the harmonics are kept, because the order weights can
    // change while the direction and the whole order N stay the same.
    const float onAxisGain = normalisationWeight (orderWeights);
    steeringGains.resize (directionHarmonics.size());
    for (size_t i = 0; i < steeringGains.size(); ++i)
    {
        // N3D harmonics as gains for SN3D channels: times sqrt(2l + 1).
        const auto degreeFactor = std::sqrt (static_cast<float> (2 * degreeOfChannel (static_cast<int> (i)) + 1));
        steeringGains[i] = directionHarmonics[i] / onAxisGain * degreeFactor;
    }
}

void AmbiMic::render (const float* const* inputs, int numInputChannels, float* mic, int numSamples,
                      float azimuthDegrees, float elevationDegrees, float fractionalOrder)
{
    if (numSamples > 0)
        juce::FloatVectorOperations::clear (mic, numSamples);
    // Without inputs the block stays silent and the stored gains are left alone, so the next block
    // ramps from the last ones used.
    if (numInputChannels <= 0)
        return;

    // Holding the order to the channels present comes first: it bounds N, and with it the highest
    // input pointer read below.
    const float x = clampOrder (fractionalOrder, vanto::orderForNumChannels (numInputChannels));
    updateWeights (x);
    computeSteeringGains (azimuthDegrees, elevationDegrees, static_cast<int> (std::ceil (clampOrder (x, maxOrder))));
    previousSteeringGains.resize (steeringGains.size(), 0.0f);

    // An empty block adds nothing, yet its gains still become the previous ones below, so the
    // following block starts from them without a ramp.
    if (numSamples > 0)
    {
        for (size_t i = 0; i < steeringGains.size(); ++i)
        {
            const auto degree = static_cast<size_t> (degreeOfChannel (static_cast<int> (i)));
            const float start = previousOrderWeights[degree] * previousSteeringGains[i];
            const float end = orderWeights[degree] * steeringGains[i];
            addWithRamp (mic, inputs[i], numSamples, start, end);
        }
    }

    previousSteeringGains = steeringGains;
}

void AmbiMic::prime (float azimuthDegrees, float elevationDegrees, float fractionalOrder)
{
    const float x = clampOrder (fractionalOrder, maxOrder);
    updateWeights (x);
    computeSteeringGains (azimuthDegrees, elevationDegrees, static_cast<int> (std::ceil (x)));

    // The gains the next block ramps from are this block's own, so it does not ramp.
    previousSteeringGains = steeringGains;
    previousOrderWeights = orderWeights;
}
} // namespace deesser
