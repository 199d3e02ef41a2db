#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <optional>

// The compressor's and the gate's gain computation as the processors had it before their levels
// and gains went onto whole vectors, kept here only as the benchmark's reference: a log10 per
// sample in the detector's precision, the curve and the smoothing with a test per sample.

/** The arithmetic of the compressor and the gate, as pure functions and two small stateful
    computers that tests drive sample by sample: the level detectors, the static curves, the
    attack / release rules and the coefficients they use.

    The compressor keeps its detector and its smoothed gain change in double precision, the gate
    in single precision; both hand out the smoothed gain change rounded to single precision, which
    is what the output gain and the gain-reduction history are made from. */
namespace dynamics_bench::previous
{
/** ln 9: a one-pole step covers 10 % to 90 % of its way in (ln 9) time constants. */
inline constexpr double ln9 = 2.1972245773362196;
inline constexpr float ln9f = 2.1972246f;

/** Levels at or below this count as silence, in dB. */
inline constexpr double silenceDb = -100.0;

/** The detector a "levelDetect" value selects (rounded to the nearest integer). */
enum class Detector
{
    peak = 0,
    rms = 1,
    none = -1 // any other value: the envelope holds
};

inline Detector detectorFor (float levelDetectValue) noexcept
{
    const auto rounded = std::isfinite (levelDetectValue) ? juce::roundToInt (levelDetectValue) : -1;
    return rounded == 0 ? Detector::peak : rounded == 1 ? Detector::rms : Detector::none;
}

//==================================================================================================
// Detectors. The peak detector smooths the rectified input with one pole; the RMS detector takes
// the square root of the squared input smoothed the same way (GainComputer runs it on the square).

/** One step of the peak detector's envelope for the input sample x. */
template <typename T>
T peakStep (T envelope, T x, T coefficient) noexcept
{
    return coefficient * envelope + (T (1) - coefficient) * std::abs (x);
}

/** The envelope in dB, never below the silence floor (and never minus infinity). */
template <typename T>
T levelDb (T envelope) noexcept
{
    return envelope > T (0) ? std::max (T (20) * std::log10 (envelope), T (silenceDb)) : T (silenceDb);
}

/** levelDb() of the square root of a mean square. */
template <typename T>
T levelDbOfSquare (T meanSquare) noexcept
{
    return meanSquare > T (0) ? std::max (T (10) * std::log10 (meanSquare), T (silenceDb)) : T (silenceDb);
}

/** One-pole coefficient of a time constant given in milliseconds. */
template <typename T>
T smoothingCoefficient (T timeConstantMs, T sampleRate) noexcept
{
    return std::exp (T (-1000) / (sampleRate * timeConstantMs));
}

inline constexpr double rmsTimeConstantMs = 10.0;
inline constexpr double peakTimeConstantMs = 0.025;

//==================================================================================================
// Static curves: the output level y for the input level L, threshold T, ratio R and knee width K,
// all in dB. Both knees are explicit branches: a knee of no width with the level exactly on the
// threshold gives no output level at all (nothing), and the smoothed gain change then holds for
// that sample. No 0/0 is ever formed.

/** The compressor: unchanged below the knee, the excess above the threshold divided by R above it,
    and between the two a quadratic anchored at the lower knee edge that meets both lines with
    equal slope. */
inline std::optional<double> compressorCurve (double level, double threshold, double ratio, double knee) noexcept
{
    const double lowerEdge = threshold - knee / 2;
    const double upperEdge = threshold + knee / 2;
    if (level < lowerEdge)
        return level;
    if (level > upperEdge)
        return threshold + (level - threshold) / ratio;
    if (! (knee > 0.0))
        return std::nullopt;

    const double d = level - lowerEdge;
    return level + (1.0 / ratio - 1.0) * d * d / (2.0 * knee);
}

/** The gate's ratio: the top of the ratio range (anything above 19.9) becomes a gate of 200. */
inline float gateRatio (float ratio) noexcept
{
    return ratio > 19.9f ? 200.0f : ratio;
}

/** The gate (downward expander): each dB below the threshold lowers the output by R' dB,
    unchanged above the knee, and between the two a quadratic anchored at the upper knee edge.
    ratio is R', already through gateRatio(). The knee squares in single precision and finishes
    in double, rounded to single precision. */
inline std::optional<float> gateCurve (float level, float threshold, float ratio, float knee) noexcept
{
    const float lowerEdge = threshold - knee / 2;
    const float upperEdge = threshold + knee / 2;
    if (level < lowerEdge)
        return threshold + (level - threshold) * ratio;
    if (level > upperEdge)
        return level;
    if (! (knee > 0.0f))
        return std::nullopt;

    const float d = level - upperEdge;
    const float square = d * d;
    return static_cast<float> (static_cast<double> (level)
                               + (1.0 - static_cast<double> (ratio)) * static_cast<double> (square) / (2.0 * static_cast<double> (knee)));
}

//==================================================================================================
// Attack and release: s follows the gain change g with a one-pole smoother whose coefficient
// depends on the direction. A g that is not a number leaves s as it is.

/** The compressor attacks while g asks for more reduction than s (g < s) and releases otherwise. */
template <typename T>
T compressorSmoothing (T smoothed, T gainChange, T attack, T release) noexcept
{
    if (gainChange < smoothed)
        return attack * smoothed + (T (1) - attack) * gainChange;
    if (gainChange >= smoothed)
        return release * smoothed + (T (1) - release) * gainChange;
    return smoothed;
}

/** The gate attacks while the gain change rises (the gate opens, g > s) and releases while it
    falls (g <= s): the compressor's rule mirrored. */
template <typename T>
T gateSmoothing (T smoothed, T gainChange, T attack, T release) noexcept
{
    if (gainChange > smoothed)
        return attack * smoothed + (T (1) - attack) * gainChange;
    if (gainChange <= smoothed)
        return release * smoothed + (T (1) - release) * gainChange;
    return smoothed;
}

/** The compressor's attack or release coefficient: a step of the gain change rises from 10 % to
    90 % of its way in timeMs. The division by 1000 is in single precision, the rest in double. */
inline double compressorTimeCoefficient (float timeMs, double sampleRate) noexcept
{
    return std::exp (-ln9 / (static_cast<double> (timeMs / 1000.0f) * sampleRate));
}

/** The gate's attack or release coefficient, all in single precision. */
inline float gateTimeCoefficient (float timeMs, float sampleRate) noexcept
{
    return std::exp (-ln9f / ((timeMs / 1000.0f) * sampleRate));
}

//==================================================================================================
/** The settings of one block, read once from the parameters. */
struct BlockSettings
{
    float threshold = -30.0f;
    float ratio = 2.0f;
    float kneeWidth = 0.0f;
    float attackMs = 10.0f;
    float releaseMs = 50.0f;
    Detector detector = Detector::rms;
};

/** Detector state and per-block constants of one dynamics processor. Law supplies the precision
    (Value), the coefficients, the curve and the smoothing rule.

    Audio thread: prepare() (from prepareToPlay), reset(), beginBlock() once per block, then
    process() over the samples of channel 0. Non-finite values never stick: an envelope or
    smoothed gain change that would become infinite or not a number keeps its last finite value.

    process() works in passes over a run of samples: the envelope recursion, the levels (one
    log10 each, independent of one another), then the curve and the attack / release recursion.
    Kept apart from the library calls, the two recursions cost a few cycles per sample. */
template <typename Law>
class GainComputer
{
public:
    using Value = typename Law::Value;

