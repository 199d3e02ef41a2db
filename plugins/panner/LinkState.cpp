/*
 * Keeps one instance's picture of the link in plain members without a lock: after construction,
 * the public functions that touch them ask refused() first, so one thread at a time gets in. This
 * instance's data can exist twice, in own and, once addLinkedSource() has been given ownUuid, as a
 * copy in listed. Records are told apart by uuid, and the functions that change the length of
 * listed also set numListed, which carries the new count to its listeners.
 */
#include "LinkState.h"

#include <juce_events/juce_events.h>

namespace
{
/** Every function asks this first: a caller on another thread is refused with an empty answer. */
bool refused() noexcept
{
    if (LinkState::isCallerAllowed())
        return false;
    jassertfalse;
    return true;
}
} // namespace

LinkState::LinkState (const juce::String& uuid, double azimuth, double elevation, double width) : ownUuid (uuid)
{
    // The own record starts from the parameters, so it is never announced empty.
    own.uuid = uuid;
    own.azimuth = azimuth;
    own.elevation = elevation;
    own.width = width;
    own.hasPosition = true;
}

bool LinkState::isCallerAllowed() noexcept
{
    // Also false when no message manager exists, so calls made before JUCE is up or after it has
    // shut down are refused too.
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

SourceProperties LinkState::getOwnSource() const
{
    if (refused())
        return {};
    return own;
}

void LinkState::setOwnPosition (double azimuth, double elevation, double width)
{
    if (refused())
        return;
    own.azimuth = azimuth;
    own.elevation = elevation;
    own.width = width;
    own.hasPosition = true;
    // While this instance is not listed, own alone changes; addLinkedSource() copies own later, so
    // the angles are not lost.
    if (auto* copy = findListed (ownUuid))
    {
        copy->azimuth = azimuth;
        copy->elevation = elevation;
        copy->width = width;
        copy->hasPosition = true;
    }
}

void LinkState::setOwnTrackName (const juce::String& name)
{
    if (refused())
        return;
    // Counts characters, not bytes; a shorter name is kept whole.
    own.trackName = name.substring (0, vanto::link::maxTrackNameLength);
}

void LinkState::setOwnTrackColour (const juce::String& colourText)
{
    if (refused())
        return;
    own.trackColour = colourText;
}

std::vector<SourceProperties> LinkState::getLinkedSources() const
{
    if (refused())
        return {};
    return listed;
}

std::optional<SourceProperties> LinkState::findLinkedSource (const juce::String& uuid) const
{
    if (refused())
        return std::nullopt;
    for (const auto& record : listed)
        if (record.uuid == uuid)
            return record;
    return std::nullopt;
}

int LinkState::getNumLinkedSources() const
{
    if (refused())
        return 0;
    return (int) listed.size();
}

juce::Value LinkState::getNumLinkedSourcesValue() const
{
    if (refused())
        return {};
    // A copied juce::Value refers to the same source, so a listener on the returned one hears of
    // later changes to numListed. Returning the plain number would cut that tie.
    return numListed;
}

// The pointer goes straight into listed, so it is good only until a record is added or removed. It
// does not check the thread itself; the callers have done so.
SourceProperties* LinkState::findListed (const juce::String& uuid)
{
    for (auto& record : listed)
        if (record.uuid == uuid)
            return &record;
    return nullptr;
}

bool LinkState::addLinkedSource (const juce::String& uuid)
{
    if (refused())
        return false;
    if (findListed (uuid) != nullptr || (int) listed.size() >= vanto::link::maxLinkedSources)
        return false;
    // This instance is listed with all it knows of itself; another starts with just its uuid, and
    // updateLinkedSource() fills in the rest.
    if (uuid == ownUuid)
        listed.push_back (own);
    else
        listed.push_back ({ uuid });
    numListed = (int) listed.size();
    return true;
}

bool LinkState::removeLinkedSource (const juce::String& uuid)
{
    if (refused())
        return false;
    const auto it = std::find_if (listed.begin(), listed.end(), [&] (const auto& r) { return r.uuid == uuid; });
    if (it == listed.end())
        return false;
    listed.erase (it);
    numListed = (int) listed.size();
    return true;
}

void LinkState::forgetLinkedSources()
{
    if (refused())
        return;
    listed.clear();
    numListed = 0;
}

bool LinkState::updateLinkedSource (const SourceProperties& record)
{
    if (refused())
        return false;
    auto* target = findListed (record.uuid);
    if (target == nullptr)
        return false;
    // A record without a position leaves the known angles alone, whereas name and colour below are
    // overwritten in any case.
    if (record.hasPosition)
    {
        target->azimuth = record.azimuth;
        target->elevation = record.elevation;
        target->width = record.width;
        target->hasPosition = true;
    }
    target->trackName = record.trackName;
    target->trackColour = record.trackColour;
    return true;
}

// Width stays as it was, since a move brings two angles only. The copy returned is taken after the
// change, so it holds the new angles together with the stored name and colour.
std::optional<SourceProperties> LinkState::moveLinkedSource (const juce::String& uuid, double azimuth, double elevation)
{
    if (refused())
        return std::nullopt;
    auto* target = findListed (uuid);
    if (target == nullptr)
        return std::nullopt;
    target->azimuth = azimuth;
    target->elevation = elevation;
    target->hasPosition = true;
    return *target;
}

OverlayProperties LinkState::getOverlay() const
{
    if (refused())
        return {};
    return overlay;
}

void LinkState::setOverlayPosition (juce::Point<int> position)
{
    if (refused())
        return;
    overlay.x = position.x;
    overlay.y = position.y;
}

void LinkState::setOverlaySize (int width, int height)
{
    if (refused())
        return;
    overlay.width = width;
    overlay.height = height;
}

void LinkState::setOverlayOpen (bool open)
{
    if (refused())
        return;
    overlay.open = open;
}

void LinkState::setOverlayOwner (const juce::String& owner)
{
    if (refused())
        return;
    overlay.overlayOwner = owner;
}

bool LinkState::ownsOverlay() const
{
    if (refused())
        return false;
    return overlay.overlayOwner == ownUuid;
}

juce::Colour LinkState::getHostTrackColour() const
{
    if (refused())
        return {};
    return hostTrackColour;
}

void LinkState::setHostTrackColour (juce::Colour colour)
{
    if (refused())
        return;
    hostTrackColour = colour;
}

bool LinkState::areBroadcastsBlocked() const
{
    // The refused answer is true, not false, so a caller that may not read the flag holds its
    // broadcast back.
    if (refused())
        return true;
    return broadcastsBlocked;
}

bool LinkState::setBroadcastsBlocked (bool blocked)
{
    if (refused())
        return true;
    // Handing back the old value lets blocks nest: an outer call gets false and an inner one true;
    // putting those back in reverse order leaves the flag set until the outer one ends.
    return std::exchange (broadcastsBlocked, blocked);
}
