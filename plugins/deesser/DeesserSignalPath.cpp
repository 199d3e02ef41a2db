/*
 * Turns down one frequency band of a sound field by a gain derived from a virtual microphone.
 * process updates the parameters, fits the filters to the channel count and cuts the block into
 * pieces no longer than the prepared size. For each piece, processPiece renders and band-passes
 * the microphone, has the compressor fill one gain per sample, splits the channels into low, band
 * and high, and sums them with that gain on the band. All channels share the same gains. prepare
 * has to succeed first, as it sizes the buffers and filters; until then process leaves the audio
 * as it is.
 */
#include "DeesserSignalPath.h"

#include <AmbisonicOrder.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace deesser
{
// The sums run over all pieces of a block and the root is taken only here, so the level covers the
// whole block however it was cut. An empty block reads 0.
float BlockLevels::detectorRms() const noexcept
{
    return numSamples > 0 ? static_cast<float> (std::sqrt (detectorSumOfSquares / numSamples)) : 0.0f;
}

float BlockLevels::gainRms() const noexcept
{
    return numSamples > 0 ? static_cast<float> (std::sqrt (gainSumOfSquares / numSamples)) : 0.0f;
}

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

Coefficients::Ptr identitySection()
{
    // Numerator 1, 0, 0 over denominator 1, 0, 0: the output equals the input. It fills the
    // detector filters until updateFilterParameters writes real designs into them.
    return new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

/** The highest channel count any block handles: the largest order the toolkit evaluates. */
constexpr int maxChannelsEver = 121;
} // namespace

DeesserSignalPath::DeesserSignalPath (int highestOrder)
    : maxOrder (std::clamp (highestOrder, 0, 10)),
      virtualMic (maxOrder),
      lowSplitLowpass (std::make_unique<MultiSmoothIIR<float>>()),
      lowAllpassLowpass (std::make_unique<MultiSmoothIIR<float>>()),
      lowAllpassHighpass (std::make_unique<MultiSmoothIIR<float>>()),
      bandHighpass (std::make_unique<MultiSmoothIIR<float>>()),
      bandLowpass (std::make_unique<MultiSmoothIIR<float>>()),
      highHighpass (std::make_unique<MultiSmoothIIR<float>>()),
      detectorHighpass (std::make_unique<MonoSmoothIIR<float>> (identitySection())),
      detectorLowpass (std::make_unique<MonoSmoothIIR<float>> (identitySection()))
{
    // Plain pointers to filters the unique_ptrs own, for the steps all six multichannel filters
    // share. The two detector filters are mono and are handled on their own.
    crossoverList = { lowSplitLowpass.get(), lowAllpassLowpass.get(), lowAllpassHighpass.get(),
                      bandHighpass.get(), bandLowpass.get(), highHighpass.get() };
}

int DeesserSignalPath::detectorGlideSteps (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 1024;
    // Keeps the glide at 1024 samples' worth of time at 44.1 kHz, about 23 ms: 48 kHz gives
    // 1114.56, rounded to 1115. The cap keeps the conversion to int in range, even for an infinite
    // rate.
    const double steps = std::nearbyint (std::min (sampleRate * 1024.0 / 44100.0, 1.0e7));
    return std::max (1, static_cast<int> (steps));
}

void DeesserSignalPath::prepare (double sampleRate, int maxBlockSize)
{
    // The negated test also turns away a NaN rate. Buffers and filters keep what they had; the
    // zeroed fields are what mark the path as unprepared.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)) || maxBlockSize <= 0)
    {
        preparedSampleRate = 0.0;
        preparedBlockSize = 0;
        return;
    }

    preparedSampleRate = sampleRate;
    preparedBlockSize = maxBlockSize;
    preparedChannels = vanto::numChannelsForOrder (maxOrder);

    micBuffer.setSize (1, maxBlockSize);
    for (auto* b : { &lowBuffer, &lowHighpassBuffer, &bandBuffer, &highBuffer })
        b->setSize (preparedChannels, maxBlockSize);
    gains.assign (static_cast<size_t> (maxBlockSize), 0.0f);

    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (maxBlockSize),
                                        static_cast<juce::uint32> (preparedChannels) };
    for (auto* f : crossoverList)
        f->prepare (spec);

    for (auto* f : { detectorHighpass.get(), detectorLowpass.get() })
    {
        f->numSteps = detectorGlideSteps (sampleRate);
        f->reset();
    }

    compressor.prepare (sampleRate);

    // Designs for this sample rate from the next update on.
    lowerEdgeMemory = 0.0f;
    upperEdgeMemory = 0.0f;
}

