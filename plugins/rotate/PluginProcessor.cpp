#include "PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier oscPortNumberId ("oscPortNumber");

juce::ParameterID pid (const char* id) { return { id, 1 }; }

/** A value read from the host or from state that is not a finite number counts as fallback. */
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

bool isOn (const std::atomic<float>* value) noexcept { return value->load() >= 0.5f; }

juce::AudioParameterFloatAttributes angleAttributes()
{
    return juce::AudioParameterFloatAttributes().withLabel ("deg");
}
} // namespace

juce::Identifier GyrexAudioProcessor::stateType()
{
    return juce::Identifier ("Vanto" + juce::String ("Rotate") + "Params");
}

juce::AudioProcessorValueTreeState::ParameterLayout GyrexAudioProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (pid ("yaw"), "Yaw", Range (-180.0f, 180.0f, 0.1f), 0.0f, angleAttributes()));
    layout.add (std::make_unique<Float> (pid ("pitch"), "Pitch", Range (-180.0f, 180.0f, 0.1f), 0.0f, angleAttributes()));
    layout.add (std::make_unique<Float> (pid ("roll"), "Roll", Range (-180.0f, 180.0f, 0.1f), 0.0f, angleAttributes()));

    layout.add (std::make_unique<Float> (
        pid ("updateRate"), "Update Rate", Range (0.0f, static_cast<float> (updateRateSteps + 1), 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) {
            return "DAW buffer size / " + juce::String (std::exp2 (v), 0);
        })));

    layout.add (std::make_unique<Float> (
        pid ("microMovements"), "Micro Head Movements Max Size", Range (0.0f, 10.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) {
            return juce::roundToInt (v) == 0 ? juce::String ("Off") : juce::String (v, 0) + " deg";
        })));

    layout.add (std::make_unique<Float> (
        pid ("enableConnection"), "Enable Tracker Connection", Range (0.0f, 1.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) {
            return v < 0.5f ? juce::String ("Disable Connection") : juce::String ("Enable Connection");
        })));

    layout.add (std::make_unique<Float> (pid ("oscConnect"), "OSC Connect", Range (0.0f, 1.0f, 1.0f), 0.0f));

    const auto flipText = juce::AudioParameterBoolAttributes().withStringFromValueFunction (
        [] (bool inverted, int) { return inverted ? juce::String ("Inverted") : juce::String ("Standard"); });
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("yawFlip"), "Flip Yaw", false, flipText));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("pitchFlip"), "Flip Pitch", false, flipText));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("rollFlip"), "Flip Roll", false, flipText));
    return layout;
}

GyrexAudioProcessor::GyrexAudioProcessor (std::unique_ptr<vanto::HeadTracker> headTracker)
    : SoundFieldProcessor ("OrvelRotate"),
      parameters (*this, nullptr, stateType(), createParameterLayout()),
      tracker (headTracker != nullptr ? std::move (headTracker) : std::make_unique<vanto::NoHeadTracker>())
{
    yawParameter = parameters.getParameter ("yaw");
    pitchParameter = parameters.getParameter ("pitch");
    rollParameter = parameters.getParameter ("roll");
    enableConnectionParameter = parameters.getParameter ("enableConnection");

    enableConnection = parameters.getRawParameterValue ("enableConnection");
    yaw = parameters.getRawParameterValue ("yaw");
    pitch = parameters.getRawParameterValue ("pitch");
    roll = parameters.getRawParameterValue ("roll");
    updateRate = parameters.getRawParameterValue ("updateRate");
    microMovements = parameters.getRawParameterValue ("microMovements");
    yawFlip = parameters.getRawParameterValue ("yawFlip");
    pitchFlip = parameters.getRawParameterValue ("pitchFlip");
    rollFlip = parameters.getRawParameterValue ("rollFlip");

    parameters.state.setProperty (oscPortNumberId, defaultOscPort, nullptr);

    // A tracker found at start-up drives the angles as it is, before any zero is set.
    trackerConnected = tracker->start();
    if (trackerConnected)
    {
        float y = 0, p = 0, r = 0;
        if (tracker->readOrientation (y, p, r) == 0)
        {
            writeAngle (*yawParameter, y);
            writeAngle (*pitchParameter, p);
            writeAngle (*rollParameter, r);
        }
    }
}

