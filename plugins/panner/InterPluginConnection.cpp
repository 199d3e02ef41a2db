#include "InterPluginConnection.h"

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace vanto::link;

namespace
{
/** A connection that ends sooner than this after it was made counts as a failure for the
    back-off, so a foreign service that accepts and hangs up cannot make us spin. */
constexpr juce::uint32 shortConnectionMs = 2000;
constexpr int firstRetryMs = 100, longestRetryMs = 4000;
} // namespace

juce::Rectangle<int> vanto::link::desktopDisplayArea()
{
    juce::Rectangle<int> area;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            area = area.isEmpty() ? display.userArea : area.getUnion (display.userArea);
    return area.getWidth() >= minOverlaySize && area.getHeight() >= minOverlaySize ? area : fallbackDisplayArea();
}

//==============================================================================
InterPluginClientConnection::InterPluginClientConnection (InterPluginCommunication& owner)
    : FrameConnection (static_cast<vanto::link::FrameConnection::Callbacks&> (*this)), communication (owner)
{
}

InterPluginClientConnection::~InterPluginClientConnection() { disconnect(); }

void InterPluginClientConnection::connectionMade() { communication.clientConnectionMade(); }
void InterPluginClientConnection::connectionLost() { communication.clientConnectionLost(); }
void InterPluginClientConnection::messageReceived (const juce::MemoryBlock& payload)
{
    communication.handleClientMessage (payload);
}

InterPluginConnection::InterPluginConnection (InterPluginCommunication& owner)
    : FrameConnection (static_cast<vanto::link::FrameConnection::Callbacks&> (*this)), communication (owner)
{
}

InterPluginConnection::~InterPluginConnection() { disconnect(); }

void InterPluginConnection::connectionMade() { communication.serverConnectionMade(); }

void InterPluginConnection::connectionLost()
{
    if (communication.isServer)
        communication.server.removeLostConnections();
}

void InterPluginConnection::messageReceived (const juce::MemoryBlock& payload)
{
    if (! takeFrameBudget())
    {
        // A flood: every frame would be relayed to every instance. Drop the sender.
        disconnect();
        if (communication.isServer)
            communication.server.removeLostConnections();
        return;
    }
    communication.handleServerMessage (*this, payload);
}

bool InterPluginConnection::takeFrameBudget()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    frameBudget = juce::jmin (maxFrameBurst, frameBudget + (now - lastRefillMs) * maxFramesPerSecond / 1000.0);
    lastRefillMs = now;
    if (frameBudget < 1.0)
        return false;
    frameBudget -= 1.0;
    return true;
}

//==============================================================================
InterPluginConnectionServer::InterPluginConnectionServer (InterPluginCommunication& owner) : communication (owner) {}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    stop();
    disconnectAll();
    const juce::ScopedLock sl (connectionsLock);
    for (int i = connections.size(); --i >= 0;)
        connections.remove (i);
}

bool InterPluginConnectionServer::beginWaitingForSocket (int port)
{
    return listener.start (port, [this] (int socketHandle) { return createConnectionObject (socketHandle) != nullptr; });
}

void InterPluginConnectionServer::stop() { listener.stop(); }

InterPluginConnection* InterPluginConnectionServer::createConnectionObject (int socketHandle)
{
    if (communication.isShuttingDown)
        return nullptr;

    const juce::ScopedLock sl (connectionsLock);
    if (connections.size() >= maxConnections)
        return nullptr;

    // Once adopted, the connection is kept even if it is already lost again: its callbacks are
    // on their way to the message thread, which removes it there.
    auto connection = std::make_unique<InterPluginConnection> (communication);
    if (! connection->adoptSocket (socketHandle))
        return nullptr; // the listener closes the socket
    return connections.add (connection.release());
}

void InterPluginConnectionServer::sendToAll (const juce::String& message)
{
    const auto payload = juce::MemoryBlock (message.toRawUTF8(), message.getNumBytesAsUTF8());
    const juce::ScopedLock sl (connectionsLock);
    for (auto* c : connections)
        if (c->isConnected())
            c->sendMessage (payload);
}

