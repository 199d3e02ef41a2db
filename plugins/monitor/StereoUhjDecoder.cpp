#include "StereoUhjDecoder.h"

#include <cmath>
#include <cstring>

namespace vanto::monitor
{
namespace
{
/** Samples of input each FIR output sample reaches back over. */
constexpr int firHistory = uhjFirLength - 1;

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
        // The ideal transformer's 2 / (pi n) lags by 90 degrees; its negation leads.
        const double tap = -2.0 / (juce::MathConstants<double>::pi * n) * window;
        h[static_cast<size_t> (uhjFirDelay + n)] = static_cast<float> (tap);
        h[static_cast<size_t> (uhjFirDelay - n)] = static_cast<float> (-tap);
    }
    return h;
}

float sampleOrZero (const float* channel, int i) noexcept { return channel != nullptr ? channel[i] : 0.0f; }

/** out[i] += tap * (earlier[i] - later[i]); the output never overlaps the inputs, so it vectorises. */
void addTapPair (float* __restrict out, const float* __restrict earlier, const float* __restrict later, float tap,
                 int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] += tap * (earlier[i] - later[i]);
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

//==============================================================================
StereoUhjDecoder::AllpassChain::AllpassChain (const float (&coefficients)[4], bool withDelay) noexcept
    : delayed (withDelay)
{
    for (size_t s = 0; s < stages.size(); ++s)
        stages[s].a = coefficients[s];
}

float StereoUhjDecoder::AllpassChain::process (float x) noexcept
{
    for (auto& stage : stages)
        x = stage.process (x);
    if (! delayed)
        return x;
    const float y = lastInput;
    lastInput = x;
    return y;
}

void StereoUhjDecoder::AllpassChain::keepStateFinite() noexcept
{
    float sum = lastInput;
    for (const auto& stage : stages)
        sum += stage.s1 + stage.s2;
    if (! std::isfinite (sum))
        clear();
}

void StereoUhjDecoder::AllpassChain::clear() noexcept
{
    for (auto& stage : stages)
        stage.s1 = stage.s2 = 0.0f;
    lastInput = 0.0f;
}

//==============================================================================
void StereoUhjDecoder::prepare (int maximumBlockSize)
{
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    inputs.setSize (numSignals, firHistory + preparedBlockSize, false, false, true);
    paths.setSize (numSignals, preparedBlockSize, false, false, true);
    inputs.clear();
    paths.clear();

    const auto& h = uhjFirQuadratureResponse();
    for (size_t k = 0; k < quadratureTaps.size(); ++k)
        quadratureTaps[k] = h[static_cast<size_t> (uhjFirDelay) + 2 * k + 1];
    reset();
}

void StereoUhjDecoder::reset() noexcept
{
    inputs.clear();
    for (auto* chain : { &inPhaseSum, &inPhaseY, &quadratureSum })
        chain->clear();
}

void StereoUhjDecoder::decodeStereo (FirstOrder in, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = sampleOrZero (in.w, i);
        const float y = sampleOrZero (in.y, i);
        left[i] = 0.5f * w + 0.5f * y;
        right[i] = 0.5f * w - 0.5f * y;
    }
}

