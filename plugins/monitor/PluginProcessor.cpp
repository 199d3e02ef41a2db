#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

using vanto::monitor::DecodingMethod;

namespace
{
juce::ParameterID pid (const char* id) { return { id, 1 }; }

constexpr int numMethods = 4;
const char* const methodTexts[numMethods] = { "Stereo Decode", "UHJ Super Stereo (IIR)", "UHJ Super Stereo (FIR)",
                                              "Binaural" };

/** A method typed by the user: its text (letter case aside), the editor's name of the stereo
    method, or a number. */
float methodFromText (const juce::String& text)
{
    const auto typed = text.trim();
    for (int m = 0; m < numMethods; ++m)
        if (typed.equalsIgnoreCase (methodTexts[m]))
            return static_cast<float> (m);
    if (typed.equalsIgnoreCase ("Cardioid decode"))
        return 0.0f;
    return juce::jlimit (0.0f, static_cast<float> (numMethods - 1), typed.getFloatValue());
}

/** The first-order channels W, Y and X of the input; a channel the host does not give is null. */
vanto::monitor::StereoUhjDecoder::FirstOrder firstOrderOf (const juce::AudioBuffer<float>& buffer, int ins) noexcept
{
    return { ins > 0 ? buffer.getReadPointer (0) : nullptr, ins > 1 ? buffer.getReadPointer (1) : nullptr,
             ins > 3 ? buffer.getReadPointer (3) : nullptr };
}

/** How often the message thread checks whether the reported latency still matches the method. */
constexpr int latencyCheckPeriodMs = 20;
} // namespace

const juce::Identifier DuophonAudioProcessor::propertyDefaultHRTF ("defaultHRTF");
const juce::Identifier DuophonAudioProcessor::propertyCustomHRTFPath ("customHRTFPath");
const juce::Identifier DuophonAudioProcessor::propertyCurrentHRTF ("currentHRTF");

juce::Identifier DuophonAudioProcessor::stateType()
{
    return juce::Identifier ("Vanto" + juce::String ("Monitor") + "Params");
}

juce::String DuophonAudioProcessor::methodToText (float value, int)
{
    if (! (value >= 0.0f && value < static_cast<float> (numMethods)))
        return {};
    return methodTexts[static_cast<int> (value)];
}

bool DuophonAudioProcessor::isSupportedSampleRate (double sampleRate) noexcept
{
    for (double rate : { 192000.0, 96000.0, 88200.0, 44100.0, 48000.0 })
        if (sampleRate == rate)
            return true;
    return false;
}

int DuophonAudioProcessor::latencyForMethod (int m) noexcept
{
    return m == static_cast<int> (DecodingMethod::uhjFir) ? vanto::monitor::uhjFirDelay : 0;
}

juce::AudioProcessorValueTreeState::ParameterLayout DuophonAudioProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (pid ("method"), "Conversion Method", Range (0.0f, 3.0f, 1.0f), 3.0f,
                                         juce::AudioParameterFloatAttributes()
                                             .withStringFromValueFunction (&DuophonAudioProcessor::methodToText)
                                             .withValueFromStringFunction (&methodFromText)));
    layout.add (std::make_unique<Float> (pid ("gain_dB"), "Gain", Range (-60.0f, 24.0f, 0.1f), 0.0f,
                                         juce::AudioParameterFloatAttributes().withLabel ("dB")));
    return layout;
}

juce::AudioProcessor::BusesProperties DuophonAudioProcessor::createBusLayout()
{
    return vanto::monitor::toBusesProperties (vanto::monitor::monitorBusSetFor (
        juce::PluginHostType::jucePlugInClientCurrentWrapperType, vanto::hostIdentity()));
}

DuophonAudioProcessor::DuophonAudioProcessor (const juce::File& applicationDataRoot)
    : ProcessorFrame (createBusLayout(), "OrvelMonitor"),
      juce::Thread ("SofaProcess"),
      isCubaseOrNuendo (vanto::hostIdentity().isCubaseOrNuendo),
      parameters (*this, nullptr, stateType(), createParameterLayout()),
      hrtfSetsFolder (vanto::monitor::hrtfSetsFolder (applicationDataRoot))
{
    method = parameters.getRawParameterValue ("method");
    gainDb = parameters.getRawParameterValue ("gain_dB");

    auto& root = parameters.state;
    root.setProperty (propertyDefaultHRTF, true, nullptr);
    root.setProperty (propertyCustomHRTFPath, juce::String(), nullptr);
    root.setProperty (propertyCurrentHRTF, builtInHrtfName, nullptr);

    startTimer (latencyCheckPeriodMs);
}

DuophonAudioProcessor::~DuophonAudioProcessor()
{
    stopTimer();
    // Waits until the worker has left its loop, without a time limit: the converter returns at its
    // next step once asked to exit, and a thread killed in a conversion would leave its engine,
    // its locks and a half-written set behind.
    stopThread (-1);
}

bool DuophonAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return vanto::monitor::isMonitorLayoutSupported (layout, { wrapperType == wrapperType_AAX, isCubaseOrNuendo, isReaper });
}

