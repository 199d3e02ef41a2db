/*
 * Feeds audio and the current parameter values to the encoder, and keeps the instance's source,
 * marker colour and overlay in step between the parameter tree, the link state and the link. The
 * tree is what gets saved and is guarded by stateLock; the link state is what is shared and is
 * changed on the message thread. Work that arrives on other threads is left behind as a flag or a
 * pending value, and the 20 ms timer picks it up. Changes follow one order: link state, then tree,
 * then broadcast.
 */
#include "PluginProcessor.h"

#include "NumberParsing.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
// These names are also the attributes of a saved state, and applyLoadedOverlayAndColour looks for
// some of them as literal text, so renaming one loses that value from states already saved.
const juce::Identifier topDownViewId ("topDownView"), isFirstLoadId ("isFirstLoad"),
    overlayScreenPosXId ("overlayScreenPosX"), overlayScreenPosYId ("overlayScreenPosY"),
    overlayWidthId ("overlayWidth"), overlayHeightId ("overlayHeight"), overlayOpenId ("overlayOpen"),
    hasCustomColourId ("hasCustomColour"), customOverlayColourId ("customOverlayColour");

// The ids are looked up by the editor, the listeners and stored states. Angles move in half
// degrees; the order moves in whole steps and defaults to the highest. Its range is linear, so
// order k is held as (k - 1) / (maxOrder - 1), which setStateInformation uses.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int maxOrder)
{
    using Float = juce::AudioParameterFloat;
    auto degrees = juce::AudioParameterFloatAttributes().withLabel ("deg");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "azimuth", 0 }, "Azimuth",
                                         juce::NormalisableRange<float> (-180.0f, 180.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "elevation", 0 }, "Elevation",
                                         juce::NormalisableRange<float> (-90.0f, 90.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "width", 0 }, "Width",
                                         juce::NormalisableRange<float> (0.0f, 180.0f, 0.5f), 0.0f, degrees));
    layout.add (std::make_unique<Float> (juce::ParameterID { "order", 0 }, "Order",
                                         juce::NormalisableRange<float> (1.0f, (float) maxOrder, 1.0f),
                                         (float) maxOrder, juce::AudioParameterFloatAttributes()));
    return layout;
}

/** A stored number as an int within limits; text that is not a finite number gives the fallback. */
int storedInt (const juce::var& v, int fallback, int lowest, int highest)
{
    // Stays the fallback for a void var, which is what a missing property gives.
    double value = fallback;
    if (v.isString())
    {
        // A tree read from XML holds its properties as text, so a width set as the number 500
        // comes back as "500" and has to be parsed.
        value = vanto::parseNumber (v.toString()).value_or (fallback);
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        value = static_cast<double> (v);
    }
    // Has to come before the limits: NaN compares false with both ends, would pass through jlimit,
    // and has no defined conversion to int.
    if (! std::isfinite (value))
        value = fallback;
    // Limited while still a double, because converting a value outside int's range is undefined.
    // With a highest of 1048576, 1e12 gives 1048576; a fraction is cut off, so 99.7 gives 99.
    return static_cast<int> (juce::jlimit ((double) lowest, (double) highest, value));
}
} // namespace

