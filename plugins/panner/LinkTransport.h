#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** The panner link's transport: loopback TCP carrying frames laid out exactly as
    juce::InterprocessConnection lays them out (a 32-bit magic 0xf2b49e2c, a 32-bit payload length,
    both little-endian, then the payload), so it talks to JUCE's own connections byte for byte.

    It differs from JUCE's connection where a peer could hurt us: a frame's payload is capped, a
    wrong magic or a length of 0, a negative or an oversized one ends the connection (reported as
    lost), a body cut short is never delivered, writing never raises SIGPIPE, and no sender ever
    blocks: frames go into a bounded queue that a connection's own thread drains, and a connection
    whose queue overflows (a peer that does not read) is dropped. */
namespace vanto::link
{
constexpr juce::uint32 frameMagic = 0xf2b49e2cu;
constexpr int frameHeaderBytes = 8;
constexpr int maxFramePayloadBytes = 16 * 1024;
/** Bytes that may wait to be written to one peer before it counts as stuck. */
constexpr size_t maxQueuedOutgoingBytes = 512 * 1024;
/** Bytes that may wait for the message thread before the peer counts as flooding. */
constexpr size_t maxPendingIncomingBytes = 1024 * 1024;
constexpr int connectTimeoutMs = 500;
constexpr int listenBacklog = 128;

/** One frame, header and payload, ready to write. */
juce::MemoryBlock encodeFrame (const void* payload, size_t numBytes);
juce::MemoryBlock encodeFrame (const juce::String& text);

/** Reassembles frames from a byte stream. */
class FrameDecoder
{
public:
    enum class Result
    {
        ok,
        /** A header with another magic, or a length of 0 or less or above the cap. */
        badHeader
    };

    /** Feeds received bytes; onFrame gets each complete payload in order. Stops at the first bad
        header, after which the stream cannot be trusted. */
    Result feed (const void* data, size_t numBytes, const std::function<void (juce::MemoryBlock&&)>& onFrame);

    /** Whether part of a frame has arrived and the rest is missing. */
    bool isMidFrame() const noexcept { return headerFill > 0 || bodySize > 0; }

private:
    juce::uint8 header[frameHeaderBytes] {};
    size_t headerFill = 0;
    juce::MemoryBlock body;
    size_t bodySize = 0, bodyFill = 0;
};

/** One end of a link connection. Create, use and destroy it on the message thread; its callbacks
    arrive there too, in order (made, any number of frames, lost), and never after disconnect(). */
class FrameConnection
{
public:
    struct Callbacks
    {
        virtual ~Callbacks() = default;
        virtual void frameConnectionMade() = 0;
        virtual void frameConnectionLost() = 0;
        virtual void frameReceived (const juce::MemoryBlock& payload) = 0;
    };

    explicit FrameConnection (Callbacks& callbacks);
    ~FrameConnection();

    /** Connects to 127.0.0.1:port, waiting at most timeoutMs. */
    bool connectToLoopback (int port, int timeoutMs = connectTimeoutMs);

    /** Takes over a socket accepted by a LoopbackListener (any thread). False when no
        connection could be set up; the socket is then the caller's to close. */
    bool adoptSocket (int socketHandle);

    /** Closes the connection without reporting it lost. */
    void disconnect();

    /** Waits, at most timeoutMs, until everything queued has been written; for last words
        such as a goodbye before disconnecting. */
    void flush (int timeoutMs);

    bool isConnected() const noexcept { return connected.load(); }

    /** Queues one frame. False when not connected, or when the queue overflowed, in which case the
        connection is dropped and reported lost. Never blocks on the peer. */
    bool sendMessage (const juce::MemoryBlock& payload);
    bool sendMessage (const juce::String& text);

    /** The port of this end (for tests). */
    int getLocalPort() const;

private:
    struct Shared;
    bool start (int socketHandle);
    void run (int socketHandle, int wakeHandle);

    Callbacks& callbacks;
    std::shared_ptr<Shared> shared;
    std::thread thread;
    int socketHandle = -1;
    int wakePipe[2] { -1, -1 };
    std::atomic<bool> connected { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> overflowed { false };

    std::mutex queueLock;
    std::deque<juce::MemoryBlock> queue;
    /** Bytes queued or being written, until the last byte of a frame is out. */
    size_t queuedBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameConnection)
};

/** A listening socket on 127.0.0.1 and the thread that accepts on it. */
class LoopbackListener
{
public:
    /** Runs on the accept thread with each accepted socket; it takes the socket over, or returns
        false and the listener closes it. */
    using AcceptHandler = std::function<bool (int socketHandle)>;

    LoopbackListener() = default;
    ~LoopbackListener() { stop(); }

    /** Binds 127.0.0.1:port (address re-use, as JUCE does; a second listener on the same port
        still fails) and starts accepting. */
    bool start (int port, AcceptHandler handler);
    void stop();
    bool isListening() const noexcept { return listenHandle >= 0; }

private:
    int listenHandle = -1;
    int wakePipe[2] { -1, -1 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LoopbackListener)
};
} // namespace vanto::link
