/*
 * Runs the audio and the saved state of both dynamics processors. For each block it detects the
 * input's order, reads the parameters once and then, chunk by chunk, computes gains from channel 0
 * and multiplies them onto the channels of that order. The law, compressor or gate, comes in as
 * the type of the gain computer; the rest is shared in the base class. The visualiser's history is
 * fed from the same chunks. The display range lives apart from the parameters, in an atomic that
 * the editor and the state functions share.
 */
#include "PluginProcessor.h"

#include "NumberParsing.h"
#include "PluginEditor.h"

#include <cmath>

const juce::Identifier DynamicsAudioProcessor::visualiserRangeID ("visualiserRange");

juce::AudioProcessorValueTreeState::ParameterLayout DynamicsAudioProcessor::createParameterLayout()
{
    struct Range
    {
        const char* name;
        float min, max, step, defaultValue;
        const char* label;
    };
    // In the order of parameterIDs.
    const Range ranges[] = {
        { "Input Gain", -60.0f, 24.0f, 0.1f, 0.0f, "" },
        { "Threshold", -60.0f, 0.0f, 0.1f, -30.0f, "dB" },
        { "Ratio", 1.0f, 20.0f, 0.1f, 2.0f, "" },
        { "Knee Width", 0.0f, 10.0f, 0.1f, 0.0f, "dB" },
        { "Attack", 0.5f, 200.0f, 0.5f, 10.0f, "ms" },
        { "Release", 0.5f, 200.0f, 0.5f, 50.0f, "ms" },
        { "Make Up Gain", -24.0f, 24.0f, 0.1f, 0.0f, "dB" },
        { "Level Detection", 0.0f, 1.0f, 1.0f, 1.0f, "" },
    };
    // Catches a missing or extra row, not a swapped one: ids and rows are paired by position
    // alone.
    static_assert (std::size (ranges) == parameterIDs.size());

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (size_t i = 0; i < parameterIDs.size(); ++i)
    {
        const auto& s = ranges[i];
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameterIDs[i] }, s.name, juce::NormalisableRange<float> (s.min, s.max, s.step),
            s.defaultValue, juce::AudioParameterFloatAttributes().withLabel (s.label)));
    }
    return layout;
}

DynamicsAudioProcessor::DynamicsAudioProcessor (const juce::String& name, const juce::Identifier& stateType)
    : SoundFieldProcessor (name),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    // Keeping the pointers spares the audio thread a lookup by id in each block. The values read
    // here are the defaults, which gives readParameters() a finite fallback from the first block
    // on.
    for (size_t i = 0; i < parameterIDs.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (parameterIDs[i]);
        lastFiniteValues[i] = rawValues[i]->load();
    }

    parameters.state.setProperty (visualiserRangeID, static_cast<double> (vanto::dynamics::defaultRangeDb), nullptr);
}

DynamicsAudioProcessor::~DynamicsAudioProcessor() = default;

void DynamicsAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    prepareOrderDetection (sampleRate, samplesPerBlock);
    visualiser.prepare (sampleRate, displayTimeSpanSeconds);
}

DynamicsAudioProcessor::BlockParameters DynamicsAudioProcessor::readParameters() noexcept
{
    std::array<float, parameterIDs.size()> v {};
    for (size_t i = 0; i < v.size(); ++i)
    {
        // NaN or infinity would spread into the gains, so such a value is passed over: if the
        // threshold reads -30 and then NaN, the block still gets -30.
        const float value = rawValues[i]->load (std::memory_order_relaxed);
        if (std::isfinite (value))
            lastFiniteValues[i] = value;
        v[i] = lastFiniteValues[i];
    }

    BlockParameters p;
    p.inputGainDb = v[0];
    p.settings.threshold = v[1];
    p.settings.ratio = v[2];
    p.settings.kneeWidth = v[3];
    p.settings.attackMs = v[4];
    p.settings.releaseMs = v[5];
    p.makeUpGainDb = v[6];
    p.settings.detector = vanto::dynamics::detectorFor (v[7]);
    return p;
}

template <typename Computer>
void DynamicsAudioProcessor::computeGains (Computer& computer, const float* channel0, int numSamples, float inputGain,
                                           float makeUpGainDb, bool recording) noexcept
{
    // processDynamics() passes at most gainChunkLength samples, so this proves at compile time
    // that the computer can take each run whole.
    static_assert (Computer::maxRunLength >= gainChunkLength);
    computer.process (channel0, inputGain, gainChangesDb.data(), numSamples);

    // The input gain rides on the dynamics gain: one multiply per channel-sample.
    computer.gains (gainChangesDb.data(), makeUpGainDb, inputGain, gains.data(), numSamples);

    // Has to happen before the caller multiplies the gains in, since that overwrites channel 0 and
    // the history needs the samples as they arrived.
    if (recording)
        visualiser.history.add (*computer.kernels, channel0, inputGain, gains.data(), gainChangesDb.data(), numSamples);
}

