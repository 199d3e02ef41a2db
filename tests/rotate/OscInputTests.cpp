// OSC head tracking over real UDP on the loopback interface: messages from a real OSC client
// (liblo's oscsend) and raw datagrams for malformed input, the address and argument rules, bundles,
// wrap-around, non-finite values, the log queue, port validation and ownership, and angles that
// reach the parameters and the rotated output.

#include "OSCLogListBox.h"
#include "OscBytes.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "StateBlobBytes.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

using namespace rotate_test;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto deadline = std::chrono::seconds (10);

std::unique_ptr<GyrexAudioProcessor> makeProcessor()
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
    return std::make_unique<GyrexAudioProcessor> (std::make_unique<vanto::NoHeadTracker>());
}

void set (GyrexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float get (GyrexAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

/** A port that was free a moment ago (the system picked it for a probe socket). */
int probeFreePort()
{
    juce::DatagramSocket probe;
    probe.setEnablePortReuse (false);
    if (! probe.bindToPort (0))
        return 0;
    return probe.getBoundPort();
}

/** Binds the processor's OSC input to a free port; retries when another test took the probed port. */
int connectOnFreePort (GyrexAudioProcessor& p)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int port = probeFreePort();
        if (port > 0 && p.oscConnect (port))
            return port;
    }
    return 0;
}

/** Whether a plain socket without port reuse can take the port now. */
bool portIsFree (int port)
{
    juce::DatagramSocket s;
    s.setEnablePortReuse (false);
    return s.bindToPort (port);
}

/** The processor's OSC input on a free loopback port, with an editor open and the log shown,
    so that every message the receiver parses is also queued and a barrier message can tell when
    everything sent before it has been handled. */
class OscInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = makeProcessor();
        port = connectOnFreePort (*processor);
        ASSERT_GT (port, 0);
        editor.reset (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        processor->oscLogEnabled = true;
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void sendRaw (const OscBytes& bytes)
    {
        ASSERT_EQ (sender.write ("127.0.0.1", port, bytes.data.data(), static_cast<int> (bytes.data.size())),
                   static_cast<int> (bytes.data.size()));
    }

    /** Sends one message with liblo's oscsend; false when the client is not installed. */
    bool sendWithOscClient (const juce::StringArray& addressTypesAndValues)
    {
        const juce::File client ("/usr/bin/oscsend");
        if (! client.existsAsFile())
            return false;
        juce::StringArray args { client.getFullPathName(), "127.0.0.1", juce::String (port) };
        args.addArray (addressTypesAndValues);
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args));
        EXPECT_TRUE (process.waitForProcessToFinish (10000)) << args.joinIntoString (" ");
        EXPECT_EQ (process.getExitCode(), 0u) << args.joinIntoString (" ");
        return true;
    }

    /** Sends a barrier message after whatever was sent before and returns the messages the
        receiver handled before it, once it arrived. Bounded by the deadline. */
    std::vector<juce::OSCMessage> handledUpToBarrier()
    {
        sendRaw (OscBytes().str ("/barrier").str (","));
        std::vector<juce::OSCMessage> handled;
        bool barrier = false;
        const auto end = Clock::now() + deadline;
        while (! barrier && Clock::now() < end)
        {
            processor->takeOscLog ([&] (const juce::OSCMessage& m) {
                if (m.getAddressPattern().toString() == "/barrier")
                    barrier = true;
                else if (! barrier)
                    handled.push_back (m);
            });
            if (! barrier)
                juce::Thread::sleep (1);
        }
        EXPECT_TRUE (barrier) << "the receiver did not handle the barrier message in time";
        return handled;
    }

    void setAngles (float y, float p, float r)
    {
        set (*processor, "yaw", y);
        set (*processor, "pitch", p);
        set (*processor, "roll", r);
    }

    void expectAngles (float y, float p, float r, const std::string& what)
    {
        EXPECT_NEAR (get (*processor, "yaw"), y, 1.0e-4) << what;
        EXPECT_NEAR (get (*processor, "pitch"), p, 1.0e-4) << what;
        EXPECT_NEAR (get (*processor, "roll"), r, 1.0e-4) << what;
    }

    std::unique_ptr<GyrexAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DatagramSocket sender;
    int port = 0;
};
} // namespace

