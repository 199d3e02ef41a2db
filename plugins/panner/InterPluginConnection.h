#pragma once

#include "LinkMessages.h"
#include "LinkTransport.h"

#include <map>

class LocatrixAudioProcessor;
class InterPluginCommunication;

/** An instance's connection to the link's server. Every instance has one, the server too. */
class InterPluginClientConnection : public vanto::link::FrameConnection,
                                    private vanto::link::FrameConnection::Callbacks
{
public:
    explicit InterPluginClientConnection (InterPluginCommunication& owner);
    ~InterPluginClientConnection() override;

    /** Announces this instance ("NewConnection") and its source. */
    void connectionMade();
    /** Holds a new election, unless this instance is the server or is going away. */
    void connectionLost();
    /** The client reader: applies what the server sends. */
    void messageReceived (const juce::MemoryBlock& payload);

    InterPluginCommunication& communication;

private:
    void frameConnectionMade() override { connectionMade(); }
    void frameConnectionLost() override { connectionLost(); }
    void frameReceived (const juce::MemoryBlock& payload) override { messageReceived (payload); }
};

/** The server's end of one accepted client. */
class InterPluginConnection : public vanto::link::FrameConnection,
                              private vanto::link::FrameConnection::Callbacks
{
public:
    explicit InterPluginConnection (InterPluginCommunication& owner);
    ~InterPluginConnection() override;

    /** Re-announces the server's whole view to every client. */
    void connectionMade();
    /** Drops the connections that are gone and cleans up after their instances. */
    void connectionLost();
    /** The relay. */
    void messageReceived (const juce::MemoryBlock& payload);

    InterPluginCommunication& communication;
    /** The instance this connection announced with its first "NewConnection"; the only identity
        it may speak for. Message thread only. */
    juce::String peerUuid;
    /** The instance said goodbye itself ("RemoveInstance"), so its loss needs no cleanup. */
    bool announcedRemoval = false;

    /** Takes one frame from the peer's budget; false once the peer sends faster than any
        instance does (a sustained rate of maxFramesPerSecond, bursts up to maxFrameBurst). */
    bool takeFrameBudget();
    static constexpr double maxFramesPerSecond = 500.0, maxFrameBurst = 1000.0;

private:
    void frameConnectionMade() override { connectionMade(); }
    void frameConnectionLost() override { connectionLost(); }
    void frameReceived (const juce::MemoryBlock& payload) override { messageReceived (payload); }

    double frameBudget = maxFrameBurst;
    double lastRefillMs = juce::Time::getMillisecondCounterHiRes();
};

/** The listening socket and the connections it accepted. */
class InterPluginConnectionServer
{
public:
    /** Connections beyond this many are refused. */
    static constexpr int maxConnections = 256;

    explicit InterPluginConnectionServer (InterPluginCommunication& owner);
    ~InterPluginConnectionServer();

    bool beginWaitingForSocket (int port);
    void stop();
    bool isListening() const noexcept { return listener.isListening(); }

    /** Runs on the accept thread: a connection for the socket, or nothing while shutting down or
        when full (the socket is then closed). */
    InterPluginConnection* createConnectionObject (int socketHandle);

    /** Sends to every connection that is connected, in order of acceptance. */
    void sendToAll (const juce::String& message);
    /** Removes and deletes every connection that is no longer connected, last first, and hands
        each to the communication for clean-up. Message thread. */
    void removeLostConnections();
    /** Whether another live connection speaks for the same instance. */
    bool hasLiveConnectionFor (const juce::String& uuid, const InterPluginConnection* except) const;
    int getNumConnections() const;
    /** The instances that announced themselves on live connections, in order of acceptance. */
    juce::StringArray getPeerUuids() const;
    void flushAll (int timeoutMs);
    void disconnectAll();

    InterPluginCommunication& communication;
    /** Guards connections: the accept thread appends, the message thread walks and shrinks. */
    juce::CriticalSection connectionsLock;
    juce::OwnedArray<InterPluginConnection> connections;

private:
    vanto::link::LoopbackListener listener;
};

/** One panner instance's end of the link: all instances on a computer find each other on a
    loopback port. The first that manages to listen is the server and relays; every instance,
    the server too, connects to it as a client. Everything here runs on the message thread except
    the accept handler and the transport's own threads. */
class InterPluginCommunication : private juce::Timer
{
public:
    InterPluginCommunication (LocatrixAudioProcessor& processor, int port = vanto::link::defaultPort);

    bool started = false;
    ~InterPluginCommunication() override;

    /** The election: listen if nobody does, then connect as a client. Failures are retried with
        a growing delay. */
    /** Starts the link (the election, then the client connection); call on the message thread. */
    void start();

    void tryToMakeServer();

    void broadcastOverlayProperties();
    void broadcastOverlayOwner();
    void broadcastAllConnectUuids();
    void broadcastSourceProperties (const SourceProperties& record);

    /** The send rule: the server sends to every client, a client to the server. */
    void sendByRule (const juce::String& message);
    /** "RemoveInstance" for this instance, sent by the send rule. */
    void announceRemoval();
    /** An ownership request for this instance, always through the client connection. */
    bool requestOverlayOwnership();
    /** Gives the overlay up when this instance owns it ("OverlayOwner none" by the send rule);
        the editor does this when it closes. */
    void releaseOverlayOwnership();

    int getPort() const noexcept { return port; }
    bool isConnectedToServer() const noexcept { return clientConnection.isConnected(); }

    // Used by the connection classes.
    void handleClientMessage (const juce::MemoryBlock& payload);
    void handleServerMessage (InterPluginConnection& from, const juce::MemoryBlock& payload);
    void clientConnectionMade();
    void clientConnectionLost();
    void serverConnectionMade();
    void serverConnectionGone (InterPluginConnection& gone);

    LocatrixAudioProcessor& processor;
    const juce::String connectUuid;
    std::atomic<bool> isServer { false };
    InterPluginClientConnection clientConnection;
    InterPluginConnectionServer server;
    std::atomic<bool> isShuttingDown { false };

    /** Where overlay geometry from the link is kept; the union of the displays by default. */
    std::function<juce::Rectangle<int>()> displayArea;

private:
    void timerCallback() override;
    void scheduleRetry();
    void sendOverlayView();
    void sendSourceAs (const juce::String& sender, const SourceProperties& record);
    bool onMessageThread() const;

    /** The uuids to announce to a newcomer: every listed record and every instance that has
        announced itself on a live connection, without repeats, in that order. */
    juce::StringArray announcedInstances() const;

    /** The latest record the server relayed for each instance on a live connection. The server's
        own list learns of a relayed record only when it comes back through its own client, so
        a newcomer accepted in between is told from here. Message thread. */
    std::map<juce::String, SourceProperties> relayedRecords;

    const int port;
    int failures = 0;
    juce::uint32 connectedAt = 0;

    JUCE_DECLARE_NON_COPYABLE (InterPluginCommunication)
};

namespace vanto::link
{
/** The union of the user areas of all displays, or the fallback area when none is known. */
juce::Rectangle<int> desktopDisplayArea();
} // namespace vanto::link
