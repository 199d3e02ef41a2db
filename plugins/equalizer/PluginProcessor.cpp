#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
using equalizer::gainFactorFromDecibels;

constexpr float defaultFrequencies[] = { 50.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f };

/** The normalised value that makes the parameter's value, as the parameter tree reads it, exactly
    `target`, or the nearest one there is. A parameter keeps convertFrom0to1 of what it is given,
    and the tree reads back convertFrom0to1 (getValue()), through the (skewed) range and its step
    in single precision, so a value can come back one step away; the normalised values map to
    these values in rising order, and are searched. */
float normalisedValueFor (const juce::RangedAudioParameter& parameter, float target)
{
    auto valueAt = [&parameter] (float normalised) {
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised)));
    };

    const float first = parameter.convertTo0to1 (target);
    if (valueAt (first) == target)
        return first;

    float low = 0.0f, high = 1.0f;
    if (! (valueAt (high) >= target))
        return high;
    if (! (valueAt (low) < target))
        return low;
    // valueAt (low) < target <= valueAt (high), until the two are neighbours.
    for (;;)
    {
        const float middle = low + 0.5f * (high - low);
        if (middle <= low || middle >= high)
            break;
        (valueAt (middle) < target ? low : high) = middle;
    }
    return target - valueAt (low) < valueAt (high) - target ? low : high;
}

/** Gives every parameter exactly the value a loaded state holds for it. Loading hands a value to
    its parameter in normalised form, and on the way back single precision can move it by one
    step (a band frequency by 0.001 Hz); the state's own text is taken again here. */
void takeExactValues (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& loaded)
{
    for (auto* child : loaded.getChildWithTagNameIterator ("PARAM"))
    {
        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));
        if (parameter == nullptr || ! child->hasAttribute ("value"))
            continue;

        // Only the first PARAM of an ID counts, as for the parameter tree itself.
        if (loaded.getChildByAttribute ("id", parameter->getParameterID()) != child)
            continue;

        const auto text = child->getStringAttribute ("value");
        if (! vanto::isFiniteNumberText (text))
            continue;
        // Not snapped to the step again: in single precision that can move a value the parameter
        // itself produced (steps of 0.001 Hz are finer than a float near 16 kHz).
        const auto& range = parameter->getNormalisableRange();
        const float target = juce::jlimit (range.start, range.end, static_cast<float> (text.getDoubleValue()));
        const float current = parameter->convertFrom0to1 (parameter->getValue());
        if (current == target)
            continue;

        const float normalised = normalisedValueFor (*parameter, target);
        if (juce::approximatelyEqual (current, target))
        {
            // The tree ignores a value within a float's precision of the one it holds: the value
            // passes through the nearest one that is not, a few thousandths of a step away.
            auto readBack = [parameter] (float n) { return parameter->convertFrom0to1 (parameter->convertTo0to1 (parameter->convertFrom0to1 (n))); };
            float nudge = normalised;
            for (int i = 0; i < 4096 && juce::approximatelyEqual (readBack (nudge), target); ++i)
                nudge = std::nextafter (nudge, normalised > 0.5f ? 0.0f : 1.0f);
            parameter->setValueNotifyingHost (nudge);
        }
        parameter->setValueNotifyingHost (normalised);
    }
}

/** Stores a value that differs from the one stored (NaN always differs); whether it did. */
template <typename T>
bool takeOver (T& stored, T value) noexcept
{
    if (value == stored)
        return false;
    stored = value;
    return true;
}
} // namespace

juce::Identifier TonalisAudioProcessor::stateType()
{
    return juce::Identifier ("Vanto" + juce::String ("Equalizer") + "Params");
}

juce::String TonalisAudioProcessor::parameterID (BandParameter p, int band)
{
    static const char* const suffixes[] = { "_freq", "_Q", "_dBgain", "_type", "_bypass" };
    return "EQ" + juce::String (band) + suffixes[static_cast<int> (p)];
}