//==============================================================================
// Messages from a real OSC client: which addresses and argument lists set which angles. Every
// case starts from yaw 1, pitch 2, roll 3; "logged" is how many messages the receiver parsed.
TEST_F (OscInput, RealClientMessagesFollowTheAddressAndArgumentRules)
{
    struct Case
    {
        juce::StringArray message;
        float yaw, pitch, roll;
        int logged;
    };
    const Case cases[] = {
        { { "/ypr", "fff", "10", "20", "30" }, 10, 20, 30, 1 },
        { { "/ypr", "fff", "370", "-190", "180" }, 10, 170, -180, 1 }, // wrapped
        { { "/head/YPR", "fff", "-540", "540.5", "-180.5" }, -180, -179.5f, 179.5f, 1 },
        { { "/ypr", "fff", "12.345", "0", "0" }, 12.3f, 0, 0, 1 }, // the parameter's 0.1 step
        { { "/head/YAW", "f", "45" }, 45, 2, 3, 1 },
        { { "/head/YAW", "i", "45" }, 1, 2, 3, 1 },                 // integers are not converted
        { { "/yaw", "s", "45" }, 1, 2, 3, 1 },                      // nor strings
        { { "/ypr", "ff", "10", "20" }, 1, 2, 3, 1 },               // two arguments
        { { "/ypr", "fffi", "10", "20", "30", "4" }, 1, 2, 3, 1 },  // four arguments
        { { "/ypr", "ffi", "10", "20", "30" }, 1, 2, 3, 1 },        // three, not all floats
        { { "/ypr", "f", "10" }, 1, 2, 3, 1 },                      // "ypr" with one float sets nothing
        { { "/pitchroll", "f", "33" }, 1, 33, 3, 1 },               // pitch is tested before roll
        { { "/yawpitch", "f", "-33" }, -33, 2, 3, 1 },              // yaw before pitch
        { { "/ROLL", "f", "-725" }, 1, 2, -5, 1 },
        { { "/orientation", "f", "10" }, 1, 2, 3, 1 },              // no angle in the address
        { { "/ypr", "fff", "nan", "20", "30" }, 1, 2, 3, 1 },       // one non-finite value drops all three
        { { "/ypr", "fff", "10", "inf", "30" }, 1, 2, 3, 1 },
        { { "/yaw", "f", "nan" }, 1, 2, 3, 1 },
        { { "/pitch", "f", "-inf" }, 1, 2, 3, 1 },
        { { "/roll", "f", "1e39" }, 1, 2, 3, 1 },                   // overflows single precision
        { { "/yaw", "d", "45" }, 1, 2, 3, 0 },                      // JUCE drops packets with doubles
    };

    for (const auto& c : cases)
    {
        const auto what = c.message.joinIntoString (" ").toStdString();
        setAngles (1, 2, 3);
        if (! sendWithOscClient (c.message))
        {
            GTEST_SKIP() << "liblo-tools' oscsend is not installed";
        }
        const auto handled = handledUpToBarrier();
        ASSERT_EQ (static_cast<int> (handled.size()), c.logged) << what;
        if (c.logged == 1)
        {
            EXPECT_EQ (handled.front().getAddressPattern().toString(), c.message[0]) << what;
        }
        expectAngles (c.yaw, c.pitch, c.roll, what);
    }
}

