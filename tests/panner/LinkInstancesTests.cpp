#include "LinkTestSupport.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/resource.h>
#include <thread>

using namespace vanto::test;
using vanto::link::maxLinkedSources;

namespace
{
using Processor = LocatrixAudioProcessor;

/** Panner instances in this process, linked on a port of their own. */
struct Instances
{
    explicit Instances (int p = freeLoopbackPort()) : port (p) {}

    Processor& add()
    {
        PluginWrapperScope vst3;
        all.push_back (std::make_unique<Processor> (port));
        return *all.back();
    }

    void remove (Processor& p)
    {
        all.erase (std::find_if (all.begin(), all.end(), [&] (auto& q) { return q.get() == &p; }));
    }

    std::set<juce::String> uuids() const
    {
        std::set<juce::String> s;
        for (auto& p : all)
            s.insert (p->interPluginCommunication.connectUuid);
        return s;
    }

    /** Every instance lists exactly every instance. */
    bool listsAgree() const
    {
        const auto expected = uuids();
        for (auto& p : all)
            if (listed (*p) != expected || p->linkState.getNumLinkedSources() != (int) expected.size())
                return false;
        return true;
    }

    int numServers() const
    {
        return (int) std::count_if (all.begin(), all.end(), [] (auto& p) { return p->interPluginCommunication.isServer.load(); });
    }

    Processor* server() const
    {
        for (auto& p : all)
            if (p->interPluginCommunication.isServer)
                return p.get();
        return nullptr;
    }

    static std::set<juce::String> listed (const Processor& p)
    {
        std::set<juce::String> s;
        for (const auto& r : p.linkState.getLinkedSources())
            s.insert (r.uuid);
        return s;
    }

    int port;
    std::vector<std::unique_ptr<Processor>> all;
};

const juce::String& uuidOf (const Processor& p) { return p.interPluginCommunication.connectUuid; }

void setParameter (Processor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float parameter (const Processor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Every instance's record of `of` holds the angles of its parameters. */
bool recordsFollow (const Instances& instances, const Processor& of)
{
    for (auto& p : instances.all)
    {
        const auto r = p->linkState.findLinkedSource (uuidOf (of));
        if (! r || ! r->hasPosition || r->azimuth != parameter (of, "azimuth")
            || r->elevation != parameter (of, "elevation") || r->width != parameter (of, "width"))
            return false;
    }
    return true;
}

bool ownersAre (const Instances& instances, const juce::String& owner)
{
    for (auto& p : instances.all)
        if (p->linkState.getOverlay().overlayOwner != owner)
            return false;
    return true;
}

void expectSane (const Processor& p, const char* what)
{
    const struct { const char* id; float lo, hi; } ranges[] = { { "azimuth", -180, 180 }, { "elevation", -90, 90 }, { "width", 0, 180 } };
    for (const auto& r : ranges)
    {
        const float v = parameter (p, r.id);
        EXPECT_TRUE (std::isfinite (v) && v >= r.lo && v <= r.hi) << r.id << " = " << v << " after " << what;
    }
    EXPECT_LE (p.linkState.getNumLinkedSources(), maxLinkedSources) << what;
    EXPECT_EQ ((int) p.linkState.getNumLinkedSourcesValue().getValue(), p.linkState.getNumLinkedSources()) << what;
    for (const auto& r : p.linkState.getLinkedSources())
        EXPECT_TRUE (std::isfinite (r.azimuth) && std::isfinite (r.elevation) && std::isfinite (r.width)) << what;
}
} // namespace

// A single instance serves itself: it lists itself, and its own echoes change nothing.
TEST (LinkInstances, ASingleInstanceServesItself)
{
    Instances instances;
    auto& a = instances.add();
    EXPECT_TRUE (a.interPluginCommunication.isServer);
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    setParameter (a, "azimuth", 30.0f);
    runMessageLoop (200);
    EXPECT_EQ (parameter (a, "azimuth"), 30.0f);
    EXPECT_EQ (a.linkState.getNumLinkedSources(), 1);
    EXPECT_EQ (a.linkState.getLinkedSources()[0].azimuth, 30.0);
}

TEST (LinkInstances, ThreeInstancesShareTheirSources)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    auto& c = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    EXPECT_EQ (instances.numServers(), 1);
    EXPECT_TRUE (a.interPluginCommunication.isServer) << "the first instance listens";

    // Parameter changes on any instance, the server's included, reach every list.
    setParameter (b, "azimuth", 45.0f);
    setParameter (b, "elevation", -20.0f);
    setParameter (a, "width", 60.0f);
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, a) && recordsFollow (instances, b) && recordsFollow (instances, c); }));

    // Track names with double spaces and colours travel too.
    c.updateTrackProperties ({ "My  Song", juce::Colour (0xffff0000) });
    EXPECT_TRUE (runUntil ([&] {
        const auto r = a.linkState.findLinkedSource (uuidOf (c));
        return r && r->trackName == "My  Song" && r->trackColour == "ffff0000";
    }));

    // A custom colour wins over the host's; the host's colour is still kept.
    c.setCustomMarkerColour (juce::Colour (0xff00ff00));
    c.updateTrackProperties ({ "My  Song", juce::Colour (0xff0000ff) });
    EXPECT_EQ (c.linkState.getOwnSource().trackColour, "ff00ff00");
    EXPECT_EQ (c.linkState.getHostTrackColour(), juce::Colour (0xff0000ff));
    EXPECT_EQ (c.getMarkerColour(), juce::Colour (0xff00ff00));
    EXPECT_TRUE (runUntil ([&] { return b.linkState.findLinkedSource (uuidOf (c)).value_or (SourceProperties {}).trackColour == "ff00ff00"; }));

    // A newcomer is told everything, and nobody's parameters move because of its arrival.
    auto& d = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree() && recordsFollow (instances, b) && recordsFollow (instances, d); }));
    EXPECT_EQ (parameter (b, "azimuth"), 45.0f);
    EXPECT_EQ (parameter (a, "width"), 60.0f);
    EXPECT_EQ (d.linkState.findLinkedSource (uuidOf (c)).value_or (SourceProperties {}).trackName, "My  Song");
}

