#include "PluginProcessor.h"
#include "HidTracker.h"
#include "NumberParsing.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
const juce::Identifier oscPortNumberId ("oscPortNumber");

juce::ParameterID pid (const char* id) { return { id, 1 }; }

/** A value read from the host or from state that is not a finite number counts as fallback. */
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

bool isOn (const std::atomic<float>* value) noexcept { return value->load() >= 0.5f; }

/** The port a state stores, 0 when the property is missing or holds no port number. Checked
    before any conversion, since a state is untrusted text and an out-of-range conversion to int
    is undefined. */
int storedPortNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
    {
        const auto n = static_cast<juce::int64> (value);
        return n >= 1 && n <= 65535 ? static_cast<int> (n) : 0;
    }
    if (value.isDouble())
    {
        const double d = value;
        return std::isfinite (d) && d >= 1.0 && d <= 65535.0 ? static_cast<int> (d) : 0;
    }
    if (value.isString())
    {
        vanto::NumberRules digitsOnly;
        digitsOnly.integerOnly = true;
        digitsOnly.allowSign = false;
        const double d = vanto::parseNumber (value.toString(), digitsOnly).value_or (0.0);
        return d >= 1.0 && d <= 65535.0 ? static_cast<int> (d) : 0;
    }
    return 0;
}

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
      tracker (headTracker != nullptr ? std::move (headTracker) : std::make_unique<vanto::EdHeadTracker>())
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
            lastTrackerAngles[0] = y;
            lastTrackerAngles[1] = p;
            lastTrackerAngles[2] = r;
            writeAngle (*yawParameter, y);
            writeAngle (*pitchParameter, p);
            writeAngle (*rollParameter, r);
        }
    }

    // Not bound to a port yet: a state load or the editor binds it.
    oscReceiver.addListener (this);
    startTimer (trackerMirrorIntervalMs);
}

GyrexAudioProcessor::~GyrexAudioProcessor()
{
    stopTimer();
    // The receiver's thread stops first, so no OSC callback reaches the members while they are
    // destroyed and the listener list is not changed under a running callback.
    oscDisconnect();
    oscReceiver.removeListener (this);
}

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
    const int result = tracker->readOrientation (ty, tp, tr);
    if (result == 0)
    {
        lastTrackerAngles[0] = ty;
        lastTrackerAngles[1] = tp;
        lastTrackerAngles[2] = tr;

        const auto relative = rotator.getResetYawPitchRoll (ty, tp, tr);
        for (size_t i = 0; i < 3; ++i)
            if (std::isfinite (relative[i]))
                trackerAngles[i].store (relative[i], std::memory_order_relaxed);
        trackerAnglesPublished.fetch_add (1, std::memory_order_release);
    }
    else if (result != vanto::headTrackerSkipped)
    {
        trackerConnected = false;
    }

    // A skipped poll (the device busy on the message thread) and a lost device keep the last angles.
    readTrackerAngles (y, p, r);
    return result == 0 || result == vanto::headTrackerSkipped;
}

void GyrexAudioProcessor::readTrackerAngles (float& y, float& p, float& r) const noexcept
{
    y = trackerAngles[0].load (std::memory_order_relaxed);
    p = trackerAngles[1].load (std::memory_order_relaxed);
    r = trackerAngles[2].load (std::memory_order_relaxed);
}

bool GyrexAudioProcessor::trackerAnglesAwaitMirror() const noexcept
{
    return trackerAnglesPublished.load (std::memory_order_acquire) != trackerAnglesMirrored.load (std::memory_order_acquire);
}

void GyrexAudioProcessor::mirrorTrackerAnglesToParameters()
{
    const auto published = trackerAnglesPublished.load (std::memory_order_acquire);
    if (published == trackerAnglesMirrored.load (std::memory_order_relaxed))
        return;

    float y = 0, p = 0, r = 0;
    readTrackerAngles (y, p, r);
    writeAngle (*yawParameter, y);
    writeAngle (*pitchParameter, p);
    writeAngle (*rollParameter, r);
    trackerAnglesMirrored.store (published, std::memory_order_release);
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

        // The tracker's angles, also while the parameters do not show them yet; else the parameters.
        // After the device is reported gone, this block no longer touches it.
        float y = 0, p = 0, r = 0;
        if (trackerOn && ! trackerLost)
            trackerLost = ! readTracker (y, p, r);
        else if (trackerOn || trackerAnglesAwaitMirror())
            readTrackerAngles (y, p, r);
        else
            readParameterAngles (y, p, r);

        if (trackerOn)
        {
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
        rotator.rotOrder = order;
        rotator.processSubBlock (buffer, start, length);
    }
}

//==============================================================================
juce::AudioProcessorEditor* GyrexAudioProcessor::createEditor()
{
    return new GyrexAudioProcessorEditor (*this, parameters);
}

bool GyrexAudioProcessor::connectHeadTracker()
{
    // Only while no tracker is connected: the audio thread then does not poll the device.
    if (! trackerConnected)
        trackerConnected = tracker->start();
    return trackerConnected;
}

void GyrexAudioProcessor::readHeadTrackerOrientation (float& y, float& p, float& r)
{
    float ty = 0, tp = 0, tr = 0;
    if (tracker->readOrientation (ty, tp, tr) == 0)
    {
        lastTrackerAngles[0] = ty;
        lastTrackerAngles[1] = tp;
        lastTrackerAngles[2] = tr;
    }
    y = lastTrackerAngles[0];
    p = lastTrackerAngles[1];
    r = lastTrackerAngles[2];
}

void GyrexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vanto::StateBlob::write (parameters, destData);
}

void GyrexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A malformed state changes no parameter; the OSC input is bound as for any load.
    const auto loaded = vanto::StateBlob::load (parameters, data, sizeInBytes);
    if (loaded.replaced)
    {
        // States without any tracker-connection setting switch the connection on; a stored
        // setting is kept as it is.
        const auto& root = *loaded.element;
        bool hasConnectionSetting = false;
        for (int i = 0; i < root.getNumAttributes(); ++i)
            hasConnectionSetting |= root.getAttributeName (i).equalsIgnoreCase ("enableConnection");
        if (const auto* stored = root.getChildByAttribute ("id", "enableConnection"))
            hasConnectionSetting |= stored->hasAttribute ("value");

        if (! hasConnectionSetting)
            enableConnectionParameter->setValueNotifyingHost (1.0f);

        // Tracker angles not yet shown in the parameters are older than the loaded state.
        trackerAnglesMirrored.store (trackerAnglesPublished.load (std::memory_order_acquire), std::memory_order_release);
    }

    rebindStoredOscPort();
}

void GyrexAudioProcessor::rebindStoredOscPort()
{
    oscConnect (storedPortNumber (parameters.state.getProperty (oscPortNumberId)));
}

//==============================================================================
juce::String GyrexAudioProcessor::oscStatusText (int boundPort)
{
    return boundPort > 0 ? "Connected to UDP port " + juce::String (boundPort) : juce::String ("Disconnected");
}

float GyrexAudioProcessor::wrapDegrees (float degrees) noexcept
{
    float t = std::fmod (degrees + 180.0f, 360.0f);
    if (t < 0.0f)
        t += 360.0f;
    return t - 180.0f;
}

bool GyrexAudioProcessor::oscConnect (int port)
{
    oscDisconnect();
    if (! isValidOscPort (port))
        return false;

    auto socket = std::make_unique<juce::DatagramSocket> (false);
    // JUCE's sockets reuse addresses by default; without reuse a taken port fails to bind.
    socket->setEnablePortReuse (false);
    if (! socket->bindToPort (port))
        return false;
    const int bound = socket->getBoundPort();
    if (bound != port)
        return false;

    oscSocket = std::move (socket);
    if (! oscReceiver.connectToSocket (*oscSocket))
    {
        oscSocket.reset();
        return false;
    }
    oscBoundPort = bound;
    parameters.state.setProperty (oscPortNumberId, port, nullptr);
    return true;
}

void GyrexAudioProcessor::oscDisconnect()
{
    oscBoundPort = 0;
    // The receiver's thread ends within one wait of its loop; only then is the socket closed.
    oscReceiver.disconnect();
    if (oscSocket != nullptr)
    {
        oscSocket->shutdown();
        oscSocket.reset();
    }
}

GyrexAudioProcessor::OscAngles GyrexAudioProcessor::anglesFromOscMessage (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    const int count = message.size();
    const auto finiteFloat = [&message] (int i) {
        return message[i].isFloat32() && std::isfinite (message[i].getFloat32());
    };

    OscAngles angles;
    if (address.containsIgnoreCase ("ypr") && count == 3)
    {
        if (finiteFloat (0) && finiteFloat (1) && finiteFloat (2))
        {
            angles.yaw = wrapDegrees (message[0].getFloat32());
            angles.pitch = wrapDegrees (message[1].getFloat32());
            angles.roll = wrapDegrees (message[2].getFloat32());
        }
        return angles;
    }

    if (count != 1 || ! finiteFloat (0))
        return angles;

    const float value = wrapDegrees (message[0].getFloat32());
    if (address.containsIgnoreCase ("yaw"))
        angles.yaw = value;
    else if (address.containsIgnoreCase ("pitch"))
        angles.pitch = value;
    else if (address.containsIgnoreCase ("roll"))
        angles.roll = value;
    return angles;
}

void GyrexAudioProcessor::queueForLog (const juce::OSCMessage& message)
{
    // Only the presence of an editor is asked; it is never dereferenced on this thread.
    if (! oscLogEnabled.load() || getActiveEditor() == nullptr)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    oscLogFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 1)
    {
        auto& slot = oscLogMessages[static_cast<size_t> (size1 == 1 ? start1 : start2)];
        slot.clear();
        slot.add (new juce::OSCMessage (message));
        oscLogFifo.finishedWrite (1);
    }
    ++oscLogPending;
}

int GyrexAudioProcessor::takeOscLog (const std::function<void (const juce::OSCMessage&)>& take)
{
    const int pending = oscLogPending.load();
    const int count = juce::jmin (oscLogFifo.getNumReady(), pending);
    int taken = 0;
    if (count > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        oscLogFifo.prepareToRead (count, start1, size1, start2, size2);
        for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
            for (int i = start; i < start + size; ++i)
                if (auto* m = oscLogMessages[static_cast<size_t> (i)].getFirst())
                    take (*m);
        taken = size1 + size2;
        oscLogFifo.finishedRead (taken);
    }
    oscLogPending -= pending;
    return taken;
}

void GyrexAudioProcessor::oscMessageReceived (const juce::OSCMessage& message)
{
    queueForLog (message);

    const auto angles = anglesFromOscMessage (message);
    if (angles.yaw)
        writeAngle (*yawParameter, *angles.yaw);
    if (angles.pitch)
        writeAngle (*pitchParameter, *angles.pitch);
    if (angles.roll)
        writeAngle (*rollParameter, *angles.roll);
}

void GyrexAudioProcessor::oscBundleReceived (const juce::OSCBundle& bundle)
{
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            oscMessageReceived (element.getMessage());
        else if (element.isBundle())
            oscBundleReceived (element.getBundle());
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GyrexAudioProcessor();
}
