/*
 * Derives one linear gain per detector sample: the smoothed power becomes a level in dB, the
 * static curve turns that into a wanted gain change, and attack or release smoothing moves the
 * actual change towards it. prepare supplies the sample rate that setParameters needs for its
 * coefficients. Between samples and blocks only rmsLevel and yL carry the signal's history.
 */
#include "MonoCompressor.h"

#include <algorithm>
#include <cmath>

namespace deesser
{
namespace
{
/** exp(-1000 / (fs x ms)): the one-pole coefficient of a time constant in milliseconds. */
float smoothingCoefficient (double sampleRate, float milliseconds) noexcept
{
    if (sampleRate <= 0.0)
        return 0.0f;
    // At 48 kHz and 40 ms this is exp(-1000 / 1920000), about 0.99948. The time must be above 0,
    // which the 0.1 ms minimum in setParameters ensures.
    return std::exp (-1000.0f / (static_cast<float> (sampleRate) * milliseconds));
}
} // namespace

void MonoCompressor::prepare (double sampleRate) noexcept
{
    compressorSampleRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 0.0;
    alphaRms = smoothingCoefficient (compressorSampleRate, 200.0f);
    // Passing the stored settings back in recomputes the attack and release coefficients for the
    // new rate.
    setParameters (threshold, ratio, attackTime, releaseTime);
}

void MonoCompressor::setParameters (float thresholdDb, float ratioToOne, float attackMs, float releaseMs) noexcept
{
    if (std::isfinite (thresholdDb))
        threshold = thresholdDb;
    if (std::isfinite (ratioToOne))
        ratio = std::max (1.0f, ratioToOne);
    if (std::isfinite (attackMs))
        attackTime = std::max (0.1f, attackMs);
    if (std::isfinite (releaseMs))
        releaseTime = std::max (0.1f, releaseMs);

    alphaAttack = smoothingCoefficient (compressorSampleRate, attackTime);
    alphaRelease = smoothingCoefficient (compressorSampleRate, releaseTime);
}

void MonoCompressor::reset() noexcept
{
    rmsLevel = 0.0f;
    yL = 0.0f;
}

void MonoCompressor::clearNonFiniteState() noexcept
{
    if (! std::isfinite (rmsLevel))
        rmsLevel = 0.0f;
    if (! std::isfinite (yL))
        yL = 0.0f;
}

float MonoCompressor::staticCurve (float levelDb) const noexcept
{
    if (kneeWidth > 0.0f)
    {
        const float halfKnee = 0.5f * kneeWidth;
        if (levelDb < threshold - halfKnee)
            return levelDb;
        // With threshold -25 and ratio 4, a level of -13 gives -25 + 12 / 4 = -22, a gain change
        // of -9 dB.
        if (levelDb > threshold + halfKnee)
            return threshold + (levelDb - threshold) / ratio;
        // Runs from 0 to kneeWidth across the knee, so the quadratic term joins both straight
        // parts without a step.
        const float into = levelDb - threshold + halfKnee;
        return levelDb + (1.0f / ratio - 1.0f) * into * into / (2.0f * kneeWidth);
    }

    return levelDb > threshold ? threshold + (levelDb - threshold) / ratio : levelDb;
}

float MonoCompressor::processSample (float detectorSample) noexcept
{
    // Smoothing acts on the squares, so the stored root is squared again first.
    rmsLevel = std::sqrt (alphaRms * rmsLevel * rmsLevel + (1.0f - alphaRms) * detectorSample * detectorSample);
    // The test keeps log10 away from 0, and a NaN level also ends at floorDb.
    xG = rmsLevel > 0.0f ? std::max (floorDb, 20.0f * std::log10 (rmsLevel)) : floorDb;
    yG = staticCurve (xG);

    // A hard knee exactly at the threshold belongs to neither side: the gain holds for this sample.
    const bool onHardKnee = kneeWidth <= 0.0f && xG == threshold;
    if (! onHardKnee)
    {
        xL = yG - xG;
        // yL is a change in dB, so a lower target means more reduction and takes the attack time.
        if (xL <= yL)
            yL = alphaAttack * yL + (1.0f - alphaAttack) * xL; // more reduction
        else if (xL > yL)
            yL = alphaRelease * yL + (1.0f - alphaRelease) * xL;
        // Otherwise xL is not a number (an infinite level) and the gain holds.
    }

    const float gainDb = yL + makeUpGain;
    // The factor 0.05 is 1 / 20: a change of -9 dB gives 10^-0.45, about 0.355.
    return gainDb > floorDb ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

double MonoCompressor::process (const float* detector, float* gains, int numSamples) noexcept
{
    double sumOfSquares = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = processSample (detector[i]);
        // The detector sample is read before its gain is written, so both pointers may name the
        // same buffer.
        gains[i] = g;
        sumOfSquares += static_cast<double> (g) * g;
    }
    return sumOfSquares;
}
} // namespace deesser