// Bundles, nested too, apply every message in order.
TEST_F (OscInput, BundlesApplyTheirMessagesInOrder)
{
    setAngles (1, 2, 3);
    OscBytes inner;
    inner.bundleHeader().element (message ("/roll", { 20 })).element (message ("/yaw", { 50 }));
    OscBytes outer;
    outer.bundleHeader().element (message ("/yaw", { 10 })).element (inner).element (message ("/pitch", { -30 }));
    sendRaw (outer);

    const auto handled = handledUpToBarrier();
    ASSERT_EQ (handled.size(), 4u);
    const char* order[] = { "/yaw", "/roll", "/yaw", "/pitch" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (handled[i].getAddressPattern().toString(), order[i]);
    expectAngles (50, -30, 20, "nested bundle");
}

// Datagrams that are not valid OSC change no angle, are dropped whole (nothing of them reaches the
// log), and the receiver keeps working. A blob whose length runs past the datagram is such a
// datagram too: no part of it is kept.
TEST_F (OscInput, MalformedDatagramsChangeNothing)
{
    const float nanValue = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        OscBytes bytes;
    };
    const Case cases[] = {
        { "float cut short", OscBytes().str ("/yaw").str (",f").raw ({ 0x42, 0x34 }) },
        { "no type tags", OscBytes().str ("/yaw").f32 (45) },
        { "type tags without comma", OscBytes().str ("/yaw").str ("f").f32 (45) },
        { "address without terminator", OscBytes().raw ({ '/', 'y', 'a', 'w' }) },
        { "string without terminator", OscBytes().str ("/yaw").str (",s").raw ({ '4', '5', '4', '5' }) },
        { "padding not zero", OscBytes().raw ({ '/', 'y', 'a', 'w', 0, 1, 1, 1 }).str (",f").f32 (45) },
        { "blob length beyond the datagram", OscBytes().str ("/yaw").str (",b").i32 (1000).raw ({ 1, 2, 3, 4 }) },
        { "negative blob length", OscBytes().str ("/yaw").str (",b").i32 (0xfffffff0u).raw ({ 1, 2, 3, 4 }) },
        { "unknown type tag", OscBytes().str ("/yaw").str (",q").f32 (45) },
        { "bundle element longer than the datagram", OscBytes().bundleHeader().i32 (1000).str ("/yaw").str (",f").f32 (45) },
        { "bundle element size not a multiple of four", OscBytes().bundleHeader().i32 (13).str ("/yaw").str (",f").f32 (45).raw ({ 0 }) },
        { "bundle with a wrong tag", OscBytes().str ("#bundlx").i32 (0).i32 (1).element (message ("/yaw", { 45 })) },
        { "garbage", OscBytes().raw ({ 0xde, 0xad, 0xbe, 0xef, 0x00, 0xff, 0x7f, 0x80 }) },
    };

    for (const auto& c : cases)
    {
        setAngles (1, 2, 3);
        const auto droppedBefore = processor->getOscDroppedCount();
        sendRaw (c.bytes);
        const auto handled = handledUpToBarrier();
        EXPECT_TRUE (handled.empty()) << c.what;
        EXPECT_EQ (processor->getOscDroppedCount() - droppedBefore, 1u) << c.what;
        expectAngles (1, 2, 3, c.what);
    }

    // Well-formed, but not-a-number bits in a float argument.
    setAngles (1, 2, 3);
    sendRaw (message ("/ypr", { nanValue, 5, 6 }));
    EXPECT_EQ (handledUpToBarrier().size(), 1u);
    expectAngles (1, 2, 3, "NaN bits");

    // And the receiver still works.
    sendRaw (message ("/ypr", { 7, 8, 9 }));
    handledUpToBarrier();
    expectAngles (7, 8, 9, "after the malformed datagrams");
}

