// The spectrum analyser: its scale on a tone and on silence, the smoothing per drawn frame, the
// hand-over of frames between the threads, clearing, and the two analysers of the processor
// around the equaliser.

#include "EqualizerTestSupport.h"
#include "SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace equalizer_test;

namespace
{
constexpr double fs = 48000.0;
constexpr int frame = SpectrumAnalyser::fftSize;

/** A sine of amplitude a on bin `bin`, `count` samples from sample `start` on. */
std::vector<float> tone (int bin, float a, int count, int start = 0)
{
    std::vector<float> s (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        s[static_cast<size_t> (i)] = a * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * (start + i) / frame);
    return s;
}

/** Pushes whole frames (plus the one sample that hands the last over) and draws each. */
void feedAndDraw (SpectrumAnalyser& a, int bin, float amplitude, int frames)
{
    for (int k = 0; k < frames; ++k)
    {
        const auto s = tone (bin, amplitude, frame, k * frame);
        a.pushSamples (s.data(), frame);
        const float next = 0.0f;
        if (k == frames - 1)
            a.pushSamples (&next, 1);
        a.drawNextFrameOfSpectrum();
    }
}
} // namespace

TEST (SpectrumAnalyser, FullScaleToneOnABinReadsZeroDecibels)
{
    SpectrumAnalyser a;
    a.prepare (fs);
    a.setTimeConstant (0.2f);
    feedAndDraw (a, 100, 1.0f, 300);

    const auto& s = a.getSpectrumDb();
    EXPECT_NEAR (s[100], 0.0f, 0.01f);
    // The window's skirt: four bins away and beyond, far below.
    for (int bin : { 95, 96, 104, 105, 150, 300, 511 })
        EXPECT_LT (s[static_cast<size_t> (bin)], -90.0f) << bin;

    // Half the amplitude: -6.02 dB.
    SpectrumAnalyser b;
    b.prepare (fs);
    b.setTimeConstant (0.05f);
    feedAndDraw (b, 37, 0.5f, 100);
    EXPECT_NEAR (b.getSpectrumDb()[37], -6.0206f, 0.01f);
}

TEST (SpectrumAnalyser, SilenceSettlesAtTheFloorAndEachDrawnFrameSmooths)
{
    SpectrumAnalyser a;
    a.prepare (44100.0);
    EXPECT_NEAR (a.getSmoothingFactor(), 0.0453781f, 1.0e-6f);
    a.setTimeConstant (0.2f);
    const float alpha = a.getSmoothingFactor();
    EXPECT_NEAR (alpha, 0.109614f, 1.0e-6f);

    // From -100 dB towards the floor of silence, -160.206 dB: frame k is at
    // target + (start - target)(1 - alpha)^k.
    const std::vector<float> silence (static_cast<size_t> (frame) + 1, 0.0f);
    const double target = -100.0 - 60.205997;
    for (int k = 1; k <= 200; ++k)
    {
        a.pushSamples (silence.data(), k == 1 ? frame + 1 : frame);
        ASSERT_TRUE (a.drawNextFrameOfSpectrum());
        const double expected = target + (-100.0 - target) * std::pow (1.0 - alpha, k);
        ASSERT_NEAR (a.getSpectrumDb()[10], expected, 1.0e-3 * k) << "frame " << k;
    }
    EXPECT_NEAR (a.getSpectrumDb()[0], target, 0.01);

    // The rate sets the factor with the time constant last set.
    a.prepare (48000.0);
    EXPECT_NEAR (a.getSmoothingFactor(), 0.101175f, 1.0e-6f);
    a.prepare (96000.0);
    EXPECT_NEAR (a.getSmoothingFactor(), 0.051936f, 1.0e-6f);
}

TEST (SpectrumAnalyser, WaitingFrameIsKeptAndLaterOnesAreDropped)
{
    SpectrumAnalyser a;
    a.prepare (fs);
    a.setTimeConstant (1.0e-6f); // no smoothing: each drawn frame is the spectrum

    EXPECT_FALSE (a.isFrameReady());
    const auto first = tone (100, 1.0f, frame);
    a.pushSamples (first.data(), frame);
    EXPECT_FALSE (a.isFrameReady()); // handed over with the next sample
    const auto later = tone (200, 1.0f, 5 * frame);
    a.pushSamples (later.data(), 5 * frame);
    EXPECT_TRUE (a.isFrameReady());

    // The frame drawn is the first, not one of the five pushed while it waited.
    ASSERT_TRUE (a.drawNextFrameOfSpectrum());
    EXPECT_FALSE (a.isFrameReady());
    EXPECT_NEAR (a.getSpectrumDb()[100], 0.0f, 0.01f);
    EXPECT_LT (a.getSpectrumDb()[200], -90.0f);
    EXPECT_FALSE (a.drawNextFrameOfSpectrum());
}