GyrexAudioProcessor::~GyrexAudioProcessor() = default;

//==============================================================================
int GyrexAudioProcessor::subBlockCount (float rate, int numSamples, double sampleRate) noexcept
{
    const int exponent = juce::jlimit (0, updateRateSteps + 1, juce::roundToInt (finiteOr (rate, 0.0f)));
    const int minLength = juce::jmax (1, static_cast<int> (std::ceil (minSubBlockSeconds * sampleRate)));
    int count = 1 << exponent;
    while (count > 1 && numSamples / count < minLength)
        count >>= 1;
    return count;
}

void GyrexAudioProcessor::readParameterAngles (float& y, float& p, float& r) const noexcept
{
    y = yaw->load();
    p = pitch->load();
    r = roll->load();
}

void GyrexAudioProcessor::applyAnglesToRotator (float y, float p, float r) noexcept
{
    // Non-finite angles are replaced by the last ones inside the rotator.
    rotator.yawDeg = isOn (yawFlip) ? -y : y;
    rotator.pitchDeg = isOn (pitchFlip) ? -p : p;
    rotator.rollDeg = isOn (rollFlip) ? -r : r;
}

float GyrexAudioProcessor::nextMicroTarget (float maxDegrees) noexcept
{
    return (microRandom.nextFloat() * maxDegrees) * 2.0f - maxDegrees;
}

float GyrexAudioProcessor::microMovementStep (float maxDegrees, int numSamples) noexcept
{
    microOffset = static_cast<float> (microCounter) * microSlope + microStart;
    microCounter += numSamples;
    if (microCounter > microPeriod)
    {
        microStart = microTarget;
        microTarget = nextMicroTarget (maxDegrees);
        microCounter -= microPeriod;
        microSlope = (microTarget - microStart) / static_cast<float> (microPeriod);
    }
    return microOffset;
}

void GyrexAudioProcessor::writeAngle (juce::RangedAudioParameter& parameter, float degrees) noexcept
{
    if (! std::isfinite (degrees))
        return;
    const float normalised = parameter.convertTo0to1 (degrees);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

bool GyrexAudioProcessor::readTracker (float& y, float& p, float& r) noexcept
{
    float ty = 0, tp = 0, tr = 0;
    if (tracker->readOrientation (ty, tp, tr) != 0)
    {
        trackerConnected = false;
        return false;
    }

    const auto relative = rotator.getResetYawPitchRoll (ty, tp, tr);
    y = finiteOr (relative[0], y);
    p = finiteOr (relative[1], p);
    r = finiteOr (relative[2], r);
    writeAngle (*yawParameter, y);
    writeAngle (*pitchParameter, p);
    writeAngle (*rollParameter, r);
    return true;
}

//==============================================================================
void GyrexAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    trackerEnabled = isOn (enableConnection) && trackerConnected;

    updateRateTextsPending = samplesPerBlock != lastBlockSize.load() || sampleRate != lastSampleRate.load();
    lastBlockSize = samplesPerBlock;
    lastSampleRate = sampleRate;
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;

    orderDetection.workingOrder = maxOrder;
    rotator.prepareToPlay (maxOrder, samplesPerBlock);

    const float maxMicro = juce::jlimit (0.0f, 10.0f, finiteOr (microMovements->load(), 0.0f));
    if (trackerEnabled)
    {
        float y = 0, p = 0, r = 0;
        readParameterAngles (y, p, r);
        readTracker (y, p, r);
        microActive = false;
    }
    else
    {
        microActive = maxMicro > 0.0f;
    }

    microPeriod = juce::jmax (1, juce::roundToInt (microPeriodSeconds * static_cast<float> (currentSampleRate)));
    if (microActive)
    {
        microCounter = 0;
        microTarget = nextMicroTarget (maxMicro);
        microStart = 0.0f;
        microSlope = microTarget / static_cast<float> (microPeriod);
    }

    prepareOrderDetection (sampleRate, samplesPerBlock);
    reset();
}

