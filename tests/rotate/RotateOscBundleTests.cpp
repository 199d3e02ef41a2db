// VantoRotate's OSC input as a host runs it: the real bundle in JUCE's VST3 host with OSC on, fed
// hostile datagrams over loopback UDP (address bytes that are not ASCII, bundles nested thousands
// deep, blob and element sizes that lie, cut datagrams, random bytes). The host survives, the
// rotation heard in the output stays a rotation, and valid messages before and after each one
// still turn the sound field. Also whether a loaded state opens the OSC port.

#include "BundleHosting.h"
#include "MessageLoop.h"
#include "OscBytes.h"

#include <cmath>
#include <functional>
#include <random>

using namespace vanto::test;
using namespace rotate_test;

namespace
{
constexpr int defaultOscPort = 9001;

/** A port that was free a moment ago (the system picked it for a probe socket). */
int probeFreePort()
{
    juce::DatagramSocket probe;
    probe.setEnablePortReuse (false);
    return probe.bindToPort (0) ? probe.getBoundPort() : 0;
}

bool portIsFree (int port)
{
    juce::DatagramSocket s;
    s.setEnablePortReuse (false);
    return s.bindToPort (port);
}

/** The state a VST3 host stores for the plug-in when the plug-in's own state is `pluginState`
    (JUCE's VST3 host keeps the component's state in base64 under "IComponent"). */
juce::MemoryBlock hostStateAround (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (head, out);
    return out;
}

juce::MemoryBlock rotatorStateWith (const juce::String& rootAttributes)
{
    return hostStateAround (stateBlobOf ("<VantoRotateParams " + rootAttributes + "/>"));
}

juce::String portAttributes (int port, const char* on)
{
    return "oscPortNumber=\"" + juce::String (port) + "\" oscInputOn=\"" + on + "\"";
}

class RotateOscBundle : public testing::Test
{
protected:
    juce::VST3PluginFormat format;
    juce::DatagramSocket sender;

    std::unique_ptr<juce::AudioPluginInstance> instantiate() { return instantiateBundle (format, VANTO_ROTATE_BUNDLE); }

    void send (int port, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ (sender.write ("127.0.0.1", port, bytes.data(), static_cast<int> (bytes.size())), static_cast<int> (bytes.size()));
    }

    /** Rotates a plane wave from the front (W and X, constant) by one block; the direction it
        came out from, (x, y, z), and whether the output is a rotation of it or a fade between two
        (W kept, no longer than the input, finite, nothing above the first order). */
    static bool rotateFront (juce::AudioPluginInstance& plugin, double (&dir)[3])
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        buffer.clear();
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, 1.0f);
            buffer.setSample (3, i, 1.0f);
        }
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);

        dir[0] = buffer.getSample (3, 511);
        dir[1] = buffer.getSample (1, 511);
        dir[2] = buffer.getSample (2, 511);
        bool isRotation = std::abs (buffer.getSample (0, 511) - 1.0f) < 1.0e-5f;
        // Within a fade from one rotation to the next the direction is shorter, never longer.
        isRotation = isRotation && std::hypot (dir[0], dir[1], dir[2]) <= 1.0 + 1.0e-4;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                isRotation = isRotation && std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0001f;
        for (int ch = 4; ch < channels; ++ch)
            isRotation = isRotation && buffer.getMagnitude (ch, 0, 512) == 0.0f;
        return isRotation;
    }

    /** Where yaw then pitch (degrees, fixed axes, roll 0) turn the front: computed here in double. */
    static void expectedFront (double yaw, double pitch, double (&dir)[3])
    {
        const double y = juce::degreesToRadians (yaw), p = juce::degreesToRadians (pitch);
        dir[0] = std::cos (p) * std::cos (y);
        dir[1] = std::sin (y);
        dir[2] = -std::sin (p) * std::cos (y);
    }

    /** Processes blocks, running the host's message loop between them, until the output shows
        the front turned by yaw and pitch; fails when it does not within ten seconds or when any
        block is not a rotation. A burst of large datagrams can overflow the socket's buffer, so
        the closing message (`resend`, if given) is sent again every 50 ms until it shows. */
    static void awaitRotation (juce::AudioPluginInstance& plugin, double yaw, double pitch, const std::string& what,
                               const std::function<void()>& resend = nullptr)
    {
        auto nextResend = juce::Time::getMillisecondCounter() + 50;
        double expected[3], dir[3] = { 0, 0, 0 };
        expectedFront (yaw, pitch, expected);
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        int matches = 0;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            ASSERT_TRUE (rotateFront (plugin, dir)) << what << ": the output is not a rotation of the input";
            const bool match = std::abs (dir[0] - expected[0]) < 2.0e-3 && std::abs (dir[1] - expected[1]) < 2.0e-3
                               && std::abs (dir[2] - expected[2]) < 2.0e-3;
            matches = match ? matches + 1 : 0;
            if (matches >= 2)
                break;
            runMessageLoop (1);
            if (resend != nullptr && juce::Time::getMillisecondCounter() > nextResend)
            {
                resend();
                nextResend = juce::Time::getMillisecondCounter() + 50;
            }
        }
        EXPECT_GE (matches, 2) << what << ": front came out at (" << dir[0] << ", " << dir[1] << ", " << dir[2]
                               << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";

        // Every parameter the host shows holds a value of its range.
        for (auto* parameter : plugin.getParameters())
        {
            const float v = parameter->getValue();
            EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << what << ": " << parameter->getName (100);
        }
    }

    /** The bundle with OSC on at a free port, prepared for 512-sample blocks; the port it took. */
    std::unique_ptr<juce::AudioPluginInstance> withOscOn (int& port)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            auto plugin = instantiate();
            if (plugin == nullptr)
                return nullptr;
            port = probeFreePort();
            loadState (*plugin, rotatorStateWith (portAttributes (port, "1")));
            if (portIsFree (port))
                continue; // the state did not bind it: someone else had taken it meanwhile
            prepareWithEveryBus (*plugin, 512);
            return plugin;
        }
        return nullptr;
    }
};

