#pragma once

#include "GainKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

#include <array>
#include <cmath>
#include <optional>

/** The arithmetic of the compressor and the gate, as pure functions and two small stateful
    computers that tests drive sample by sample: the level detectors, the static curves, the
    attack / release rules and the coefficients they use.

    The compressor keeps its detector and its smoothed gain change in double precision, the gate
    in single precision; both hand out the smoothed gain change rounded to single precision, which
    is what the output gain and the gain-reduction history are made from. */
namespace vanto::dynamics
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

    process() works in passes over a run of samples. Only the envelope and the attack / release
    smoothing are recursions, and they run sample by sample; the levels (a logarithm each), the
    static curve and the gains are independent of one another and run on whole vectors (see
    GainKernels.h). The recursions run without a test per sample: a run whose input could make
    the envelope overflow, or whose curve holds the smoothing somewhere (a knee of no width with
    the level on the threshold), takes the careful path that tests every sample. */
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

    /** Runs samples of channel 0, times inputGain, through the detector chosen for the block;
        gainChangeDb[i] receives the smoothed gain change after sample i, in dB, rounded to single
        precision. At most maxRunLength samples. */
    void process (const float* x, float inputGain, float* gainChangeDb, int numSamples) noexcept
    {
        switch (detector)
        {
            case Detector::peak: process<Detector::peak> (x, inputGain, gainChangeDb, numSamples); break;
            case Detector::rms: process<Detector::rms> (x, inputGain, gainChangeDb, numSamples); break;
            case Detector::none:
            default: process<Detector::none> (x, inputGain, gainChangeDb, numSamples); break;
        }
    }

    /** The gains of a run: 10^((gainChangeDb[i] + makeUpDb) / 20) times inputGain, 0 at or
        below -100 dB, in the law's precision. */
    void gains (const float* gainChangeDb, float makeUpDb, float inputGain, float* out, int numSamples) const noexcept
    {
        Law::gains (*kernels, gainChangeDb, makeUpDb, inputGain, out, numSamples);
    }

    /** process() of samples that already carry the input gain. */
    void process (const float* x, float* gainChangeDb, int numSamples) noexcept
    {
        process (x, 1.0f, gainChangeDb, numSamples);
    }

    /** process() for a detector known at compile time. */
    template <Detector D>
    void process (const float* x, float inputGain, float* gainChangeDb, int numSamples) noexcept
    {
        jassert (numSamples <= maxRunLength);
        auto* level = levels.data();
        auto* input = scaledInput.data();
        auto* change = gainChanges.data();

        // The detector's input, and whether it is small enough that no envelope can overflow.
        if (! kernels->scaleWithin (x, inputGain, input, numSamples, Law::tameInputBound))
        {
            processCarefully<D> (gainChangeDb, numSamples);
            return;
        }

        // Stretch by stretch: the envelope of one stretch runs in the same loop as the smoothing
        // of the stretch before it, so that the two recursions wait for their arithmetic at the
        // same time; between them, the levels and the curve of the stretch on whole vectors.
        Value state = D == Detector::rms ? envelope * envelope : envelope;
        typename Law::Smoother smoother (smoothedDb, attack, release);
        int previousStart = 0, previousLength = 0;
        bool previousHolds = false;
        for (int start = 0;; start += stretchLength)
        {
            const int length = std::max (0, std::min (stretchLength, numSamples - start));
            if (previousLength > 0 && ! previousHolds)
            {
                const Value before = smoother.value();
                const int both = std::min (length, previousLength);
                const Value* previousChange = change + previousStart;
                float* previousOut = gainChangeDb + previousStart;
                if constexpr (D == Detector::none)
                {
                    for (int i = 0; i < previousLength; ++i)
                        previousOut[i] = smoother.step (previousChange[i]);
                }
                else
                {
                    for (int i = 0; i < both; ++i)
                    {
                        state = detectorStep<D> (state, input[start + i]);
                        level[start + i] = state;
                        previousOut[i] = smoother.step (previousChange[i]);
                    }
                    for (int i = both; i < length; ++i)
                        level[start + i] = state = detectorStep<D> (state, input[start + i]);
                    for (int i = both; i < previousLength; ++i)
                        previousOut[i] = smoother.step (previousChange[i]);
                }
                if (! std::isfinite (smoother.value()))
                {
                    smoother.set (before);
                    smoothCarefully (smoother, previousStart, previousLength, gainChangeDb);
                }
            }
            else
            {
                if constexpr (D != Detector::none)
                    for (int i = 0; i < length; ++i)
                        level[start + i] = state = detectorStep<D> (state, input[start + i]);
                if (previousLength > 0)
                    smoothCarefully (smoother, previousStart, previousLength, gainChangeDb);
            }
            if (length == 0)
                break;

            if constexpr (D == Detector::rms)
                Law::levelsDb (*kernels, level + start, length, Value (10));
            else if constexpr (D == Detector::peak)
                Law::levelsDb (*kernels, level + start, length, Value (20));
            else
                std::fill (level + start, level + start + length, levelDb (envelope)); // the envelope holds
            previousHolds = Law::gainChanges (*kernels, level + start, change + start, length, curve);
            previousStart = start;
            previousLength = length;
        }

        if constexpr (D == Detector::rms)
            envelope = std::sqrt (state);
        else if constexpr (D == Detector::peak)
            envelope = state;
        smoothedDb = smoother.value();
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

    /** The whole-vector kernels this computer uses: the widest build the processor runs. */
    const kernels::GainKernels* kernels = &kernels::gainKernels();

private:
    /** Samples per stretch of the pipelined recursions. */
    static constexpr int stretchLength = 32;

    /** One step of the envelope: the mean square for the RMS detector, the envelope itself for
        the peak detector. */
    template <Detector D>
    Value detectorStep (Value state, float x) const noexcept
    {
        const auto in = static_cast<Value> (x);
        if constexpr (D == Detector::rms)
            return rmsCoefficient * state + (Value (1) - rmsCoefficient) * in * in;
        else
            return peakCoefficient * state + (Value (1) - peakCoefficient) * std::abs (in);
    }

    /** The smoothing of a stretch with a test per sample: a sample whose curve gives no output
        level leaves s as it is, and so does a gain change that would make s infinite or not a
        number. */
    void smoothCarefully (typename Law::Smoother& smoother, int start, int length, float* gainChangeDb) const noexcept
    {
        Value s = smoother.value();
        for (int i = start; i < start + length; ++i)
        {
            if (const auto y = Law::curve (levels[static_cast<size_t> (i)], curve))
            {
                const Value next = Law::smoothing (s, *y - levels[static_cast<size_t> (i)], attack, release);
                if (std::isfinite (next))
                    s = next;
            }
            gainChangeDb[i] = static_cast<float> (s);
        }
        smoother.set (s);
    }

    /** The whole run with a test per sample, for input that could make the envelope overflow:
        an envelope that would become infinite or not a number keeps its last value. */
    template <Detector D>
    void processCarefully (float* gainChangeDb, int numSamples) noexcept
    {
        auto* level = levels.data();
        const auto* input = scaledInput.data();
        if constexpr (D == Detector::none)
        {
            std::fill (level, level + numSamples, levelDb (envelope));
        }
        else
        {
            Value state = D == Detector::rms ? envelope * envelope : envelope;
            for (int i = 0; i < numSamples; ++i)
            {
                const Value next = detectorStep<D> (state, input[i]);
                if (std::isfinite (next))
                    state = next;
                level[i] = state;
            }
            envelope = D == Detector::rms ? std::sqrt (state) : state;
            Law::levelsDb (*kernels, level, numSamples, Value (D == Detector::rms ? 10 : 20));
        }
        typename Law::Smoother smoother (smoothedDb, attack, release);
        smoothCarefully (smoother, 0, numSamples, gainChangeDb);
        smoothedDb = smoother.value();
    }

    float attackMs = -1.0f, releaseMs = -1.0f; // the times attack and release were computed for
    std::array<float, maxRunLength> scaledInput {};
    std::array<Value, maxRunLength> levels {};
    std::array<Value, maxRunLength> gainChanges {};
};

