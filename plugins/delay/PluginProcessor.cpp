#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <limits>

namespace
{
juce::ParameterID pid (const juce::String& id) { return { id, 1 }; }

/** Message-thread period of the tap-time publication. */
constexpr int publicationPeriodMs = 50;
} // namespace

void EchonaAudioProcessor::BoundedValue::bind (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    value = tree.getRawParameterValue (id);
    const auto& range = tree.getParameter (id)->getNormalisableRange();
    lowest = range.start;
    highest = range.end;
    last = value->load();
}

float EchonaAudioProcessor::BoundedValue::read() noexcept
{
    const float v = value->load();
    if (std::isfinite (v))
        last = juce::jlimit (lowest, highest, v);
    return last;
}

juce::Identifier EchonaAudioProcessor::stateType()
{
    return juce::Identifier ("Vanto" + juce::String ("Delay") + "Params");
}

juce::String EchonaAudioProcessor::tapParameterID (int tap, const char* suffix)
{
    return "Delay" + juce::String (tap) + suffix;
}

juce::AudioProcessorValueTreeState::ParameterLayout EchonaAudioProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;
    const auto label = [] (const char* text) { return juce::AudioParameterFloatAttributes().withLabel (text); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (pid ("dryGain_dB"), "Dry gain", Range (-60.0f, 12.0f, 0.1f), 0.0f, label ("dB")));
    layout.add (std::make_unique<Float> (pid ("wetGain_dB"), "Wet gain", Range (-60.0f, 12.0f, 0.1f), 0.0f, label ("dB")));

    for (int tap = 0; tap < numTaps; ++tap)
    {
        const auto id = [tap] (const char* suffix) { return pid (tapParameterID (tap, suffix)); };
        const auto name = [tap] (const char* ending) { return "Delay " + juce::String (tap + 1) + ending; };

        layout.add (std::make_unique<Float> (id ("_time"), name (" time"), Range (0.0f, 10000.0f, 0.5f, 0.4f), 50.0f, label ("ms")));
        layout.add (std::make_unique<Float> (id ("_syncFactor"), name (" sync factor"), Range (0.0f, 19.0f, 1.0f), 4.0f,
                                             label ("beat")));
        layout.add (std::make_unique<Float> (id ("_sync"), "Sync " + juce::String (tap + 1), Range (0.0f, 1.0f, 1.0f), 0.0f));
        layout.add (std::make_unique<Float> (id ("_dBgain"), name (" gain"), Range (-60.0f, 6.0f, 0.1f), -6.0f, label ("dB")));
        layout.add (std::make_unique<Float> (id ("_dBfeedback"), name (" feedback"), Range (-60.0f, 0.0f, 0.1f), -60.0f,
                                             label ("dB")));
        layout.add (std::make_unique<Float> (id ("_yaw"), name (" yaw"), Range (-180.0f, 180.0f, 1.0f), 0.0f, label ("deg")));
        layout.add (std::make_unique<Float> (id ("_pitch"), name (" pitch"), Range (-180.0f, 180.0f, 1.0f), 0.0f, label ("deg")));
        layout.add (std::make_unique<Float> (id ("_roll"), name (" roll"), Range (-180.0f, 180.0f, 1.0f), 0.0f, label ("deg")));
        layout.add (std::make_unique<Float> (id ("_bypass"), name (" bypass"), Range (0.0f, 1.0f, 1.0f), tap == 0 ? 0.0f : 1.0f));
    }
    return layout;
}

EchonaAudioProcessor::EchonaAudioProcessor()
    : SoundFieldProcessor ("OrvelDelay"),
      lineMemoryLimitBytes (static_cast<std::size_t> (juce::jmax (1, juce::SystemStats::getMemorySizeInMegabytes())) << 20),
      parameters (*this, nullptr, stateType(), createParameterLayout())
{
    dryGain.bind (parameters, "dryGain_dB");
    wetGain.bind (parameters, "wetGain_dB");
    for (int tap = 0; tap < numTaps; ++tap)
    {
        auto& p = tapParameters[static_cast<size_t> (tap)];
        const auto id = [tap] (const char* suffix) { return tapParameterID (tap, suffix); };
        p.time.bind (parameters, id ("_time"));
        p.syncFactor.bind (parameters, id ("_syncFactor"));
        p.gain.bind (parameters, id ("_dBgain"));
        p.feedback.bind (parameters, id ("_dBfeedback"));
        p.yaw.bind (parameters, id ("_yaw"));
        p.pitch.bind (parameters, id ("_pitch"));
        p.roll.bind (parameters, id ("_roll"));
        p.sync = parameters.getRawParameterValue (id ("_sync"));
        p.bypass = parameters.getRawParameterValue (id ("_bypass"));
        p.timeParameter = dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (id ("_time")));
        jassert (p.sync != nullptr && p.bypass != nullptr && p.timeParameter != nullptr);

        tapTimes[static_cast<size_t> (tap)] = p.time.last;
        syncedTimes[static_cast<size_t> (tap)] = std::numeric_limits<float>::quiet_NaN();
    }

    startTimer (publicationPeriodMs);
}