// The angles reach the rotation: a plane wave comes out from the rotated direction.
TEST_F (OscInput, AnglesReachTheRotatedOutput)
{
    sendRaw (message ("/ypr", { 30.5f, -20.3f, 75.1f }));
    handledUpToBarrier();

    auto& p = *processor;
    const int channels = p.getTotalNumInputChannels();
    const int order = 3;
    p.prepareToPlay (48000, 512);
    const Vec3 source = direction (-40, 25);
    const Vec3 rotated = transform (rotation (30.5, -20.3, 75.1), source);

    const auto wave = [&] (const Vec3& dir) {
        juce::AudioBuffer<float> b (channels, 512);
        b.clear();
        const auto y = sn3d (order, dir);
        for (int ch = 0; ch < static_cast<int> (y.size()); ++ch)
            for (int i = 0; i < 512; ++i)
                b.setSample (ch, i, static_cast<float> (y[static_cast<size_t> (ch)] * 0.5 * std::sin (0.05 * i)));
        return b;
    };
    auto out = wave (source);
    juce::MidiBuffer midi;
    p.processBlock (out, midi);
    const auto expected = wave (rotated);
    double worst = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 512; ++i)
            worst = std::max (worst, static_cast<double> (std::abs (out.getSample (ch, i) - expected.getSample (ch, i))));
    EXPECT_LT (worst, 1.0e-4);
}

// Without an open editor showing the log, nothing is queued, but the angles still apply.
TEST_F (OscInput, LogQueuesOnlyWhileAnEditorShowsIt)
{
    const auto waitForYaw = [this] (float value) {
        const auto end = Clock::now() + deadline;
        while (std::abs (get (*processor, "yaw") - value) > 1.0e-4f && Clock::now() < end)
            juce::Thread::sleep (1);
    };

    processor->oscLogEnabled = false;
    sendRaw (message ("/yaw", { 11 }));
    waitForYaw (11.0f);
    EXPECT_NEAR (get (*processor, "yaw"), 11.0f, 1.0e-4);
    processor->oscLogEnabled = true;
    EXPECT_TRUE (handledUpToBarrier().empty());

    editor.reset();
    sendRaw (message ("/yaw", { 12 }));
    waitForYaw (12.0f);
    EXPECT_NEAR (get (*processor, "yaw"), 12.0f, 1.0e-4);
    EXPECT_EQ (processor->oscLogPending.load(), 0);
    EXPECT_EQ (processor->oscLogFifo.getNumReady(), 0);
}

// A full log queue drops the copies but still counts them and still applies the angles.
TEST_F (OscInput, FullLogQueueDropsCopiesButNotAngles)
{
    constexpr int total = 1100, batch = 50;
    int sent = 0;
    while (sent < total)
    {
        // In batches, each one handled before the next, so the socket's buffer never overflows.
        for (int k = 0; k < batch && sent < total; ++k, ++sent)
            sendRaw (message ("/yaw", { static_cast<float> (sent % 360 - 180) }));
        const auto end = Clock::now() + deadline;
        while (processor->oscLogPending.load() < sent && Clock::now() < end)
            juce::Thread::sleep (1);
        ASSERT_EQ (processor->oscLogPending.load(), sent);
    }

    EXPECT_EQ (processor->oscLogFifo.getNumReady(), GyrexAudioProcessor::oscLogCapacity - 1);
    EXPECT_NEAR (get (*processor, "yaw"), static_cast<float> ((total - 1) % 360 - 180), 1.0e-4);

    std::vector<float> logged;
    EXPECT_EQ (processor->takeOscLog ([&] (const juce::OSCMessage& m) { logged.push_back (m[0].getFloat32()); }),
               GyrexAudioProcessor::oscLogCapacity - 1);
    ASSERT_EQ (logged.size(), static_cast<size_t> (GyrexAudioProcessor::oscLogCapacity - 1));
    for (size_t i = 0; i < logged.size(); ++i)
        ASSERT_EQ (logged[i], static_cast<float> (static_cast<int> (i) % 360 - 180)) << i;
    EXPECT_EQ (processor->oscLogPending.load(), 0);

    // The queue takes messages again.
    sendRaw (message ("/yaw", { 5 }));
    const auto handled = handledUpToBarrier();
    ASSERT_EQ (handled.size(), 1u);
    EXPECT_EQ (handled.front()[0].getFloat32(), 5.0f);
}