namespace vanto
{
BusSetSpec pannerOutputBuses (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                              int maxDescribableOrder)
{
    // An empty spec is the answer for wrappers other than VST3.
    BusSetSpec spec;
    if (clientWrapper != juce::AudioProcessor::wrapperType_VST3)
        return spec;

    // One sound field is split over several buses. An ambisonic order n needs (n + 1) squared
    // channels, so orders 7, 3, 3, 3 and 2 give 64 + 16 + 16 + 16 + 9 = 121, which is order 10.
    // Four buses of order 3 give 4 x 16 = 64, which is order 7. The order of the list is the one
    // isPannerLayoutSupported checks.
    if (tenthOrderMode (host, maxDescribableOrder))
        for (int order : { 7, 3, 3, 3, 2 })
            spec.outputs.push_back ({ "10th Order Output", order });
    else
        for (int i = 0; i < 4; ++i)
            spec.outputs.push_back ({ "7th Order Output", 3 });
    return spec;
}

bool isPannerLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, bool isReaper, bool isAax)
{
    // A layout without buses counts as disabled, so it fails the tests below instead of being
    // indexed out of range.
    const auto mainIn = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layout.inputBuses.getReference (0);
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layout.outputBuses.getReference (0);

    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    // Stops at the first order from 1 to 7 whose channel set equals the main output.
    bool ambisonicOut = false;
    for (int order = 1; order <= 7 && ! ambisonicOut; ++order)
        if (const auto set = ambisonicSet (order))
            ambisonicOut = mainOut == *set;

    // AAX is decided by the main output alone: further buses are not looked at, and 64 discrete
    // channels are not accepted.
    if (isAax)
        return ambisonicOut;

    // 64 discrete channels are let through because order 7 needs just as many.
    if (! ambisonicOut && mainOut != juce::AudioChannelSet::discreteChannels (64))
        return false;

    // The split of the tenth-order mode is the one case where output buses may differ, and each
    // has to match its place in the list. Five buses with a discrete main output fail here, as the
    // first must be the order 7 set.
    if (isReaper && layout.outputBuses.size() == 5)
    {
        const int orders[] = { 7, 3, 3, 3, 2 };
        for (int i = 0; i < 5; ++i)
        {
            const auto expected = ambisonicSet (orders[i]);
            if (! expected || layout.outputBuses[i] != *expected)
                return false;
        }
        return true;
    }

    // Otherwise the outputs have to be alike: four buses of order 3 pass, one of order 7 followed
    // by three of order 3 does not.
    for (const auto& bus : layout.outputBuses)
        if (bus != mainOut)
            return false;
    return true;
}
} // namespace vanto

// The lock is kept in a member, not a local, so it is still held when this returns. It is skipped
// when the thread already holds the message manager, or when there is none; asking without
// creating avoids starting one during teardown.
void vanto::MessageThreadHeldDuringTeardown::holdMessageThread()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsLockedByCurrentThread())
        held = std::make_unique<juce::MessageManagerLock>();
}

// The raw parameter pointers lead to atomics that live as long as the parameters, so the audio
// callbacks can read them without a lookup or a lock. The link state takes its identifier from the
// link object and its first angles from these pointers.
LocatrixAudioProcessor::LocatrixAudioProcessor (int linkPort)
    : ProcessorFrame (createBusLayout(), "OrvelPanner"),
      parameters (*this, nullptr, juce::Identifier ("Vanto" + juce::String ("Panner") + "Params"),
                  createParameterLayout (maxOrder)),
      encoder (maxOrder),
      azimuthParam (parameters.getRawParameterValue ("azimuth")),
      elevationParam (parameters.getRawParameterValue ("elevation")),
      widthParam (parameters.getRawParameterValue ("width")),
      orderParam (parameters.getRawParameterValue ("order")),
      interPluginCommunication (*this, linkPort),
      linkState (interPluginCommunication.connectUuid, azimuthParam->load(), elevationParam->load(), widthParam->load())
{
    // The overlay's defaults are linkState's own; the tree's root mirrors them.
    {
        const juce::ScopedLock sl (stateLock);
        auto& root = parameters.state;
        root.setProperty (topDownViewId, false, nullptr);
        root.setProperty (isFirstLoadId, true, nullptr);
        root.setProperty (overlayScreenPosXId, 100, nullptr);
        root.setProperty (overlayScreenPosYId, 100, nullptr);
        root.setProperty (overlayWidthId, 500, nullptr);
        root.setProperty (overlayHeightId, 250, nullptr);
        root.setProperty (overlayOpenId, false, nullptr);
        root.setProperty (hasCustomColourId, false, nullptr);
        // Holds no colour yet; it is read as one only while hasCustomColour is true.
        root.setProperty (customOverlayColourId, false, nullptr);
    }

    // The order is left out because it is no part of the source record that goes on the link.
    for (auto* id : { "azimuth", "elevation", "width" })
        parameters.addParameterListener (id, this);

    // The link's callbacks run on the message thread and read this processor's records: it starts
    // there, and only now that the processor is whole.
    if (LinkState::isCallerAllowed())
        interPluginCommunication.start();
    else
        linkStartPending = true;

    // 20 ms makes 50 ticks a second. However fast the angles are automated, a tick shares the
    // source's latest position and not the steps in between.
    startTimer (20);
}

