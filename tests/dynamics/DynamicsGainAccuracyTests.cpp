// The gains the compressor and the gate apply to a long random signal, sample by sample, against
// the textbook formulas evaluated per sample here: detector, level, static curve, attack / release
// smoothing, make-up and input gain. The compressor, in double precision, within 1e-6 dB; the
// gate, which is defined in single precision, within 1e-4 dB. With every build of the vector
// kernels this machine runs.

#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace dynamics_test;

namespace
{
constexpr double fs = 48000.0;
constexpr double ln9 = 2.1972245773362196;

struct Settings
{
    float threshold, ratio, knee, attackMs, releaseMs, makeUp, inputGain;
    int detector; // 0 peak, 1 RMS
    int blockSize;
};

std::ostream& operator<< (std::ostream& os, const Settings& s)
{
    return os << "T " << s.threshold << " R " << s.ratio << " K " << s.knee << " att " << s.attackMs << " rel "
              << s.releaseMs << " M " << s.makeUp << " in " << s.inputGain << " det " << s.detector << " block "
              << s.blockSize;
}

/** Two seconds of noise whose loudness jumps every few milliseconds over 60 dB, so that the level
    visits all three parts of the curve, and both smoothing directions work all the time. */
std::vector<float> randomSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0), loudness (-60.0, 0.0);
    std::uniform_int_distribution<int> stretch (24, 4800);
    std::vector<float> x;
    while (x.size() < 96000)
    {
        const double amplitude = std::pow (10.0, loudness (rng) / 20.0);
        for (int i = stretch (rng); i > 0; --i)
            x.push_back (static_cast<float> (amplitude * u (rng)));
    }
    x.resize (96000);
    return x;
}

/** The textbook compressor in double precision. The roundings to single precision it makes are
    those the processor is defined with: the attack and release coefficients, the smoothed gain
    change before the make-up is added (in single precision), the input gain. */
std::vector<double> textbookCompressorGains (const std::vector<float>& x, const Settings& s, float inputGain)
{
    const double cRms = std::exp (-1000.0 / (fs * 10.0)), cPeak = std::exp (-1000.0 / (fs * 0.025));
    const double att = static_cast<float> (std::exp (-ln9 / (static_cast<double> (s.attackMs / 1000.0f) * fs)));
    const double rel = static_cast<float> (std::exp (-ln9 / (static_cast<double> (s.releaseMs / 1000.0f) * fs)));
    const double T = s.threshold, R = s.ratio, K = s.knee;
    double e = 0.0, smoothed = 0.0;
    std::vector<double> gains;
    for (float raw : x)
    {
        const double v = static_cast<double> (raw * inputGain);
        e = s.detector == 0 ? cPeak * e + (1.0 - cPeak) * std::abs (v) : std::sqrt (cRms * e * e + (1.0 - cRms) * v * v);
        const double L = e > 0.0 ? std::max (20.0 * std::log10 (e), -100.0) : -100.0;
        double y;
        if (L < T - K / 2)
            y = L;
        else if (L > T + K / 2)
            y = T + (L - T) / R;
        else
            y = L + (1.0 / R - 1.0) * (L - T + K / 2) * (L - T + K / 2) / (2.0 * K);
        const double g = y - L;
        smoothed = g < smoothed ? att * smoothed + (1.0 - att) * g : rel * smoothed + (1.0 - rel) * g;
        const float total = static_cast<float> (smoothed) + s.makeUp;
        gains.push_back (total > -100.0f ? inputGain * std::pow (10.0, total / 20.0) : 0.0);
    }
    return gains;
}

/** The textbook gate. The gate is defined in single precision: its envelope, levels, curve,
    gain change and smoothing, so they are single precision here too; the logarithm and the power
    of ten are taken in double precision and rounded. */