void DeesserSignalPath::reset (const DeesserSettings& settings, int workingOrder)
{
    compressor.reset();
    compressor.setParameters (settings.threshold, settings.ratio, settings.attackTime, settings.releaseTime);
    std::fill (gains.begin(), gains.end(), 0.0f);
    micBuffer.clear();

    if (! isPrepared())
        return;

    // Written before the filters are reset below, so they already hold the designs for these
    // settings when they start over.
    updateFilterParameters (settings.bandCentre, settings.bandWidth);

    const int order = std::clamp (workingOrder, 0, maxOrder);
    // The input count of the next block is not known here, so the prepared channels stand in for
    // it. A block with fewer channels may hold the order lower and then ramps to it.
    virtualMic.prime (settings.azimuth, settings.elevation,
                      AmbiMic::fractionalOrderFor (order, settings.focus, maxOrder, preparedChannels));

    for (auto* f : crossoverList)
        f->reset();
    detectorHighpass->reset();
    detectorLowpass->reset();
    setCrossoverChannels (vanto::numChannelsForOrder (order));
}

void DeesserSignalPath::setCrossoverChannels (int numChannels) noexcept
{
    crossoverChannels = numChannels;
    // The filters work on groups of four channels, so the count is rounded up: 9 channels need 3
    // groups, 16 need 4.
    const int groups = (numChannels + 3) / 4;
    for (auto* f : crossoverList)
        f->numGroups = std::min (f->getNumPreparedGroups(), groups);
}

void DeesserSignalPath::updateFilterParameters (float bandCentre, float bandWidth) noexcept
{
    if (! isPrepared())
        return;

    const auto edges = bandEdgesFor (bandCentre, bandWidth, preparedSampleRate);

    // The low split, the band's lower edge and the detector's lower edge take their sections from
    // one design. They have to change together, or the bands would no longer meet and the detector
    // would listen to another band than the one turned down.
    if (edges.lower != lowerEdgeMemory)
    {
        const auto s = designEdgeSections (edges.lower, preparedSampleRate);
        writeSection (*bandHighpass->coefficients, s.highpass);
        writeSection (*lowSplitLowpass->coefficients, s.lowpass);
        writeSection (*detectorHighpass->coefficients, s.highpass);
        lowerEdgeMemory = edges.lower;
    }

    // The upper edge also feeds the two low-branch filters, which pass the low band through the
    // same crossover that separates band from high.
    if (edges.upper != upperEdgeMemory)
    {
        const auto s = designEdgeSections (edges.upper, preparedSampleRate);
        writeSection (*highHighpass->coefficients, s.highpass);
        writeSection (*bandLowpass->coefficients, s.lowpass);
        writeSection (*lowAllpassHighpass->coefficients, s.highpass);
        writeSection (*lowAllpassLowpass->coefficients, s.lowpass);
        writeSection (*detectorLowpass->coefficients, s.lowpass);
        upperEdgeMemory = edges.upper;
    }
}

BlockLevels DeesserSignalPath::process (juce::AudioBuffer<float>& buffer, int numInputChannels, int workingOrder,
                                        const DeesserSettings& settings) noexcept
{
    BlockLevels levels;
    if (! isPrepared())
        return levels; // nothing to filter with: the audio passes as it is

    const int numSamples = buffer.getNumSamples();
    const int inputs = std::clamp (numInputChannels, 0, std::min (buffer.getNumChannels(), preparedChannels));

    compressor.clearNonFiniteState();
    compressor.setParameters (settings.threshold, settings.ratio, settings.attackTime, settings.releaseTime);
    updateFilterParameters (settings.bandCentre, settings.bandWidth);

    // The channels of the working order. When it changes, channels that start being filtered
    // start from silence (they were silent); those already running go on, so nothing is heard.
    const int order = std::min (workingOrder, maxOrder);
    // Whichever is smaller counts: order 3 asks for 16 channels, but with 9 inputs only 9 are
    // filtered.
    const int numChannels = std::min (inputs, vanto::numChannelsForOrder (order));
    if (numChannels != crossoverChannels)
    {
        // Channels filtered both before and now: going from 4 to 9 gives 4, so the states from
        // channel 4 on are cleared.
        const int running = std::max (0, std::min (numChannels, crossoverChannels));
        setCrossoverChannels (numChannels);
        for (auto* f : crossoverList)
            f->clearState (running);
    }

    // One order serves the whole block. Later pieces therefore find unchanged gains, and a change
    // of direction or order ramps over the first piece only.
    const float micOrder = AmbiMic::fractionalOrderFor (order, settings.focus, maxOrder, inputs);

    if (numSamples == 0)
    {
        // No sample to ramp over: the microphone takes its new gains at once.
        virtualMic.render (buffer.getArrayOfReadPointers(), inputs, micBuffer.getWritePointer (0), 0,
                           settings.azimuth, settings.elevation, micOrder);
        return levels;
    }

    // A block may be longer than prepare was told: 1200 samples with 512 prepared run as 512, 512
    // and 176. `levels` collects the sums of all pieces.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
        processPiece (buffer, start, std::min (preparedBlockSize, numSamples - start), numChannels, inputs,
                      micOrder, settings, levels);
    return levels;
}