void StereoUhjDecoder::decodeUhj (bool useFir, FirstOrder in, float* left, float* right, int numSamples,
                                  float* otherLeft, float* otherRight) noexcept
{
    if (otherLeft == nullptr || otherRight == nullptr)
        otherLeft = otherRight = nullptr;

    if (left == nullptr || right == nullptr)
        left = right = nullptr;
    if (preparedBlockSize <= 0)
    {
        // Not prepared: silence rather than the input passed through.
        for (auto* out : { left, right, otherLeft, otherRight })
            if (out != nullptr)
                juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
    {
        const FirstOrder chunk { in.w != nullptr ? in.w + offset : nullptr, in.y != nullptr ? in.y + offset : nullptr,
                                 in.x != nullptr ? in.x + offset : nullptr };
        decodeUhjChunk (useFir, chunk, left != nullptr ? left + offset : nullptr, right != nullptr ? right + offset : nullptr,
                        juce::jmin (preparedBlockSize, numSamples - offset),
                        otherLeft != nullptr ? otherLeft + offset : nullptr, otherRight != nullptr ? otherRight + offset : nullptr);
    }
}

void StereoUhjDecoder::followInput (FirstOrder in, int numSamples) noexcept
{
    decodeUhj (false, in, nullptr, nullptr, numSamples);
}

void StereoUhjDecoder::decodeUhjChunk (bool useFir, FirstOrder in, float* left, float* right, int numSamples,
                                       float* otherLeft, float* otherRight) noexcept
{
    // The weighted sums, behind the FIR pair's history; read before anything is written to the
    // outputs, which may be the input channels.
    float* s = inputs.getWritePointer (sumS) + firHistory;
    float* y = inputs.getWritePointer (sumY) + firHistory;
    float* q = inputs.getWritePointer (sumQ) + firHistory;
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = sampleOrZero (in.w, i), x = sampleOrZero (in.x, i);
        s[i] = 0.9397f * w + 0.2624780f * x;
        y[i] = 0.9270170f * sampleOrZero (in.y, i);
        q[i] = -0.342f * w + 0.7211074f * x;
    }

    // Each method runs only while its output is wanted. The IIR network that starts again starts
    // from silence, not from what it held when it last played; the FIR pair's history always
    // follows the input, so the FIR pair continues from the real input.
    const bool iirWanted = (left != nullptr && ! useFir) || (otherLeft != nullptr && useFir);
    const bool firWanted = (left != nullptr && useFir) || (otherLeft != nullptr && ! useFir);
    if (iirWanted)
    {
        if (! iirRunning)
            for (auto* chain : { &inPhaseSum, &inPhaseY, &quadratureSum })
                chain->clear();
        runIir (numSamples);
        if (useFir)
            mixPaths (otherLeft, otherRight, numSamples);
        else
            mixPaths (left, right, numSamples);
    }
    iirRunning = iirWanted;

    if (firWanted)
    {
        runFir (numSamples);
        if (useFir)
            mixPaths (left, right, numSamples);
        else
            mixPaths (otherLeft, otherRight, numSamples);
    }

    // Both methods keep the history, so a switch to the FIR pair continues from the real input.
    for (int signal = 0; signal < numSignals; ++signal)
    {
        float* data = inputs.getWritePointer (signal);
        std::memmove (data, data + numSamples, sizeof (float) * static_cast<size_t> (firHistory));
    }
}

void StereoUhjDecoder::mixPaths (float* left, float* right, int numSamples) const noexcept
{
    const float* pathS = paths.getReadPointer (sumS);
    const float* pathY = paths.getReadPointer (sumY);
    const float* pathQ = paths.getReadPointer (sumQ);
    for (int i = 0; i < numSamples; ++i)
    {
        const float sum = pathS[i];
        const float difference = pathQ[i] + pathY[i];
        left[i] = 0.5f * (sum + difference);
        right[i] = 0.5f * (sum - difference);
    }
}

void StereoUhjDecoder::runIir (int numSamples) noexcept
{
    const float* s = inputs.getReadPointer (sumS) + firHistory;
    const float* y = inputs.getReadPointer (sumY) + firHistory;
    const float* q = inputs.getReadPointer (sumQ) + firHistory;
    float* pathS = paths.getWritePointer (sumS);
    float* pathY = paths.getWritePointer (sumY);
    float* pathQ = paths.getWritePointer (sumQ);

    // The three chains side by side: their sections do not wait on one another.
    for (int i = 0; i < numSamples; ++i)
    {
        pathS[i] = inPhaseSum.process (s[i]);
        pathY[i] = inPhaseY.process (y[i]);
        pathQ[i] = quadratureSum.process (q[i]);
    }

    for (auto* chain : { &inPhaseSum, &inPhaseY, &quadratureSum })
        chain->keepStateFinite();
}

void StereoUhjDecoder::runFir (int numSamples) noexcept
{
    // In phase: the unit impulse at the centre, a read uhjFirDelay samples back.
    constexpr int centre = firHistory - uhjFirDelay;
    juce::FloatVectorOperations::copy (paths.getWritePointer (sumS), inputs.getReadPointer (sumS) + centre, numSamples);
    juce::FloatVectorOperations::copy (paths.getWritePointer (sumY), inputs.getReadPointer (sumY) + centre, numSamples);

    // Quadrature: the antisymmetric taps pair the samples k after and k before the centre, and
    // every even offset is zero: y[n] = sum over odd k of h[128 + k] (x[n - 128 - k] - x[n - 128 + k]).
    const float* q = inputs.getReadPointer (sumQ) + centre;
    float* out = paths.getWritePointer (sumQ);
    juce::FloatVectorOperations::clear (out, numSamples);
    for (size_t t = 0; t < quadratureTaps.size(); ++t)
    {
        const int k = 2 * static_cast<int> (t) + 1;
        addTapPair (out, q - k, q + k, quadratureTaps[t], numSamples);
    }
}
} // namespace vanto::monitor
