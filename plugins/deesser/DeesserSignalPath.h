#pragma once

#include "AmbiMic.h"
#include "EdgeFilters.h"
#include "MonoCompressor.h"

#include <SmoothIIR.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace deesser
{
/** What the de-essing path reads from the parameters once per block. */
struct DeesserSettings
{
    float azimuth = 0.0f;       // degrees
    float elevation = 0.0f;     // degrees
    float focus = 0.0f;         // percent of the working order
    float bandCentre = 5000.0f; // Hz
    float bandWidth = 1.0f;     // octaves
    float threshold = -25.0f;   // dB
    float ratio = 4.0f;         // to 1
    float attackTime = 40.0f;   // ms
    float releaseTime = 40.0f;  // ms
    bool monitorBand = false;   // the middle band alone
};

/** What a block leaves for the meters: the sums of squares of the detector signal and of the
    gains, over numSamples samples. */
struct BlockLevels
{
    double detectorSumOfSquares = 0.0;
    double gainSumOfSquares = 0.0;
    int numSamples = 0;

    float detectorRms() const noexcept;
    float gainRms() const noexcept;
};

/** The de-essing signal path of a sound field, without a processor around it.

    A virtual microphone steered at the voice feeds a detector band-pass (a high-pass at the lower
    band edge, then a low-pass at the upper edge) and an RMS gain computer. The gain that comes out
    is applied to the middle band of a three-band split of every channel of the working order, so
    all directions of the field are de-essed alike:

        low  = LP2(LP1 x) - HP2(LP1 x)
        mid  = -g LP2(HP1 x)
        high = HP2(x)

    with LP1 / HP1 the sections at the lower edge and LP2 / HP2 those at the upper edge (each the
    square of a first-order section). The output is low + mid + high, or the middle band alone
    while the band is monitored. At g = 1 the three bands do not sum exactly flat (the high band
    has no lower-edge filter). Channels above the working order leave silent.

    Edge changes glide: the crossover filters over 1024 samples, the detector filters over about
    23 ms at any sample rate. When the working order changes, the channels that start being
    filtered start from silence and the others run on.

    prepare() and reset() run while no block is processed; process() runs on the audio thread and
    neither allocates nor locks. */
class DeesserSignalPath
{
public:
    /** maxOrder fixes the largest channel count, numChannelsForOrder(maxOrder). */
    explicit DeesserSignalPath (int maxOrder);

    /** Sizes every buffer for blocks of up to maxBlockSize samples and clears the edge memories,
        so the next design is made for this sample rate. A sample rate or block size of 0 (or less)
        leaves the path unprepared: process() then passes the audio through. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Starts from silence with no gain reduction: detector and gain state cleared, filters
        designed for the settings and reset to their targets, the microphone primed for its
        direction and order, the crossovers sized for the working order. */
    void reset (const DeesserSettings& settings, int workingOrder);

    /** De-esses one block in place. numInputChannels is the processor's input count (the channels
        that carry the field); workingOrder is the order detected for this block. Longer blocks
        than prepared are processed in pieces. Returns the block's levels for the meters. */
    BlockLevels process (juce::AudioBuffer<float>& buffer, int numInputChannels, int workingOrder,
                         const DeesserSettings& settings) noexcept;

    /** Designs the eight filters for the band of these settings where an edge moved. */
    void updateFilterParameters (float bandCentre, float bandWidth) noexcept;

    bool isPrepared() const noexcept { return preparedBlockSize > 0; }
    double getSampleRate() const noexcept { return preparedSampleRate; }
    int getMaxBlockSize() const noexcept { return preparedBlockSize; }
    int getNumChannels() const noexcept { return preparedChannels; }

    /** The gains of the last piece processed (one per sample). */
    const float* lastGains() const noexcept { return gains.data(); }
    int numLastGains() const noexcept { return lastPieceLength; }

    /** Glide length of the detector filters: the sample rate x 1024 / 44100, to the nearest integer
        (ties to even), so a glide lasts about 23 ms at every rate. */
    static int detectorGlideSteps (double sampleRate) noexcept;

    const int maxOrder;

    AmbiMic virtualMic;
    MonoCompressor compressor;

    // The crossover filters, over the channels of the working order.
    std::unique_ptr<MultiSmoothIIR<float>> lowSplitLowpass, lowAllpassLowpass, lowAllpassHighpass, bandHighpass,
        bandLowpass, highHighpass;
    // The detector's band-pass, on the microphone signal.
    std::unique_ptr<MonoSmoothIIR<float>> detectorHighpass, detectorLowpass;

    /** The edges the filters were last designed for; 0 when they must be designed anew. */
    float lowerEdgeMemory = 0.0f, upperEdgeMemory = 0.0f;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int numChannels,
                       int numInputChannels, float micOrder, const DeesserSettings& settings,
                       BlockLevels& levels) noexcept;
    /** Sizes the crossovers' active groups for this many channels. */
    void setCrossoverChannels (int numChannels) noexcept;

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    /** The channel count the crossovers were last sized for. */
    int crossoverChannels = -1;
    int lastPieceLength = 0;

    juce::AudioBuffer<float> micBuffer;
    // Work buffers: the low band (x, then LP1 x, then LP2(LP1 x)), HP2(LP1 x), the middle band
    // and the high band.
    juce::AudioBuffer<float> lowBuffer, lowHighpassBuffer, bandBuffer, highBuffer;
    std::vector<float> gains;

    std::array<MultiSmoothIIR<float>*, 6> crossoverList {};
};
} // namespace deesser