void DeesserSignalPath::processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int numChannels,
                                      int numInputChannels, float micOrder, const DeesserSettings& settings,
                                      BlockLevels& levels) noexcept
{
    // The microphone and its detector band-pass.
    std::array<const float*, maxChannelsEver> inputs {};
    // The array lives on the stack, so nothing allocates; `inputs` in process was clamped to
    // preparedChannels, at most 11 x 11 = 121 for order 10.
    for (int ch = 0; ch < numInputChannels; ++ch)
        inputs[static_cast<size_t> (ch)] = buffer.getReadPointer (ch, start);

    float* detector = micBuffer.getWritePointer (0);
    // The microphone reads the unprocessed channels, so it has to run before the loop below writes
    // the output over them.
    virtualMic.render (inputs.data(), numInputChannels, detector, numSamples, settings.azimuth, settings.elevation,
                       micOrder);
    detectorHighpass->processChannel (detector, detector, static_cast<size_t> (numSamples));
    detectorLowpass->processChannel (detector, detector, static_cast<size_t> (numSamples));

    // Summed in double, since a float total would lose small squares once it has grown.
    double detectorSum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        detectorSum += static_cast<double> (detector[i]) * detector[i];
    levels.detectorSumOfSquares += detectorSum;

    // The gain for every sample.
    levels.gainSumOfSquares += compressor.process (detector, gains.data(), numSamples);
    levels.numSamples += numSamples;
    lastPieceLength = numSamples;

    // The three bands of every channel of the working order. Resizing within the prepared sizes
    // only moves the channel starts; it never allocates.
    if (numChannels > 0)
    {
        // The filters take whole buffers, so these must have exactly this piece's size. Old
        // contents need not be kept: the copies below overwrite them.
        for (auto* b : { &lowBuffer, &lowHighpassBuffer, &bandBuffer, &highBuffer })
            b->setSize (numChannels, numSamples, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* x = buffer.getReadPointer (ch, start);
            juce::FloatVectorOperations::copy (lowBuffer.getWritePointer (ch), x, numSamples);
            juce::FloatVectorOperations::copy (bandBuffer.getWritePointer (ch), x, numSamples);
            juce::FloatVectorOperations::copy (highBuffer.getWritePointer (ch), x, numSamples);
        }

        lowSplitLowpass->process (lowBuffer);
        // This copy belongs between the two filter steps: it needs the output of the low split,
        // which the next filter overwrites in place.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (lowHighpassBuffer.getWritePointer (ch), lowBuffer.getReadPointer (ch),
                                               numSamples);
        lowAllpassLowpass->process (lowBuffer);
        lowAllpassHighpass->process (lowHighpassBuffer);
        bandHighpass->process (bandBuffer);
        bandLowpass->process (bandBuffer);
        highHighpass->process (highBuffer);

        const float* g = gains.data();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = buffer.getWritePointer (ch, start);
            const float* mid = bandBuffer.getReadPointer (ch);
            if (settings.monitorBand)
            {
                // Monitoring plays the band alone, with the gain applied and with the same sign it
                // has in the full mix.
                for (int i = 0; i < numSamples; ++i)
                    out[i] = -(mid[i] * g[i]);
            }
            else
            {
                const float* low = lowBuffer.getReadPointer (ch);
                const float* lowHigh = lowHighpassBuffer.getReadPointer (ch);
                const float* high = highBuffer.getReadPointer (ch);
                // Second-order low-pass and high-pass sections of one edge are in opposite phase,
                // which is why the band is subtracted and the low branch is a difference. The
                // signs belong together: flipping one alone would make neighbouring bands cancel
                // around their edge.
                for (int i = 0; i < numSamples; ++i)
                    out[i] = (-(mid[i] * g[i]) + (low[i] - lowHigh[i])) + high[i];
            }
        }
    }

    // Channels above the filtered ones are silenced rather than passed on unprocessed. With
    // numChannels 0 this clears every channel, after the detector has read its inputs.
    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, numSamples);
}
} // namespace deesser
