#include "StereoUhjDecoder.h"

#include <cmath>

namespace vanto::monitor
{
namespace
{
constexpr int W = 0, Y = 1, X = 3;

UhjFirResponse makeInPhaseResponse()
{
    UhjFirResponse h {};
    h[uhjFirDelay] = 1.0f;
    return h;
}

UhjFirResponse makeQuadratureResponse()
{
    const double beta = uhjFirKaiserBeta;
    const double half = uhjFirDelay;
    const double windowScale = 1.0 / std::cyl_bessel_i (0.0, beta);

    UhjFirResponse h {};
    for (int n = 1; n <= uhjFirDelay; n += 2)
    {
        const double ratio = n / half;
        const double window = std::cyl_bessel_i (0.0, beta * std::sqrt (1.0 - ratio * ratio)) * windowScale;
        // The ideal transformer's -2 / (pi n) lags by 90 degrees; its negation leads.
        const double tap = -2.0 / (juce::MathConstants<double>::pi * n) * window;
        h[static_cast<size_t> (uhjFirDelay + n)] = static_cast<float> (tap);
        h[static_cast<size_t> (uhjFirDelay - n)] = static_cast<float> (-tap);
    }
    return h;
}

juce::IIRCoefficients allpassInZ2 (double a)
{
    // (a - z^-2) / (1 - a z^-2): y[n] = a x[n] - x[n-2] + a y[n-2].
    return juce::IIRCoefficients (a, 0.0, -1.0, 1.0, 0.0, -a);
}

const juce::IIRCoefficients oneSampleDelay (0.0, 1.0, 0.0, 1.0, 0.0, 0.0);

void copyOrClear (juce::AudioBuffer<float>& dest, int channel, const float* source, int offset, int numSamples) noexcept
{
    if (source != nullptr)
        dest.copyFrom (channel, 0, source + offset, numSamples);
    else
        dest.clear (channel, 0, numSamples);
}

void convolveInPlace (juce::dsp::Convolution& engine, juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    float* data = buffer.getWritePointer (channel);
    juce::dsp::AudioBlock<float> block (&data, 1, static_cast<size_t> (numSamples));
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

const UhjFirResponse& uhjFirInPhaseResponse()
{
    static const UhjFirResponse response = makeInPhaseResponse();
    return response;
}

const UhjFirResponse& uhjFirQuadratureResponse()
{
    static const UhjFirResponse response = makeQuadratureResponse();
    return response;
}

StereoUhjDecoder::StereoUhjDecoder (juce::dsp::ConvolutionMessageQueue& queue)
    : inPhaseFir { juce::dsp::Convolution (queue), juce::dsp::Convolution (queue), juce::dsp::Convolution (queue),
                   juce::dsp::Convolution (queue) },
      quadratureFir { juce::dsp::Convolution (queue), juce::dsp::Convolution (queue), juce::dsp::Convolution (queue),
                      juce::dsp::Convolution (queue) }
{
}

void StereoUhjDecoder::prepare (double sampleRate, int maximumBlockSize)
{
    for (int ch = 0; ch < 4; ++ch)
    {
        for (int stage = 0; stage < 4; ++stage)
        {
            inPhaseStages[stage][ch].setCoefficients (allpassInZ2 (uhjInPhaseAllpass[stage]));
            quadratureStages[stage][ch].setCoefficients (allpassInZ2 (uhjQuadratureAllpass[stage]));
        }
        inPhaseDelay[ch].setCoefficients (oneSampleDelay);
    }

    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (preparedBlockSize), 1 };

    // The responses are loaded first: prepare() then builds each engine on them at once. The
    // buffer is handed over at the rate being prepared, so it is used as it is, unresampled.
    auto load = [sampleRate] (juce::dsp::Convolution& engine, const UhjFirResponse& response) {
        juce::AudioBuffer<float> taps (1, uhjFirLength);
        taps.copyFrom (0, 0, response.data(), uhjFirLength);
        engine.loadImpulseResponse (std::move (taps), sampleRate, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    };
    for (int ch = 0; ch < 4; ++ch)
    {
        load (inPhaseFir[ch], uhjFirInPhaseResponse());
        load (quadratureFir[ch], uhjFirQuadratureResponse());
        inPhaseFir[ch].prepare (spec);
        quadratureFir[ch].prepare (spec);
    }

    inPhaseOut.setSize (4, preparedBlockSize, false, false, true);
    quadratureOut.setSize (4, preparedBlockSize, false, false, true);
    inPhaseOut.clear();
    quadratureOut.clear();
}

void StereoUhjDecoder::reset() noexcept
{
    for (int ch = 0; ch < 4; ++ch)
    {
        inPhaseFir[ch].reset();
        quadratureFir[ch].reset();
    }
}

void StereoUhjDecoder::decodeStereo (FirstOrder in, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = in.w != nullptr ? in.w[i] : 0.0f;
        const float y = in.y != nullptr ? in.y[i] : 0.0f;
        left[i] = 0.5f * w + 0.5f * y;
        right[i] = 0.5f * w - 0.5f * y;
    }
}

void StereoUhjDecoder::decodeUhj (bool useFir, FirstOrder in, float* left, float* right, int numSamples) noexcept
{
    jassert (preparedBlockSize > 0);
    if (preparedBlockSize <= 0)
        return;

    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
        decodeUhjPiece (useFir, in, left, right, offset, juce::jmin (preparedBlockSize, numSamples - offset));
}

void StereoUhjDecoder::decodeUhjPiece (bool useFir, FirstOrder in, float* left, float* right, int offset,
                                       int numSamples) noexcept
{
    copyOrClear (inPhaseOut, W, in.w, offset, numSamples);
    copyOrClear (inPhaseOut, Y, in.y, offset, numSamples);
    copyOrClear (inPhaseOut, X, in.x, offset, numSamples);
    copyOrClear (quadratureOut, W, in.w, offset, numSamples);
    copyOrClear (quadratureOut, X, in.x, offset, numSamples);

    if (useFir)
        runFir (numSamples);
    else
        runIir (numSamples);

    const float* pw = inPhaseOut.getReadPointer (W);
    const float* py = inPhaseOut.getReadPointer (Y);
    const float* px = inPhaseOut.getReadPointer (X);
    const float* qw = quadratureOut.getReadPointer (W);
    const float* qx = quadratureOut.getReadPointer (X);
    float* l = left + offset;
    float* r = right + offset;
    for (int i = 0; i < numSamples; ++i)
    {
        const float s = 0.9397f * pw[i] + 0.2624780f * px[i];
        const float d = -0.342f * qw[i] + 0.7211074f * qx[i] + 0.9270170f * py[i];
        l[i] = 0.5f * (s + d);
        r[i] = 0.5f * (s - d);
    }
}

void StereoUhjDecoder::runIir (int numSamples) noexcept
{
    for (int ch : { W, Y, X })
    {
        float* p = inPhaseOut.getWritePointer (ch);
        for (auto& stage : inPhaseStages)
            stage[ch].processSamples (p, numSamples);
        inPhaseDelay[ch].processSamples (p, numSamples);
    }
    for (int ch : { W, X })
    {
        float* q = quadratureOut.getWritePointer (ch);
        for (auto& stage : quadratureStages)
            stage[ch].processSamples (q, numSamples);
    }
}

void StereoUhjDecoder::runFir (int numSamples) noexcept
{
    for (int ch : { W, Y, X })
        convolveInPlace (inPhaseFir[ch], inPhaseOut, ch, numSamples);
    for (int ch : { W, X })
        convolveInPlace (quadratureFir[ch], quadratureOut, ch, numSamples);
}
} // namespace vanto::monitor