LocatrixAudioProcessor::~LocatrixAudioProcessor()
{
    // A host may destroy the processor on another thread than the one the link's callbacks and
    // the timers run on: from here until the last member is gone none of them runs.
    holdMessageThread();

    // The listeners are taken off while the parameters still exist, and none of them can mark the
    // source as changed during the removal.
    stopTimer();
    for (auto* id : { "azimuth", "elevation", "width" })
        parameters.removeParameterListener (id, this);

    // The link hears of the removal before anything is torn down.
    interPluginCommunication.announceRemoval();
    interPluginCommunication.isShuttingDown = true;
}

// Locks for one property. Where two belong together, as in updateOverlayPosition, the lock is
// taken once around both, so that a save in between can't store a new x with an old y.
juce::var LocatrixAudioProcessor::getStateProperty (const juce::Identifier& id) const
{
    const juce::ScopedLock sl (stateLock);
    return parameters.state.getProperty (id);
}

void LocatrixAudioProcessor::setStateProperty (const juce::Identifier& id, const juce::var& value)
{
    const juce::ScopedLock sl (stateLock);
    parameters.state.setProperty (id, value, nullptr);
}

// Runs as an argument of the base class's constructor, before this object's own members exist, so
// the wrapper is taken from PluginHostType and not from the wrapperType member.
juce::AudioProcessor::BusesProperties LocatrixAudioProcessor::createBusLayout()
{
    const auto client = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    auto props = vanto::toBusesProperties (vanto::pannerOutputBuses (client, vanto::hostIdentity()));
    // Inserted at index 0 so that it is the main input, the one isPannerLayoutSupported checks.
    if (client == wrapperType_VST3)
        props.inputLayouts.insert (0, { "Stereo Input", juce::AudioChannelSet::stereo(), true });
    return props;
}

bool LocatrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return vanto::isPannerLayoutSupported (layout, isReaper, wrapperType == wrapperType_AAX);
}

// The sample rate is not passed on; the encoder is prepared with the block size and the parameter
// values of this moment.
void LocatrixAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    encoder.prepare (samplesPerBlock, azimuthParam->load(), elevationParam->load(), widthParam->load(),
                     orderParam->load());
}

// Each parameter is loaded once per block, so the encoder gets one set of values for the whole
// buffer, and no lock is taken here. The double version below does the same and has to be kept
// alike.
void LocatrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    encoder.process (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels(), azimuthParam->load(),
                     elevationParam->load(), widthParam->load(), orderParam->load());
}

void LocatrixAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    encoder.process (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels(), azimuthParam->load(),
                     elevationParam->load(), widthParam->load(), orderParam->load());
}

juce::AudioProcessorEditor* LocatrixAudioProcessor::createEditor()
{
    return new LocatrixAudioProcessorEditor (*this, parameters);
}

// Takes the lock so that a save can't fall between two properties that are written together.
void LocatrixAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);
    vanto::StateBlob::write (parameters, destData);
}