/** One kind of hostile input: the datagrams to send, built around a valid /yaw message with the
    given angle, and whether that angle reaches the rotation (only when the datagram holding it is
    valid OSC within the reader's limits). */
struct HostileCase
{
    std::string what;
    std::function<std::vector<std::vector<std::uint8_t>> (float yaw)> datagrams;
    bool applies = false;
};

std::vector<HostileCase> hostileCases()
{
    using Datagrams = std::vector<std::vector<std::uint8_t>>;
    std::vector<HostileCase> cases;
    const auto one = [] (OscBytes b) { return Datagrams { b.data }; };

    cases.push_back ({ "address with stray UTF-8 continuation bytes",
                       [one] (float) { return one (OscBytes().raw ({ 0x2f, 0x80, 0x80, 0x80, 0xaf, 0, 0, 0 }).str (",f").f32 (45)); } });
    cases.push_back ({ "address of continuation bytes before 'yaw'",
                       [one] (float y) { return one (OscBytes().raw ({ 0x2f, 0x80, 0xbf, 'y', 'a', 'w', 0, 0 }).str (",f").f32 (y)); } });
    cases.push_back ({ "address of 0xff bytes", [one] (float y) {
                          return one (OscBytes().raw ({ 0x2f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0 }).str (",f").f32 (y)); } });

    for (int depth : { 1, 2, 8 })
        cases.push_back ({ "bundles " + std::to_string (depth) + " deep",
                           [one, depth] (float y) { return one (nestedBundles (depth, message ("/yaw", { y }))); }, true });
    for (int depth : { 9, 64, 1000, 3274 })
        cases.push_back ({ "bundles " + std::to_string (depth) + " deep",
                           [one, depth] (float y) { return one (nestedBundles (depth, message ("/yaw", { y }))); } });
    cases.push_back ({ "twenty datagrams of bundles 3274 deep", [] (float y) {
                          return Datagrams (20, nestedBundles (3274, message ("/yaw", { y })).data); } });

    for (std::uint32_t size : { 0x7fffffffu, 0xfffffff0u, 0xffffffffu, 1000u, 5u })
        cases.push_back ({ "blob size " + std::to_string (size) + " that lies", [one, size] (float y) {
                              return one (OscBytes().str ("/yaw").str (",fb").f32 (y).i32 (size).raw ({ 1, 2, 3, 4 })); } });
    for (std::uint32_t size : { 0u, 4u, 13u, 1000u, 0xfffffffcu, 0x7fffffffu })
        cases.push_back ({ "bundle element size " + std::to_string (size) + " that lies", [one, size] (float y) {
                              return one (OscBytes().bundleHeader().i32 (size).str ("/yaw").str (",f").f32 (y)); } });
    cases.push_back ({ "nested element larger than its bundle", [one] (float y) {
                          OscBytes inner;
                          inner.bundleHeader().element (message ("/yaw", { y }));
                          OscBytes outer;
                          outer.bundleHeader().i32 (static_cast<std::uint32_t> (inner.data.size() + 4));
                          outer.data.insert (outer.data.end(), inner.data.begin(), inner.data.end());
                          return one (outer); } });

    cases.push_back ({ "every cut of a message", [] (float y) {
                          const auto full = OscBytes().str ("/yaw").str (",fs").f32 (y).str ("text").data;
                          Datagrams out;
                          for (size_t n = 1; n < full.size(); ++n)
                              out.emplace_back (full.begin(), full.begin() + static_cast<std::ptrdiff_t> (n));
                          return out; } });
    cases.push_back ({ "every cut of bundles 3 deep", [] (float y) {
                          const auto full = nestedBundles (3, message ("/yaw", { y })).data;
                          Datagrams out;
                          for (size_t n = 1; n < full.size(); ++n)
                              out.emplace_back (full.begin(), full.begin() + static_cast<std::ptrdiff_t> (n));
                          return out; } });
    cases.push_back ({ "unsupported argument types", [] (float y) {
                          Datagrams out;
                          for (const char* tags : { ",fd", ",fh", ",fT", ",ft", ",fm", ",f[", ",fI" })
                              out.push_back (OscBytes().str ("/yaw").str (tags).f32 (y).i32 (0).i32 (0).data);
                          return out; } });
    cases.push_back ({ "a message of 13 098 arguments, as many as UDP carries", [one] (float) {
                          OscBytes m;
                          m.str ("/yaw").str (("," + std::string (13098, 'i')).c_str());
                          for (int i = 0; i < 13098; ++i)
                              m.i32 (static_cast<std::uint32_t> (i));
                          return one (m); } });
    cases.push_back ({ "a datagram as large as UDP carries", [one] (float) {
                          OscBytes m;
                          m.str ("/yaw").str (",s");
                          m.data.resize (65504 - 1, 'x');
                          m.data.push_back (0);
                          return one (m); } });
    cases.push_back ({ "random bytes", [] (float) {
                          std::mt19937 random (35);
                          std::uniform_int_distribution<int> byteValue (0, 255), length (1, 1500);
                          Datagrams out (200);
                          for (auto& d : out)
                          {
                              d.resize (static_cast<size_t> (length (random)));
                              for (auto& b : d)
                                  b = static_cast<std::uint8_t> (byteValue (random));
                          }
                          return out; } });
    cases.push_back ({ "random bytes after an OSC start", [] (float) {
                          std::mt19937 random (36);
                          std::uniform_int_distribution<int> byteValue (0, 255), length (20, 400);
                          Datagrams out (200);
                          int k = 0;
                          for (auto& d : out)
                          {
                              d.resize (static_cast<size_t> (length (random)) * 4);
                              for (auto& b : d)
                                  b = static_cast<std::uint8_t> (byteValue (random));
                              std::memcpy (d.data(), (k++ % 2) == 0 ? "/yaw\0\0\0\0,f\0\0" : "#bundle\0\0\0\0\0\0\0\0\1", 12);
                          }
                          return out; } });
    return cases;
}
} // namespace

