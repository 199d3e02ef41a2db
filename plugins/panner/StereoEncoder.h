#pragma once

#include "AmbisonicsBase.h"
#include "AmbisonicOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Encodes a mono or stereo source into an SN3D sound field: the left input at azimuth + width/2,
    the right at azimuth - width/2, both at one elevation. When the direction or width changes, every
    channel's gain moves linearly across the block, so moves are click-free; otherwise the gains
    stay constant. An order change switches the gains at once.

    Runs on the audio thread: the constructor sizes everything, process() allocates nothing. It works in
    place without copying the inputs: the channels above 1 are written first, then channels 0 and
    1 together, sample by sample, so blocks of any length need no further memory. */
class StereoEncoder : public AmbisonicsBase
{
public:
    explicit StereoEncoder (int maxOrder);

    /** Computes the gains for the given parameters; the next block starts there. */
    void prepare (int samplesPerBlock, float azimuth, float elevation, float width, float order);

    /** Encodes the first numInputs (1 or 2) channels of the buffer into its channels, in place.
        Non-finite parameters keep the last finite value. A call with no samples changes nothing. */
    template <typename SampleType>
    void process (juce::AudioBuffer<SampleType>& buffer, int numInputs, int numOutputs, float azimuth,
                  float elevation, float width, float order) noexcept;

    int getMaxOrder() const noexcept { return maxOrder; }

    std::vector<float> leftGains, rightGains, newGains;
    float prevAzimuth = 0.0f, prevElevation = 0.0f, prevWidth = 0.0f, prevOrder = 0.0f;

private:
    int orderFor (float order) const noexcept;

    const int maxOrder;
    std::vector<float> newRightGains; // the right input's target, held beside newGains
};