// May run on a thread other than the message thread. The tree is loaded at once under the lock,
// but the overlay and colour also touch the link state, so off the message thread the loaded
// element is kept for the timer.
void LocatrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> element;
    {
        const juce::ScopedLock sl (stateLock);
        element = vanto::StateBlob::load (parameters, data, sizeInBytes).element;
        if (element == nullptr)
            return;

        // The following steps run whether or not the stored state was this plug-in's.
        auto& root = parameters.state;

        // Under AAX the first load takes the order from the main output's layout.
        if (wrapperType == wrapperType_AAX && element->hasAttribute ("isFirstLoad") && (bool) root[isFirstLoadId])
        {
            // With no output bus the layout is disabled, which equals none of the ambisonic sets,
            // and the order stays as loaded.
            const auto out = getBus (false, 0) != nullptr ? getBus (false, 0)->getCurrentLayout()
                                                          : juce::AudioChannelSet::disabled();
            for (int k = 1; k <= 7; ++k)
                if (const auto set = vanto::ambisonicSet (k); set && out == *set && maxOrder > 1)
                    if (auto* order = parameters.getParameter ("order"))
                    {
                        // The parameter takes a value from 0 to 1. With a maxOrder of 7, order 3
                        // becomes 2 / 6, about 0.33. The test for maxOrder above 1 keeps the
                        // divisor from being 0. setValue tells no listener, hence the message
                        // after it.
                        order->setValue ((float) (k - 1) / (float) (maxOrder - 1));
                        order->sendValueChangedMessageToListeners (order->getValue());
                    }
        }

        // Cleared after the test above, so a state saved from now on carries false, and its stored
        // order is kept when it is loaded.
        root.setProperty (isFirstLoadId, false, nullptr);

        if (! LinkState::isCallerAllowed())
        {
            // A second load before the next tick replaces this one, so the timer applies just the
            // latest. The timer takes it out under the same lock.
            pendingLoadedState = std::move (element);
            ownSourceDirty = true;
            return;
        }
    }

    // Outside the lock's scope, so stateLock isn't held while the overlay and colour are
    // broadcast.
    applyLoadedOverlayAndColour (*element);
    // The source record follows the restored parameters.
    ownSourceDirty = true;
}

// The element only tells which attributes the stored state had; the values are read from the tree.
// Without that test, defaults in the tree could be mistaken for stored geometry.
void LocatrixAudioProcessor::applyLoadedOverlayAndColour (const juce::XmlElement& element)
{
    // The overlay's geometry: from the state when it has any, else what this instance already had.
    const bool stateHasGeometry = element.hasAttribute ("overlayScreenPosX") || element.hasAttribute ("overlayScreenPosY")
                                  || element.hasAttribute ("overlayWidth") || element.hasAttribute ("overlayHeight");
    const auto overlay = linkState.getOverlay();
    int x = overlay.x, y = overlay.y, w = overlay.width, h = overlay.height;
    bool open = overlay.open;
    bool restoreColour = false;
    {
        const juce::ScopedLock sl (stateLock);
        const auto& root = parameters.state;
        if (stateHasGeometry)
        {
            constexpr int limit = 1 << 20;
            // Each value falls back on its own: a state with a width but no position keeps the
            // present x and y. Positions may be negative, as on a display left of the main one,
            // while sizes start at 0.
            x = storedInt (root[overlayScreenPosXId], x, -limit, limit);
            y = storedInt (root[overlayScreenPosYId], y, -limit, limit);
            w = storedInt (root[overlayWidthId], w, 0, limit);
            h = storedInt (root[overlayHeightId], h, 0, limit);
            open = (bool) root[overlayOpenId];
        }
        restoreColour = element.hasAttribute ("customOverlayColour") && element.hasAttribute ("hasCustomColour")
                        && (bool) root[hasCustomColourId];
    }
    // The first two calls store without sharing and the last one shares, so the link gets one
    // message with the whole overlay instead of three, two of them half updated.
    updateOverlayPosition ({ x, y }, false);
    updateOverlayDimensions (w, h, false);
    updateOverlayVisibility (open, true);

    // A stored custom marker colour becomes this instance's colour again and is shared.
    if (restoreColour)
        setCustomMarkerColour (getMarkerColour());
}

// Position, size and visibility are handled alike: a call off the message thread is dropped, not
// put off; then the link state changes, then the tree, and sharing comes last. The link state and
// the tree hold the same values and have to be changed together, or a save would store something
// other than what is shown.
void LocatrixAudioProcessor::updateOverlayPosition (juce::Point<int> position, bool broadcast)
{
    if (! LinkState::isCallerAllowed())
        return;
    linkState.setOverlayPosition (position);
    {
        const juce::ScopedLock sl (stateLock);
        parameters.state.setProperty (overlayScreenPosXId, position.x, nullptr);
        parameters.state.setProperty (overlayScreenPosYId, position.y, nullptr);
    }
    if (broadcast)
        shareOverlay();
}

void LocatrixAudioProcessor::updateOverlayDimensions (int width, int height, bool broadcast)
{
    if (! LinkState::isCallerAllowed())
        return;
    linkState.setOverlaySize (width, height);
    {
        const juce::ScopedLock sl (stateLock);
        parameters.state.setProperty (overlayWidthId, width, nullptr);
        parameters.state.setProperty (overlayHeightId, height, nullptr);
    }
    if (broadcast)
        shareOverlay();
}

