#pragma once

/** The whole-vector parts of the compressor's and the gate's gain computation: level to dB,
    dB to gain, the history's peaks and the multiply that applies the gains. Each is built for the
    baseline instruction set, for AVX2 and for AVX-512; gainKernels() picks the widest build the
    processor runs. Every build gives the same results, bit for bit: they use the same operations
    in the same order, only more lanes at once.

    Accuracy: the levels are within 1e-12 dB of 10 log10 (or 20 log10) in double precision and
    within 2e-5 dB in single precision (beyond 1000 dB and 100 dB, a few units in their last
    place); the gains are the exact power of ten rounded to single precision (an error of at most
    half a unit in the last place and 1e-10 relative), or, worked out in single precision,
    within 4e-6 dB and 8e-8 dB per dB of gain. */
namespace vanto::dynamics::kernels
{
struct GainKernels
{
    /** levelDb[i] = max (dbPerDecade x log10 (x[i]), -100) when x[i] > 0, else -100. x[i] may
        be any value but +infinity. In place is allowed. */
    void (*levelsDb) (const double* x, double* levelDb, int numSamples, double dbPerDecade) noexcept;
    void (*levelsDbFloat) (const float* x, float* levelDb, int numSamples, float dbPerDecade) noexcept;

    /** change[i] = y - L for level[i] = L on the compressor's or the gate's static curve
        (compressorCurve() and gateCurve() in GainComputer.h, same arithmetic; the gate's ratio is
        R' already). Returns whether some level gives no output level (a knee of no width with the
        level on the threshold); change is then not defined there. */
    bool (*compressorChanges) (const double* level, double* change, int numSamples, double threshold, double ratio,
                               double knee) noexcept;
    bool (*gateChanges) (const float* level, float* change, int numSamples, float threshold, float ratio,
                         float knee) noexcept;

    /** gains[i] = inputGain x 10^(v / 20) with v = gainChangeDb[i] + makeUpDb (a single-precision
        sum), worked out in double precision and rounded once; 0 when v <= -100. */
    void (*gains) (const float* gainChangeDb, float makeUpDb, double inputGain, float* gains, int numSamples) noexcept;

    /** gains() in single precision, for the gate. */
    void (*gainsFloat) (const float* gainChangeDb, float makeUpDb, float inputGain, float* gains, int numSamples) noexcept;

    /** scaled[i] = x[i] x gain; returns whether every |scaled[i]| <= bound (false for a NaN). */
    bool (*scaleWithin) (const float* x, float gain, float* scaled, int numSamples, float bound) noexcept;

    /** Running history values over a run: inputPeak = max (inputPeak, |x[i] x inputGain|),
        outputPeak = max (outputPeak, |x[i] x gains[i]|), minDb = min (minDb, gainChangeDb[i]).
        A NaN never replaces a running value. */
    void (*peaks) (const float* x, float inputGain, const float* gains, const float* gainChangeDb, int numSamples,
                   float& inputPeak, float& outputPeak, float& minDb) noexcept;

    /** channel[i] *= gains[i]. */
    void (*multiply) (float* channel, const float* gains, int numSamples) noexcept;

    /** multiply() on channels[0 .. numChannels - 1] from sample offset on, in one call. */
    void (*multiplyChannels) (float* const* channels, int numChannels, int offset, const float* gains,
                              int numSamples) noexcept;
};

/** The widest build this processor runs. */
const GainKernels& gainKernels() noexcept;

/** The builds one by one, for tests and benchmarks; a build the processor cannot run is null. */
const GainKernels* baselineGainKernels() noexcept;
const GainKernels* avx2GainKernels() noexcept;
const GainKernels* avx512GainKernels() noexcept;
} // namespace vanto::dynamics::kernels
