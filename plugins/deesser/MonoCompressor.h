#pragma once

namespace deesser
{
/** The de-esser's level detector and gain computer on one detector signal: an RMS detector with
    a 200 ms time constant, a downward static curve above a threshold, and attack / release
    smoothing of the gain change in dB. One gain per sample comes out.

    Plain data and arithmetic, audio thread only; nothing allocates. */
struct MonoCompressor
{
    // Settings, copied from the parameters once per block (setParameters).
    float threshold = -25.0f;   // dB
    float ratio = 4.0f;         // 1 or more
    float kneeWidth = 0.0f;     // dB; 0 is a hard knee
    float attackTime = 40.0f;   // ms
    float releaseTime = 40.0f;  // ms
    float makeUpGain = 0.0f;    // dB

    float alphaAttack = 0.0f;
    float alphaRelease = 0.0f;
    double compressorSampleRate = 0.0;
    float alphaRms = 0.0f;

    // Per-sample values and the state that carries across samples and blocks.
    float rmsLevel = 0.0f; // linear
    float xG = -100.0f;    // detector level, dB
    float yG = -100.0f;    // static curve output, dB
    float xL = 0.0f;       // gain change before smoothing, dB
    float yL = 0.0f;       // smoothed gain change, dB

    /** Levels at or below this are silence, in dB; a gain change reaching it mutes. */
    static constexpr float floorDb = -100.0f;

    /** Takes the sample rate and sets the RMS detector's coefficient. A rate of 0 or less leaves
        the coefficients at 0 (the detector then follows its input at once). */
    void prepare (double sampleRate) noexcept;

    /** Copies the settings and recomputes the attack and release coefficients. Values that are not
        finite keep the previous ones; the ratio is held at 1 or more and times at 0.1 ms or more. */
    void setParameters (float thresholdDb, float ratioToOne, float attackMs, float releaseMs) noexcept;

    /** Starts from silence with no gain change. */
    void reset() noexcept;

    /** Clears a detector level or gain state that is not a finite number, so one bad sample never
        stops the de-essing or mutes the band for good. Called at the start of every block. */
    void clearNonFiniteState() noexcept;

    /** The static curve: the level out for a level in, both in dB. With a hard knee a level exactly
        at the threshold has no defined side; processSample then takes no smoothing step. */
    float staticCurve (float levelDb) const noexcept;

    /** One detector sample in, one linear gain out. */
    float processSample (float detectorSample) noexcept;

    /** Runs processSample over a block, writing the gains; returns the sum of their squares. */
    double process (const float* detector, float* gains, int numSamples) noexcept;
};
} // namespace deesser