void LocatrixAudioProcessor::updateOverlayVisibility (bool open, bool broadcast)
{
    if (! LinkState::isCallerAllowed())
        return;
    linkState.setOverlayOpen (open);
    setStateProperty (overlayOpenId, open);
    if (broadcast)
        shareOverlay();
}

// Passes no values along, so the link state has to be up to date before this is called.
void LocatrixAudioProcessor::shareOverlay()
{
    interPluginCommunication.broadcastOverlayProperties();
}

// The dirty flag is cleared before the parameters are read. A change that arrives in between sets
// it again and goes out with the next tick; clearing it afterwards could lose that change.
void LocatrixAudioProcessor::shareOwnSource()
{
    // The angles as the parameters hold them now (the last finite ones), so that a share never
    // carries angles older than a change still waiting to be published.
    ownSourceDirty = false;
    const auto last = linkState.getOwnSource();
    auto finiteOr = [] (float value, double previous) { return std::isfinite (value) ? (double) value : previous; };
    // Each angle is judged alone: if azimuth is NaN and was last shared as 30, then 30 is kept
    // while elevation and width still follow their parameters.
    linkState.setOwnPosition (finiteOr (azimuthParam->load(), last.azimuth), finiteOr (elevationParam->load(), last.elevation),
                              finiteOr (widthParam->load(), last.width));

    // Read again, because the copy taken above still holds the angles from before the update.
    const auto own = linkState.getOwnSource();
    linkState.updateLinkedSource (own);
    interPluginCommunication.broadcastSourceProperties (own);
    if (onOwnSourceChanged)
        onOwnSourceChanged (own);
}

bool LocatrixAudioProcessor::isTopDownView() const
{
    return (bool) getStateProperty (topDownViewId);
}

void LocatrixAudioProcessor::setTopDownView (bool topDown)
{
    setStateProperty (topDownViewId, topDown);
}

// May be called on the audio thread during automation, so it only raises a flag and leaves the
// sharing to the timer.
void LocatrixAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "azimuth" || parameterID == "elevation" || parameterID == "width")
        ownSourceDirty = true;
}

// Goes through what other threads left behind: the start of the link, a loaded state, track
// properties, then changed angles. The angles come last because the steps before may already share
// the source, which clears the flag and saves a second message.
void LocatrixAudioProcessor::timerCallback()
{
    if (linkStartPending.exchange (false))
        interPluginCommunication.start();

    // Moved out under the lock and applied after it, so the lock isn't held during the broadcasts.
    std::unique_ptr<juce::XmlElement> loaded;
    {
        const juce::ScopedLock sl (stateLock);
        loaded = std::move (pendingLoadedState);
    }
    if (loaded != nullptr)
        applyLoadedOverlayAndColour (*loaded);

    // The flag is cleared before the values are copied, so an update that arrives later raises it
    // again. The spin lock covers just the copying, which keeps name and colour from the same
    // update.
    if (trackPropertiesPending.exchange (false))
    {
        juce::String name;
        juce::Colour colour;
        {
            const juce::SpinLock::ScopedLockType sl (pendingTrackLock);
            name = pendingTrackName;
            colour = pendingTrackColour;
        }
        applyTrackProperties (name, colour);
    }
    publishPendingSourceChange();
}

void LocatrixAudioProcessor::publishPendingSourceChange()
{
    // The thread is tested first: the other way round, a call from another thread would clear the
    // flag without sharing anything, and the change would be lost.
    if (LinkState::isCallerAllowed() && ownSourceDirty.exchange (false))
        shareOwnSource();
}