EchonaAudioProcessor::~EchonaAudioProcessor()
{
    stopTimer();
}

//==============================================================================
float EchonaAudioProcessor::syncedTimeMs (int factorIndex, std::optional<double> beatsPerMinute) noexcept
{
    if (! beatsPerMinute || ! std::isfinite (*beatsPerMinute) || *beatsPerMinute <= 0.0)
        return vanto::Echona<float>::maxDelayMs;

    const auto factor = syncFactors[static_cast<size_t> (juce::jlimit (0, numSyncFactors - 1, factorIndex))];
    const float time = factor * 60000.0f / static_cast<float> (*beatsPerMinute);
    // A tempo too slow for the line, or so slow that it rounds to 0 in single precision.
    if (! (time < vanto::Echona<float>::maxDelayMs))
        return vanto::Echona<float>::maxDelayMs;
    return juce::jmax (0.0f, time);
}

std::optional<double> EchonaAudioProcessor::hostTempo() const noexcept
{
    if (! lastPosition.hasValue())
        return std::nullopt;
    if (const auto bpm = lastPosition->getBpm())
        return *bpm;
    return std::nullopt;
}

float EchonaAudioProcessor::setDelayTime (int tap) noexcept
{
    const auto index = static_cast<size_t> (tap);
    auto& p = tapParameters[index];

    const float sync = p.sync->load();
    if (std::isfinite (sync) && static_cast<int> (sync) == 1)
    {
        const float time = syncedTimeMs (static_cast<int> (p.syncFactor.read()), hostTempo());
        tapTimes[index] = time;
        syncedTimes[index] = time;
    }
    else if (std::isfinite (sync) && static_cast<int> (sync) == 0)
    {
        tapTimes[index] = p.time.read();
        syncedTimes[index] = std::numeric_limits<float>::quiet_NaN();
    }
    // Any other switch value leaves the time as it was.
    return tapTimes[index].load();
}

void EchonaAudioProcessor::publishTapTimes()
{
    for (int tap = 0; tap < numTaps; ++tap)
    {
        const auto& p = tapParameters[static_cast<size_t> (tap)];
        const float time = syncedTimes[static_cast<size_t> (tap)].load();
        if (! std::isfinite (time) || ! (p.sync->load() >= 0.5f))
            continue;

        auto& parameter = *p.timeParameter;
        const float onGrid = parameter.getNormalisableRange().snapToLegalValue (time);
        // The parameter's value is on the grid too, so an equal time compares exactly equal and a
        // steady tempo publishes once.
        if (parameter.get() != onGrid)
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (onGrid));
    }
}

void EchonaAudioProcessor::timerCallback()
{
    publishTapTimes();
}

//==============================================================================
void EchonaAudioProcessor::releaseTaps()
{
    delayLines.clear();
    rotators.clear();
    tapOutputBuffer.setSize (0, 0);
    wetSumBuffer.setSize (0, 0);
    preparedOrder = -1;
}

void EchonaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    prepareOrderDetection (sampleRate, preparedBlockSize);

    // Lines for the channels the bus brings, up to the highest order.
    const int channels = juce::jmin (getTotalNumInputChannels(), vanto::numChannelsForOrder (maxOrder));
    const int order = vanto::orderForNumChannels (channels);

    const auto lineBytes = vanto::Echona<float>::lineBytesFor (sampleRate, preparedBlockSize, juce::jmax (0, order));
    const bool fits = lineBytes.has_value() && *lineBytes <= lineMemoryLimitBytes / numTaps;

    // Lines of another size are freed before any new one is made, so two sets never coexist.
    if (! fits || delayLines.size() != numTaps || order < 0
        || delayLines[0]->getLineLength() != vanto::Echona<float>::lineLengthFor (sampleRate, preparedBlockSize)
        || delayLines[0]->getNumLineChannels() != vanto::numChannelsForOrder (order))
        releaseTaps();

    bool ready = order < 0; // no input channels: nothing to delay
    if (fits && order >= 0)
    {
        ready = true;
        for (int tap = 0; tap < numTaps && ready; ++tap)
        {
            if (delayLines.size() <= tap)
                delayLines.add (new vanto::Echona<float>());
            ready = delayLines[tap]->prepareToPlay (sampleRate, preparedBlockSize, order);
        }
    }

    if (! ready || order < 0)
    {
        releaseTaps();
    }
    else
    {
        // New rotators: angles 0 and order 1, so the first block starts without a fade.
        rotators.clear();
        for (int tap = 0; tap < numTaps; ++tap)
            rotators.add (new vanto::Gyrex<float>())->prepareToPlay (order, preparedBlockSize);

        const int n = vanto::numChannelsForOrder (order);
        tapOutputBuffer.setSize (n, preparedBlockSize);
        wetSumBuffer.setSize (n, preparedBlockSize);
        preparedOrder = order;
    }

    linesUnavailable = ! ready;
    reset();
}