// The overlay's owner drags another instance's source on its surface: that instance's
// parameters follow and every list ends with the same record.
TEST (LinkInstances, MovingAnotherInstancesSourceMovesItsParameters)
{
    Instances instances;
    instances.add();
    auto& a = instances.add();
    auto& c = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    a.attemptOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (a)); }));

    const auto record = a.linkState.moveLinkedSource (uuidOf (c), -90.0, 30.0);
    ASSERT_TRUE (record);
    a.interPluginCommunication.broadcastSourceProperties (*record);

    EXPECT_TRUE (runUntil ([&] { return parameter (c, "azimuth") == -90.0f && parameter (c, "elevation") == 30.0f; }));
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, c); }));
}

TEST (LinkInstances, OverlayOwnershipIsGrantedOnceAndReleased)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    auto& c = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));

    // Two requests at once: exactly one wins, everywhere.
    b.attemptOverlayOwnership();
    c.attemptOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (b)) || ownersAre (instances, uuidOf (c)); }));
    auto& owner = a.linkState.getOverlay().overlayOwner == uuidOf (b) ? b : c;
    auto& other = &owner == &b ? c : b;
    runMessageLoop (100);
    EXPECT_TRUE (ownersAre (instances, uuidOf (owner))) << "the later request is not granted";

    // The owner's overlay reaches everyone; a non-owner's, the server's included, reaches nobody.
    owner.updateOverlayVisibility (true, false);
    owner.updateOverlayPosition ({ 300, 200 }, true);
    EXPECT_TRUE (runUntil ([&] { return a.linkState.getOverlay().x == 300 && other.linkState.getOverlay().x == 300 && other.linkState.getOverlay().open; }));
    other.updateOverlayPosition ({ 900, 50 }, true);
    a.updateOverlayDimensions (1000, 700, true);
    runMessageLoop (200);
    EXPECT_EQ (owner.linkState.getOverlay().x, 300);
    EXPECT_EQ (owner.linkState.getOverlay().width, 500);
    EXPECT_EQ ((int) other.parameters.state["overlayScreenPosX"], 900) << "the non-owner keeps its own value locally";

    // Released by its owner, the overlay is free for the next request.
    owner.interPluginCommunication.releaseOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, "none"); }));
    other.attemptOverlayOwnership();
    EXPECT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (other)); }));
}

