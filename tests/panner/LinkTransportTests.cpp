#include "LinkTestSupport.h"
#include "LinkTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace vanto::link;
using namespace vanto::test;

namespace
{
/** Records what a connection reports, in order. */
struct Recorder : FrameConnection::Callbacks
{
    void frameConnectionMade() override { events.push_back ("made"); }
    void frameConnectionLost() override { events.push_back ("lost"); }
    void frameReceived (const juce::MemoryBlock& payload) override
    {
        frames.push_back (payload.toString().toStdString());
        events.push_back ("frame");
    }
    bool lost() const { return std::find (events.begin(), events.end(), "lost") != events.end(); }

    std::vector<std::string> events, frames;
};

/** A listener that hands its first accepted socket to a FrameConnection. */
struct AcceptingEnd
{
    explicit AcceptingEnd (int portToUse) : port (portToUse)
    {
        listening = listener.start (port, [this] (int socket) {
            pending.store (socket);
            return true;
        });
    }

    /** Adopts the accepted socket on the message thread once it is there. A receive buffer size
        other than 0 replaces the kernel's growing one, which bounds how far a peer can write ahead
        of what this end has read. */
    bool adopt (int receiveBufferBytes = 0)
    {
        if (! runUntil ([this] { return pending.load() >= 0; }, 3000))
            return false;
        const int socket = pending.exchange (-1);
        if (receiveBufferBytes > 0)
            ::setsockopt (socket, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));
        connection.adoptSocket (socket);
        return true;
    }

    Recorder recorder;
    FrameConnection connection { recorder };
    LoopbackListener listener;
    std::atomic<int> pending { -1 };
    int port;
    bool listening = false;
};

struct JuceEnd : juce::InterprocessConnection
{
    JuceEnd() : juce::InterprocessConnection (true, 0xf2b49e2c) {}
    ~JuceEnd() override { disconnect(); }
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& m) override { received.push_back (m.toString().toStdString()); }
    std::vector<std::string> received;
};

struct JuceServer : juce::InterprocessConnectionServer
{
    ~JuceServer() override { stop(); }
    juce::InterprocessConnection* createConnectionObject() override
    {
        const juce::ScopedLock sl (lock); // JUCE calls this on its accept thread
        return ends.add (new JuceEnd());
    }
    JuceEnd* first()
    {
        const juce::ScopedLock sl (lock);
        return ends.getFirst();
    }
    juce::CriticalSection lock;
    juce::OwnedArray<JuceEnd> ends;
};
} // namespace

TEST (LinkTransport, FramesAreLaidOutAsJuceLaysThemOut)
{
    const auto frame = encodeFrame (juce::String ("abc"));
    const juce::uint8 expected[] = { 0x2c, 0x9e, 0xb4, 0xf2, 3, 0, 0, 0, 'a', 'b', 'c' };
    ASSERT_EQ (frame.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (frame.getData(), expected, sizeof (expected)), 0);
}