void InterPluginConnectionServer::removeLostConnections()
{
    juce::OwnedArray<InterPluginConnection> gone;
    {
        const juce::ScopedLock sl (connectionsLock);
        for (int i = connections.size(); --i >= 0;)
            if (! connections.getUnchecked (i)->isConnected())
                gone.add (connections.removeAndReturn (i));
    }
    for (auto* c : gone)
    {
        communication.serverConnectionGone (*c);
        c->disconnect(); // its callbacks still queued are dropped
    }
    // Deleted on a later turn of the message loop: one of them may be the connection whose
    // callback is running right now. Held by the posted call, so they are freed even if the loop
    // never runs it.
    if (! gone.isEmpty())
    {
        auto doomed = std::make_shared<juce::OwnedArray<InterPluginConnection>>();
        doomed->swapWith (gone);
        juce::MessageManager::callAsync ([doomed] { doomed->clear(); });
    }
}

bool InterPluginConnectionServer::hasLiveConnectionFor (const juce::String& uuid, const InterPluginConnection* except) const
{
    const juce::ScopedLock sl (connectionsLock);
    for (auto* c : connections)
        if (c != except && c->isConnected() && c->peerUuid == uuid)
            return true;
    return false;
}

juce::StringArray InterPluginConnectionServer::getPeerUuids() const
{
    juce::StringArray uuids;
    const juce::ScopedLock sl (connectionsLock);
    for (auto* c : connections)
        if (c->isConnected() && c->peerUuid.isNotEmpty())
            uuids.addIfNotAlreadyThere (c->peerUuid);
    return uuids;
}

int InterPluginConnectionServer::getNumConnections() const
{
    const juce::ScopedLock sl (connectionsLock);
    return connections.size();
}

void InterPluginConnectionServer::flushAll (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const juce::ScopedLock sl (connectionsLock);
    for (auto* c : connections)
        c->flush (juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter())));
}

void InterPluginConnectionServer::disconnectAll()
{
    const juce::ScopedLock sl (connectionsLock);
    for (auto* c : connections)
        c->disconnect();
}

//==============================================================================
InterPluginCommunication::InterPluginCommunication (LocatrixAudioProcessor& p, int portToUse)
    : processor (p), connectUuid (makeConnectUuid()), clientConnection (*this), server (*this),
      displayArea (&desktopDisplayArea), port (portToUse)
{
    // The link starts with start(), on the message thread, once the processor around it is whole:
    // its callbacks run there and read the processor's records.
}

void InterPluginCommunication::start()
{
    if (! started)
    {
        started = true;
        tryToMakeServer();
    }
}

InterPluginCommunication::~InterPluginCommunication()
{
    isShuttingDown = true;
    stopTimer();
    // Last words (the goodbye) get a brief chance to leave before the sockets close.
    clientConnection.flush (100);
    server.flushAll (100);
    clientConnection.disconnect();
    server.stop();
    server.disconnectAll();
}

bool InterPluginCommunication::onMessageThread() const
{
    return LinkState::isCallerAllowed();
}

void InterPluginCommunication::tryToMakeServer()
{
    if (isShuttingDown)
        return;
    stopTimer();

    // Only one instance can bind the port, so exactly one wins. A server that still listens
    // keeps its listener and the connections it has.
    if (! (isServer && server.isListening()))
    {
        server.stop();
        isServer = server.beginWaitingForSocket (port);
    }

    if (! clientConnection.isConnected())
    {
        if (clientConnection.connectToLoopback (port, connectTimeoutMs))
            connectedAt = juce::Time::getMillisecondCounter();
        else
            scheduleRetry();
    }
}

void InterPluginCommunication::scheduleRetry()
{
    if (isShuttingDown)
        return;
    ++failures;
    const int delay = juce::jmin (longestRetryMs, firstRetryMs << juce::jmin (failures - 1, 6));
    startTimer (delay + juce::Random::getSystemRandom().nextInt (delay / 2 + 1));
}

void InterPluginCommunication::timerCallback()
{
    stopTimer();
    if (! clientConnection.isConnected())
        tryToMakeServer();
}

//==============================================================================
void InterPluginCommunication::sendByRule (const juce::String& message)
{
    if (isServer)
    {
        if (! processor.linkState.areBroadcastsBlocked())
            server.sendToAll (message);
    }
    else if (clientConnection.isConnected())
    {
        clientConnection.sendMessage (message);
    }
}

void InterPluginCommunication::broadcastOverlayProperties()
{
    if (! onMessageThread() || processor.linkState.areBroadcastsBlocked())
        return;
    // The server shares its own overlay changes only while it owns the overlay; otherwise it
    // would override the owner's window everywhere.
    if (isServer && ! processor.linkState.ownsOverlay())
        return;
    sendOverlayView();
}