//==============================================================================
TEST (OscPort, ValidPortIsBoundStoredAndReported)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getOscBoundPort(), 0);
    EXPECT_EQ (GyrexAudioProcessor::oscStatusText (p->getOscBoundPort()), "Disconnected");
    EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), 9001);

    const int port = connectOnFreePort (*p);
    ASSERT_GT (port, 0);
    EXPECT_EQ (p->getOscBoundPort(), port);
    EXPECT_EQ (GyrexAudioProcessor::oscStatusText (p->getOscBoundPort()), "Connected to UDP port " + juce::String (port));
    EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), port);
    EXPECT_FALSE (portIsFree (port));
}

// Out-of-range ports fail before any socket call, drop an earlier binding and keep the stored port.
TEST (OscPort, OutOfRangePortsFail)
{
    for (int bad : { 0, -1, 65536, 70000, INT_MIN, INT_MAX })
    {
        auto p = makeProcessor();
        const int earlier = connectOnFreePort (*p);
        ASSERT_GT (earlier, 0);
        EXPECT_FALSE (p->oscConnect (bad)) << bad;
        EXPECT_EQ (p->getOscBoundPort(), 0) << bad;
        EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), earlier) << bad;
        EXPECT_TRUE (portIsFree (earlier)) << bad;
    }
}

// A port another socket holds is a failure, whether that socket allows reuse or not.
TEST (OscPort, TakenPortIsAFailureNotAShare)
{
    for (bool holderAllowsReuse : { false, true })
    {
        juce::DatagramSocket holder;
        holder.setEnablePortReuse (holderAllowsReuse);
        ASSERT_TRUE (holder.bindToPort (0));
        const int port = holder.getBoundPort();

        auto p = makeProcessor();
        EXPECT_FALSE (p->oscConnect (port)) << "reuse " << holderAllowsReuse;
        EXPECT_EQ (p->getOscBoundPort(), 0);
        EXPECT_EQ (GyrexAudioProcessor::oscStatusText (p->getOscBoundPort()), "Disconnected");
        EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), 9001);
    }

    // A second instance on the same port fails, and the first keeps receiving.
    auto first = makeProcessor();
    const int port = connectOnFreePort (*first);
    ASSERT_GT (port, 0);
    auto second = makeProcessor();
    EXPECT_FALSE (second->oscConnect (port));
    EXPECT_EQ (second->getOscBoundPort(), 0);

    juce::DatagramSocket sender;
    const auto bytes = message ("/yaw", { 77 });
    sender.write ("127.0.0.1", port, bytes.data.data(), static_cast<int> (bytes.data.size()));
    const auto end = Clock::now() + deadline;
    while (std::abs (get (*first, "yaw") - 77.0f) > 1.0e-4f && Clock::now() < end)
        juce::Thread::sleep (1);
    EXPECT_NEAR (get (*first, "yaw"), 77.0f, 1.0e-4);
    EXPECT_NEAR (get (*second, "yaw"), 0.0f, 1.0e-4);
}

// Disconnecting, reconnecting elsewhere and destroying the processor all free the port.
TEST (OscPort, DisconnectFreesThePort)
{
    auto p = makeProcessor();
    const int port = connectOnFreePort (*p);
    ASSERT_GT (port, 0);
    p->oscDisconnect();
    EXPECT_EQ (p->getOscBoundPort(), 0);
    EXPECT_TRUE (portIsFree (port));

    ASSERT_TRUE (p->oscConnect (port));
    const int other = connectOnFreePort (*p);
    ASSERT_GT (other, 0);
    EXPECT_TRUE (portIsFree (port));
    EXPECT_EQ (p->getOscBoundPort(), other);

    p.reset();
    EXPECT_TRUE (portIsFree (other));
}