std::vector<double> textbookGateGains (const std::vector<float>& x, const Settings& s, float inputGain)
{
    const auto fsf = static_cast<float> (fs);
    const float cRms = std::exp (-1000.0f / (fsf * 10.0f)), cPeak = std::exp (-1000.0f / (fsf * 0.025f));
    const float att = std::exp (-2.1972246f / ((s.attackMs / 1000.0f) * fsf));
    const float rel = std::exp (-2.1972246f / ((s.releaseMs / 1000.0f) * fsf));
    const float T = s.threshold, R = s.ratio > 19.9f ? 200.0f : s.ratio, K = s.knee;
    // The peak detector smooths |v|, the RMS detector v squared (the mean square, whose root is
    // the RMS level: 10 log10 of the one is 20 log10 of the other).
    float e = 0.0f, meanSquare = 0.0f, smoothed = 0.0f;
    std::vector<double> gains;
    for (float raw : x)
    {
        const float v = raw * inputGain;
        double levelOfE;
        if (s.detector == 0)
        {
            e = cPeak * e + (1.0f - cPeak) * std::abs (v);
            levelOfE = e > 0.0f ? 20.0 * std::log10 (static_cast<double> (e)) : -100.0;
        }
        else
        {
            meanSquare = cRms * meanSquare + (1.0f - cRms) * v * v;
            levelOfE = meanSquare > 0.0f ? 10.0 * std::log10 (static_cast<double> (meanSquare)) : -100.0;
        }
        const float L = std::max (static_cast<float> (levelOfE), -100.0f);
        float y;
        if (L < T - K / 2)
            y = T + (L - T) * R;
        else if (L > T + K / 2)
            y = L;
        else
        {
            const float d = L - T - K / 2;
            y = static_cast<float> (L + (1.0 - R) * static_cast<double> (d * d) / (2.0 * K));
        }
        const float g = y - L;
        smoothed = g > smoothed ? att * smoothed + (1.0f - att) * g : rel * smoothed + (1.0f - rel) * g;
        const float total = smoothed + s.makeUp;
        gains.push_back (total > -100.0f ? inputGain * std::pow (10.0, total / 20.0) : 0.0);
    }
    return gains;
}

/** The builds of the vector kernels this machine runs; the processor uses the widest. */
std::vector<const vanto::dynamics::kernels::GainKernels*> kernelBuilds()
{
    std::vector<const vanto::dynamics::kernels::GainKernels*> builds { vanto::dynamics::kernels::baselineGainKernels() };
    for (auto* wider : { vanto::dynamics::kernels::avx2GainKernels(), vanto::dynamics::kernels::avx512GainKernels() })
        if (wider != nullptr)
            builds.push_back (wider);
    return builds;
}

/** The gain the processor applies to every sample: channel 1 carries 1.0, channel 0 the signal. */
template <typename Processor>
std::vector<float> processorGains (const std::vector<float>& x, const Settings& s,
                                   const vanto::dynamics::kernels::GainKernels& kernels = vanto::dynamics::kernels::gainKernels())
{
    auto p = makeProcessor<Processor>();
    p->computer.kernels = &kernels;
    set (*p, { { "threshold", s.threshold }, { "ratio", s.ratio }, { "kneeWidth", s.knee }, { "attack", s.attackMs },
               { "release", s.releaseMs }, { "makeUpGain", s.makeUp }, { "inputGain", s.inputGain },
               { "levelDetect", static_cast<float> (s.detector) } });
    p->prepareToPlay (fs, s.blockSize);
    p->visualiser.setSize (360, 162); // the history is fed, as while an editor is open

    std::vector<float> gains;
    juce::AudioBuffer<float> b (4, s.blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < x.size(); start += static_cast<size_t> (s.blockSize))
    {
        const int n = static_cast<int> (std::min (x.size() - start, static_cast<size_t> (s.blockSize)));
        b.setSize (4, n, false, false, true);
        b.clear();
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, x[start + static_cast<size_t> (i)]);
            b.setSample (1, i, 1.0f);
        }
        p->processBlock (b, midi);
        for (int i = 0; i < n; ++i)
            gains.push_back (b.getSample (1, i));
    }
    return gains;
}