// While the server's broadcasts are blocked nothing is relayed.
TEST (LinkInstances, BlockedServerRelaysNothing)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    auto& c = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    a.linkState.setBroadcastsBlocked (true);
    setParameter (b, "azimuth", 100.0f);
    runMessageLoop (300);
    EXPECT_NE (c.linkState.findLinkedSource (uuidOf (b)).value_or (SourceProperties {}).azimuth, 100.0);
    a.linkState.setBroadcastsBlocked (false);
    setParameter (b, "azimuth", 101.0f);
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, b); }));
}

// The server goes away: its record disappears everywhere, one of the others takes over, and the
// link keeps working. The same for a client, and for the overlay's owner.
TEST (LinkInstances, ServerRemovedAnotherIsElected)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    auto& c = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    setParameter (b, "azimuth", -45.0f);
    setParameter (c, "width", 90.0f);
    a.attemptOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (a)) && recordsFollow (instances, b); }));

    const auto dead = uuidOf (a);
    instances.remove (a);
    ASSERT_TRUE (runUntil ([&] { return instances.numServers() == 1 && instances.listsAgree(); }));
    EXPECT_FALSE (b.linkState.findLinkedSource (dead));
    EXPECT_TRUE (ownersAre (instances, "none")) << "the departed owner does not keep the overlay";
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, b) && recordsFollow (instances, c); }));
    EXPECT_EQ (parameter (b, "azimuth"), -45.0f);
    EXPECT_EQ (parameter (c, "width"), 90.0f);

    setParameter (c, "azimuth", 12.5f);
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, c); }));

    auto& d = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    instances.remove (d.interPluginCommunication.isServer ? b : d);
    EXPECT_TRUE (runUntil ([&] { return instances.numServers() == 1 && instances.listsAgree(); }));
}

// A peer that announces itself, takes the overlay and vanishes without a word is cleaned up
// with the messages it would have sent.
TEST (LinkInstances, AVanishedPeerLeavesNoGhost)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));

    const juce::String ghost ("00112233445566778899aabbccddeeff");
    RawSocket peer;
    ASSERT_TRUE (peer.connect (instances.port));
    peer.writeFrame (("NewConnection " + ghost).toStdString());
    peer.writeFrame (("OverlayOwner " + ghost).toStdString());
    ASSERT_TRUE (runUntil ([&] { return b.linkState.findLinkedSource (ghost).has_value() && ownersAre (instances, ghost); }));

    peer.close();
    EXPECT_TRUE (runUntil ([&] { return ! a.linkState.findLinkedSource (ghost).has_value() && ! b.linkState.findLinkedSource (ghost).has_value(); }));
    EXPECT_TRUE (runUntil ([&] { return ownersAre (instances, "none"); }));
}