void InterPluginCommunication::sendOverlayView()
{
    if (processor.linkState.areBroadcastsBlocked())
        return;
    sendByRule (overlayMessage (connectUuid, processor.linkState.getOverlay()));
}

void InterPluginCommunication::broadcastOverlayOwner()
{
    if (! onMessageThread() || processor.linkState.areBroadcastsBlocked() || ! clientConnection.isConnected())
        return;
    sendByRule (overlayOwnerMessage (processor.linkState.getOverlay().overlayOwner));
}

juce::StringArray InterPluginCommunication::announcedInstances() const
{
    juce::StringArray uuids;
    for (const auto& record : processor.linkState.getLinkedSources())
        uuids.addIfNotAlreadyThere (record.uuid);
    for (const auto& uuid : server.getPeerUuids())
        uuids.addIfNotAlreadyThere (uuid);
    return uuids;
}

void InterPluginCommunication::broadcastAllConnectUuids()
{
    if (! onMessageThread() || processor.linkState.areBroadcastsBlocked() || ! isServer)
        return;
    for (const auto& uuid : announcedInstances())
        server.sendToAll (newConnectionMessage (uuid));
}

void InterPluginCommunication::broadcastSourceProperties (const SourceProperties& record)
{
    if (! onMessageThread() || processor.linkState.areBroadcastsBlocked() || ! record.hasPosition || ! isConnectUuid (record.uuid))
        return;
    sendByRule (sourcePropertiesMessage (connectUuid, record));
}

void InterPluginCommunication::sendSourceAs (const juce::String& sender, const SourceProperties& record)
{
    if (record.hasPosition && isConnectUuid (record.uuid))
        sendByRule (sourcePropertiesMessage (sender, record));
}

void InterPluginCommunication::announceRemoval()
{
    if (onMessageThread())
        sendByRule (removeInstanceMessage (connectUuid));
}

bool InterPluginCommunication::requestOverlayOwnership()
{
    return clientConnection.isConnected() && clientConnection.sendMessage (overlayOwnerMessage (connectUuid));
}

void InterPluginCommunication::releaseOverlayOwnership()
{
    if (onMessageThread() && processor.linkState.ownsOverlay())
        sendByRule (overlayOwnerMessage ("none"));
}

//==============================================================================
void InterPluginCommunication::clientConnectionMade()
{
    // The announcement, then this instance's own source on the same connection, so that every
    // instance lists it before the source arrives.
    clientConnection.sendMessage (newConnectionMessage (connectUuid));
    const auto own = processor.linkState.getOwnSource();
    if (! processor.linkState.areBroadcastsBlocked() && own.hasPosition)
        clientConnection.sendMessage (sourcePropertiesMessage (connectUuid, own));
}

void InterPluginCommunication::clientConnectionLost()
{
    if (isShuttingDown)
        return;

    if (isServer)
    {
        // Only the server's own client dropped; its lists stay the authority. Reconnect.
        scheduleRetry();
        return;
    }

    // The server is gone or dropped us: what it told us may be stale (an instance that crashed
    // with it, an owner that is gone). Forget it; the next server re-announces every live
    // instance, and each instance re-announces its own source when it reconnects.
    processor.linkState.forgetLinkedSources();
    processor.linkState.setOverlayOwner ("none");

    const bool wasShort = juce::Time::getMillisecondCounter() - connectedAt < shortConnectionMs;
    if (wasShort)
        scheduleRetry();
    else
    {
        failures = 0;
        tryToMakeServer();
    }
}

void InterPluginCommunication::handleClientMessage (const juce::MemoryBlock& payload)
{
    const auto message = parseMessage (payload.getData(), payload.getSize(), displayArea ? displayArea() : fallbackDisplayArea());
    if (! message)
        return;

    switch (message->kind)
    {
        case MessageKind::overlay:
            if (message->sender != connectUuid)
            {
                const auto& g = message->overlay;
                processor.updateOverlayVisibility (g.open, false);
                processor.updateOverlayPosition ({ g.x, g.y }, false);
                processor.updateOverlayDimensions (g.width, g.height, false);
            }
            break;

        case MessageKind::overlayOwner:
            processor.linkState.setOverlayOwner (message->uuid);
            break;

        case MessageKind::sourceProperties:
            if (message->sender != connectUuid)
                processor.updateSourceProperties (message->source);
            break;

        case MessageKind::newConnection:
            processor.linkState.addLinkedSource (message->uuid);
            break;

        case MessageKind::removeInstance:
            processor.linkState.removeLinkedSource (message->uuid);
            // Removed while still here (the server took a dropped old connection of ours for
            // our departure): announce this instance again.
            if (message->uuid == connectUuid && ! isShuttingDown && clientConnection.isConnected())
                clientConnectionMade();
            break;
    }
}