// Our connection and JUCE's own speak to each other in both directions, either side listening.
TEST (LinkTransport, InteroperatesWithJuceInterprocessConnection)
{
    const int port = freeLoopbackPort();
    JuceServer juceServer;
    ASSERT_TRUE (juceServer.beginWaitingForSocket (port, "127.0.0.1"));
    Recorder recorder;
    FrameConnection ours (recorder);
    ASSERT_TRUE (ours.connectToLoopback (port));
    ASSERT_TRUE (runUntil ([&] { return juceServer.first() != nullptr; }));
    ASSERT_TRUE (ours.sendMessage (juce::String::fromUTF8 ("NewConnection caf\xc3\xa9")));
    ASSERT_TRUE (runUntil ([&] { return juceServer.first()->received.size() == 1; }));
    EXPECT_EQ (juceServer.first()->received[0], "NewConnection caf\xc3\xa9");
    juceServer.first()->sendMessage (juce::MemoryBlock ("OverlayOwner none", 17));
    ASSERT_TRUE (runUntil ([&] { return recorder.frames.size() == 1; }));
    EXPECT_EQ (recorder.frames[0], "OverlayOwner none");
    EXPECT_EQ (recorder.events.front(), "made");

    const int port2 = freeLoopbackPort();
    AcceptingEnd end (port2);
    ASSERT_TRUE (end.listening);
    JuceEnd client;
    ASSERT_TRUE (client.connectToSocket ("127.0.0.1", port2, 500));
    ASSERT_TRUE (end.adopt());
    client.sendMessage (juce::MemoryBlock ("RemoveInstance x", 16));
    ASSERT_TRUE (runUntil ([&] { return end.recorder.frames.size() == 1; }));
    EXPECT_EQ (end.recorder.frames[0], "RemoveInstance x");
    end.connection.sendMessage (juce::String ("Overlay y"));
    ASSERT_TRUE (runUntil ([&] { return client.received.size() == 1; }));
    EXPECT_EQ (client.received[0], "Overlay y");
}

TEST (LinkTransport, DecoderReassemblesAndRejectsBadHeaders)
{
    const struct { std::vector<juce::uint8> bytes; FrameDecoder::Result result; int frames; bool midFrame; const char* what; } cases[] = {
        { frameOf ("hello"), FrameDecoder::Result::ok, 1, false, "one frame" },
        { frameBytes (0xf2b49e2d, 5, "hello"), FrameDecoder::Result::badHeader, 0, false, "bad magic" },
        { frameBytes (frameMagic, 0, ""), FrameDecoder::Result::badHeader, 0, false, "length 0" },
        { frameBytes (frameMagic, 0x80000000u, ""), FrameDecoder::Result::badHeader, 0, false, "negative length" },
        { frameBytes (frameMagic, 0xffffffffu, ""), FrameDecoder::Result::badHeader, 0, false, "length -1" },
        { frameBytes (frameMagic, 0x7fffffffu, ""), FrameDecoder::Result::badHeader, 0, false, "2 GiB claimed" },
        { frameBytes (frameMagic, maxFramePayloadBytes + 1, ""), FrameDecoder::Result::badHeader, 0, false, "one above the cap" },
        { frameBytes (frameMagic, maxFramePayloadBytes, std::string ((size_t) maxFramePayloadBytes, 'x')), FrameDecoder::Result::ok, 1, false, "exactly the cap" },
        { frameBytes (frameMagic, 10, "short"), FrameDecoder::Result::ok, 0, true, "truncated body" },
        { { 0x2c, 0x9e, 0xb4 }, FrameDecoder::Result::ok, 0, true, "truncated header" },
    };
    for (const auto& c : cases)
    {
        FrameDecoder whole;
        int frames = 0;
        EXPECT_EQ (whole.feed (c.bytes.data(), c.bytes.size(), [&] (juce::MemoryBlock&&) { ++frames; }), c.result) << c.what;
        EXPECT_EQ (frames, c.frames) << c.what;
        if (c.result == FrameDecoder::Result::ok)
        {
            EXPECT_EQ (whole.isMidFrame(), c.midFrame) << c.what;
        }
    }

    // Byte by byte, three frames in a row come out whole and in order.
    auto stream = frameOf ("one");
    for (auto* s : { "two", "three" })
    {
        const auto f = frameOf (s);
        stream.insert (stream.end(), f.begin(), f.end());
    }
    FrameDecoder trickle;
    std::vector<std::string> out;
    for (auto byte : stream)
        ASSERT_EQ (trickle.feed (&byte, 1, [&] (juce::MemoryBlock&& m) { out.push_back (m.toString().toStdString()); }),
                   FrameDecoder::Result::ok);
    EXPECT_EQ (out, (std::vector<std::string> { "one", "two", "three" }));
}