// A hostile peer connects to a running link and writes one frame of the table per connection.
// Nothing crashes, every parameter stays finite and in range, lists stay bounded, nobody is
// removed or robbed of the overlay by someone else, and the link still works afterwards.
TEST (LinkInstances, HostilePeerFramesAreHarmless)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    b.attemptOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (b)); }));

    const std::string me = "ffeeddccbbaa99887766554433221100";
    const auto victim = uuidOf (b).toStdString();
    const auto src = [&] (const std::string& rest) { return "SourceProperties " + me + " " + victim + " " + rest; };
    const std::string bigText ((size_t) vanto::link::maxFramePayloadBytes, 'A');

    const struct { std::vector<std::vector<juce::uint8>> frames; const char* what; } cases[] = {
        { { frameBytes (0x01020304, 4, "abcd") }, "bad magic" },
        { { frameBytes (vanto::link::frameMagic, 0x7fffffffu, "") }, "2 GiB length, no body" },
        { { frameBytes (vanto::link::frameMagic, 0xfffffff0u, "") }, "negative length" },
        { { frameBytes (vanto::link::frameMagic, (juce::uint32) bigText.size() + 1, bigText) }, "oversize frame" },
        { { frameBytes (vanto::link::frameMagic, 50, "NewConnection") }, "truncated frame" },
        { { frameOf ("NewConnection " + me), frameOf ("SourceProperties \xf0") }, "invalid UTF-8" },
        { { frameOf ("NewConnection " + me), frameOf (src ("nan nan nan TrackName x TrackColour ff")) }, "nan" },
        { { frameOf ("NewConnection " + me), frameOf (src ("inf -inf 1e999 TrackName x TrackColour ff")) }, "inf" },
        { { frameOf ("NewConnection " + me), frameOf (src ("1e39 -1e39 1e39 TrackName x TrackColour ff")) }, "huge, clamped" },
        { { frameOf ("NewConnection " + me), frameOf ("SourceProperties " + me + " " + victim) }, "missing tokens" },
        { { frameOf ("NewConnection " + me), frameOf ("OverlayOwner ") }, "empty owner" },
        { { frameOf ("NewConnection " + me), frameOf ("OverlayOwner none") }, "release by a non-owner" },
        { { frameOf ("NewConnection " + me), frameOf ("OverlayOwner " + me) }, "grab while owned" },
        { { frameOf ("NewConnection " + me), frameOf ("RemoveInstance " + victim) }, "remove someone else" },
        { { frameOf ("NewConnection " + me), frameOf ("Overlay " + victim + " 1 -99999 99999 99999 1") }, "overlay as the owner" },
        { { frameOf ("NewConnection " + me), frameOf ("NewConnection " + victim) }, "a second identity" },
        { { frameOf ("NewConnection")  }, "NewConnection without uuid" },
        { { frameOf ("") }, "empty payload" },
    };

    for (const auto& c : cases)
    {
        RawSocket peer;
        ASSERT_TRUE (peer.connect (instances.port)) << c.what;
        for (const auto& f : c.frames)
            peer.write (f);
        runMessageLoop (100);
        peer.close();
        runMessageLoop (50);
        for (auto& p : instances.all)
            expectSane (*p, c.what);
        EXPECT_TRUE (ownersAre (instances, uuidOf (b))) << c.what;
        EXPECT_TRUE (a.linkState.findLinkedSource (uuidOf (b))) << c.what;
        EXPECT_EQ (a.linkState.getOverlay().width, 500) << c.what;
    }
    EXPECT_EQ (parameter (b, "azimuth"), 180.0f) << "a finite out-of-range move is clamped";

    // A flood of identities from one connection lists one of them at most.
    RawSocket flooder;
    ASSERT_TRUE (flooder.connect (instances.port));
    for (int i = 0; i < 2000; ++i)
        flooder.writeFrame ("NewConnection " + juce::String::toHexString ((juce::int64) i).paddedLeft ('0', 32).toStdString());
    runMessageLoop (500);
    for (auto& p : instances.all)
        expectSane (*p, "NewConnection flood");
    EXPECT_LE (a.linkState.getNumLinkedSources(), 3);
    EXPECT_TRUE (flooder.peerClosed (3000)) << "a peer sending far faster than any instance is dropped";
    flooder.close();
    EXPECT_TRUE (runUntil ([&] { return instances.listsAgree(); }));

    setParameter (a, "elevation", 10.0f);
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, a); })) << "the link still works";
}

