#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace vanto::monitor
{
/** Taps of each UHJ FIR response, and the sample both are centred on, which is the pair's delay. */
inline constexpr int uhjFirLength = 257;
inline constexpr int uhjFirDelay = 128;
/** Shape of the Kaiser window on the quadrature response: flat within 0.6 % from 0.02 to 0.45 of
    the sample rate; a larger value flattens it further but loses more of the bass. */
inline constexpr double uhjFirKaiserBeta = 3.5;

using UhjFirResponse = std::array<float, uhjFirLength>;

/** The in-phase response: a unit impulse at sample 128, a pure delay. */
const UhjFirResponse& uhjFirInPhaseResponse();

/** The quadrature response: a linear-phase Hilbert transformer centred on sample 128, antisymmetric
    (h[128 + n] = -h[128 - n]), zero at the centre and at every even offset, -2 / (pi n) times a
    Kaiser window at odd offsets n. Its phase leads the in-phase delay by exactly 90 degrees at every
    frequency, the sense of the IIR network's quadrature path, so both methods give the same image.
    The taps do not depend on the sample rate. */
const UhjFirResponse& uhjFirQuadratureResponse();

/** The UHJ IIR network's second-order allpass sections in z^-2, (a - z^-2) / (1 - a z^-2), by stage:
    four on the in-phase path, followed there by a one-sample delay, and four on the quadrature path.
    The quadrature path leads the in-phase path by 90 degrees (within 0.6 degrees) from about 20 Hz
    to 21 kHz at 44.1 kHz. */
inline constexpr float uhjInPhaseAllpass[4] = { 0.4794009f, 0.8762185f, 0.9765975f, 0.9974992f };
inline constexpr float uhjQuadratureAllpass[4] = { 0.1617585f, 0.7330289f, 0.9453496f, 0.9905992f };

/** Decodes the first-order part of a sound field (ACN/SN3D: W, Y, X; Z is not used) to a left and
    a right channel, by one of three methods:
    - stereo: two opposed cardioids, left = (W + Y) / 2, right = (W - Y) / 2;
    - UHJ through the IIR network or through the FIR pair: with P the in-phase and Q the quadrature
      path, S = 0.9397 P(W) + 0.2624780 P(X), D = -0.342 Q(W) + 0.7211074 Q(X) + 0.9270170 P(Y),
      left = (S + D) / 2, right = (S - D) / 2 (UHJ's weights, X and Y times sqrt 2).
    The FIR method delays by uhjFirDelay samples, at every sample rate.

    Both paths are linear, so each runs once on the weighted sum it feeds instead of once per
    channel: P on 0.9397 W + 0.2624780 X and on 0.9270170 Y, Q on -0.342 W + 0.7211074 X.

    prepare() and reset() run where the host prepares; the decode calls on the audio thread, which
    allocate nothing and take no lock. */
class StereoUhjDecoder
{
public:
    /** Sizes the work buffers for blocks of up to maximumBlockSize samples and clears both
        methods' state, as reset() does; the FIR pair needs no loading, so the very first block is
        already filtered. */
    void prepare (int maximumBlockSize);

    /** Clears the FIR pair's history and the IIR network's state, so nothing played before comes
        out afterwards: a render after a reset does not depend on what was played before it. A
        switch between the two methods keeps both, so the output continues. */
    void reset() noexcept;

    /** The input channels; a null channel counts as silence. They may be the output channels. */
    struct FirstOrder
    {
        const float* w = nullptr;
        const float* y = nullptr;
        const float* x = nullptr;
    };

    static void decodeStereo (FirstOrder in, float* left, float* right, int numSamples) noexcept;

    /** Blocks longer than the prepared size are decoded in chunks; before prepare() the outputs
        are silent. When otherLeft and otherRight are given, the other method's decode of the same
        input goes there too (for a fade between the two methods): both share the FIR pair's
        history, so they are decoded together. The other outputs may not be the inputs. */
    void decodeUhj (bool useFir, FirstOrder in, float* left, float* right, int numSamples,
                    float* otherLeft = nullptr, float* otherRight = nullptr) noexcept;

    /** Takes in the input while another method plays, decoding nothing: the FIR pair's history
        follows it, so a switch to the FIR pair continues from the real input. The IIR network,
        which runs only while its output is wanted, starts from silence whenever it starts again,
        never from what it held when it last played. */
    void followInput (FirstOrder in, int numSamples) noexcept;

private:
    /** One section (a - z^-2) / (1 - a z^-2), y[n] = a x[n] - x[n-2] + a y[n-2], in transposed
        direct form. */
    struct AllpassSection
    {
        float a = 0.0f, s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = a * x + s1;
            s1 = s2;
            s2 = a * y - x;
            return y;
        }
    };

    /** Four sections, on the in-phase path followed by a one-sample delay. */
    struct AllpassChain
    {
        std::array<AllpassSection, 4> stages;
        bool delayed = false;
        float lastInput = 0.0f;

        explicit AllpassChain (const float (&coefficients)[4], bool withDelay) noexcept;
        float process (float x) noexcept;

        /** Clears the chain when its state is no longer finite: a sample of infinity or NaN would
            otherwise circulate in the sections' feedback for ever. */
        void keepStateFinite() noexcept;

        void clear() noexcept;
    };

    void decodeUhjChunk (bool useFir, FirstOrder in, float* left, float* right, int numSamples, float* otherLeft,
                         float* otherRight) noexcept;
    /** Mixes the three paths' outputs into a left and a right channel. */
    void mixPaths (float* left, float* right, int numSamples) const noexcept;
    void runIir (int numSamples) noexcept;
    void runFir (int numSamples) noexcept;

    // The IIR network: the in-phase path on the two signals that take it, the quadrature path on one.
    AllpassChain inPhaseSum { uhjInPhaseAllpass, true }, inPhaseY { uhjInPhaseAllpass, true };
    AllpassChain quadratureSum { uhjQuadratureAllpass, false };

    /** The three weighted input sums (S's, Y's and D's), each behind the FIR pair's history of
        uhjFirLength - 1 samples: the in-phase FIR is a read uhjFirDelay samples back, the
        quadrature FIR runs over the history of D's sum. */
    enum Signal
    {
        sumS,
        sumY,
        sumQ,
        numSignals
    };
    juce::AudioBuffer<float> inputs;
    /** The quadrature FIR's taps at odd offsets 1, 3, ..., 127 after the centre. */
    std::array<float, uhjFirDelay / 2> quadratureTaps {};

    /** The three paths' outputs for a chunk: P(S's sum), P(Y's sum), Q(D's sum). */
    juce::AudioBuffer<float> paths;
    int preparedBlockSize = 0;
    /** Whether the IIR network ran in the last chunk decoded. */
    bool iirRunning = false;
};
} // namespace vanto::monitor