// A hostile peer writes a byte sequence and (optionally) closes: the connection reports it lost
// where JUCE's would silently stop reading, and never delivers a partial frame.
TEST (LinkTransport, HostileBytesEndTheConnection)
{
    const auto two = [] {
        auto bytes = frameOf ("first");
        const auto f = frameOf ("second");
        bytes.insert (bytes.end(), f.begin(), f.end());
        return bytes;
    }();
    auto validThenBad = frameOf ("kept");
    const auto bad = frameBytes (0xdeadbeef, 4, "junk");
    validThenBad.insert (validThenBad.end(), bad.begin(), bad.end());

    const struct { std::vector<juce::uint8> bytes; bool closeAfter; bool lost; std::vector<std::string> frames; const char* what; } cases[] = {
        { frameBytes (0x12345678, 5, "hello"), false, true, {}, "bad magic" },
        { frameBytes (frameMagic, 0, ""), false, true, {}, "length 0" },
        { frameBytes (frameMagic, 0x80000001u, "x"), false, true, {}, "negative length" },
        { frameBytes (frameMagic, 0x7fffffffu, ""), false, true, {}, "huge length, no body" },
        { frameBytes (frameMagic, 100, "cut short"), true, true, {}, "truncated frame, then close" },
        { { 0x2c, 0x9e }, true, true, {}, "truncated header, then close" },
        { validThenBad, false, true, { "kept" }, "a good frame, then a bad one" },
        { two, false, false, { "first", "second" }, "two good frames" },
        { two, true, true, { "first", "second" }, "two good frames, then close" },
    };
    for (const auto& c : cases)
    {
        AcceptingEnd end (freeLoopbackPort());
        ASSERT_TRUE (end.listening);
        RawSocket peer;
        ASSERT_TRUE (peer.connect (end.port));
        ASSERT_TRUE (end.adopt());
        ASSERT_TRUE (peer.write (c.bytes));
        if (c.closeAfter)
            peer.close();

        if (c.lost)
            EXPECT_TRUE (runUntil ([&] { return end.recorder.lost(); })) << c.what;
        else
            runMessageLoop (200);
        EXPECT_EQ (end.recorder.lost(), c.lost) << c.what;
        EXPECT_EQ (end.recorder.frames, c.frames) << c.what;
        EXPECT_EQ (end.connection.isConnected(), ! c.lost) << c.what;
        if (c.lost)
        {
            EXPECT_EQ (end.recorder.events.back(), "lost") << "nothing after the loss: " << c.what;
        }
    }
}

// A peer that never reads: sending never waits on it, the queue is bounded, and once it is full
// the connection is dropped. A peer that resets the connection does not raise SIGPIPE.
TEST (LinkTransport, SendersNeverBlockAndNeverRaiseSigpipe)
{
    const int port = freeLoopbackPort();
    Squatter squatter (port);
    ASSERT_TRUE (squatter.listening);
    Recorder recorder;
    FrameConnection connection (recorder);
    ASSERT_TRUE (connection.connectToLoopback (port));
    ASSERT_EQ (squatter.acceptPending (1000), 1);

    const juce::String big (juce::String::repeatedString ("x", maxFramePayloadBytes));
    int accepted = 0;
    const auto started = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 100000 && connection.sendMessage (big); ++i)
        ++accepted;
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u) << "generous bound: sending must not wait on the peer";
    EXPECT_GT (accepted, 0);
    EXPECT_LT ((size_t) accepted * (size_t) maxFramePayloadBytes, 64u * 1024 * 1024) << "the queue is bounded";
    EXPECT_TRUE (runUntil ([&] { return recorder.lost(); }));
    EXPECT_FALSE (connection.sendMessage (juce::String ("after")));

    // A reset peer: writes fail quietly instead of killing the process.
    const int port2 = freeLoopbackPort();
    Squatter resetter (port2);
    Recorder recorder2;
    FrameConnection connection2 (recorder2);
    ASSERT_TRUE (connection2.connectToLoopback (port2));
    ASSERT_EQ (resetter.acceptPending (1000), 1);
    linger hard { 1, 0 };
    ::setsockopt (resetter.accepted[0].handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof (hard));
    resetter.accepted.clear();
    for (int i = 0; i < 50; ++i)
    {
        connection2.sendMessage (juce::String ("SourceProperties after reset"));
        runMessageLoop (2);
    }
    EXPECT_TRUE (runUntil ([&] { return recorder2.lost(); }));
}