    /** The longest run process() takes at once. */
    static constexpr int maxRunLength = 512;

    void prepare (double newSampleRate) noexcept
    {
        reset();
        sampleRate = newSampleRate;
        Law::detectorCoefficients (sampleRate, peakCoefficient, rmsCoefficient);
        attackMs = releaseMs = -1.0f; // computed again by the next block
    }

    void reset() noexcept
    {
        envelope = Value (0);
        smoothedDb = Value (0);
    }

    void beginBlock (const BlockSettings& settings) noexcept
    {
        detector = settings.detector;
        curve = Law::curveFor (settings);
        // Times rarely change between blocks; their exponentials are worth keeping.
        if (settings.attackMs != attackMs)
        {
            attackMs = settings.attackMs;
            attack = Law::timeCoefficient (attackMs, sampleRate);
        }
        if (settings.releaseMs != releaseMs)
        {
            releaseMs = settings.releaseMs;
            release = Law::timeCoefficient (releaseMs, sampleRate);
        }
    }

    /** Runs samples of channel 0 (after the input gain) through the detector chosen for the block;
        gainChangeDb[i] receives the smoothed gain change after sample i, in dB, rounded to single
        precision. At most maxRunLength samples. */
    void process (const float* x, float* gainChangeDb, int numSamples) noexcept
    {
        switch (detector)
        {
            case Detector::peak: process<Detector::peak> (x, gainChangeDb, numSamples); break;
            case Detector::rms: process<Detector::rms> (x, gainChangeDb, numSamples); break;
            case Detector::none:
            default: process<Detector::none> (x, gainChangeDb, numSamples); break;
        }
    }

