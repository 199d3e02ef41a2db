#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** Turns a stream of samples into a smoothed magnitude spectrum in dB for display: 1024-sample
    frames, a normalised Blackman-Harris window, and an exponential average over drawn frames.
    A full-scale sine on a bin centre reads 0 dB; silence settles at -160.2 dB.

    Threads. The audio thread pushes samples into its FIFO and, every 1024 samples, hands a frame
    to the message thread: it fills the frame only while no frame waits, then sets the ready flag
    with release order; the message thread reads the flag with acquire order, draws the frame and
    hands it back by clearing the flag. Frames that arrive while one waits are dropped.

    Only the audio thread clears its own input: clear() and prepare() start a new generation, and
    the next push empties the FIFO before it takes a sample of it. Frames carry the generation
    they were collected in. The smoothed spectrum belongs to the message thread, which resets it
    at its next draw in a new generation and hands back, undrawn, a frame from an older one. Any
    thread may call prepare(), setTimeConstant() and clear(). */
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    /** The level below everything: silence, and the spectrum of a fresh analyser. */
    static constexpr float floorDb = -100.0f;

    SpectrumAnalyser();

    /** For a new sample rate: the smoothing follows it, and both sides start empty. */
    void prepare (double newSampleRate) noexcept;

    /** The smoothing time constant in seconds (0.5 until set). */
    void setTimeConstant (float seconds) noexcept;

    /** Empties the analyser: its input before the next push, its spectrum at the next draw. */
    void clear() noexcept;

    //==============================================================================
    /** Audio thread: takes samples in order. Never allocates, locks or waits. */
    void pushSamples (const float* samples, int numSamples) noexcept;

    //==============================================================================
    /** Whether a frame waits to be drawn. */
    bool isFrameReady() const noexcept { return frameReady.load (std::memory_order_acquire); }

    /** Message thread: when a frame waits, transforms it, folds it into the smoothed spectrum and
        hands the frame area back to the audio thread. Returns whether a frame was drawn. */
    bool drawNextFrameOfSpectrum() noexcept;

    /** Message thread: the smoothed spectrum in dB; bin i stands for i x sampleRate / 1024. */
    const std::array<float, fftSize>& getSpectrumDb() const noexcept { return spectrumDb; }

    /** The smoothing factor per drawn frame: 1 - exp(-1024 / (sampleRate x timeConstant)). */
    float getSmoothingFactor() const noexcept;

    double getSampleRate() const noexcept { return sampleRate.load(); }

private:

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { static_cast<size_t> (fftSize),
                                                 juce::dsp::WindowingFunction<float>::blackmanHarris };

    /** Counts clear() calls. */
    std::atomic<int> generation { 0 };

    // Audio thread.
    std::array<float, fftSize> fifo {};
    int fifoIndex = 0;
    int inputGeneration = 0;

    // Handed over by frameReady.
    std::array<float, 2 * fftSize> fftData {};
    int frameGeneration = 0;
    std::atomic<bool> frameReady { false };

    // Message thread.
    std::array<float, fftSize> frameDb {};
    std::array<float, fftSize> spectrumDb {};
    int spectrumGeneration = 0;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<float> timeConstant { 0.5f };

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