template <typename Computer>
void DynamicsAudioProcessor::processDynamics (juce::AudioBuffer<float>& buffer, Computer& computer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // The order of the input as it arrives, before any gain.
    const int order = detectInputOrder (buffer);
    // Comes before the early returns, so that even an empty block adopts a waiting layout, and
    // before isRecording() is asked below.
    visualiser.history.beginBlock();
    if (numChannels == 0)
        return;

    // The smallest of the three limits counts: with 16 channels in the buffer, 16 outputs and an
    // order that needs 4, the dynamics gain reaches channels 0 to 3.
    const int gainedChannels = juce::jmin (numChannels, getTotalNumOutputChannels(), vanto::numChannelsForOrder (order));
    const int inputChannels = juce::jmin (numChannels, getTotalNumInputChannels());

    const auto p = readParameters();
    const float inputGain = juce::Decibels::decibelsToGain (p.inputGainDb);
    computer.beginBlock (p.settings);

    // Channels outside the working order get the input gain alone; outputs without an input carry
    // nothing. The channels of the order get the input gain with the dynamics gain below.
    if (inputGain != 1.0f)
        for (int ch = gainedChannels; ch < inputChannels; ++ch)
            buffer.applyGain (ch, 0, numSamples, inputGain);
    // With 4 inputs, 9 gained channels and 16 in the buffer, this clears 9 to 15; channels 4 to 8
    // are cleared further down.
    for (int ch = juce::jmax (inputChannels, gainedChannels); ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples == 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();

    // Outputs of the order without an input are cleared before the gain, which leaves them silent.
    for (int ch = inputChannels; ch < gainedChannels; ++ch)
        juce::FloatVectorOperations::clear (channels[ch], numSamples);

    const bool recording = visualiser.history.isRecording();
    // Cutting the block up keeps each run within gainChunkLength, however long a block the host
    // sends; the last run may be shorter.
    for (int start = 0; start < numSamples; start += gainChunkLength)
    {
        const int length = juce::jmin (gainChunkLength, numSamples - start);
        // Channel 0 exists here, as a buffer without channels has returned above. It alone steers
        // the gain, so the channels of the order keep their proportions to each other.
        computeGains (computer, channels[0] + start, length, inputGain, p.makeUpGainDb, recording);

        // One gain per sample, the same product on every channel of the working order.
        computer.kernels->multiplyChannels (channels, gainedChannels, start, gains.data(), length);
    }
}

void DynamicsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The range is kept outside the tree, so that the editor's timer never writes the tree while
    // a host thread saves it.
    auto tree = parameters.copyState();
    // The live tree may still hold an older range than the one picked in the editor, so the copy
    // gets the current one.
    tree.setProperty (visualiserRangeID, static_cast<double> (storedVisualiserRange.load()), nullptr);
    vanto::StateBlob::write (tree, destData);
}

// A state that cannot be read leaves the range alone. One without a range attribute resets it to
// the default, even if the parameters were not replaced. One with the attribute changes the range
// only if the parameters were replaced too.
void DynamicsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto loaded = vanto::StateBlob::load (parameters, data, sizeInBytes);
    if (loaded.element == nullptr)
        return; // not a state at all: nothing changes, the range included

    const auto rangeAttribute = visualiserRangeID.toString();
    if (! loaded.element->hasAttribute (rangeAttribute))
    {
        // Whatever the tag, a state without a range shows the default one.
        storedVisualiserRange.store (vanto::dynamics::defaultRangeDb);
    }
    else if (loaded.replaced)
    {
        // Text that is not a plain finite number gives the default range.
        const auto stored = vanto::parseNumber (loaded.element->getStringAttribute (rangeAttribute));
        storedVisualiserRange.store (stored ? vanto::dynamics::acceptedRangeOrDefault (*stored) : vanto::dynamics::defaultRangeDb);
    }

    // The tree now holds the range as it was loaded; overwriting it with the checked number makes
    // the tree and the atomic agree.
    if (loaded.replaced)
        parameters.state.setProperty (visualiserRangeID, static_cast<double> (storedVisualiserRange.load()), nullptr);
}

// A range that is not accepted is dropped and the earlier one stays.
void DynamicsAudioProcessor::setVisualiserRange (float rangeDb)
{
    if (vanto::dynamics::isAcceptedRange (rangeDb))
        storedVisualiserRange.store (rangeDb);
}

//==================================================================================================
template <typename Law>
void DynamicsProcessorWith<Law>::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    computer.prepare (sampleRate);
    DynamicsAudioProcessor::prepareToPlay (sampleRate, samplesPerBlock);
}

template <typename Law>
void DynamicsProcessorWith<Law>::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processDynamics (buffer, computer);
}

template <typename Law>
void DynamicsProcessorWith<Law>::reset()
{
    // Only the gain computer starts afresh; the recorded history stays on display.
    computer.reset();
}

// The template bodies are visible in this file alone, so each law in use needs its instantiation
// here, or other files fail to link.
template class DynamicsProcessorWith<vanto::dynamics::CompressorLaw>;
template class DynamicsProcessorWith<vanto::dynamics::GateLaw>;

//==================================================================================================
juce::Identifier SqueezoAudioProcessor::stateType()
{
    // The constructor calls this before its base exists, so the result must not depend on the
    // object.
    return juce::Identifier ("Vanto" + juce::String ("Compressor") + "Params");
}

SqueezoAudioProcessor::SqueezoAudioProcessor() : DynamicsProcessorWith ("OrvelCompressor", stateType()) {}

juce::AudioProcessorEditor* SqueezoAudioProcessor::createEditor()
{
    // The host's side takes ownership of the editor returned.
    return new SqueezoAudioProcessorEditor (*this, parameters);
}

juce::Identifier FloorixAudioProcessor::stateType()
{
    return juce::Identifier ("Vanto" + juce::String ("Gate") + "Params");
}

FloorixAudioProcessor::FloorixAudioProcessor() : DynamicsProcessorWith ("OrvelGate", stateType()) {}

juce::AudioProcessorEditor* FloorixAudioProcessor::createEditor()
{
    return new FloorixAudioProcessorEditor (*this, parameters);
}