// Loading a state binds the stored port when it is valid and free; otherwise nothing is bound.
TEST (OscPort, StateLoadBindsTheStoredPort)
{
    const auto load = [] (GyrexAudioProcessor& p, const juce::String& rootAttributes) {
        const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantoRotateParams " + rootAttributes
                         + "><PARAM id=\"yaw\" value=\"10\"/></VantoRotateParams>";
        const auto m = vanto::test::stateBlobAround (xml);
        p.setStateInformation (m.getData(), static_cast<int> (m.getSize()));
    };

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int port = probeFreePort();
        auto p = makeProcessor();
        load (*p, "oscPortNumber=\"" + juce::String (port) + "\"");
        if (p->getOscBoundPort() == 0 && ! portIsFree (port))
            continue; // another test took the port meanwhile
        EXPECT_EQ (p->getOscBoundPort(), port);
        EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), port);
        break;
    }

    for (const char* attributes : { "", "oscPortNumber=\"0\"", "oscPortNumber=\"70000\"", "oscPortNumber=\"-5\"",
                                    "oscPortNumber=\"abc\"", "oscPortNumber=\"99999999999\"", "oscPortNumber=\"1e30\"",
                                    "oscPortNumber=\"9001x\"" })
    {
        auto p = makeProcessor();
        load (*p, attributes);
        EXPECT_EQ (p->getOscBoundPort(), 0) << attributes;
    }
}

// A state remembers whether OSC was on. Saved while connected, loading it binds the stored port;
// saved after Disconnect or by an instance that never connected, loading it opens no port; a
// state from before the setting existed binds its port as it always did. Only a plain "on"
// counts as on.
TEST (OscPort, StateRemembersWhetherOscWasOn)
{
    const auto stateWith = [] (const juce::String& rootAttributes) {
        return vanto::test::stateBlobOf ("<VantoRotateParams " + rootAttributes + "><PARAM id=\"yaw\" value=\"10\"/></VantoRotateParams>");
    };

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int port = probeFreePort();
        juce::MemoryBlock connected, disconnected, neverConnected;
        {
            auto a = makeProcessor();
            if (! a->oscConnect (port))
                continue; // another test took the port meanwhile
            connected = vanto::test::savedState (*a);
            a->oscDisconnect();
            disconnected = vanto::test::savedState (*a);

            auto fresh = makeProcessor();
            fresh->parameters.state.setProperty ("oscPortNumber", port, nullptr);
            neverConnected = vanto::test::savedState (*fresh);
        }
        const auto portText = "oscPortNumber=\"" + juce::String (port) + "\"";

        const struct
        {
            const char* what;
            juce::MemoryBlock state;
            bool binds;
        } cases[] {
            { "saved while connected", connected, true },
            { "saved after Disconnect", disconnected, false },
            { "saved by an instance that never connected", neverConnected, false },
            { "from before the setting existed", stateWith (portText), true },
            { "on as 1", stateWith (portText + " oscInputOn=\"1\""), true },
            { "on as true", stateWith (portText + " oscInputOn=\"true\""), true },
            { "off as 0", stateWith (portText + " oscInputOn=\"0\""), false },
            { "neither: 2", stateWith (portText + " oscInputOn=\"2\""), false },
            { "neither: yes", stateWith (portText + " oscInputOn=\"yes\""), false },
            { "neither: empty", stateWith (portText + " oscInputOn=\"\""), false },
        };

        bool portTaken = false;
        for (const auto& c : cases)
        {
            auto p = makeProcessor();
            vanto::test::loadState (*p, c.state);
            if (c.binds && p->getOscBoundPort() == 0 && ! portIsFree (port))
            {
                portTaken = true; // another test took the port meanwhile
                break;
            }
            EXPECT_EQ (p->getOscBoundPort(), c.binds ? port : 0) << c.what;
            EXPECT_EQ (portIsFree (port), ! c.binds) << c.what;

            // What it saves asks for the same again.
            const auto saved = vanto::test::savedState (*p);
            p.reset();
            auto q = makeProcessor();
            vanto::test::loadState (*q, saved);
            EXPECT_EQ (q->getOscBoundPort(), c.binds ? port : 0) << c.what << ", saved again";
        }
        if (! portTaken)
            return;
    }
    FAIL() << "no free port stayed free";
}