//==============================================================================
int DuophonAudioProcessor::currentMethod() const noexcept
{
    const float value = method->load();
    return std::isfinite (value) ? juce::jlimit (0, numMethods - 1, static_cast<int> (value)) : 0;
}

void DuophonAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    preparedSampleRate = sampleRate;
    sampleRateSupported = isSupportedSampleRate (sampleRate);

    // The FIR pair's taps do not depend on the rate: UHJ (FIR) works at every rate.
    decoder.prepare (samplesPerBlock);
    fadeLength = juce::jmax (1, juce::roundToInt (methodFadeSeconds * sampleRate));
    fadeBuffer.setSize (2, juce::jmax (1, samplesPerBlock), false, false, true);
    orderDetection.prepare (sampleRate, samplesPerBlock, 100.0f);

    // The set for the working order is in place before the first block.
    const int inputs = juce::jlimit (1, vanto::numChannelsForOrder (maxOrder), getTotalNumInputChannels());
    binauralRenderer.prepare (sampleRate, samplesPerBlock, inputs, orderDetection.workingOrder.load());
    hrtfAvailable = binauralRenderer.isAvailable();
    setLatencySamples (latencyForMethod (currentMethod()));
    reset();
}

void DuophonAudioProcessor::reset()
{
    // The latency is not told here: a VST3 host may call this on its processing thread, and
    // telling the host takes locks. prepareToPlay() and the timer tell it.
    methodIndex = currentMethod();
    activeMethod = methodIndex.load();
    fadeRemaining = 0;
    decoder.reset();
    binauralRenderer.reset();
}

void DuophonAudioProcessor::timerCallback()
{
    // The host hears of it only when the value changes.
    setLatencySamples (latencyForMethod (currentMethod()));
}

void DuophonAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int ins = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    const int requested = currentMethod();
    methodIndex = requested;

    const int order = orderDetection.detectInputOrder (buffer, maxOrder);

    if (buffer.getNumChannels() < 2)
    {
        buffer.clear(); // no pair of channels to decode into
        return;
    }

    // A switch starts a fade from the method playing; a switch back during a fade turns it round
    // where it stands, and any other waits for its end, so the output never jumps.
    if (requested != activeMethod)
    {
        if (fadeRemaining == 0)
        {
            fadingMethod = activeMethod;
            fadeRemaining = fadeLength;
            activeMethod = requested;
        }
        else if (requested == fadingMethod)
        {
            std::swap (fadingMethod, activeMethod);
            fadeRemaining = fadeLength - fadeRemaining;
        }
    }
    // Before the first preparation, or in a block longer than prepared, there is nowhere to
    // decode the old method: the switch is immediate.
    if (fadeRemaining > 0 && (fadeBuffer.getNumChannels() < 2 || numSamples > fadeBuffer.getNumSamples()))
        fadeRemaining = 0;
    const bool fading = fadeRemaining > 0;
    const int m = activeMethod;

    // Input channels the host does not give count as silence. The methods read the input before
    // they write the two outputs, which are its first two channels; the old method of a fade
    // decodes first, into the fade buffer.
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* oldLeft = fading ? fadeBuffer.getWritePointer (0) : nullptr;
    float* oldRight = fading ? fadeBuffer.getWritePointer (1) : nullptr;
    const auto isUhj = [] (int which) {
        return which == static_cast<int> (DecodingMethod::uhjIir) || which == static_cast<int> (DecodingMethod::uhjFir);
    };
    if (fading && isUhj (m) && isUhj (fadingMethod))
    {
        // The two UHJ methods share their history: one pass decodes both.
        decoder.decodeUhj (m == static_cast<int> (DecodingMethod::uhjFir), firstOrderOf (buffer, ins), left, right,
                           numSamples, oldLeft, oldRight);
    }
    else
    {
        // The UHJ decoder takes in every block once: decoding, or following the input.
        if (! isUhj (m) && ! (fading && isUhj (fadingMethod)))
            decoder.followInput (firstOrderOf (buffer, ins), numSamples);
        if (fading)
            decodeMethod (fadingMethod, buffer, ins, order, oldLeft, oldRight);
        decodeMethod (m, buffer, ins, order, left, right);
    }
    binauralRunning = m == static_cast<int> (DecodingMethod::binaural)
                      || (fading && fadingMethod == static_cast<int> (DecodingMethod::binaural));

    if (fading)
    {
        // A linear fade: both methods decode the same field, so their outputs are alike in level.
        const int done = fadeLength - fadeRemaining;
        const float step = 1.0f / static_cast<float> (fadeLength);
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = juce::jmin (1.0f, static_cast<float> (done + i + 1) * step);
            left[i] = oldLeft[i] + g * (left[i] - oldLeft[i]);
            right[i] = oldRight[i] + g * (right[i] - oldRight[i]);
        }
        fadeRemaining = juce::jmax (0, fadeRemaining - numSamples);
    }

    // Outputs beyond the decoded pair (a host may give as many outputs as inputs) are silent.
    for (int ch = 2; ch < outs; ++ch)
        buffer.clear (ch, 0, numSamples);

    applyOutputGain (buffer, juce::jmin (outs, 2));
}