// One table through the real bundle: before each case a valid /yaw, then the hostile datagrams,
// then a valid /pitch. The output must show the pitch (the receiver lives and still applies what
// follows) with the yaw from before the case, or the case's own yaw where its datagram was valid.
TEST_F (RotateOscBundle, HostileDatagramsNeitherCrashNorStopValidOnes)
{
    int port = 0;
    auto plugin = withOscOn (port);
    ASSERT_NE (plugin, nullptr);

    send (port, message ("/ypr", { 0, 0, 0 }).data);
    awaitRotation (*plugin, 0, 0, "the first valid message");

    const auto cases = hostileCases();
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const auto& c = cases[k];
        const float before = -60.0f + static_cast<float> ((k * 13) % 60);
        const float inner = before + 45.0f;
        const float pitch = -30.0f + static_cast<float> ((k * 7) % 60);

        send (port, message ("/yaw", { before }).data);
        // A burst may fill the socket's buffer and lose some of the hostile datagrams; none of
        // them is meant to change anything but the cases that apply, which send just one.
        for (const auto& d : c.datagrams (inner))
        {
            send (port, d);
            juce::Thread::yield();
        }
        const auto closing = message ("/pitch", { pitch }).data;
        send (port, closing);
        awaitRotation (*plugin, c.applies ? inner : before, pitch, c.what, [&] { send (port, closing); });
        if (HasFailure())
            return;
    }
}

// A state saved with OSC on binds its port when loaded, through the bundle; saved with it off
// (or by an instance that never connected), it opens no port.
TEST_F (RotateOscBundle, LoadedStateOpensThePortOnlyWhenOscWasOn)
{
    int port = 0;
    auto on = withOscOn (port);
    ASSERT_NE (on, nullptr);
    const auto saved = savedState (*on);
    on.reset();
    ASSERT_TRUE (portIsFree (port));

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    loadState (*restored, saved);
    EXPECT_FALSE (portIsFree (port));
    prepareWithEveryBus (*restored, 512);
    send (port, message ("/ypr", { 30, -20, 0 }).data);
    awaitRotation (*restored, 30, -20, "the restored instance");
    restored.reset();

    // Off: the same state but for the setting.
    auto off = instantiate();
    ASSERT_NE (off, nullptr);
    loadState (*off, rotatorStateWith (portAttributes (port, "0")));
    EXPECT_TRUE (portIsFree (port));

    // A fresh instance's state (default port 9001): loading it leaves that port alone.
    auto fresh = instantiate();
    ASSERT_NE (fresh, nullptr);
    const auto freshState = savedState (*fresh);
    if (portIsFree (defaultOscPort))
    {
        auto loaded = instantiate();
        ASSERT_NE (loaded, nullptr);
        loadState (*loaded, freshState);
        EXPECT_TRUE (portIsFree (defaultOscPort));
    }
}