void EchonaAudioProcessor::releaseResources()
{
    releaseTaps();
}

void EchonaAudioProcessor::setUpTap (int tap, int order) noexcept
{
    auto& p = tapParameters[static_cast<size_t> (tap)];

    auto& line = *delayLines[tap];
    line.lineOrder = order;
    line.setDelayMs (setDelayTime (tap));
    line.feedbackDb = p.feedback.read(); // at most 0 dB: exactly 1, repeats that never decay
    line.gainDb = p.gain.read();

    auto& rotator = *rotators[tap];
    rotator.yawDeg = p.yaw.read();
    rotator.pitchDeg = p.pitch.read();
    rotator.rollDeg = p.roll.read();
    rotator.rotOrder = order;
}

void EchonaAudioProcessor::reset()
{
    const int order = juce::jmin (getWorkingOrder(), preparedOrder);
    for (int tap = 0; tap < delayLines.size() && tap < rotators.size(); ++tap)
    {
        setUpTap (tap, order);
        delayLines[tap]->reset();

        // The current matrix becomes the rotation for the tap's angles, with nothing left to fade.
        auto& rotator = *rotators[tap];
        rotator.updateRotMat (rotator.yawDeg, rotator.pitchDeg, rotator.rollDeg, rotator.rotOrder);
        rotator.updateRotMat (rotator.yawDeg, rotator.pitchDeg, rotator.rollDeg, rotator.rotOrder);
    }

    // Empty lines sound nowhere.
    ringingOrder = -1;
    quietSamplesAbove = 0;

    // Written here first, so that no block faults their pages in.
    tapOutputBuffer.clear();
    wetSumBuffer.clear();
}

//==============================================================================
void EchonaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    lastPosition = {};
    if (auto* head = getPlayHead())
        lastPosition = head->getPosition();

    const int numSamples = buffer.getNumSamples();
    const int ins = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    // The working order: what the input carries, never above the inputs or the lines; but while
    // the lines still sound at a higher order than the input now carries, they keep that order,
    // so the echoes there fade out as they would instead of stopping.
    int channelCap = ins;
    if (preparedOrder >= 0)
        channelCap = juce::jmin (channelCap, vanto::numChannelsForOrder (preparedOrder));
    const int inputOrder = vanto::orderForNumChannels (juce::jmin (vanto::numChannelsForOrder (detectInputOrder (buffer)), channelCap));
    const int order = juce::jmax (inputOrder, juce::jmin (ringingOrder, vanto::orderForNumChannels (channelCap)));
    orderDetection.workingOrder.exchange (order);

    const float dry = dryGainFactor.of (dryGain.read());
    const float wet = wetGainFactor.of (wetGain.read());

    if (! buffer.hasBeenCleared())
        for (int ch = ins; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

    if (numSamples <= 0)
        return; // nothing moves: the lines keep their positions and the rotators their fades

    // Without lines (none could be had) or without channels, only the dry signal passes.
    int activeTaps[numTaps];
    int numActive = 0;
    if (order >= 0 && preparedOrder >= 0)
        for (int tap = 0; tap < numTaps; ++tap)
            if (tapParameters[static_cast<size_t> (tap)].bypass->load() == 0.0f)
            {
                setUpTap (tap, order);
                activeTaps[numActive++] = tap;
            }

    if (numActive == 0)
    {
        buffer.applyGain (dry);
        return;
    }

    const double inputEnergyAbove = energyAbove (buffer, inputOrder, order);

    // Blocks longer than prepared are processed in pieces of the prepared length.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
        processPiece (buffer, start, juce::jmin (preparedBlockSize, numSamples - start), order, dry, wet, activeTaps,
                      numActive);

    followRinging (buffer, inputOrder, order, inputEnergyAbove, dry, activeTaps, numActive);
}

