/*
 * Turns an ambisonic sound field by yaw, pitch and roll that come from host parameters, a head
 * tracker or OSC messages. OSC and head-tracker angles reach the parameters through writeAngle;
 * tracker angles are also published to atomics, so processBlock can use them before a later mirror
 * step shows them to the host. OSC datagrams arrive on a receiver thread, which parses them,
 * writes angles and queues log entries in a fixed ring for a later drain. Port number and OSC
 * switch are properties of the state tree, guarded by stateLock, and loading a state rebinds the
 * port from them.
 */
#include "PluginProcessor.h"
#include "HidTracker.h"
#include "NumberParsing.h"
#include "PluginEditor.h"
#include "TextChecks.h"

#include <cmath>
#include <string_view>

namespace
{
// A plain property of the state tree, not a host parameter, so it is saved with the state but
// cannot be automated.
const juce::Identifier oscPortNumberId ("oscPortNumber");

/** Whether a stored "OSC on" setting says on. A value that is neither clearly on nor clearly off
    counts as off: a port is opened only for a state that asks for it plainly. */
bool storedSwitchIsOn (const juce::var& value)
{
    // Exactly 1 is needed: a stored 2 or -1 is off, and so is a double, which none of the branches
    // accepts.
    if (value.isBool() || value.isInt() || value.isInt64())
        return static_cast<juce::int64> (value) == 1;
    // A tree read back from XML holds its properties as text, so " 1 " and "TRUE" have to count as
    // on too.
    if (value.isString())
        return value.toString().trim() == "1" || value.toString().trim().equalsIgnoreCase ("true");
    return false;
}

// Independent of the locale; bytes outside A to Z, those of UTF-8 characters included, pass
// unchanged. Only the text goes through it, so the word searched for must already be lower case.
char lowerAscii (char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

/** Whether the text contains the lower-case word, letter case aside (ASCII). */
bool containsIgnoringCase (std::string_view text, std::string_view word) noexcept
{
    if (word.size() > text.size())
        return false;
    // The bound is a sum rather than text.size() - word.size(), so the unsigned sizes cannot wrap
    // below zero.
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
    {
        size_t k = 0;
        while (k < word.size() && lowerAscii (text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

/** The angle rules of one message: contains (word) tells whether the address holds a word,
    finiteFloat (i) gives argument i when it is a finite float32. */
template <typename Contains, typename FiniteFloat>
GyrexAudioProcessor::OscAngles anglesByRules (Contains contains, int count, FiniteFloat finiteFloat)
{
    GyrexAudioProcessor::OscAngles angles;
    // Three angles apply together or not at all: if one argument is no finite float, the message
    // sets nothing. With another count the address goes on to the single-value rules, so
    // "/ypr/yaw" with one float still sets yaw.
    if (contains ("ypr") && count == 3)
    {
        const auto y = finiteFloat (0), p = finiteFloat (1), r = finiteFloat (2);
        if (y && p && r)
        {
            angles.yaw = GyrexAudioProcessor::wrapDegrees (*y);
            angles.pitch = GyrexAudioProcessor::wrapDegrees (*p);
            angles.roll = GyrexAudioProcessor::wrapDegrees (*r);
        }
        return angles;
    }

    if (count != 1)
        return angles;
    const auto v = finiteFloat (0);
    if (! v)
        return angles;

    const float value = GyrexAudioProcessor::wrapDegrees (*v);
    // The words match anywhere in the address and the first hit wins, so the order matters:
    // "/controller/pitch" sets pitch, although "controller" contains "roll".
    if (contains ("yaw"))
        angles.yaw = value;
    else if (contains ("pitch"))
        angles.pitch = value;
    else if (contains ("roll"))
        angles.roll = value;
    return angles;
}

// The 1 is JUCE's version hint for the parameter; the text is the ID by which the parameter is
// looked up and saved.
juce::ParameterID pid (const char* id) { return { id, 1 }; }

/** A value read from the host or from state that is not a finite number counts as fallback. */
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

// On/off parameters are held as floats here, so the middle of the range decides instead of a
// comparison with exactly 1.
bool isOn (const std::atomic<float>* value) noexcept { return value->load() >= 0.5f; }

/** The port a state stores, 0 when the property is missing or holds no port number. Checked
    before any conversion, since a state is untrusted text and an out-of-range conversion to int
    is undefined. */
int storedPortNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
    {
        // The range is tested in 64 bits; narrowing first could turn a huge number into one that
        // looks like a port.
        const auto n = static_cast<juce::int64> (value);
        return n >= 1 && n <= 65535 ? static_cast<int> (n) : 0;
    }
    if (value.isDouble())
    {
        // A fraction is cut off, so 9001.7 gives 9001, while 65535.5 is above the limit and gives
        // 0.
        const double d = value;
        return std::isfinite (d) && d >= 1.0 && d <= 65535.0 ? static_cast<int> (d) : 0;
    }
    if (value.isString())
    {
        vanto::NumberRules digitsOnly;
        digitsOnly.integerOnly = true;
        digitsOnly.allowSign = false;
        // Text the parser refuses becomes 0.0, which fails the range test below and ends as "no
        // port".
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
    // Yields "VantoRotateParams", the type of the root of the parameter tree. Saved states carry
    // this name, so changing it changes what is written into them.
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

    // The value is an exponent, not a factor: 3 shows as "DAW buffer size / 8". It is a request
    // only, since subBlockCount lowers it when the pieces would get too short.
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

    // A stepped float rather than a bool parameter; its readers go through isOn, which matches the
    // 0.5 threshold of the text.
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
    // Two views of the same parameters are kept: these objects for writing with host notification,
    // and the raw atomics below for reading plain values, in degrees for the angles, without a
    // lookup on the audio thread.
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

    // Set before any state is loaded, so the editor and a first save find a port number. The
    // nullptr means that no undo manager records the change.
    parameters.state.setProperty (oscPortNumberId, defaultOscPort, nullptr);
    // A new instance has never had OSC on: its saved state opens no port when it is loaded.
    parameters.state.setProperty (oscInputOnId, 0, nullptr);
    // All log slots are allocated here, once, so the receiver thread can fill them later without
    // allocating.
    oscLogEntries.resize (static_cast<size_t> (oscLogCapacity));

    // A tracker found at start-up drives the angles as it is, before any zero is set.
    trackerConnected = tracker->start();
    if (trackerConnected)
    {
        float y = 0, p = 0, r = 0;
        if (tracker->readOrientation (y, p, r) == 0)
        {
            // The raw device angles are remembered apart from the parameters:
            // readHeadTrackerOrientation falls back on them when a later read gives nothing.
            lastTrackerAngles[0] = y;
            lastTrackerAngles[1] = p;
            lastTrackerAngles[2] = r;
            writeAngle (*yawParameter, y);
            writeAngle (*pitchParameter, p);
            writeAngle (*rollParameter, r);
        }
    }

    // Not bound to a port yet: a state load or the editor binds it.
    startTimer (trackerMirrorIntervalMs);
}

GyrexAudioProcessor::~GyrexAudioProcessor()
{
    // The timer goes first, so that no callback can start while the input is being closed.
    stopTimer();
    // The receiver's thread stops first, so no datagram reaches the members while they are
    // destroyed.
    closeOscInput();
}

//==============================================================================
int GyrexAudioProcessor::subBlockCount (float rate, int numSamples, double sampleRate) noexcept
{
    // Rounding, the fallback for non-finite values and the clamp all come before the shift below,
    // which needs a small non-negative exponent.
    const int exponent = juce::jlimit (0, updateRateSteps + 1, juce::roundToInt (finiteOr (rate, 0.0f)));
    const int minLength = juce::jmax (1, static_cast<int> (std::ceil (minSubBlockSeconds * sampleRate)));
    int count = 1 << exponent;
    // Halves until each piece is long enough. With 512 samples, exponent 3 and a minimum of 100, 8
    // pieces of 64 are too short and 4 pieces of 128 fit, so the result is 4. It stays a power of
    // two and never falls below 1, even for an empty block.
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
    // Flips act only on the way to the rotator; the parameters keep the unflipped angle. For yaw
    // the micro movement is already added in, so it is mirrored as well.
    rotator.pitchDeg = isOn (pitchFlip) ? -p : p;
    rotator.rollDeg = isOn (rollFlip) ? -r : r;
}

float GyrexAudioProcessor::nextMicroTarget (float maxDegrees) noexcept
{
    // Maps a random number from 0 up to 1 onto -maxDegrees to maxDegrees: with 5 degrees, 0.25
    // gives -2.5.
    return (microRandom.nextFloat() * maxDegrees) * 2.0f - maxDegrees;
}

float GyrexAudioProcessor::microMovementStep (float maxDegrees, int numSamples) noexcept
{
    // A straight ramp from microStart to microTarget, taken at the position where this sub-block
    // begins; only afterwards does the counter move on.
    microOffset = static_cast<float> (microCounter) * microSlope + microStart;
    microCounter += numSamples;
    if (microCounter > microPeriod)
    {
        // The next ramp starts at the target just reached, so the offset stays continuous. The
        // overshoot is carried over: with a period of 1000 and steps of 512, the counter goes 0,
        // 512, 1024 and then on from 24. The slope must come last, as it needs both new ends.
        microStart = microTarget;
        microTarget = nextMicroTarget (maxDegrees);
        microCounter -= microPeriod;
        microSlope = (microTarget - microStart) / static_cast<float> (microPeriod);
    }
    return microOffset;
}

void GyrexAudioProcessor::writeAngle (juce::RangedAudioParameter& parameter, float degrees) noexcept
{
    // A non-finite angle leaves the parameter at its last value instead of reaching the host.
    if (! std::isfinite (degrees))
        return;
    const float normalised = parameter.convertTo0to1 (degrees);
    // The comparison keeps a source that repeats the same angle from notifying the host again on
    // every message or poll.
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

bool GyrexAudioProcessor::readTracker (float& y, float& p, float& r) noexcept
{
    float ty = 0, tp = 0, tr = 0;
    // Three outcomes: 0 is a fresh reading, headTrackerSkipped means nothing was read this time,
    // and any other code marks the device as disconnected.
    const int result = tracker->readOrientation (ty, tp, tr);
    if (result == 0)
    {
        lastTrackerAngles[0] = ty;
        lastTrackerAngles[1] = tp;
        lastTrackerAngles[2] = tr;

        // The raw angles are stored above, while the ones published here are relative to the zero
        // set in the rotator. A component that is not finite keeps its previously published value.
        const auto relative = rotator.getResetYawPitchRoll (ty, tp, tr);
        for (size_t i = 0; i < 3; ++i)
            if (std::isfinite (relative[i]))
                trackerAngles[i].store (relative[i], std::memory_order_relaxed);
        // The count rises after the three angles are stored, with release order, so a thread that
        // sees the new count with acquire order also sees these angles.
        trackerAnglesPublished.fetch_add (1, std::memory_order_release);
    }
    else if (result != vanto::headTrackerSkipped)
    {
        trackerConnected = false;
    }

    // A skipped poll (the device busy on the message thread) and a lost device keep the last angles.
    readTrackerAngles (y, p, r);
    // False only for a lost device; processBlock then stops polling for the rest of its block.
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
    // Counters are compared rather than a flag set and cleared, so a poll that arrives during a
    // mirror pass is not forgotten.
    return trackerAnglesPublished.load (std::memory_order_acquire) != trackerAnglesMirrored.load (std::memory_order_acquire);
}

void GyrexAudioProcessor::mirrorTrackerAnglesToParameters()
{
    // The count is taken before the angles. If the audio thread publishes more while they are
    // copied, the count has moved on and the next call writes the newer angles.
    const auto published = trackerAnglesPublished.load (std::memory_order_acquire);
    if (published == trackerAnglesMirrored.load (std::memory_order_relaxed))
        return;

    float y = 0, p = 0, r = 0;
    readTrackerAngles (y, p, r);
    writeAngle (*yawParameter, y);
    writeAngle (*pitchParameter, p);
    writeAngle (*rollParameter, r);
    // Stored after the parameters are written: until then processBlock keeps using the published
    // angles, so it does not fall back for a moment to old parameter values. It stores the count
    // read at the top, not the current one.
    trackerAnglesMirrored.store (published, std::memory_order_release);
}

//==============================================================================
void GyrexAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    trackerEnabled = isOn (enableConnection) && trackerConnected;

    // The comparison must come before the two assignments below, or it would never find a
    // difference.
    updateRateTextsPending = samplesPerBlock != lastBlockSize.load() || sampleRate != lastSampleRate.load();
    lastBlockSize = samplesPerBlock;
    lastSampleRate = sampleRate;
    // The fallback keeps the ramp period and the minimum sub-block length meaningful when the host
    // gives no rate; lastSampleRate still holds what the host said.
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;

    // Starts at the highest order; processBlock replaces it with the order it finds in each block.
    orderDetection.workingOrder = maxOrder;
    rotator.prepareToPlay (maxOrder, samplesPerBlock);

    const float maxMicro = juce::jlimit (0.0f, 10.0f, finiteOr (microMovements->load(), 0.0f));
    if (trackerEnabled)
    {
        float y = 0, p = 0, r = 0;
        // The three values are not used here. The call matters because it publishes fresh angles
        // before the first block and notices a lost device.
        readTracker (y, p, r);
        microActive = false;
    }
    else
    {
        microActive = maxMicro > 0.0f;
    }

    // At least one sample, since the slope is a division by this period.
    microPeriod = juce::jmax (1, juce::roundToInt (microPeriodSeconds * static_cast<float> (currentSampleRate)));
    if (microActive)
    {
        // The first ramp starts from an offset of 0, so the movement begins at the set yaw without
        // a jump.
        microCounter = 0;
        microTarget = nextMicroTarget (maxMicro);
        microStart = 0.0f;
        microSlope = microTarget / static_cast<float> (microPeriod);
    }

    prepareOrderDetection (sampleRate, samplesPerBlock);
    // Has to follow the rotator's prepareToPlay, because it computes the rotator's matrices.
    reset();
}

void GyrexAudioProcessor::reset()
{
    float y = 0, p = 0, r = 0;
    // Starts from the parameters even when a tracker drives the angles; its angles come in with
    // the next block.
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

    // Read once for the whole block: readTracker can clear trackerConnected in the middle, and the
    // remaining sub-blocks must still take the tracker branch with its last angles.
    const bool trackerOn = isOn (enableConnection) && trackerConnected.load();
    trackerEnabled = trackerOn;

    // The working order: what the input carries, never above maxOrder or the input channels.
    const int order = juce::jmin (detectInputOrder (buffer), vanto::orderForNumChannels (ins), maxOrder);
    orderDetection.workingOrder = order;

    // Output channels without a matching input may hold leftovers from the host, and the rotator
    // works in place on this buffer.
    if (ins < outs && ! buffer.hasBeenCleared())
        for (int ch = ins; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

    const float maxMicro = juce::jlimit (0.0f, 10.0f, finiteOr (microMovements->load(), 0.0f));
    // A tracker brings real head movement, so the artificial one rests while it is on.
    const bool micro = ! trackerOn && maxMicro > 0.0f;
    microActive = micro;

    // Only sources that move within a block need it split; angles from the parameters alone are
    // read once per block.
    const int count = (trackerOn || maxMicro > 0.0f) ? subBlockCount (updateRate->load(), numSamples, currentSampleRate) : 1;
    const int nominalLength = numSamples / count;

    bool trackerLost = false;
    for (int k = 0; k < count; ++k)
    {
        const int start = k * nominalLength;
        // The last piece takes the remainder of the division: 500 samples in 8 pieces give seven
        // of 62 and one of 66, so no sample is left unrotated.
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
            // Advances by the real length of the piece, so the ramp keeps its speed whatever the
            // update rate is.
            microMovementStep (maxMicro, length);
        }
        else
        {
            microOffset = 0.0f;
        }

        // The micro offset goes to yaw alone and only to the rotator; it is never written to the
        // parameter, so the dial stays still.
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
    // Also true when a tracker was already connected; in that case start() is not called.
    return trackerConnected;
}

void GyrexAudioProcessor::readHeadTrackerOrientation (float& y, float& p, float& r)
{
    // Gives the device's own angles, without the zero that readTracker applies. When nothing can
    // be read the last known ones are returned, and the tracker is not marked as lost here.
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
    // The same lock as in getStateProperty and setStateProperty, so the tree is not changed by
    // them while it is being written.
    const juce::ScopedLock lock (stateLock);
    vanto::StateBlob::write (parameters, destData);
}

void GyrexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A malformed state changes no parameter; the OSC input is bound as for any load, by what
    // the tree (the loaded one or the kept one) says.
    const auto loaded = [&] {
        // The lock ends with this lambda, so the host is notified and the socket opened without
        // holding it.
        const juce::ScopedLock lock (stateLock);
        return vanto::StateBlob::load (parameters, data, sizeInBytes);
    }();
    if (loaded.replaced)
    {
        // States without any tracker-connection setting switch the connection on; a stored
        // setting is kept as it is.
        const auto& root = *loaded.element;
        // The setting counts in either form: as an attribute of the root, in any letter case, or
        // as a child element with that id and a "value" attribute.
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
    // Read before oscConnect, which sets the property to 0 at once; this copy is what a failed
    // attempt puts back.
    const auto stored = getStateProperty (oscInputOnId);
    // A state saved before the setting existed always bound its port; it still does.
    const bool wanted = stored.isVoid() || storedSwitchIsOn (stored);
    if (! wanted)
    {
        // A loaded state with OSC off also closes a port that was open before the load.
        closeOscInput();
        return;
    }

    if (! oscConnect (storedPortNumber (getStateProperty (oscPortNumberId))))
    {
        // The port may be free next time: the state keeps asking for it as it did.
        const juce::ScopedLock lock (stateLock);
        // A missing property is restored by removing it. Leaving the 0 from oscConnect would make
        // the next load read the state as switched off.
        if (stored.isVoid())
            parameters.state.removeProperty (oscInputOnId, nullptr);
        else
            parameters.state.setProperty (oscInputOnId, stored, nullptr);
    }
}

juce::var GyrexAudioProcessor::getStateProperty (const juce::Identifier& property) const
{
    const juce::ScopedLock lock (stateLock);
    return parameters.state.getProperty (property);
}

void GyrexAudioProcessor::setStateProperty (const juce::Identifier& property, const juce::var& value)
{
    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (property, value, nullptr);
}

//==============================================================================
juce::String GyrexAudioProcessor::oscStatusText (int boundPort)
{
    return boundPort > 0 ? "Connected to UDP port " + juce::String (boundPort) : juce::String ("Disconnected");
}

float GyrexAudioProcessor::wrapDegrees (float degrees) noexcept
{
    // Shifts by half a turn, takes the remainder and shifts back: 190 becomes 370, then 10, then
    // -170. 180 itself becomes -180.
    float t = std::fmod (degrees + 180.0f, 360.0f);
    // fmod keeps the sign of its input, so -190 leaves -10 here; adding a turn gives 350 and the
    // result 170.
    if (t < 0.0f)
        t += 360.0f;
    return t - 180.0f;
}

//==============================================================================
/** The receiver: one thread that waits on the bound socket and hands each datagram, as read,
    to the processor. It stops within one wait of its loop. */
class GyrexAudioProcessor::OscReceiverThread : public juce::Thread
{
public:
    // Takes over a socket that is already bound. The buffer holds the largest datagram the reader
    // takes and is reused for each one.
    OscReceiverThread (GyrexAudioProcessor& p, std::unique_ptr<juce::DatagramSocket> s)
        // The name the receiver thread has always had, as debuggers and thread lists show it.
        : juce::Thread ("JUCE OSC server"), owner (p), socket (std::move (s)), buffer (vanto::osc::maxDatagramSize)
    {
    }

    // The thread has to end in this destructor, not in the base class: run() uses the socket and
    // the buffer, which are destroyed before juce::Thread is.
    ~OscReceiverThread() override { stop(); }

    void stop()
    {
        // The loop sees the signal after at most one 20 ms wait plus the datagram in hand, far
        // within the 4000 ms allowed. The socket is shut down only after that, so run() does not
        // lose it during a read.
        signalThreadShouldExit();
        stopThread (4000);
        if (socket != nullptr)
            socket->shutdown();
    }

private:
    static constexpr int waitMilliseconds = 20;

    void run() override
    {
        while (! threadShouldExit())
        {
            // The short wait is what lets the loop notice an exit request; 0 means it timed out, a
            // negative value is a socket error and ends the thread.
            const int ready = socket->waitUntilReady (true, waitMilliseconds);
            if (ready < 0)
                return;
            if (ready == 0 || threadShouldExit())
                continue;

            // With false the call returns what has arrived instead of waiting until the buffer is
            // full.
            const int n = socket->read (buffer.data(), static_cast<int> (buffer.size()), false);
            if (n < 0)
            {
                // The pause keeps the loop from spinning at full speed if the socket reports ready
                // but its read keeps failing.
                juce::Thread::sleep (1);
                continue;
            }
            owner.handleOscDatagram (buffer.data(), static_cast<size_t> (n));
        }
    }

    // Only a reference: the processor must outlive this thread, which is why its destructor closes
    // the input explicitly.
    GyrexAudioProcessor& owner;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::vector<unsigned char> buffer;
};

const juce::Identifier GyrexAudioProcessor::oscInputOnId ("oscInputOn");

bool GyrexAudioProcessor::oscConnect (int port)
{
    // The old input goes first, so reconnecting to the same port does not collide with our own
    // socket. From here on each failure leaves OSC closed and stored as off.
    closeOscInput();
    setStateProperty (oscInputOnId, 0);
    if (! isValidOscPort (port))
        return false;

    auto socket = std::make_unique<juce::DatagramSocket> (false);
    // JUCE's sockets reuse addresses by default; without reuse a taken port fails to bind.
    socket->setEnablePortReuse (false);
    if (! socket->bindToPort (port))
        return false;
    // Confirms the port the system really gave before it is reported as connected.
    const int bound = socket->getBoundPort();
    if (bound != port)
        return false;

    oscReceiver = std::make_unique<OscReceiverThread> (*this, std::move (socket));
    if (! oscReceiver->startThread())
    {
        // Destroying the receiver also releases the socket it owns, so the port is free again.
        oscReceiver.reset();
        return false;
    }
    // Set only once the thread runs. The port number too is stored only on success, so a failed
    // attempt keeps the earlier number in the state.
    oscBoundPort = bound;
    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (oscPortNumberId, port, nullptr);
    parameters.state.setProperty (oscInputOnId, 1, nullptr);
    return true;
}

void GyrexAudioProcessor::oscDisconnect()
{
    // The port number stays in the state; only the switch goes off.
    closeOscInput();
    setStateProperty (oscInputOnId, 0);
}

void GyrexAudioProcessor::closeOscInput()
{
    // Cleared before the receiver stops, so nobody reads the port as open while it is closing.
    // With no receiver the whole call is harmless.
    oscBoundPort = 0;
    // The receiver's thread ends within one wait of its loop; only then is the socket closed.
    oscReceiver.reset();
}

void GyrexAudioProcessor::handleOscDatagram (const void* data, size_t size)
{
    // Parses into a member that is reused for each datagram, so calls must not overlap. On an
    // error the datagram is dropped as a whole and none of its messages is applied.
    if (vanto::osc::read (data, size, oscDatagram) != vanto::osc::Error::none)
    {
        ++oscDropped;
        // Shown as one line per drain of the log, so its count is all it needs.
        if (oscLogEnabled.load() && oscDroppedForLog.load() < (1 << 30))
            ++oscDroppedForLog;
        return;
    }

    // Counts datagrams, not messages: a bundle with three messages adds one.
    ++oscAccepted;
    for (int i = 0; i < oscDatagram.numMessages; ++i)
        applyOscMessage (oscDatagram, oscDatagram.messages[static_cast<size_t> (i)]);
}

void GyrexAudioProcessor::applyOscMessage (const vanto::osc::Datagram& datagram, const vanto::osc::Message& message)
{
    // Queued before the angle rules are applied, so the log also shows messages that move nothing.
    queueForLog (datagram, message);

    const auto angles = anglesFromOscMessage (datagram, message);
    // An empty optional leaves its parameter alone; a single-angle message does not reset the
    // other two.
    if (angles.yaw)
        writeAngle (*yawParameter, *angles.yaw);
    if (angles.pitch)
        writeAngle (*pitchParameter, *angles.pitch);
    if (angles.roll)
        writeAngle (*rollParameter, *angles.roll);
}

GyrexAudioProcessor::OscAngles GyrexAudioProcessor::anglesFromOscMessage (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    // The same rules as for the received datagrams, here for a JUCE message. Only float32
    // arguments count, so an int32 of 90 sets no angle.
    return anglesByRules ([&address] (const char* word) { return address.containsIgnoreCase (word); }, message.size(),
                          [&message] (int i) -> std::optional<float> {
                              if (message[i].isFloat32() && std::isfinite (message[i].getFloat32()))
                                  return message[i].getFloat32();
                              return std::nullopt;
                          });
}

GyrexAudioProcessor::OscAngles GyrexAudioProcessor::anglesFromOscMessage (const vanto::osc::Datagram& datagram,
                                                                          const vanto::osc::Message& message)
{
    return anglesByRules ([&message] (const char* word) { return containsIgnoringCase (message.address, word); },
                          message.numArguments, [&] (int i) -> std::optional<float> {
                              const auto& a = datagram.argument (message, i);
                              if (a.type == 'f' && std::isfinite (a.float32()))
                                  return a.float32();
                              return std::nullopt;
                          });
}

void GyrexAudioProcessor::fillLogEntry (OscLogEntry& entry, const vanto::osc::Datagram& datagram,
                                        const vanto::osc::Message& message) noexcept
{
    const auto addressBytes = std::min (message.address.size(), static_cast<size_t> (OscLogEntry::maxAddressBytes));
    std::copy_n (message.address.data(), addressBytes, entry.address.begin());
    // The full length is kept, not the stored one; messageFromLogEntry sees the cut from it and
    // adds "...". In the same way numArguments may exceed the arguments kept below.
    entry.addressLength = static_cast<std::uint32_t> (message.address.size());
    entry.numArguments = message.numArguments;

    for (int i = 0; i < std::min (message.numArguments, OscLogEntry::maxArguments); ++i)
    {
        const auto& a = datagram.argument (message, i);
        auto& kept = entry.arguments[static_cast<size_t> (i)];
        kept.type = a.type;
        kept.bits = a.bits;
        kept.size = a.size;
        // The loop below steps back while the first byte left out is a UTF-8 continuation byte.
        // With a limit of 8 and a two-byte character at bytes 7 and 8, n drops to 7 and the
        // character goes entirely. Blobs are cut at any byte.
        auto n = std::min (a.size, static_cast<std::uint32_t> (OscLogEntry::maxArgumentBytes));
        // Text is cut between characters: a character it would split is left out whole.
        if (a.type == 's' && n < a.size)
            while (n > 0 && (a.bytes[n] & 0xc0) == 0x80)
                --n;
        // The count is stored in 8 bits, so maxArgumentBytes must not exceed 255.
        kept.numStored = static_cast<std::uint8_t> (n);
        if (n > 0)
            std::copy_n (a.bytes, n, kept.bytes.begin());
    }
}

juce::OSCMessage GyrexAudioProcessor::messageFromLogEntry (const OscLogEntry& entry)
{
    const auto kept = std::min (entry.addressLength, static_cast<std::uint32_t> (OscLogEntry::maxAddressBytes));
    auto address = juce::String (entry.address.data(), static_cast<size_t> (kept));
    if (entry.addressLength > kept)
        address << "...";

    // Begins with a valid address, so the message can be built even if setting the real one
    // throws.
    juce::OSCMessage message ("/");
    try
    {
        message.setAddressPattern (juce::OSCAddressPattern (address));
    }
    catch (const juce::OSCFormatError&)
    {
        // Not reached for what the reader accepts; the message then shows as "/".
    }

    for (int i = 0; i < std::min (entry.numArguments, OscLogEntry::maxArguments); ++i)
    {
        const auto& a = entry.arguments[static_cast<size_t> (i)];
        switch (a.type)
        {
            case 'f':
            {
                float f = 0.0f;
                // Copies the 32 bits as they are; a cast would convert the number instead of
                // reinterpreting it.
                std::memcpy (&f, &a.bits, sizeof (f));
                message.addFloat32 (f);
                break;
            }
            case 'i': message.addInt32 (static_cast<juce::int32> (a.bits)); break;
            case 'r': message.addColour (juce::OSCColour::fromInt32 (a.bits)); break;
            case 's':
            {
                juce::String text;
                // Bytes that are not valid UTF-8 are shown as hex pairs, so ff 41 reads "(hex) ff
                // 41".
                if (vanto::isWellFormedUtf8 (a.bytes.data(), a.numStored))
                    text = juce::String::fromUTF8 (a.bytes.data(), a.numStored);
                else
                    text = "(hex) " + juce::String::toHexString (a.bytes.data(), a.numStored, 1);
                if (a.size > a.numStored)
                    text << "...";
                message.addString (text);
                break;
            }
            case 'b': message.addBlob (juce::MemoryBlock (a.bytes.data(), a.numStored)); break;
            // Other types add no argument; the caller still gets the full count through
            // entry.numArguments.
            default: break;
        }
    }
    return message;
}

void GyrexAudioProcessor::queueForLog (const vanto::osc::Datagram& datagram, const vanto::osc::Message& message) noexcept
{
    // Only the flag the editor sets is read here; the editor itself is never looked at on this
    // thread. The entry is copied into a slot of fixed size: nothing is allocated.
    if (! oscLogEnabled.load())
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    oscLogFifo.prepareToWrite (1, start1, size1, start2, size2);
    // The free slot may lie in either part of the ring. When the ring is full both sizes are 0 and
    // the message is not stored.
    if (size1 + size2 == 1)
    {
        fillLogEntry (oscLogEntries[static_cast<size_t> (size1 == 1 ? start1 : start2)], datagram, message);
        oscLogFifo.finishedWrite (1);
    }
    // Also counts messages that found no free slot, so it can exceed the number of stored entries.
    // It rises after finishedWrite, so an entry being counted is already readable.
    ++oscLogPending;
}

int GyrexAudioProcessor::takeOscLog (const std::function<void (const juce::OSCMessage&)>& take)
{
    return takeOscLogWithCounts ([&take] (const juce::OSCMessage& m, int) { take (m); });
}

int GyrexAudioProcessor::takeOscLogWithCounts (const std::function<void (const juce::OSCMessage&, int)>& take,
                                               const std::function<int (int)>& linesOf, int lineLimit)
{
    // One snapshot serves for both the limit and the subtraction at the end, so messages that
    // arrive during the drain stay counted for the next one.
    const int pending = oscLogPending.load();
    const int count = juce::jmin (oscLogFifo.getNumReady(), pending);
    int taken = 0;
    if (count > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        oscLogFifo.prepareToRead (count, start1, size1, start2, size2);
        // Maps a running index, oldest first, onto the two parts of the ring: with start1 = 254,
        // size1 = 2 and start2 = 0, index 2 is slot 0.
        const auto slot = [&] (int k) { return k < size1 ? start1 + k : start2 + (k - size1); };
        taken = size1 + size2;

        // The oldest message whose lines can still show: the newer ones before it fill the log.
        int first = 0;
        if (linesOf != nullptr && lineLimit > 0)
        {
            int lines = 0;
            // Walks back from the newest. With a limit of 10 and 4 lines per message the sum goes
            // 4, 8, 12, so only the newest three are built. If the limit is never reached, first
            // stays 0 and all are shown.
            for (int k = taken - 1; k >= 0; --k)
            {
                lines += linesOf (oscLogEntries[static_cast<size_t> (slot (k))].numArguments);
                if (lines >= lineLimit)
                {
                    first = k;
                    break;
                }
            }
        }

        for (int k = first; k < taken; ++k)
        {
            const auto& entry = oscLogEntries[static_cast<size_t> (slot (k))];
            take (messageFromLogEntry (entry), entry.numArguments);
        }
        // Releases the slots only after the callbacks, since the receiver thread may overwrite
        // them from here on. The older messages that were passed over are released too.
        oscLogFifo.finishedRead (taken);
    }
    // Takes off the whole snapshot, including messages that were never stored: with 5 pending and
    // 3 ready, 3 are taken and the counter falls by 5.
    oscLogPending -= pending;
    return taken;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point JUCE calls for each new instance; the caller takes ownership of the
    // processor.
    return new GyrexAudioProcessor();
}