/** The largest difference in dB. A gain of exactly 0 (-100 dB or less) must meet a gain of 0 or
    one at the edge of silence, below -99 dB. */
double largestDifferenceDb (const std::vector<float>& actual, const std::vector<double>& expected, size_t& where)
{
    double largest = 0.0;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        if (expected[i] == 0.0 || actual[i] == 0.0)
        {
            if (std::max (expected[i], static_cast<double> (actual[i])) > 1.13e-5)
            {
                where = i;
                return HUGE_VAL;
            }
            continue;
        }
        const double d = std::abs (20.0 * std::log10 (actual[i] / expected[i]));
        if (d > largest)
        {
            largest = d;
            where = i;
        }
    }
    return largest;
}

const Settings cases[] = {
    // threshold, ratio, knee, attack, release, make-up, input gain, detector, block
    { -30.0f, 4.0f, 6.0f, 5.0f, 50.0f, 2.5f, 0.0f, 1, 512 },
    { -20.0f, 2.0f, 0.0f, 1.0f, 20.0f, -3.0f, 0.0f, 0, 64 },
    { -40.0f, 10.0f, 10.0f, 0.5f, 200.0f, 12.0f, 0.0f, 0, 100 },
    { -25.0f, 1.5f, 3.0f, 200.0f, 0.5f, 0.0f, 0.0f, 1, 37 },
    { -30.0f, 3.0f, 4.0f, 10.0f, 50.0f, 0.0f, 0.0f, 1, 2048 },
};
} // namespace

TEST (GainAccuracy, CompressorGainsEqualTheTextbookWithinAMillionthOfADecibel)
{
    const auto x = randomSignal (21);
    for (const auto& s : cases)
    {
        SCOPED_TRACE (testing::Message() << s);
        const auto expected = textbookCompressorGains (x, s, 1.0f);
        for (auto* kernels : kernelBuilds())
        {
            const auto actual = processorGains<SqueezoAudioProcessor> (x, s, *kernels);
            size_t where = 0;
            EXPECT_LE (largestDifferenceDb (actual, expected, where), 1e-6) << "at sample " << where;
        }
        double smallest = 1.0e30;
        for (double g : expected)
            smallest = std::min (smallest, g);
        EXPECT_LT (20.0 * std::log10 (smallest), s.makeUp - 1.0) << "the compressor acted";
    }
}

TEST (GainAccuracy, GateGainsEqualTheTextbookWithinATenThousandthOfADecibel)
{
    const auto x = randomSignal (22);
    for (const auto& s : cases)
    {
        SCOPED_TRACE (testing::Message() << s);
        const auto expected = textbookGateGains (x, s, 1.0f);
        for (auto* kernels : kernelBuilds())
        {
            const auto actual = processorGains<FloorixAudioProcessor> (x, s, *kernels);
            size_t where = 0;
            EXPECT_LE (largestDifferenceDb (actual, expected, where), 1e-4) << "at sample " << where;
        }
    }
}

TEST (GainAccuracy, TheInputGainReachesTheDetectorAndRidesOnTheGain)
{
    // The input gain is worked out in single precision, as the processor is defined: one unit in
    // its last place (1.04e-6 dB) more than the gains are allowed.
    const auto x = randomSignal (23);
    for (float inputGain : { -12.0f, 9.5f })
    {
        Settings s = cases[0];
        s.inputGain = inputGain;
        SCOPED_TRACE (testing::Message() << s);
        const auto g = static_cast<float> (std::pow (10.0, inputGain / 20.0));
        size_t where = 0;
        EXPECT_LE (largestDifferenceDb (processorGains<SqueezoAudioProcessor> (x, s), textbookCompressorGains (x, s, g), where),
                   1e-6 + 1.04e-6)
            << "at sample " << where;
        EXPECT_LE (largestDifferenceDb (processorGains<FloorixAudioProcessor> (x, s), textbookGateGains (x, s, g), where), 1e-4)
            << "at sample " << where;
    }
}