double EchonaAudioProcessor::energyAbove (const juce::AudioBuffer<float>& buffer, int inputOrder, int order) noexcept
{
    double energy = 0.0;
    for (int ch = vanto::numChannelsForOrder (inputOrder); ch < vanto::numChannelsForOrder (order); ++ch)
        energy += vanto::sumOfSquares (buffer.getReadPointer (ch), buffer.getNumSamples());
    return energy;
}

void EchonaAudioProcessor::followRinging (const juce::AudioBuffer<float>& buffer, int inputOrder, int order,
                                          double inputEnergyAbove, float dry, const int* activeTaps, int numActive) noexcept
{
    quietSamplesAbove = order > inputOrder ? quietSamplesAbove : 0;
    ringingOrder = order;
    if (order <= inputOrder)
        return;

    // Above the input's order the output is the dry input there plus the echoes. Louder than the
    // dry part alone could make it, the lines still sound there.
    const double samples = static_cast<double> (buffer.getNumSamples())
                         * (vanto::numChannelsForOrder (order) - vanto::numChannelsForOrder (inputOrder));
    const double outputLevel = std::sqrt (energyAbove (buffer, inputOrder, order) / samples);
    const double dryLevel = std::sqrt (inputEnergyAbove / samples) * dry;
    const bool sounding = outputLevel > 2.0 * dryLevel + vanto::OrderDetection::silenceThreshold;
    quietSamplesAbove = sounding ? 0 : quietSamplesAbove + buffer.getNumSamples();

    // Quiet for longer than the longest delay: nothing is left in the lines to come out there.
    int longestDelay = 0;
    for (int i = 0; i < numActive; ++i)
        longestDelay = juce::jmax (longestDelay, delayLines[activeTaps[i]]->delaySamples);
    if (quietSamplesAbove > longestDelay)
    {
        ringingOrder = inputOrder;
        quietSamplesAbove = 0;
    }
}

void EchonaAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int order,
                                         float dry, float wet, const int* activeTaps, int numActive) noexcept
{
    const int channels = vanto::numChannelsForOrder (order);
    std::array<float*, vanto::numChannelsForOrder (vanto::kHighestSupportedOrder)> channelPointers;
    for (int ch = 0; ch < channels; ++ch)
        channelPointers[static_cast<size_t> (ch)] = buffer.getWritePointer (ch, start);

    // The wet sum is written by the first tap and added to by the others. A tap whose rotation
    // leaves its signal as it is (all angles 0, no fade) goes from its line straight into the sum;
    // the others go through the tap buffer and are rotated into the sum. The output is the input
    // times dry plus the sum times wet: made by the last tap's line in the same pass when that
    // tap is unrotated (as in the default set-up, a single tap at 0 degrees), else in a pass of
    // its own.
    auto* const* io = channelPointers.data();
    auto* const* wetSum = wetSumBuffer.getArrayOfWritePointers();
    auto* const* tapOutput = tapOutputBuffer.getArrayOfWritePointers();
    bool outputDone = false;
    for (int i = 0; i < numActive; ++i)
    {
        const int tap = activeTaps[i];
        const bool accumulate = i > 0, last = i == numActive - 1;
        auto& line = *delayLines[tap];
        auto& rotator = *rotators[tap];

        const bool fading = rotator.beginSubBlock();
        if (! rotator.leavesUnrotated (channels, fading))
        {
            line.process (io, tapOutput, channels, numSamples);
            rotator.mixInto (wetSum, tapOutput, channels, numSamples, fading, accumulate);
        }
        else if (last)
        {
            line.processAndMix (io, accumulate ? wetSum : nullptr, channels, numSamples, dry, wet);
            outputDone = true;
        }
        else
        {
            line.process (io, wetSum, channels, numSamples, accumulate);
        }
        rotator.endSubBlock();
    }

    if (! outputDone)
        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = io[ch];
            const float* sum = wetSum[ch];
            for (int t = 0; t < numSamples; ++t)
                out[t] = out[t] * dry + sum[t] * wet;
        }
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGain (ch, start, numSamples, dry);
}

//==============================================================================
juce::AudioProcessorEditor* EchonaAudioProcessor::createEditor()
{
    return new EchonaAudioProcessorEditor (*this, parameters);
}

void EchonaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    publishTapTimes();
    vanto::StateBlob::write (parameters, destData);
}

void EchonaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! vanto::StateBlob::load (parameters, data, sizeInBytes).replaced)
        return;

    // The synced times worked out for the state before are not this one's: until the next block
    // works them out from the loaded parameters, nothing is published over the loaded times.
    for (auto& time : syncedTimes)
        time = std::numeric_limits<float>::quiet_NaN();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EchonaAudioProcessor();
}
