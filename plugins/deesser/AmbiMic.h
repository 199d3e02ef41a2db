#pragma once

#include <vector>

namespace deesser
{
/** The de-esser's virtual microphone: a beam of fractional Ambisonic order with in-phase weights,
    pointed by azimuth and elevation, with gain 1 towards its look direction. Its input is an
    SN3D-normalised sound field in ACN order; its output is one mono signal.

    A fractional order x blends the in-phase weights of the whole orders floor(x) and floor(x) + 1,
    so the beam narrows smoothly as x grows; order 0 is an omnidirectional microphone. Every change
    of direction or order moves each channel's gain in one linear ramp across the next block.

    Every vector is created at its largest size for maxOrder; nothing allocates afterwards. Audio
    thread only (and the processor's reset). */
class AmbiMic
{
public:
    /** maxOrder is clamped to 0 .. 10. */
    explicit AmbiMic (int maxOrder);

    /** Sets orderWeights for a fractional order, keeping the previous ones in previousOrderWeights.
        The order is clamped to 0 .. maxOrder. */
    void updateWeights (float fractionalOrder);

    /** The on-axis gain of the unnormalised beam for these per-degree weights: the sum over the
        channels of the squared front-direction N3D harmonics times their degree's weight. */
    float normalisationWeight (const std::vector<float>& weights);

    /** The microphone's order for a block: workingOrder x focus / 100, held to 0 .. maxOrder and to
        the highest order the input channels carry. */
    static float fractionalOrderFor (int workingOrder, float focusPercent, int maxOrder,
                                     int numInputChannels) noexcept;

    /** Writes one block of the microphone signal into `mic` (numSamples samples, emptied first):
        the input channels summed with gains that move in a straight line from the previous block's
        to this block's across the block (a gain that does not change is applied as it is, and a
        gain of 0 adds nothing). Reads input channels i < (N + 1)^2, N = ceil(x), where x is the
        fractional order held to the channels present; none when numInputChannels is 0. */
    void render (const float* const* inputs, int numInputChannels, float* mic, int numSamples,
                 float azimuthDegrees, float elevationDegrees, float fractionalOrder);

    /** Sets the gains for a direction and order as they were the previous block's, so the next
        block starts without a ramp. */
    void prime (float azimuthDegrees, float elevationDegrees, float fractionalOrder);

    /** Channels the last render or prime read: (N + 1)^2. */
    int getNumChannels() const noexcept { return static_cast<int> (steeringGains.size()); }

    const int maxOrder;

    std::vector<float> orderWeights;          // per-degree weights of the current block
    std::vector<float> previousOrderWeights;  // those of the previous block
    std::vector<float> frontHarmonics;        // N3D harmonics of the front direction
    std::vector<float> channelWeights;        // per-channel copy of the degree weights
    std::vector<float> steeringGains;         // per-channel gains of the current block
    std::vector<float> previousSteeringGains; // those of the previous block
    std::vector<float> inPhaseUpper, inPhaseLower;
    float lastFractionalOrder = -1.0f;

private:
    /** steeringGains for this block: the direction's N3D harmonics up to order N, turned into gains
        for SN3D channels and divided by the on-axis gain. */
    void computeSteeringGains (float azimuthDegrees, float elevationDegrees, int order);

    /** The direction's harmonics, kept while direction and order stay the same. */
    std::vector<float> directionHarmonics;
    float harmonicsAzimuth = 0.0f, harmonicsElevation = 0.0f;
    int harmonicsOrder = -1;
};
} // namespace deesser
