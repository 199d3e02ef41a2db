#include "StereoEncoder.h"

#include <cmath>

StereoEncoder::StereoEncoder (int highestOrder) : maxOrder (juce::jlimit (1, maxSupportedOrder, highestOrder))
{
    const auto size = static_cast<size_t> (vanto::numChannelsForOrder (maxOrder));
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
    const auto full = static_cast<size_t> (vanto::numChannelsForOrder (maxOrder));
    // Reserving the full length here keeps every later resize within the memory already held.
    leftGains.resize (full);
    rightGains.resize (full);
    newGains.resize (full);
    newRightGains.resize (full);

    if (! std::isfinite (azimuth)) azimuth = prevAzimuth;
    if (! std::isfinite (elevation)) elevation = prevElevation;
    if (! std::isfinite (width)) width = prevWidth;

    const int o = orderFor (order);
    ambiChannelsSN3D (azimuth + width * 0.5f, elevation, o, leftGains);
    ambiChannelsSN3D (azimuth - width * 0.5f, elevation, o, rightGains);

    const int samples = juce::jmax (1, samplesPerBlock);
    if (inputBuffer.getNumChannels() != 2 || inputBuffer.getNumSamples() != samples)
        inputBuffer.setSize (2, samples);
    if (inputBufferDouble.getNumChannels() != 2 || inputBufferDouble.getNumSamples() != samples)
        inputBufferDouble.setSize (2, samples);
}

template <>
juce::AudioBuffer<float>& StereoEncoder::inputCopy<float>() noexcept { return inputBuffer; }
template <>
juce::AudioBuffer<double>& StereoEncoder::inputCopy<double>() noexcept { return inputBufferDouble; }

template <typename SampleType>
void StereoEncoder::process (juce::AudioBuffer<SampleType>& buffer, int numInputs, int numOutputs, float azimuth,
                             float elevation, float width, float order) noexcept
{
    const int n = buffer.getNumSamples();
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

    auto& input = inputCopy<SampleType>();
    const int chunk = input.getNumSamples();
    if (chunk <= 0 || numInputs == 0)
    {
        buffer.clear(); // not prepared, or no input to encode
    }
    else
    {
        // out_i = 0.5 (gL_i L + gR_i R). Halving the gains first gives the same values (a factor of
        // 0.5 is exact) in one pass over each channel. While moving, sample j of the block uses
        // old + j (new - old) / n, also across the pieces of a long block.
        const auto half = static_cast<SampleType> (0.5);
        const auto blockLength = static_cast<SampleType> (juce::jmax (1, n));

        for (int start = 0; start < n; start += chunk)
        {
            const int len = juce::jmin (chunk, n - start);
            for (int i = 0; i < numInputs; ++i)
                input.copyFrom (i, 0, buffer, i, start, len);
            if (numInputs == 1)
                input.copyFrom (1, 0, buffer, 0, start, len);

            const SampleType* left = input.getReadPointer (0);
            const SampleType* right = input.getReadPointer (1);

            for (int ch = 0; ch < count; ++ch)
            {
                const auto g = static_cast<size_t> (ch);
                SampleType* out = buffer.getWritePointer (ch, start);
                const auto l0 = half * static_cast<SampleType> (leftGains[g]);
                const auto r0 = half * static_cast<SampleType> (rightGains[g]);

                if (moved)
                {
                    const auto lStep = half * (static_cast<SampleType> (newGains[g]) - static_cast<SampleType> (leftGains[g])) / blockLength;
                    const auto rStep = half * (static_cast<SampleType> (newRightGains[g]) - static_cast<SampleType> (rightGains[g])) / blockLength;
                    for (int j = 0; j < len; ++j)
                    {
                        const auto t = static_cast<SampleType> (start + j);
                        out[j] = (l0 + t * lStep) * left[j] + (r0 + t * rStep) * right[j];
                    }
                }
                else
                {
                    juce::FloatVectorOperations::multiply (out, left, l0, len);
                    juce::FloatVectorOperations::addWithMultiply (out, right, r0, len);
                }
            }

            for (int ch = count; ch < channels; ++ch)
                buffer.clear (ch, start, len);
        }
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