// A peer that writes faster than the message thread takes frames is dropped instead of growing
// the memory without bound; nothing is delivered once the connection is closed.
TEST (LinkTransport, FloodsAreCutOffAndClosedConnectionsStaySilent)
{
    AcceptingEnd end (freeLoopbackPort());
    ASSERT_TRUE (end.listening);
    RawSocket peer;
    ASSERT_TRUE (peer.connect (end.port));
    // Small socket buffers on both sides: once the flood has been written (or stalls), this end
    // has read all but a little of it, far more than it may hold for the message thread.
    const int smallBuffer = 64 * 1024;
    ::setsockopt (peer.handle(), SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof (smallBuffer));
    ASSERT_TRUE (end.adopt (smallBuffer));

    const std::string chunk ((size_t) maxFramePayloadBytes, 'f');
    std::atomic<int> written { 0 };
    std::atomic<bool> floodDone { false };
    std::thread flood ([&] {
        for (int i = 0; i < 200; ++i, ++written)
            if (! peer.writeFrame (chunk))
                break;
        floodDone = true;
    });
    // The message loop is not run while the flood arrives, as when the host is busy. How long the
    // flood takes depends on the machine (much longer under the sanitisers), so wait for it to end
    // or to stall (the reader stopped taking frames and the socket buffers are full), not for a time.
    for (auto lastCount = -1, stalledFor = 0, waited = 0; ! floodDone && stalledFor < 500 && waited < 30000; waited += 10)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const auto now = written.load();
        stalledFor = now == lastCount ? stalledFor + 10 : 0;
        lastCount = now;
    }
    EXPECT_TRUE (runUntil ([&] { return end.recorder.lost(); }));
    EXPECT_LT (end.recorder.frames.size(), 200u);
    end.connection.disconnect();
    ::shutdown (peer.handle(), SHUT_RDWR); // ends the flood's writes; closed once it is done
    flood.join();
    peer.close();

    // Frames that arrived but were not yet delivered are dropped with the connection.
    AcceptingEnd quiet (freeLoopbackPort());
    RawSocket talker;
    ASSERT_TRUE (talker.connect (quiet.port));
    ASSERT_TRUE (quiet.adopt());
    quiet.recorder.events.clear();
    talker.writeFrame ("late");
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    quiet.connection.disconnect();
    runMessageLoop (100);
    EXPECT_TRUE (quiet.recorder.events.empty());
}

#if JUCE_LINUX
// The listener is bound to 127.0.0.1 only, never to every interface.
TEST (LinkTransport, ListensOnLoopbackOnly)
{
    const int port = freeLoopbackPort();
    LoopbackListener listener;
    ASSERT_TRUE (listener.start (port, [] (int) { return false; }));

    const auto hexPort = juce::String::toHexString (port).paddedLeft ('0', 4).toUpperCase();
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    bool loopback = false, wildcard = false;
    while (std::getline (table, line))
    {
        const juce::String l (line);
        loopback = loopback || l.contains ("0100007F:" + hexPort + " 00000000:0000 0A");
        wildcard = wildcard || l.contains ("00000000:" + hexPort + " 00000000:0000 0A");
    }
    EXPECT_TRUE (loopback);
    EXPECT_FALSE (wildcard);

    LoopbackListener second;
    EXPECT_FALSE (second.start (port, [] (int) { return false; })) << "a second listener on the port fails";
}
#endif
