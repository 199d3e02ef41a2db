#include "SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
/** 20 log10 1024 in single precision: with the window's sum of 1024 and the factor 2, a sine of
    amplitude A on a bin centre reads 20 log10 A. */
constexpr float frameGainDb = 60.205997f;
} // namespace

SpectrumAnalyser::SpectrumAnalyser()
{
    spectrumDb.fill (floorDb);
    frameDb.fill (floorDb);
}

void SpectrumAnalyser::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;
    clear();
}

void SpectrumAnalyser::setTimeConstant (float seconds) noexcept
{
    if (seconds > 0.0f && std::isfinite (seconds))
        timeConstant = seconds;
}

void SpectrumAnalyser::clear() noexcept
{
    generation.fetch_add (1, std::memory_order_acq_rel);
}

float SpectrumAnalyser::getSmoothingFactor() const noexcept
{
    return 1.0f - std::exp (-static_cast<float> (fftSize) / (static_cast<float> (sampleRate.load()) * timeConstant.load()));
}

void SpectrumAnalyser::pushSamples (const float* samples, int numSamples) noexcept
{
    const int current = generation.load (std::memory_order_acquire);
    if (current != inputGeneration)
    {
        fifo.fill (0.0f);
        fifoIndex = 0;
        inputGeneration = current;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (fifoIndex == fftSize)
        {
            // The frame area is the audio thread's only while no frame waits in it.
            if (! frameReady.load (std::memory_order_acquire))
            {
                std::copy (fifo.begin(), fifo.end(), fftData.begin());
                std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
                frameGeneration = inputGeneration;
                frameReady.store (true, std::memory_order_release);
            }
            fifoIndex = 0;
        }
        fifo[static_cast<size_t> (fifoIndex++)] = samples[i];
    }
}

bool SpectrumAnalyser::drawNextFrameOfSpectrum() noexcept
{
    const int current = generation.load (std::memory_order_acquire);
    if (current != spectrumGeneration)
    {
        spectrumDb.fill (floorDb);
        frameDb.fill (floorDb);
        spectrumGeneration = current;
    }

    if (! frameReady.load (std::memory_order_acquire))
        return false;

    if (frameGeneration != current)
    {
        // Collected before the last clear: handed back undrawn.
        frameReady.store (false, std::memory_order_release);
        return false;
    }

    // A non-finite sample would stay in the average for good; it counts as silence.
    for (int i = 0; i < fftSize; ++i)
        if (! std::isfinite (fftData[static_cast<size_t> (i)]))
            fftData[static_cast<size_t> (i)] = 0.0f;

    window.multiplyWithWindowingTable (fftData.data(), static_cast<size_t> (fftSize));
    fft.performFrequencyOnlyForwardTransform (fftData.data());
    juce::FloatVectorOperations::multiply (fftData.data(), 2.0f, fftSize);

    for (size_t i = 0; i < frameDb.size(); ++i)
        frameDb[i] = juce::Decibels::gainToDecibels (fftData[i], floorDb) - frameGainDb;

    frameReady.store (false, std::memory_order_release);

    const float alpha = getSmoothingFactor();
    juce::FloatVectorOperations::multiply (frameDb.data(), alpha, fftSize);
    juce::FloatVectorOperations::addWithMultiply (frameDb.data(), spectrumDb.data(), 1.0f - alpha, fftSize);
    spectrumDb = frameDb;
    return true;
}