void GyrexAudioProcessor::reset()
{
    float y = 0, p = 0, r = 0;
    readParameterAngles (y, p, r);
    applyAnglesToRotator (y, p, r);
    rotator.rotOrder = orderDetection.workingOrder.load();

    // Start over from the exact matrix of the current angles: nothing left to fade.
    rotator.beginSubBlock();
    rotator.updateRotMat (rotator.yawDeg, rotator.pitchDeg, rotator.rollDeg, rotator.rotOrder);
    rotator.updateRotMat (rotator.yawDeg, rotator.pitchDeg, rotator.rollDeg, rotator.rotOrder);
    rotator.endSubBlock();
}

void GyrexAudioProcessor::rotateSubBlock (juce::AudioBuffer<float>& buffer, int start, int numSamples, int order) noexcept
{
    rotator.rotOrder = order;
    const bool fading = rotator.beginSubBlock();

    const int channels = rotator.mixedChannels (buffer.getNumChannels());
    const int pieceLength = rotator.getPreparedBlockSize();

    // A sub-block longer than the work buffer is mixed in pieces, still with one fade over it all.
    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const int n = juce::jmin (pieceLength, numSamples - offset);
        for (int ch = 0; ch < channels; ++ch)
            rotator.workBuffer.copyFrom (ch, 0, buffer, ch, start + offset, n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, start + offset, n);
        if (order >= 0)
            rotator.mix (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start + offset, n, fading, offset, numSamples);
    }

    rotator.endSubBlock();
}

void GyrexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();

    const bool trackerOn = isOn (enableConnection) && trackerConnected.load();
    trackerEnabled = trackerOn;

    // The working order: what the input carries, never above maxOrder or the input channels.
    const int order = juce::jmin (detectInputOrder (buffer), vanto::orderForNumChannels (ins), maxOrder);
    orderDetection.workingOrder = order;

    if (ins < outs && ! buffer.hasBeenCleared())
        for (int ch = ins; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

    const float maxMicro = juce::jlimit (0.0f, 10.0f, finiteOr (microMovements->load(), 0.0f));
    const bool micro = ! trackerOn && maxMicro > 0.0f;
    microActive = micro;

    const int count = (trackerOn || maxMicro > 0.0f) ? subBlockCount (updateRate->load(), numSamples, currentSampleRate) : 1;
    const int nominalLength = numSamples / count;

    bool trackerLost = false;
    for (int k = 0; k < count; ++k)
    {
        const int start = k * nominalLength;
        const int length = k == count - 1 ? numSamples - start : nominalLength;

        float y = 0, p = 0, r = 0;
        readParameterAngles (y, p, r);
        if (trackerOn)
        {
            // After the device is reported gone, this block no longer touches it.
            if (! trackerLost)
                trackerLost = ! readTracker (y, p, r);
            microOffset = 0.0f;
        }
        else if (micro)
        {
            microMovementStep (maxMicro, length);
        }
        else
        {
            microOffset = 0.0f;
        }

        applyAnglesToRotator (y + microOffset, p, r);
        rotateSubBlock (buffer, start, length, order);
    }
}

//==============================================================================
juce::AudioProcessorEditor* GyrexAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void GyrexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vanto::StateBlob::write (parameters, destData);
}

void GyrexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto loaded = vanto::StateBlob::read (data, sizeInBytes, stateType());
    if (! loaded)
        return; // a malformed state changes nothing

    // States without any tracker-connection setting switch the connection on; a stored setting
    // is kept as it is.
    bool hasConnectionSetting = false;
    for (int i = 0; i < loaded->getNumProperties(); ++i)
        hasConnectionSetting |= loaded->getPropertyName (i).toString().equalsIgnoreCase ("enableConnection");
    const auto stored = loaded->getChildWithProperty ("id", "enableConnection");
    hasConnectionSetting |= stored.isValid() && stored.hasProperty ("value");

    vanto::StateBlob::sanitiseParameterValues (*loaded, parameters);
    parameters.replaceState (*loaded);

    if (! hasConnectionSetting)
        enableConnectionParameter->setValueNotifyingHost (1.0f);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GyrexAudioProcessor();
}