juce::AudioProcessorValueTreeState::ParameterLayout TonalisAudioProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;
    using Attributes = juce::AudioParameterFloatAttributes;
    auto pid = [] (const juce::String& id) { return juce::ParameterID { id, 0 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (pid (outputGainID), "Output Gain", Range (-24.0f, 24.0f, 0.1f), 0.0f,
                                         Attributes().withLabel ("dB")));

    const auto bypassAttributes =
        Attributes()
            .withStringFromValueFunction ([] (float v, int) { return v < 0.5f ? juce::String ("Active") : juce::String ("Bypass"); })
            .withValueFromStringFunction ([] (const juce::String& text) { return text == "Bypass" ? 1.0f : 0.0f; });

    for (int n = 0; n < numBands; ++n)
    {
        const auto number = juce::String (n + 1);
        layout.add (std::make_unique<Float> (pid (parameterID (BandParameter::frequency, n)), "EQ " + number + " frequency",
                                             Range (20.0f, 20000.0f, 0.001f, 0.4f), defaultFrequencies[n],
                                             Attributes().withLabel ("Hz")));
        layout.add (std::make_unique<Float> (pid (parameterID (BandParameter::gain, n)), "EQ " + number + " gain",
                                             Range (-24.0f, 24.0f, 0.01f), 0.0f));
        layout.add (std::make_unique<Float> (pid (parameterID (BandParameter::q, n)), "EQ " + number + " Q",
                                             Range (0.1f, 24.0f, 0.00001f, 0.5f), 1.0f));
        layout.add (std::make_unique<Float> (pid (parameterID (BandParameter::type, n)), "EQ" + number + " type",
                                             Range (0.0f, 6.0f, 1.0f), static_cast<float> (equalizer::FilterType::peak)));
        layout.add (std::make_unique<Float> (pid (parameterID (BandParameter::bypass, n)), "EQ" + number + " bypass",
                                             Range (0.0f, 1.0f, 1.0f), 0.0f, bypassAttributes));
    }
    return layout;
}

TonalisAudioProcessor::TonalisAudioProcessor()
    : SoundFieldProcessor ("OrvelEqualizer"),
      gridFrequencies (gridSize),
      gridLogFrequencies (gridSize),
      responseMagnitudes (gridSize, 1.0),
      parameters (*this, nullptr, stateType(), createParameterLayout()),
      preSpectrum (SpectrumAnalyser::fftSize, SpectrumAnalyser::floorDb),
      postSpectrum (SpectrumAnalyser::fftSize, SpectrumAnalyser::floorDb)
{
    for (int b = 0; b < numBands; ++b)
    {
        freqParams[static_cast<size_t> (b)] = parameters.getRawParameterValue (parameterID (BandParameter::frequency, b));
        qParams[static_cast<size_t> (b)] = parameters.getRawParameterValue (parameterID (BandParameter::q, b));
        gainParams[static_cast<size_t> (b)] = parameters.getRawParameterValue (parameterID (BandParameter::gain, b));
        typeParams[static_cast<size_t> (b)] = parameters.getRawParameterValue (parameterID (BandParameter::type, b));
        bypassParams[static_cast<size_t> (b)] = parameters.getRawParameterValue (parameterID (BandParameter::bypass, b));
    }
    outputGainParam = parameters.getRawParameterValue (outputGainID);

    attachParametersToValues();

    // Log-spaced from 20 Hz to 20 kHz, in single precision like the curve drawn from it.
    const float logMin = std::log (20.0f);
    const float logStep = (std::log (20000.0f) - logMin) / static_cast<float> (gridSize - 1);
    for (int i = 0; i < gridSize; ++i)
    {
        const float logFrequency = logMin + static_cast<float> (i) * logStep;
        gridLogFrequencies[static_cast<size_t> (i)] = logFrequency;
        gridFrequencies[static_cast<size_t> (i)] = static_cast<double> (std::exp (logFrequency));
    }
}

TonalisAudioProcessor::~TonalisAudioProcessor()
{
    cancelPendingUpdate();
}

void TonalisAudioProcessor::attachParametersToValues()
{
    const juce::ScopedLock lock (treeLock);
    for (int b = 0; b < numBands; ++b)
        for (auto p : { BandParameter::frequency, BandParameter::gain, BandParameter::q, BandParameter::type,
                        BandParameter::bypass })
            valueMirrors[static_cast<size_t> (mirrorIndex (p, b))].referTo (parameters.getParameterAsValue (parameterID (p, b)));

    valueMirrors[outputGainMirror].referTo (parameters.getParameterAsValue (outputGainID));
}

equalizer::BandSettings TonalisAudioProcessor::readBandSettings (int band) const noexcept
{
    const auto b = static_cast<size_t> (band);
    equalizer::BandSettings s;
    s.frequency = freqParams[b]->load();
    s.q = qParams[b]->load();
    s.gainDecibels = gainParams[b]->load();
    s.type = equalizer::filterTypeFromValue (typeParams[b]->load());
    s.bypassed = equalizer::isBypassValue (bypassParams[b]->load());
    return s;
}