//==================================================================================================
// The smoothing recursions without a test per sample. Both candidates, attack and release, are
// worked out for every sample and the comparison picks one, so the recursion never waits for a
// mispredicted branch; the arithmetic is that of compressorSmoothing() and gateSmoothing().

namespace detail
{
#if defined(__SSE2__)
    inline __m128d pick (__m128d mask, __m128d yes, __m128d no) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no));
    }
    inline __m128 pick (__m128 mask, __m128 yes, __m128 no) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
    }
#endif
} // namespace detail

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

    /** Inputs at most this large cannot make the envelope overflow. */
    static constexpr float tameInputBound = 1.0e30f;

    static void levelsDb (const kernels::GainKernels& k, double* levels, int n, double dbPerDecade) noexcept
    {
        k.levelsDb (levels, levels, n, dbPerDecade);
    }

    /** The output gains: in double precision, rounded once. */
    static void gains (const kernels::GainKernels& k, const float* gainChangeDb, float makeUpDb, float inputGain, float* out,
                       int n) noexcept
    {
        k.gains (gainChangeDb, makeUpDb, inputGain, out, n);
    }

    /** The gain change y - L of every level; returns whether any level gives no output level
        (a knee of no width with the level on the threshold). */
    static bool gainChanges (const kernels::GainKernels& k, const double* level, double* change, int n, const Curve& c) noexcept
    {
        return k.compressorChanges (level, change, n, c.threshold, c.ratio, c.knee);
    }

    /** The smoothing without a test per sample: attack while g < s, release otherwise. Both
        candidates are worked out and the comparison picks one, so the recursion never waits for
        a mispredicted branch; the arithmetic is that of compressorSmoothing(). */
    class Smoother
    {
    public:
        Smoother (double s, double attack, double release) noexcept
#if defined(__SSE2__)
            : a (_mm_set_sd (attack)), r (_mm_set_sd (release)), oneMinusA (_mm_set_sd (1.0 - attack)),
              oneMinusR (_mm_set_sd (1.0 - release)), value_ (_mm_set_sd (s))
#else
            : a (attack), r (release), oneMinusA (1.0 - attack), oneMinusR (1.0 - release), value_ (s)
#endif
        {
        }

#if defined(__SSE2__)
        float step (double change) noexcept
        {
            const __m128d g = _mm_set_sd (change);
            const __m128d viaAttack = _mm_add_sd (_mm_mul_sd (a, value_), _mm_mul_sd (oneMinusA, g));
            const __m128d viaRelease = _mm_add_sd (_mm_mul_sd (r, value_), _mm_mul_sd (oneMinusR, g));
            value_ = detail::pick (_mm_cmplt_sd (g, value_), viaAttack, viaRelease);
            return static_cast<float> (_mm_cvtsd_f64 (value_));
        }
        double value() const noexcept { return _mm_cvtsd_f64 (value_); }
        void set (double s) noexcept { value_ = _mm_set_sd (s); }

    private:
        __m128d a, r, oneMinusA, oneMinusR, value_;
#else
        float step (double g) noexcept
        {
            const double viaAttack = a * value_ + oneMinusA * g, viaRelease = r * value_ + oneMinusR * g;
            value_ = g < value_ ? viaAttack : viaRelease;
            return static_cast<float> (value_);
        }
        double value() const noexcept { return value_; }
        void set (double s) noexcept { value_ = s; }

    private:
        double a, r, oneMinusA, oneMinusR, value_;
#endif
    };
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

    /** Inputs at most this large cannot make the envelope overflow: their square, and any mean
        of squares, stays far below the largest float. */
    static constexpr float tameInputBound = 1.0e15f;

    static void levelsDb (const kernels::GainKernels& k, float* levels, int n, float dbPerDecade) noexcept
    {
        k.levelsDbFloat (levels, levels, n, dbPerDecade);
    }

    /** The output gains in single precision. */
    static void gains (const kernels::GainKernels& k, const float* gainChangeDb, float makeUpDb, float inputGain, float* out,
                       int n) noexcept
    {
        k.gainsFloat (gainChangeDb, makeUpDb, inputGain, out, n);
    }

    /** The gain change y - L of every level; returns whether any level gives no output level. */
    static bool gainChanges (const kernels::GainKernels& k, const float* level, float* change, int n, const Curve& c) noexcept
    {
        return k.gateChanges (level, change, n, c.threshold, c.ratio, c.knee);
    }

    /** The smoothing without a test per sample: attack while g > s (opening), release
        otherwise, as gateSmoothing() works it out (see CompressorLaw::Smoother). */
    class Smoother
    {
    public:
        Smoother (float s, float attack, float release) noexcept
#if defined(__SSE2__)
            : a (_mm_set_ss (attack)), r (_mm_set_ss (release)), oneMinusA (_mm_set_ss (1.0f - attack)),
              oneMinusR (_mm_set_ss (1.0f - release)), value_ (_mm_set_ss (s))
#else
            : a (attack), r (release), oneMinusA (1.0f - attack), oneMinusR (1.0f - release), value_ (s)
#endif
        {
        }

#if defined(__SSE2__)
        float step (float change) noexcept
        {
            const __m128 g = _mm_set_ss (change);
            const __m128 viaAttack = _mm_add_ss (_mm_mul_ss (a, value_), _mm_mul_ss (oneMinusA, g));
            const __m128 viaRelease = _mm_add_ss (_mm_mul_ss (r, value_), _mm_mul_ss (oneMinusR, g));
            value_ = detail::pick (_mm_cmpgt_ss (g, value_), viaAttack, viaRelease);
            return _mm_cvtss_f32 (value_);
        }
        float value() const noexcept { return _mm_cvtss_f32 (value_); }
        void set (float s) noexcept { value_ = _mm_set_ss (s); }

    private:
        __m128 a, r, oneMinusA, oneMinusR, value_;
#else
        float step (float g) noexcept
        {
            const float viaAttack = a * value_ + oneMinusA * g, viaRelease = r * value_ + oneMinusR * g;
            value_ = g > value_ ? viaAttack : viaRelease;
            return value_;
        }
        float value() const noexcept { return value_; }
        void set (float s) noexcept { value_ = s; }

    private:
        float a, r, oneMinusA, oneMinusR, value_;
#endif
    };
};

using CompressorGainComputer = GainComputer<CompressorLaw>;
using GateGainComputer = GainComputer<GateLaw>;
} // namespace vanto::dynamics