// Takes in a record from the link. When the link state reports no update, nothing further happens.
// Records of other instances end there too, as do records without a position; just a position for
// this instance's own source goes on to the parameters.
void LocatrixAudioProcessor::updateSourceProperties (const SourceProperties& record)
{
    if (! linkState.updateLinkedSource (record))
        return;

    if (record.uuid != interPluginCommunication.connectUuid || ! record.hasPosition)
        return;

    // Another instance moved this one's source: the parameters follow, each in its own gesture.
    // A value already held changes nothing, so no echo is started.
    const std::pair<const char*, double> targets[] = { { "azimuth", vanto::link::clampAzimuth (record.azimuth) },
                                                       { "elevation", vanto::link::clampElevation (record.elevation) },
                                                       { "width", vanto::link::clampWidth (record.width) } };
    for (const auto& [id, value] : targets)
    {
        auto* param = parameters.getParameter (id);
        if (param == nullptr || ! std::isfinite (value))
            continue;
        // Compared in the 0 to 1 form, after rounding to the parameter's step. An azimuth of 90.2
        // becomes 90, which is 270 / 360 = 0.75; if the parameter is already at 0.75, the host
        // hears nothing.
        const float normalised = param->convertTo0to1 ((float) value);
        if (normalised == param->getValue())
            continue;
        // The gesture calls bracket the change so that a host recording automation sees where it
        // starts and ends.
        param->beginChangeGesture();
        param->setValueNotifyingHost (normalised);
        param->endChangeGesture();
    }
}

void LocatrixAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (LinkState::isCallerAllowed())
    {
        applyTrackProperties (properties.name, properties.colour);
        return;
    }
    {
        const juce::SpinLock::ScopedLockType sl (pendingTrackLock);
        pendingTrackName = properties.name;
        pendingTrackColour = properties.colour;
    }
    // Raised after the values are stored, so a tick that sees the flag finds them complete. Two
    // updates before a tick leave the later one.
    trackPropertiesPending = true;
}

void LocatrixAudioProcessor::applyTrackProperties (const juce::String& name, juce::Colour colour)
{
    linkState.setOwnTrackName (name);
    // Kept even while a custom colour is in use, so resetMarkerColour has the host's present
    // colour to go back to.
    linkState.setHostTrackColour (colour);
    if (! (bool) getStateProperty (hasCustomColourId))
        linkState.setOwnTrackColour (vanto::link::colourText (colour));
    shareOwnSource();
}

juce::Colour LocatrixAudioProcessor::getMarkerColour() const
{
    {
        const juce::ScopedLock sl (stateLock);
        // The colour is stored as text, so what colourText writes has to stay readable by
        // Colour::fromString.
        if ((bool) parameters.state[hasCustomColourId])
            return juce::Colour::fromString (parameters.state[customOverlayColourId].toString());
    }
    return linkState.getHostTrackColour();
}

void LocatrixAudioProcessor::setCustomMarkerColour (juce::Colour colour)
{
    if (! LinkState::isCallerAllowed())
        return;
    const auto text = vanto::link::colourText (colour);
    {
        const juce::ScopedLock sl (stateLock);
        // Flag and colour are written under one lock, as getMarkerColour trusts the text once the
        // flag is set.
        parameters.state.setProperty (hasCustomColourId, true, nullptr);
        parameters.state.setProperty (customOverlayColourId, text, nullptr);
    }
    linkState.setOwnTrackColour (text);
    shareOwnSource();
}

void LocatrixAudioProcessor::resetMarkerColour()
{
    if (! LinkState::isCallerAllowed())
        return;
    // Clearing the flag is enough for getMarkerColour; the old colour text stays in the tree and
    // is ignored. The link's own colour has to be set as well, because applyTrackProperties left
    // it alone while the custom one was in use.
    setStateProperty (hasCustomColourId, false);
    linkState.setOwnTrackColour (vanto::link::colourText (linkState.getHostTrackColour()));
    shareOwnSource();
}

// Asks only while nobody is recorded as owner. A call made while broadcasts are blocked is not
// remembered, so the caller has to ask again, as the editor does after its set-up and whenever the
// overlay's values change.
void LocatrixAudioProcessor::attemptOverlayOwnership()
{
    if (linkState.getOverlay().overlayOwner == "none" && ! linkState.areBroadcastsBlocked())
        interPluginCommunication.requestOverlayOwnership();
}

// The entry point JUCE's plug-in wrappers call for each new instance; the caller owns the result.
// The link port is left at its default.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LocatrixAudioProcessor();
}