TEST (SpectrumAnalyser, ClearEmptiesInputAndSpectrum)
{
    SpectrumAnalyser a;
    a.prepare (fs);
    a.setTimeConstant (1.0e-6f);
    const auto loud = tone (100, 1.0f, frame + 500);
    a.pushSamples (loud.data(), frame + 500); // one frame waits, 499 samples in the FIFO
    ASSERT_TRUE (a.drawNextFrameOfSpectrum());
    a.pushSamples (loud.data(), frame - 499 + 1); // another frame waits

    a.clear();
    // The spectrum is reset and the waiting frame dropped at the next draw.
    EXPECT_FALSE (a.drawNextFrameOfSpectrum());
    EXPECT_EQ (a.getSpectrumDb()[100], SpectrumAnalyser::floorDb);
    EXPECT_FALSE (a.isFrameReady());

    // The input starts from nothing: a frame needs 1024 new samples (and one more to hand over).
    const auto quiet = tone (300, 0.1f, frame);
    a.pushSamples (quiet.data(), frame);
    EXPECT_FALSE (a.isFrameReady());
    a.pushSamples (quiet.data(), 1);
    ASSERT_TRUE (a.drawNextFrameOfSpectrum());
    EXPECT_NEAR (a.getSpectrumDb()[300], -20.0f, 0.01f);
    EXPECT_LT (a.getSpectrumDb()[100], -90.0f);
}

TEST (SpectrumAnalyser, NonFiniteSamplesDoNotStayInTheSpectrum)
{
    SpectrumAnalyser a;
    a.prepare (fs);
    a.setTimeConstant (0.05f);
    auto s = tone (64, 1.0f, frame + 1);
    s[10] = std::numeric_limits<float>::quiet_NaN();
    s[20] = std::numeric_limits<float>::infinity();
    a.pushSamples (s.data(), frame + 1);
    ASSERT_TRUE (a.drawNextFrameOfSpectrum());
    for (float v : a.getSpectrumDb())
        ASSERT_TRUE (std::isfinite (v));
    feedAndDraw (a, 64, 1.0f, 50);
    EXPECT_NEAR (a.getSpectrumDb()[64], 0.0f, 0.05f);
}

TEST (SpectrumAnalyser, FramesCrossBetweenThreadsWhole)
{
    // The audio side pushes frames of one constant level each; every drawn frame must be one
    // level throughout (never two frames mixed).
    SpectrumAnalyser a;
    a.prepare (fs);
    a.setTimeConstant (1.0e-6f);
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        std::vector<float> block (static_cast<size_t> (frame));
        for (int k = 0; k < 4000; ++k)
        {
            std::fill (block.begin(), block.end(), 0.01f * static_cast<float> (1 + k % 50));
            a.pushSamples (block.data(), frame);
        }
        done = true;
    });
    int drawn = 0;
    while (! done || a.isFrameReady())
    {
        if (a.drawNextFrameOfSpectrum())
        {
            ++drawn;
            // A constant block of level c reads 20 log10 (2c) at DC, the window's first
            // neighbour a fixed step below, and nothing far away.
            const auto& s = a.getSpectrumDb();
            const float dc = s[0];
            ASSERT_LT (s[10], dc - 90.0f);
        }
    }
    audio.join();
    EXPECT_GT (drawn, 0);
}

//==============================================================================
TEST (EqualizerAnalysers, APeakOfTwelveDecibelsShowsBetweenBeforeAndAfter)
{
    auto p = makeProcessor();
    bypassAllBut (*p, 4);
    const double f = 100.0 * fs / frame; // bin 100
    setBand (*p, 4, FilterType::peak, (float) f, 1.0f, 12.0f);
    p->prepareToPlay (fs, 512);
    p->preAnalyser.setTimeConstant (0.05f);
    p->postAnalyser.setTimeConstant (0.05f);
    p->analyserEnabled = true;

    juce::AudioBuffer<float> buffer (64, 512);
    for (int block = 0; block < 400; ++block)
    {
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (block * 512 + i) / fs));
        process (*p, buffer);
        p->preAnalyser.drawNextFrameOfSpectrum();
        p->postAnalyser.drawNextFrameOfSpectrum();
    }
    const float pre = p->preAnalyser.getSpectrumDb()[100], post = p->postAnalyser.getSpectrumDb()[100];
    EXPECT_NEAR (pre, -20.0f, 0.05f);
    EXPECT_NEAR (post - pre, 12.0f, 0.05f);
}

TEST (EqualizerAnalysers, NoFrameWithoutAnOpenEditor)
{
    auto p = makeProcessor();
    p->prepareToPlay (fs, 512);
    std::mt19937 rng (3);
    juce::AudioBuffer<float> buffer (64, 512);
    for (int block = 0; block < 20; ++block)
    {
        fillWithNoise (buffer, rng);
        process (*p, buffer);
    }
    EXPECT_FALSE (p->preAnalyser.isFrameReady());
    EXPECT_FALSE (p->postAnalyser.isFrameReady());

    p->analyserEnabled = true;
    for (int block = 0; block < 3; ++block)
    {
        fillWithNoise (buffer, rng);
        process (*p, buffer);
    }
    EXPECT_TRUE (p->preAnalyser.isFrameReady());
    EXPECT_TRUE (p->postAnalyser.isFrameReady());
}