// A foreign server squats the port before any instance and never reads. The instances go on
// processing audio and changing parameters; once the squatter leaves they link up.
TEST (LinkInstances, ASquatterThatNeverReadsFreezesNothing)
{
    const int port = freeLoopbackPort();
    auto squatter = std::make_unique<Squatter> (port);
    ASSERT_TRUE (squatter->listening);

    Instances instances (port);
    auto& a = instances.add();
    auto& b = instances.add();
    EXPECT_EQ (instances.numServers(), 0);
    squatter->acceptPending (500);

    a.setPlayConfigDetails (2, 64, 48000.0, 256);
    a.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<juce::uint32> slowestMs { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (64, 256);
        juce::MidiBuffer midi;
        auto* az = a.parameters.getParameter ("azimuth");
        for (int i = 0; ! stop; ++i)
        {
            az->setValueNotifyingHost ((float) (i % 100) / 100.0f); // automation on the audio thread
            buffer.clear();
            const auto t0 = juce::Time::getMillisecondCounter();
            a.processBlock (buffer, midi);
            slowestMs = std::max (slowestMs.load(), juce::Time::getMillisecondCounter() - t0);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Meanwhile the message thread runs the link, which keeps queueing to the squatter.
    for (int i = 0; i < 100; ++i)
    {
        setParameter (b, "width", (float) (i % 180));
        a.updateTrackProperties ({ juce::String::repeatedString ("name ", 40), juce::Colour (0xff123456) });
        runMessageLoop (10);
        squatter->acceptPending();
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 50);
    EXPECT_LT (slowestMs.load(), 1000u) << "generous bound: processBlock never waits on the link";
    expectSane (a, "squatter");
    expectSane (b, "squatter");

    squatter.reset();
    EXPECT_TRUE (runUntil ([&] { return instances.numServers() == 1 && instances.listsAgree(); }, 15000))
        << "the instances retry and link up once the port is free; servers " << instances.numServers()
        << ", listed " << a.linkState.getNumLinkedSources() << " and " << b.linkState.getNumLinkedSources() << ", connected "
        << a.interPluginCommunication.isConnectedToServer() << b.interPluginCommunication.isConnectedToServer();
}

// A squatter that answers every connection with a frame of the wrong magic: the instances drop
// it and retry with a growing delay instead of spinning.
TEST (LinkInstances, ASquatterSpeakingGarbageIsRetriedWithBackoff)
{
    const int port = freeLoopbackPort();
    Squatter squatter (port);
    Instances instances (port);
    auto& a = instances.add();
    int connections = 0;
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        const int n = squatter.acceptPending();
        for (int i = 0; i < n; ++i)
            squatter.accepted[squatter.accepted.size() - 1 - (size_t) i].write (frameBytes (0xbadbad00, 4, "junk"));
        connections += n;
        runMessageLoop (10);
    }
    EXPECT_GE (connections, 1);
    EXPECT_LE (connections, 30) << "retries back off";
    expectSane (a, "garbage squatter");
}

// Connections beyond the cap are refused rather than each getting a thread.
TEST (LinkInstances, AcceptedConnectionsAreCapped)
{
    rlimit files {};
    ::getrlimit (RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max; // three descriptors per accepted connection, plus ours
    ::setrlimit (RLIMIT_NOFILE, &files);

    Instances instances;
    auto& a = instances.add();
    ASSERT_TRUE (runUntil ([&] { return a.linkState.getNumLinkedSources() == 1; }));
    std::vector<RawSocket> sockets (InterPluginConnectionServer::maxConnections + 40);
    for (auto& s : sockets)
        ASSERT_TRUE (s.connect (instances.port));
    runMessageLoop (500);
    int closed = 0;
    for (auto& s : sockets)
        closed += s.peerClosed (1) ? 1 : 0;
    EXPECT_GE (closed, 40);
    EXPECT_LE (a.interPluginCommunication.server.getNumConnections(), InterPluginConnectionServer::maxConnections);
}

// The real port: two instances built with the default find each other. Skipped when another
// program holds the port.
TEST (LinkInstances, DefaultPortLinksInstances)
{
    {
        Squatter probe (vanto::link::defaultPort);
        if (! probe.listening)
            GTEST_SKIP() << "port 2037 is taken";
    }
    Instances instances (vanto::link::defaultPort);
    auto& a = instances.add();
    auto& b = instances.add();
    EXPECT_TRUE (runUntil ([&] {
        return a.linkState.findLinkedSource (uuidOf (b)).has_value() && b.linkState.findLinkedSource (uuidOf (a)).has_value();
    }));
}

// Host automation on another thread and state loads reach the link from the message thread: a
// restored custom colour and the owner's restored overlay are announced, and nothing else moves.
TEST (LinkInstances, AutomationAndStateLoadsAreShared)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));

    std::thread automation ([&] {
        auto* el = b.parameters.getParameter ("elevation");
        for (int i = 0; i <= 40; ++i)
            el->setValueNotifyingHost (el->convertTo0to1 ((float) i));
    });
    automation.join();
    EXPECT_TRUE (runUntil ([&] { return recordsFollow (instances, b) && parameter (b, "elevation") == 40.0f; }));

    // A state saved with a custom colour and an open overlay, loaded into the overlay's owner.
    b.attemptOverlayOwnership();
    ASSERT_TRUE (runUntil ([&] { return ownersAre (instances, uuidOf (b)); }));
    PluginWrapperScope vst3;
    Processor donor (freeLoopbackPort());
    donor.setCustomMarkerColour (juce::Colour (0xff112233));
    donor.updateOverlayPosition ({ 420, 240 }, false);
    donor.updateOverlayVisibility (true, false);
    juce::MemoryBlock saved;
    donor.getStateInformation (saved);

    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (runUntil ([&] {
        const auto r = a.linkState.findLinkedSource (uuidOf (b));
        return r && r->trackColour == "ff112233" && a.linkState.getOverlay().x == 420 && a.linkState.getOverlay().open;
    }));
    EXPECT_EQ (b.getMarkerColour(), juce::Colour (0xff112233));
}