// A state that asks for OSC keeps asking when its port is taken at load: saved then, and loaded
// again once the port is free, it binds.
TEST (OscPort, StateKeepsAskingForATakenPort)
{
    for (const auto* setting : { "", " oscInputOn=\"1\"" })
    {
        auto holder = std::make_unique<juce::DatagramSocket>();
        holder->setEnablePortReuse (false);
        ASSERT_TRUE (holder->bindToPort (0));
        const int port = holder->getBoundPort();
        const auto portText = "oscPortNumber=\"" + juce::String (port) + "\"";

        auto p = makeProcessor();
        vanto::test::loadState (*p, vanto::test::stateBlobOf ("<VantoRotateParams " + portText + setting + "/>"));
        EXPECT_EQ (p->getOscBoundPort(), 0) << setting;
        const auto saved = vanto::test::savedState (*p);

        holder.reset();
        auto q = makeProcessor();
        vanto::test::loadState (*q, saved);
        EXPECT_EQ (q->getOscBoundPort(), port) << setting;
    }
}

//==============================================================================
// Messages of the largest sizes the input reads, with the log shown: each queued entry has a
// fixed size, and the log keeps its lines within their length and its text within its byte
// limit, so a flood of them holds a few megabytes at most. What the log shows of a message cut
// short: the address and texts with "...", the argument count as received and how many more
// arguments there were; dropped datagrams as one counting line.
TEST (OscLogMemory, MessagesOfMaximumSizeKeepTheLogBounded)
{
    auto p = makeProcessor();
    p->oscLogEnabled = true;
    OSCLogListBox log;

    const std::string longAddress = "/" + std::string (65000, 'a');
    std::string accented = "x"; // so the cut falls inside a character
    for (int i = 0; i < 30000; ++i)
        accented += "\xc3\xa9"; // é, two bytes each
    OscBytes manyStrings;
    manyStrings.str ("/many").str (("," + std::string (vanto::osc::maxArguments, 's')).c_str());
    for (int i = 0; i < vanto::osc::maxArguments; ++i)
        manyStrings.str (std::string (250, static_cast<char> ('a' + i % 26)).c_str());
    OscBytes manyMessages;
    manyMessages.bundleHeader();
    for (int i = 0; i < vanto::osc::maxElements - 1; ++i)
        manyMessages.element (OscBytes().str ("/m").str (",s").str (std::string (490, 'm').c_str()));

    const std::vector<std::vector<std::uint8_t>> datagrams {
        OscBytes().str (longAddress.c_str()).str (",f").f32 (1).data,
        OscBytes().str ("/text").str (",s").str (accented.c_str()).data,
        manyStrings.data,
        manyMessages.data,
        nestedBundles (3274, message ("/yaw", { 1 })).data,
    };
    for (const auto& d : datagrams)
        ASSERT_LE (d.size(), 65507u);

    for (int round = 0; round < 40; ++round)
    {
        for (int k = 0; k < 10; ++k)
            for (const auto& d : datagrams)
                p->handleOscDatagram (d.data(), d.size());
        p->takeOscLogWithCounts ([&] (const juce::OSCMessage& m, int n) { log.addMessage (m, n); });
        if (const int dropped = p->takeOscDropped(); dropped > 0)
            log.addDroppedDatagrams (dropped);
    }

    size_t bytes = 0;
    for (const auto& line : log.getLines())
    {
        EXPECT_LE (line.length(), OSCLogListBox::maxLineLength);
        bytes += line.getNumBytesAsUTF8();
    }
    EXPECT_EQ (bytes, log.getTotalBytes());
    EXPECT_LE (bytes, OSCLogListBox::maxTotalBytes);
    EXPECT_LE (log.getLines().size(), log.getMaxLines());
    EXPECT_LE (sizeof (GyrexAudioProcessor::OscLogEntry) * GyrexAudioProcessor::oscLogCapacity, size_t (1) << 20);

    // The last round's messages, as the log shows them.
    const auto& lines = log.getLines();
    const auto has = [&lines] (const juce::String& text) { return lines.contains (text); };
    EXPECT_TRUE (has ("- osc message, address = '/" + juce::String::repeatedString ("a", GyrexAudioProcessor::OscLogEntry::maxAddressBytes - 1)
                      + "...', 1 argument(s)"));
    EXPECT_TRUE (has ("    - string      " + juce::String::fromUTF8 (accented.substr (0, 39).c_str()) + "..."));
    EXPECT_TRUE (has ("- osc message, address = '/many', " + juce::String (vanto::osc::maxArguments) + " argument(s)"));
    EXPECT_TRUE (has ("    ... " + juce::String (vanto::osc::maxArguments - maxLoggedArguments) + " more argument(s)"));
    EXPECT_TRUE (has (formatOscDroppedLine (10)));
    EXPECT_EQ (p->getOscDroppedCount(), 400u);
}