void DuophonAudioProcessor::decodeMethod (int which, juce::AudioBuffer<float>& buffer, int ins, int order, float* left,
                                          float* right) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const auto in = firstOrderOf (buffer, ins);
    switch (static_cast<DecodingMethod> (which))
    {
        case DecodingMethod::stereo:
            vanto::monitor::StereoUhjDecoder::decodeStereo (in, left, right, numSamples);
            break;
        case DecodingMethod::uhjIir:
            decoder.decodeUhj (false, in, left, right, numSamples);
            break;
        case DecodingMethod::uhjFir:
            decoder.decodeUhj (true, in, left, right, numSamples);
            break;
        case DecodingMethod::binaural:
        {
            // Every channel of the working order, as far as the input carries them. Rendering
            // that resumes after another method forgets the input it heard before.
            const int channels = juce::jmin (ins, vanto::numChannelsForOrder (order));
            orderDetection.workingOrder = juce::jmax (0, vanto::orderForNumChannels (channels));
            if (! binauralRunning)
                binauralRenderer.reset();
            renderBinaural (buffer, channels, left, right);
            break;
        }
    }
}

void DuophonAudioProcessor::renderBinaural (juce::AudioBuffer<float>& buffer, int numChannels, float* left,
                                            float* right) noexcept
{
    binauralRenderer.process (buffer.getArrayOfReadPointers(), numChannels, orderDetection.workingOrder.load(), left,
                              right, buffer.getNumSamples());
    hrtfAvailable = binauralRenderer.isAvailable();
}

void DuophonAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return; // the ramp waits for a block that has samples

    const float gain = juce::Decibels::decibelsToGain (gainDb->load());
    if (gain == previousGain)
    {
        for (int ch = 0; ch < numOutputChannels; ++ch)
            buffer.applyGain (ch, 0, numSamples, gain);
        return;
    }

    for (int ch = 0; ch < numOutputChannels; ++ch)
        buffer.applyGainRamp (ch, 0, numSamples, previousGain, gain);
    previousGain = gain;
}

//==============================================================================
juce::AudioProcessorEditor* DuophonAudioProcessor::createEditor()
{
    return new DuophonAudioProcessorEditor (*this, parameters);
}

void DuophonAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    vanto::StateBlob::write (parameters, destData);
}

void DuophonAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String currentSet;
    {
        const juce::ScopedLock lock (stateLock);
        if (! vanto::StateBlob::load (parameters, data, sizeInBytes).replaced)
            return;

        // A state without one of the root properties keeps its first value.
        auto& root = parameters.state;
        const std::pair<const juce::Identifier*, juce::var> firstValues[] = {
            { &propertyDefaultHRTF, true },
            { &propertyCustomHRTFPath, juce::String() },
            { &propertyCurrentHRTF, builtInHrtfName },
        };
        for (const auto& [property, value] : firstValues)
            if (! root.hasProperty (*property))
                root.setProperty (*property, value, nullptr);
        currentSet = root[propertyCurrentHRTF].toString();
    }

    // The restored set plays; a name that can name no set stays in the state and plays silence.
    binauralRenderer.useSet (currentSet);
}

juce::var DuophonAudioProcessor::getStateProperty (const juce::Identifier& property) const
{
    const juce::ScopedLock lock (stateLock);
    return parameters.state.getProperty (property);
}

void DuophonAudioProcessor::setStateProperty (const juce::Identifier& property, const juce::var& value)
{
    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (property, value, nullptr);
}

bool DuophonAudioProcessor::useHrtfSet (const juce::String& name)
{
    if (name != builtInHrtfName && ! HrtfSetFolders::isValidSetName (name))
        return false;
    setStateProperty (propertyCurrentHRTF, name);
    binauralRenderer.useSet (name);
    return true;
}

//==============================================================================
bool DuophonAudioProcessor::requestSofaConversion (const juce::File& file)
{
    if (! sofaRequests.request (file))
        return false;

    // A worker told to exit by someone else is let go first, so it does not leave with the request.
    if (threadShouldExit())
        waitForThreadToExit (-1);
    if (! isThreadRunning() && ! startThread (juce::Thread::Priority::normal))
    {
        sofaRequests.withdraw();
        return false;
    }
    notify();
    return true;
}

void DuophonAudioProcessor::run()
{
    while (! threadShouldExit())
    {
        const auto outcome = sofaRequests.runPending (hrtfSetsFolder, [this] { return threadShouldExit(); }, sofaOptions);
        if (! outcome)
        {
            wait (-1); // woken by a request or by the request to exit
            continue;
        }

        // The tree belongs to the message thread. The lock gives up when this thread is asked to
        // exit, and the property then keeps its value.
        const juce::MessageManagerLock lock (this);
        if (lock.lockWasGained())
            setStateProperty (propertyCustomHRTFPath, outcome->sofaPath);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DuophonAudioProcessor();
}
