#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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
inline constexpr double uhjInPhaseAllpass[4] = { 0.4794009, 0.8762185, 0.9765975, 0.9974992 };
inline constexpr double uhjQuadratureAllpass[4] = { 0.1617585, 0.7330289, 0.9453496, 0.9905992 };

/** Decodes the first-order part of a sound field (ACN/SN3D: W, Y, X; Z is not used) to a left and
    a right channel, by one of three methods:
    - stereo: two opposed cardioids, left = (W + Y) / 2, right = (W - Y) / 2;
    - UHJ through the IIR network or through the FIR pair: with P the in-phase and Q the quadrature
      path, S = 0.9397 P(W) + 0.2624780 P(X), D = -0.342 Q(W) + 0.7211074 Q(X) + 0.9270170 P(Y),
      left = (S + D) / 2, right = (S - D) / 2 (UHJ's weights, X and Y times sqrt 2).
    The FIR method delays by uhjFirDelay samples.

    prepare() and reset() run where the host prepares; the decode calls on the audio thread, which
    allocate nothing and take no lock. */
class StereoUhjDecoder
{
public:
    /** The FIR engines load their responses through this queue; it must outlive the decoder. */
    explicit StereoUhjDecoder (juce::dsp::ConvolutionMessageQueue& queue);

    /** Sets the IIR coefficients (their state is kept), loads the FIR pair and only then prepares
        its engines, so the very first block is filtered by it, at any sample rate; sizes the work
        buffers for blocks of up to maximumBlockSize samples. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the FIR engines' histories. The IIR chains keep their state. */
    void reset() noexcept;

    /** The input channels; a null channel counts as silence. They may be the output channels. */
    struct FirstOrder
    {
        const float* w = nullptr;
        const float* y = nullptr;
        const float* x = nullptr;
    };

    static void decodeStereo (FirstOrder in, float* left, float* right, int numSamples) noexcept;

    /** Needs prepare(). Blocks longer than the prepared size are decoded in pieces. */
    void decodeUhj (bool useFir, FirstOrder in, float* left, float* right, int numSamples) noexcept;

private:
    void decodeUhjPiece (bool useFir, FirstOrder in, float* left, float* right, int offset, int numSamples) noexcept;
    void runIir (int numSamples) noexcept;
    void runFir (int numSamples) noexcept;

    // Indexed by ACN channel 0 to 3 (W, Y, Z, X); Z is never filtered, Y has no quadrature path.
    std::array<std::array<juce::SingleThreadedIIRFilter, 4>, 4> inPhaseStages, quadratureStages; // [stage][channel]
    std::array<juce::SingleThreadedIIRFilter, 4> inPhaseDelay;
    std::array<juce::dsp::Convolution, 4> inPhaseFir, quadratureFir;

    /** The two paths' signals by channel: filtered in place, then mixed. */
    juce::AudioBuffer<float> inPhaseOut, quadratureOut;
    int preparedBlockSize = 0;
};
} // namespace vanto::monitor