// When a newcomer joins, the server re-announces every record on behalf of its owner, so even a
// stale copy on the server never moves the owner's parameters.
TEST (LinkInstances, JoinAnnouncementNeverResetsParameters)
{
    Instances instances;
    auto& a = instances.add();
    auto& b = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    setParameter (b, "azimuth", 45.0f);
    ASSERT_TRUE (runUntil ([&] { return recordsFollow (instances, b); }));

    ASSERT_TRUE (a.interPluginCommunication.isServer);
    a.linkState.moveLinkedSource (uuidOf (b), 99.0, 0.0); // the server's copy goes stale
    instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));
    runMessageLoop (300);
    EXPECT_EQ (parameter (b, "azimuth"), 45.0f);
}

namespace
{
struct JucePeer : juce::InterprocessConnection
{
    JucePeer() : juce::InterprocessConnection (true, 0xf2b49e2c) {}
    ~JucePeer() override { disconnect(); }
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& m) override { received.add (m.toString()); }
    juce::StringArray received;
};
} // namespace

// An instance that uses JUCE's own interprocess connection, as built to the same wire format,
// joins the link: it is told the server's view and its announcements are taken up.
TEST (LinkInstances, JuceConnectionPeerInteroperates)
{
    Instances instances;
    auto& a = instances.add();
    ASSERT_TRUE (runUntil ([&] { return instances.listsAgree(); }));

    const juce::String other ("0123456789abcdef4123456789abcdef");
    JucePeer peer;
    ASSERT_TRUE (peer.connectToSocket ("127.0.0.1", instances.port, 500));
    auto send = [&] (const juce::String& text) { peer.sendMessage (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())); };
    send ("NewConnection " + other);
    send ("SourceProperties " + other + " " + other + " -30.5 12.0 40.0 TrackName Bass TrackColour ff0000ff");

    ASSERT_TRUE (runUntil ([&] {
        const auto r = a.linkState.findLinkedSource (other);
        return r && r->azimuth == -30.5 && r->trackName == "Bass";
    }));
    // The server's view, its own record as the wire format has it, and the peer's own announcement
    // relayed back; they arrive in that order, so the test waits for all of them.
    const juce::String expected[] = {
        "NewConnection " + uuidOf (a),
        "Overlay " + uuidOf (a) + " 0 100 100 500 250",
        "OverlayOwner none",
        "SourceProperties " + uuidOf (a) + " " + uuidOf (a) + " 0.0 0.0 0.0 TrackName  TrackColour ",
        "NewConnection " + other,
    };
    runUntil ([&] {
        for (const auto& message : expected)
            if (! peer.received.contains (message))
                return false;
        return true;
    });
    for (const auto& message : expected)
        EXPECT_TRUE (peer.received.contains (message)) << message;
}
