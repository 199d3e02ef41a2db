#include "StereoEncoder.h"

#include <cmath>

StereoEncoder::StereoEncoder (int highestOrder) : maxOrder (juce::jlimit (1, maxSupportedOrder, highestOrder))
{
    // Every gain vector holds the highest order from the start, so no later resize allocates,
    // not even for a block processed before prepare().
    const auto size = static_cast<size_t> (vanto::numChannelsForOrder (maxOrder));
    leftGains.assign (size, 0.0f);
    rightGains.assign (size, 0.0f);
    newGains.assign (size, 0.0f);
    newRightGains.assign (size, 0.0f);
}

int StereoEncoder::orderFor (float order) const noexcept
{
    if (! std::isfinite (order))
        return prevOrder >= 1.0f ? static_cast<int> (prevOrder) : maxOrder;
    return juce::jlimit (1, maxOrder, static_cast<int> (juce::jlimit (-1.0e6f, 1.0e6f, order)));
}

void StereoEncoder::prepare (int samplesPerBlock, float azimuth, float elevation, float width, float order)
{
    if (! std::isfinite (azimuth)) azimuth = prevAzimuth;
    if (! std::isfinite (elevation)) elevation = prevElevation;
    if (! std::isfinite (width)) width = prevWidth;

    const int o = orderFor (order);
    ambiChannelsSN3D (azimuth + width * 0.5f, elevation, o, leftGains);
    ambiChannelsSN3D (azimuth - width * 0.5f, elevation, o, rightGains);
    // The first block starts where the parameters are, not with a sweep from the front.
    prevAzimuth = azimuth;
    prevElevation = elevation;
    prevWidth = width;
    prevOrder = static_cast<float> (o);
    juce::ignoreUnused (samplesPerBlock); // the encoder works in place on blocks of any length
}

template <typename SampleType>
void StereoEncoder::process (juce::AudioBuffer<SampleType>& buffer, int numInputs, int numOutputs, float azimuth,
                             float elevation, float width, float order) noexcept
{
    const int n = buffer.getNumSamples();
    // A call without samples (hosts make one when they list buses) renders nothing, so it adopts
    // nothing either: the next block ramps from where the last one ended.
    if (n <= 0)
        return;
    const int channels = buffer.getNumChannels();
    numInputs = juce::jlimit (0, juce::jmin (2, channels), numInputs);
    numOutputs = juce::jlimit (0, channels, numOutputs);

    // Values that are not finite never reach the gains: the last finite ones stay.
    const float az = std::isfinite (azimuth) ? azimuth : prevAzimuth;
    const float el = std::isfinite (elevation) ? elevation : prevElevation;
    const float w = std::isfinite (width) ? width : prevWidth;
    const int o = orderFor (order);
    const float of = static_cast<float> (o);
    const int c = vanto::numChannelsForOrder (o);

    // The very first block without prepare() starts where the parameters are, like one after it.
    if (prevOrder < 1.0f)
    {
        prevAzimuth = az;
        prevElevation = el;
        prevWidth = w;
    }

    // An order change switches at once: the gains of the last block's direction at the new order.
    // Gain vectors of another length (after prepare at another order) are rebuilt the same way,
    // so a block never reads past them.
    if (prevOrder != of || leftGains.size() != static_cast<size_t> (c) || rightGains.size() != static_cast<size_t> (c))
    {
        ambiChannelsSN3D (prevAzimuth + prevWidth * 0.5f, prevElevation, o, leftGains);
        ambiChannelsSN3D (prevAzimuth - 0.5f * prevWidth, prevElevation, o, rightGains);
    }

    const int count = juce::jmin (numOutputs, c);
    const bool moved = az != prevAzimuth || el != prevElevation || w != prevWidth;

    if (moved)
    {
        ambiChannelsSN3D (az + w * 0.5f, el, o, newGains);
        ambiChannelsSN3D (az - w * 0.5f, el, o, newRightGains);
    }

    if (numInputs == 0)
    {
        buffer.clear(); // no input to encode
    }
    else
    {
        // out_i = 0.5 (gL_i L + gR_i R). Halving the gains first gives the same values (a factor of
        // 0.5 is exact). While moving, sample j uses old + j (new - old) / n.
        const SampleType* left = buffer.getReadPointer (0);
        const SampleType* right = numInputs > 1 ? buffer.getReadPointer (1) : left;
        const auto half = static_cast<SampleType> (0.5);
        const auto blockLength = static_cast<SampleType> (juce::jmax (1, n));

        struct Gains
        {
            SampleType l0, lStep, r0, rStep;
        };
        auto gainsOf = [&] (int ch) {
            const auto g = static_cast<size_t> (ch);
            Gains k { half * static_cast<SampleType> (leftGains[g]), SampleType (0),
                      half * static_cast<SampleType> (rightGains[g]), SampleType (0) };
            if (moved)
            {
                k.lStep = (half * static_cast<SampleType> (newGains[g]) - k.l0) / blockLength;
                k.rStep = (half * static_cast<SampleType> (newRightGains[g]) - k.r0) / blockLength;
            }
            return k;
        };

        // Channels 2 and up first, while channels 0 and 1 still hold the inputs.
        for (int ch = count - 1; ch >= 2; --ch)
        {
            const auto k = gainsOf (ch);
            SampleType* out = buffer.getWritePointer (ch);
            if (moved)
            {
                for (int j = 0; j < n; ++j)
                {
                    const auto t = static_cast<SampleType> (j);
                    out[j] = (k.l0 + t * k.lStep) * left[j] + (k.r0 + t * k.rStep) * right[j];
                }
            }
            else
            {
                juce::FloatVectorOperations::multiply (out, left, k.l0, n);
                juce::FloatVectorOperations::addWithMultiply (out, right, k.r0, n);
            }
        }

        // Channels 0 and 1 last, reading both inputs of a sample before writing over them.
        if (count >= 1)
        {
            const auto k0 = gainsOf (0);
            const auto k1 = count >= 2 ? gainsOf (1) : Gains {};
            SampleType* out0 = buffer.getWritePointer (0);
            SampleType* out1 = count >= 2 ? buffer.getWritePointer (1) : nullptr;
            for (int j = 0; j < n; ++j)
            {
                const auto t = static_cast<SampleType> (j);
                const SampleType l = left[j], r = right[j];
                out0[j] = (k0.l0 + t * k0.lStep) * l + (k0.r0 + t * k0.rStep) * r;
                if (out1 != nullptr)
                    out1[j] = (k1.l0 + t * k1.lStep) * l + (k1.r0 + t * k1.rStep) * r;
            }
        }

        // Everything above the order is silent (inputs included, now that they have been read).
        for (int ch = count; ch < channels; ++ch)
            buffer.clear (ch, 0, n);
    }

    if (moved)
    {
        leftGains = newGains;
        rightGains = newRightGains;
    }
    prevAzimuth = az;
    prevElevation = el;
    prevWidth = w;
    prevOrder = of;
}

template void StereoEncoder::process<float> (juce::AudioBuffer<float>&, int, int, float, float, float, float) noexcept;
template void StereoEncoder::process<double> (juce::AudioBuffer<double>&, int, int, float, float, float, float) noexcept;