// The editor moves only the messages whose lines can still show into its log: the log ends up
// the same as with every message formatted, and every message leaves the queue.
TEST (OscLogMemory, OnlyMessagesThatCanShowAreFormatted)
{
    for (int logLines : { 1, 7, 50, 4096 })
    {
        std::array<std::unique_ptr<GyrexAudioProcessor>, 2> processors { makeProcessor(), makeProcessor() };
        std::array<std::unique_ptr<OSCLogListBox>, 2> logs { std::make_unique<OSCLogListBox> (logLines),
                                                            std::make_unique<OSCLogListBox> (logLines) };
        for (auto& p : processors)
        {
            p->oscLogEnabled = true;
            for (int i = 0; i < GyrexAudioProcessor::oscLogCapacity - 1; ++i)
            {
                OscBytes m;
                const int n = i % 13;
                m.str (("/m" + std::to_string (i)).c_str()).str (("," + std::string (static_cast<size_t> (n), 'i')).c_str());
                for (int k = 0; k < n; ++k)
                    m.i32 (static_cast<std::uint32_t> (k));
                p->handleOscDatagram (m.data.data(), m.data.size());
            }
        }

        int handedOver = 0;
        EXPECT_EQ (processors[0]->takeOscLogWithCounts ([&] (const juce::OSCMessage& m, int n) { ++handedOver; logs[0]->addMessage (m, n); },
                                                        [] (int n) { return oscLogLinesFor (n); }, logLines),
                   GyrexAudioProcessor::oscLogCapacity - 1);
        EXPECT_EQ (processors[1]->takeOscLogWithCounts ([&] (const juce::OSCMessage& m, int n) { logs[1]->addMessage (m, n); }),
                   GyrexAudioProcessor::oscLogCapacity - 1);
        EXPECT_EQ (logs[0]->getLines(), logs[1]->getLines()) << logLines;
        EXPECT_EQ (logs[0]->getLines().size(), logLines) << logLines;
        EXPECT_LT (handedOver, logLines + 1) << logLines;
        EXPECT_EQ (processors[0]->oscLogFifo.getNumReady(), 0);
    }

    for (int n = 0; n < 20; ++n)
    {
        juce::OSCMessage m ("/n");
        for (int k = 0; k < n; ++k)
            m.addInt32 (k);
        EXPECT_EQ (oscLogLinesFor (n), formatOscLogLines (m).size()) << n;
    }
}

//==============================================================================
TEST (OscAngles, WrapIntoOneTurn)
{
    struct Case
    {
        float in, out;
    };
    for (const auto c : { Case { 0, 0 }, Case { 190, -170 }, Case { -190, 170 }, Case { 180, -180 }, Case { -180, -180 },
                          Case { 370, 10 }, Case { -725, -5 }, Case { 359.5f, -0.5f }, Case { 1.0e7f, -80 } })
        EXPECT_NEAR (GyrexAudioProcessor::wrapDegrees (c.in), c.out, 1.0e-3) << c.in;

    // Every finite input lands within one turn.
    for (float x : { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min() })
    {
        const float w = GyrexAudioProcessor::wrapDegrees (x);
        EXPECT_TRUE (std::isfinite (w) && w >= -180.0f && w <= 180.0f) << x;
    }
}