    /** process() for a detector known at compile time, for loops that choose it once per block. */
    template <Detector D>
    void process (const float* x, float* gainChangeDb, int numSamples) noexcept
    {
        jassert (numSamples <= maxRunLength);
        auto* level = levels.data();

        // The envelope after each sample, then its level. The RMS detector runs on the mean
        // square, the envelope's square, so no square root holds up the recursion; its level is
        // 10 log10 of the mean square, the same as 20 log10 of the envelope.
        if constexpr (D == Detector::rms)
        {
            Value meanSquare = envelope * envelope;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto input = static_cast<Value> (x[i]);
                const Value next = rmsCoefficient * meanSquare + (Value (1) - rmsCoefficient) * input * input;
                if (std::isfinite (next))
                    meanSquare = next;
                level[i] = meanSquare;
            }
            envelope = std::sqrt (meanSquare);

            for (int i = 0; i < numSamples; ++i)
                level[i] = levelDbOfSquare (level[i]);
        }
        else
        {
            Value e = envelope;
            for (int i = 0; i < numSamples; ++i)
            {
                if constexpr (D == Detector::peak)
                {
                    const Value next = peakStep (e, static_cast<Value> (x[i]), peakCoefficient);
                    if (std::isfinite (next))
                        e = next;
                }
                level[i] = e;
            }
            envelope = e;

            for (int i = 0; i < numSamples; ++i)
                level[i] = levelDb (level[i]);
        }

        // The static curve and the smoothing of the gain change it asks for.
        Value s = smoothedDb;
        for (int i = 0; i < numSamples; ++i)
        {
            if (const auto y = Law::curve (level[i], curve))
            {
                const Value next = Law::smoothing (s, *y - level[i], attack, release);
                if (std::isfinite (next))
                    s = next;
            }
            gainChangeDb[i] = static_cast<float> (s);
        }
        smoothedDb = s;
    }

    /** One sample; returns the smoothed gain change in dB, rounded to single precision. */
    float step (float x) noexcept
    {
        float gainChangeDb = 0.0f;
        process (&x, &gainChangeDb, 1);
        return gainChangeDb;
    }

    /** Detector output (linear) and smoothed gain change (dB); both run on from block to block. */
    Value envelope = 0;
    Value smoothedDb = 0;

    /** Before prepare() the sample rate is 0, which makes every coefficient 0. */
    double sampleRate = 0.0;
    Value peakCoefficient = 0, rmsCoefficient = 0;

    /** This block's constants. */
    Detector detector = Detector::rms;
    typename Law::Curve curve {};
    Value attack = 0, release = 0;

private:
    float attackMs = -1.0f, releaseMs = -1.0f; // the times attack and release were computed for
    std::array<Value, maxRunLength> levels {};
};

/** The compressor's law: double precision, coefficients rounded to single precision before use. */
struct CompressorLaw
{
    using Value = double;

    struct Curve
    {
        double threshold = -30.0, ratio = 2.0, knee = 0.0;
    };

    static void detectorCoefficients (double sampleRate, double& peak, double& rms) noexcept
    {
        peak = smoothingCoefficient (peakTimeConstantMs, sampleRate);
        rms = smoothingCoefficient (rmsTimeConstantMs, sampleRate);
    }

    static Curve curveFor (const BlockSettings& s) noexcept { return { s.threshold, s.ratio, s.kneeWidth }; }

    static double timeCoefficient (float timeMs, double sampleRate) noexcept
    {
        return static_cast<float> (compressorTimeCoefficient (timeMs, sampleRate));
    }

    static std::optional<double> curve (double level, const Curve& c) noexcept
    {
        return compressorCurve (level, c.threshold, c.ratio, c.knee);
    }

    static double smoothing (double s, double g, double attack, double release) noexcept
    {
        return compressorSmoothing (s, g, attack, release);
    }
};

/** The gate's law: single precision throughout, the ratio through gateRatio(). */
struct GateLaw
{
    using Value = float;

    struct Curve
    {
        float threshold = -30.0f, ratio = 2.0f, knee = 0.0f;
    };

    static void detectorCoefficients (double sampleRate, float& peak, float& rms) noexcept
    {
        const auto fs = static_cast<float> (sampleRate);
        peak = smoothingCoefficient (static_cast<float> (peakTimeConstantMs), fs);
        rms = smoothingCoefficient (static_cast<float> (rmsTimeConstantMs), fs);
    }

    static Curve curveFor (const BlockSettings& s) noexcept { return { s.threshold, gateRatio (s.ratio), s.kneeWidth }; }

    static float timeCoefficient (float timeMs, double sampleRate) noexcept
    {
        return gateTimeCoefficient (timeMs, static_cast<float> (sampleRate));
    }

    static std::optional<float> curve (float level, const Curve& c) noexcept
    {
        return gateCurve (level, c.threshold, c.ratio, c.knee);
    }

    static float smoothing (float s, float g, float attack, float release) noexcept
    {
        return gateSmoothing (s, g, attack, release);
    }
};

using CompressorGainComputer = GainComputer<CompressorLaw>;
using GateGainComputer = GainComputer<GateLaw>;
} // namespace dynamics_bench::previous
