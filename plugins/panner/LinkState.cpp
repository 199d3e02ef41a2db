#include "LinkState.h"

#include <juce_events/juce_events.h>

// Every function starts here: a caller on another thread is refused with an empty answer.
#define VANTO_LINK_STATE_CALLER(emptyAnswer) \
    if (! isCallerAllowed())                 \
    {                                        \
        jassertfalse;                        \
        return emptyAnswer;                  \
    }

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
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

SourceProperties LinkState::getOwnSource() const
{
    VANTO_LINK_STATE_CALLER ({})
    return own;
}

void LinkState::setOwnPosition (double azimuth, double elevation, double width)
{
    VANTO_LINK_STATE_CALLER()
    own.azimuth = azimuth;
    own.elevation = elevation;
    own.width = width;
    own.hasPosition = true;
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
    VANTO_LINK_STATE_CALLER()
    own.trackName = name.substring (0, vanto::link::maxTrackNameLength);
}

void LinkState::setOwnTrackColour (const juce::String& colourText)
{
    VANTO_LINK_STATE_CALLER()
    own.trackColour = colourText;
}

std::vector<SourceProperties> LinkState::getLinkedSources() const
{
    VANTO_LINK_STATE_CALLER ({})
    return listed;
}

std::optional<SourceProperties> LinkState::findLinkedSource (const juce::String& uuid) const
{
    VANTO_LINK_STATE_CALLER (std::nullopt)
    for (const auto& record : listed)
        if (record.uuid == uuid)
            return record;
    return std::nullopt;
}

int LinkState::getNumLinkedSources() const
{
    VANTO_LINK_STATE_CALLER (0)
    return (int) listed.size();
}

juce::Value LinkState::getNumLinkedSourcesValue() const
{
    VANTO_LINK_STATE_CALLER ({})
    return numListed;
}

SourceProperties* LinkState::findListed (const juce::String& uuid)
{
    for (auto& record : listed)
        if (record.uuid == uuid)
            return &record;
    return nullptr;
}

bool LinkState::addLinkedSource (const juce::String& uuid)
{
    VANTO_LINK_STATE_CALLER (false)
    if (findListed (uuid) != nullptr || (int) listed.size() >= vanto::link::maxLinkedSources)
        return false;
    if (uuid == ownUuid)
        listed.push_back (own);
    else
        listed.push_back ({ uuid });
    numListed = (int) listed.size();
    return true;
}

bool LinkState::removeLinkedSource (const juce::String& uuid)
{
    VANTO_LINK_STATE_CALLER (false)
    const auto it = std::find_if (listed.begin(), listed.end(), [&] (const auto& r) { return r.uuid == uuid; });
    if (it == listed.end())
        return false;
    listed.erase (it);
    numListed = (int) listed.size();
    return true;
}

void LinkState::forgetLinkedSources()
{
    VANTO_LINK_STATE_CALLER()
    listed.clear();
    numListed = 0;
}

bool LinkState::updateLinkedSource (const SourceProperties& record)
{
    VANTO_LINK_STATE_CALLER (false)
    auto* target = findListed (record.uuid);
    if (target == nullptr)
        return false;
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

std::optional<SourceProperties> LinkState::moveLinkedSource (const juce::String& uuid, double azimuth, double elevation)
{
    VANTO_LINK_STATE_CALLER (std::nullopt)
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
    VANTO_LINK_STATE_CALLER ({})
    return overlay;
}

void LinkState::setOverlayPosition (juce::Point<int> position)
{
    VANTO_LINK_STATE_CALLER()
    overlay.x = position.x;
    overlay.y = position.y;
}

void LinkState::setOverlaySize (int width, int height)
{
    VANTO_LINK_STATE_CALLER()
    overlay.width = width;
    overlay.height = height;
}

void LinkState::setOverlayOpen (bool open)
{
    VANTO_LINK_STATE_CALLER()
    overlay.open = open;
}

void LinkState::setOverlayOwner (const juce::String& owner)
{
    VANTO_LINK_STATE_CALLER()
    overlay.overlayOwner = owner;
}

bool LinkState::ownsOverlay() const
{
    VANTO_LINK_STATE_CALLER (false)
    return overlay.overlayOwner == ownUuid;
}

juce::Colour LinkState::getHostTrackColour() const
{
    VANTO_LINK_STATE_CALLER ({})
    return hostTrackColour;
}

void LinkState::setHostTrackColour (juce::Colour colour)
{
    VANTO_LINK_STATE_CALLER()
    hostTrackColour = colour;
}

bool LinkState::areBroadcastsBlocked() const
{
    VANTO_LINK_STATE_CALLER (true)
    return broadcastsBlocked;
}

bool LinkState::setBroadcastsBlocked (bool blocked)
{
    VANTO_LINK_STATE_CALLER (true)
    return std::exchange (broadcastsBlocked, blocked);
}