//==============================================================================
void TonalisAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // A host that reports no usable rate keeps the designs at the last one.
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    bands.prepare (sampleRate.load(), maximumBlockSize, vanto::numChannelsForOrder (maxOrder));
    // The next block sets the group counts from its working order.
    lastOrder = -1;

    prepareOrderDetection (newSampleRate, maximumBlockSize, orderScanPeriodMs);
    preAnalyser.prepare (newSampleRate);
    postAnalyser.prepare (newSampleRate);

    designPending = true;
    reset();
}

void TonalisAudioProcessor::reset()
{
    lastOutputGain = gainFactorFromDecibels (outputGainParam->load());
    updateCoefficients();
    bands.reset();
}

void TonalisAudioProcessor::updateCoefficients() noexcept
{
    bool changed = designPending;

    for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
    {
        const float frequency = freqParams[b]->load();
        const float q = qParams[b]->load();
        const float gainDb = gainParams[b]->load();
        const int type = static_cast<int> (equalizer::filterTypeFromValue (typeParams[b]->load()));

        // Every comparison runs, so each stored value is current afterwards.
        changed |= takeOver (lastFreq[b], frequency);
        changed |= takeOver (lastQ[b], q);
        changed |= takeOver (lastGainDb[b], gainDb);
        changed |= takeOver (lastGainLinear[b], gainFactorFromDecibels (gainDb));
        changed |= takeOver (lastType[b], type);

        const float bypass = bypassParams[b]->load();
        if (takeOver (lastBypassOn[b], bypass != 0.0f))
        {
            bypassState[b] = equalizer::isBypassValue (bypass) ? 1 : 0;
            changed = true;
        }
    }

    if (! changed)
        return;

    designPending = false;
    const double rate = sampleRate.load();
    for (int b = 0; b < numBands; ++b)
    {
        auto settings = readBandSettings (b);
        settings.bypassed = bypassState[static_cast<size_t> (b)] == 1;
        // A band whose design did not change keeps running without a glide.
        bands.setTarget (b, equalizer::designBandFilter (rate, settings));
    }
}

void TonalisAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    const float targetGain = gainFactorFromDecibels (outputGainParam->load());
    updateCoefficients();

    const int order = detectInputOrder (buffer);
    if (order != lastOrder)
    {
        // Channels that start being filtered start from silence (they were silent, or their
        // state is from long ago); those already running go on without a break.
        const int runningGroups = juce::jmin (bands.getNumGroups(), groupsForOrder (order));
        lastOrder = order;
        bands.setNumGroups (groupsForOrder (order));
        for (int b = 0; b < equalizer::BandChain::numBands; ++b)
            bands.filter (b).clearState (4 * runningGroups);
    }

    const bool feedAnalysers = analyserEnabled.load() && buffer.getNumChannels() > 0 && numSamples > 0;
    if (feedAnalysers)
        preAnalyser.pushSamples (buffer.getReadPointer (0), numSamples);

    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    equalizer::BandChain::ActiveBands active {};
    for (size_t b = 0; b < active.size(); ++b)
        active[b] = bypassState[b] != 1;
    bands.process (buffer, active);

    if (numSamples > 0)
    {
        buffer.applyGainRamp (0, numSamples, lastOutputGain, targetGain);
        lastOutputGain = targetGain;
    }

    if (feedAnalysers)
        postAnalyser.pushSamples (buffer.getReadPointer (0), numSamples);
}

juce::AudioProcessorEditor* TonalisAudioProcessor::createEditor()
{
    return new TonalisAudioProcessorEditor (*this, parameters);
}

//==============================================================================
void TonalisAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Saving flushes the parameters into the tree, which the editor reads through the mirrors.
    const juce::ScopedLock lock (treeLock);
    vanto::StateBlob::write (parameters, destData);
}

void TonalisAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    {
        const juce::ScopedLock lock (treeLock);
        const auto loaded = vanto::StateBlob::load (parameters, data, sizeInBytes);
        if (loaded.replaced)
            takeExactValues (parameters, *loaded.element);
    }

    // The mirrors are message-thread objects the editor's handles listen to: they are bound to the
    // tree as it now is right here on the message thread, and from another thread by the message
    // thread as soon as it can.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        attachParametersToValues();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void TonalisAudioProcessor::handleAsyncUpdate()
{
    attachParametersToValues();
}

void TonalisAudioProcessor::rebindMirrorsIfPending()
{
    handleUpdateNowIfNeeded();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TonalisAudioProcessor();
}