//==============================================================================
void InterPluginCommunication::serverConnectionMade()
{
    if (! isServer || isShuttingDown)
        return;

    // Every client hears the server's whole view. Records go out on behalf of their owners, so
    // an owner takes its own record for an echo and never resets its parameters from it; records
    // whose angles never arrived are left out.
    sendOverlayView();
    broadcastOverlayOwner();
    broadcastAllConnectUuids();
    if (processor.linkState.areBroadcastsBlocked())
        return;
    for (const auto& uuid : announcedInstances())
    {
        if (uuid == connectUuid)
            sendSourceAs (connectUuid, processor.linkState.getOwnSource());
        else if (const auto relayed = relayedRecords.find (uuid); relayed != relayedRecords.end())
            sendSourceAs (uuid, relayed->second);
        else if (const auto record = processor.linkState.findLinkedSource (uuid))
            sendSourceAs (uuid, *record);
    }
}

void InterPluginCommunication::handleServerMessage (InterPluginConnection& from, const juce::MemoryBlock& payload)
{
    if (! isServer || isShuttingDown)
        return;
    const auto message = parseMessage (payload.getData(), payload.getSize(), displayArea ? displayArea() : fallbackDisplayArea());
    if (! message)
        return;

    auto relay = [&] {
        if (! processor.linkState.areBroadcastsBlocked())
            server.sendToAll (juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), (int) payload.getSize()));
    };

    // A connection speaks only for the instance it announced first.
    switch (message->kind)
    {
        case MessageKind::newConnection:
            if (from.peerUuid.isEmpty())
                from.peerUuid = message->uuid;
            if (from.peerUuid == message->uuid)
                relay();
            break;

        case MessageKind::removeInstance:
            if (from.peerUuid.isNotEmpty() && from.peerUuid == message->uuid)
            {
                from.announcedRemoval = true;
                relayedRecords.erase (message->uuid);
                relay();
            }
            break;

        case MessageKind::sourceProperties:
            if (from.peerUuid.isNotEmpty() && from.peerUuid == message->sender)
            {
                const auto& uuid = message->source.uuid;
                if (uuid == from.peerUuid || server.hasLiveConnectionFor (uuid, nullptr))
                    relayedRecords[uuid] = message->source; // bounded by the live connections
                relay();
            }
            break;

        case MessageKind::overlay:
        {
            const auto owner = processor.linkState.getOverlay().overlayOwner;
            if (message->sender == connectUuid || message->sender != owner || message->sender != from.peerUuid)
                break;
            const auto& g = message->overlay;
            processor.updateOverlayVisibility (g.open, false);
            processor.updateOverlayPosition ({ g.x, g.y }, false);
            processor.updateOverlayDimensions (g.width, g.height, false);
            sendOverlayView();
            break;
        }

        case MessageKind::overlayOwner:
        {
            const auto owner = processor.linkState.getOverlay().overlayOwner;
            const auto& candidate = message->uuid;
            if (from.peerUuid.isEmpty())
                break;
            // The first request to reach a free overlay wins; only the owner can release it.
            const bool grant = candidate == "none" ? (owner != "none" && owner == from.peerUuid)
                                                   : (owner == "none" && candidate == from.peerUuid);
            if (grant)
            {
                processor.linkState.setOverlayOwner (candidate);
                broadcastOverlayOwner();
            }
            break;
        }
    }
}

void InterPluginCommunication::serverConnectionGone (InterPluginConnection& gone)
{
    if (! isServer || isShuttingDown)
        return;
    const auto uuid = gone.peerUuid;
    if (uuid.isEmpty() || server.hasLiveConnectionFor (uuid, &gone))
        return;
    relayedRecords.erase (uuid);

    // An instance that vanished without a word (a crash, a dropped connection) is removed for
    // everyone with the messages it would have sent itself.
    if (! gone.announcedRemoval && ! processor.linkState.areBroadcastsBlocked())
        server.sendToAll (removeInstanceMessage (uuid));
    if (processor.linkState.getOverlay().overlayOwner == uuid)
    {
        processor.linkState.setOverlayOwner ("none");
        broadcastOverlayOwner();
    }
}
