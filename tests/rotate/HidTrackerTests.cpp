// The EDTracker reader: report decoding from byte fixtures, the device search and reads against a
// scripted HID backend, the lock that keeps the audio thread off a device being reopened, the
// processor on the tracker, and a smoke test of the real hidapi backend.

#include "FakeHidBackend.h"
#include "HidTracker.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <thread>

using namespace rotate_test;
using vanto::hid_juce;

namespace
{
constexpr double pi = 3.14159265358979323846;
double degToRad (double deg) { return deg * pi / 180.0; }

/** The decoding written out in double precision: one turn over 0..65535, negated. */
double expectedDegrees (int raw)
{
    double a = raw / 65535.0 * 360.0;
    if (a > 180.0)
        a -= 360.0;
    return -a;
}

struct Scripted
{
    std::shared_ptr<FakeHidScript> script = std::make_shared<FakeHidScript>();
    FakeHidBackend backend { script };
    hid_juce reader { backend };
};

/** Runs f and returns what it wrote to the standard output stream. */
template <typename F>
std::string stdoutOf (F&& f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

const wchar_t* const edTracker = L"EDTracker EDTracker2";
} // namespace

//==============================================================================
TEST (EdTrackerReport, FieldsDecodeToDegrees)
{
    struct Case
    {
        int raw;
        const char* what;
    };
    for (const auto c : { Case { 0, "zero" }, Case { 1, "one step below zero" }, Case { 16384, "just beyond -90" },
                          Case { 32767, "just above -180" }, Case { 32768, "wraps to just below +180" },
                          Case { 49152, "just below +90" }, Case { 65535, "a whole turn: zero" } })
    {
        const float got = vanto::edTrackerFieldToDegrees (static_cast<std::uint16_t> (c.raw));
        EXPECT_NEAR (got, expectedDegrees (c.raw), 1.0e-4) << c.what;
    }
    EXPECT_GT (vanto::edTrackerFieldToDegrees (32768), 179.99f);
    EXPECT_LT (vanto::edTrackerFieldToDegrees (32767), -179.99f);
    EXPECT_TRUE (std::signbit (vanto::edTrackerFieldToDegrees (65535))); // negative zero

    // Any raw value gives a finite angle within one turn.
    for (int raw = 0; raw <= 65535; ++raw)
    {
        const float a = vanto::edTrackerFieldToDegrees (static_cast<std::uint16_t> (raw));
        ASSERT_TRUE (std::isfinite (a) && a >= -180.0f && a <= 180.0f) << raw;
    }
}

TEST (EdTrackerReport, LittleEndianFieldsAfterTheReportId)
{
    struct Case
    {
        std::array<std::uint8_t, 7> bytes;
        int yaw, pitch, roll;
    };
    const Case cases[] = {
        { { 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0xC0 }, 0, 0x4000, 0xC000 },
        { { 0xFF, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00 }, 0x1234, 0xABCD, 0x0001 }, // byte 0 is not used
        { { 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F }, 0xFFFF, 0x8000, 0x7FFF },
    };
    for (const auto& c : cases)
    {
        const auto a = vanto::decodeEdTrackerReport (c.bytes.data());
        EXPECT_NEAR (a.yaw, expectedDegrees (c.yaw), 1.0e-4);
        EXPECT_NEAR (a.pitch, expectedDegrees (c.pitch), 1.0e-4);
        EXPECT_NEAR (a.roll, expectedDegrees (c.roll), 1.0e-4);
    }
}

//==============================================================================
TEST (EdTrackerSearch, NoMatchingDeviceOpensNothing)
{
    Scripted s;
    s.script->devices = { hidDevice (0x046d, 0xc077, L"USB Optical Mouse"), hidDevice (0x1234, 0x0001, nullptr),
                          hidDevice (0x2341, 0x8036, L"edtracker") }; // the match is case-sensitive
    bool opened = true;
    EXPECT_EQ (stdoutOf ([&] { opened = s.reader.startEdTracker(); }), "no EDTracker connected");
    EXPECT_FALSE (opened);
    EXPECT_EQ (s.script->opens, 0);
    EXPECT_FALSE (s.reader.deviceFound);
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), -1);
}

TEST (EdTrackerSearch, LastMatchingDeviceIsOpened)
{
    Scripted s;
    s.script->devices = { hidDevice (0x2341, 0x8036, edTracker), hidDevice (0x046d, 0xc077, L"USB Optical Mouse"),
                          hidDevice (0x2341, 0x8037, L"My EDTracker Pro") };
    EXPECT_TRUE (s.reader.startEdTracker());
    EXPECT_EQ (s.script->opens, 1);
    EXPECT_EQ (s.script->openedVendor, 0x2341);
    EXPECT_EQ (s.script->openedProduct, 0x8037);
    EXPECT_EQ (s.reader.matchedProduct, "My EDTracker Pro");
}

// Product strings are compared as 8-bit text made of the low byte of each wide character.
TEST (EdTrackerSearch, ProductStringsAreNarrowedToTheirLowBytes)
{
    Scripted s;
    s.script->devices = { hidDevice (0x2341, 0x8036, L"\u0145DTracker") }; // U+0145 has low byte 'E'
    EXPECT_TRUE (s.reader.startEdTracker());
    EXPECT_EQ (s.reader.matchedProduct, "EDTracker");
}

// A match is remembered: with the device gone, the next search tries the old IDs and cannot open.
TEST (EdTrackerSearch, RememberedMatchThatCannotBeOpened)
{
    Scripted s;
    s.script->devices = { hidDevice (0x2341, 0x8036, edTracker) };
    ASSERT_TRUE (s.reader.startEdTracker());
    EXPECT_EQ (s.script->closes, 0);

    s.script->devices.clear();
    s.script->openFails = true;
    bool opened = true;
    EXPECT_EQ (stdoutOf ([&] { opened = s.reader.startEdTracker(); }), "unable to open device\n");
    EXPECT_FALSE (opened);
    EXPECT_EQ (s.script->opens, 2);
    EXPECT_EQ (s.script->closes, 1); // the earlier device was closed before the new attempt
    EXPECT_EQ (s.script->openedProduct, 0x8036);
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), -1);
}

//==============================================================================
// One scripted stream of reads: what each call returns and which angles it leaves.
TEST (EdTrackerReads, ScriptedStream)
{
    Scripted s;
    s.script->devices = { hidDevice (0x2341, 0x8036, edTracker) };
    ASSERT_TRUE (s.reader.startEdTracker());

    struct Step
    {
        const char* what;
        ScriptedRead read;
        int result;
        int yaw, pitch, roll; // raw values the angles must decode from
    };
    const Step steps[] = {
        { "no report yet: zeros", ScriptedRead::noneQueued(), 0, 0, 0, 0 },
        { "a report", ScriptedRead::report ({ 1, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0xAA }), 0, 0x1000, 0x2000, 0x3000 },
        { "nothing new: the same angles", ScriptedRead::noneQueued(), 0, 0x1000, 0x2000, 0x3000 },
        { "short report: the missing bytes stay", ScriptedRead::report ({ 1, 0x34, 0x12 }), 0, 0x1234, 0x2000, 0x3000 },
        { "a report of one byte", ScriptedRead::report ({ 9 }), 0, 0x1234, 0x2000, 0x3000 },
        { "unplugged: angles kept", ScriptedRead::unplugged(), -1, 0x1234, 0x2000, 0x3000 },
        { "still gone", ScriptedRead::unplugged(), -1, 0x1234, 0x2000, 0x3000 },
    };
    for (const auto& step : steps)
    {
        s.script->reads.push_back (step.read);
        EXPECT_EQ (s.reader.getEdTrackerOrientation(), step.result) << step.what;
        EXPECT_NEAR (s.reader.yaw, expectedDegrees (step.yaw), 1.0e-4) << step.what;
        EXPECT_NEAR (s.reader.pitch, expectedDegrees (step.pitch), 1.0e-4) << step.what;
        EXPECT_NEAR (s.reader.roll, expectedDegrees (step.roll), 1.0e-4) << step.what;
    }
    EXPECT_EQ (s.reader.lastReadLength, -1);
    EXPECT_EQ (s.script->lastMaxLength, hid_juce::reportSize);

    // A report longer than the buffer is cut at its size; reconnecting starts from zeros again.
    std::vector<std::uint8_t> longReport (400, 0x11);
    s.script->reads.push_back (ScriptedRead::report (longReport));
    ASSERT_TRUE (s.reader.startEdTracker());
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), 0);
    EXPECT_EQ (s.reader.lastReadLength, static_cast<int> (hid_juce::reportSize));
    EXPECT_NEAR (s.reader.yaw, expectedDegrees (0x1111), 1.0e-4);
    s.script->reads.push_back (ScriptedRead::unplugged());
    ASSERT_EQ (s.reader.getEdTrackerOrientation(), -1);
    ASSERT_TRUE (s.reader.startEdTracker());
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), 0);
    EXPECT_EQ (s.reader.yaw, 0.0f);
}

// One call takes everything that arrived since the last one, oldest first, and decodes the newest.
TEST (EdTrackerReads, OneCallTakesEverythingWaiting)
{
    Scripted s;
    s.script->devices = { hidDevice (0x2341, 0x8036, edTracker) };
    ASSERT_TRUE (s.reader.startEdTracker());

    s.script->reads = { ScriptedRead::report ({ 1, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30 }),
                        ScriptedRead::report ({ 1, 0x00, 0x11, 0x00, 0x21, 0x00, 0x31 }),
                        ScriptedRead::report ({ 1, 0x34, 0x12 }) };
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), 0);
    EXPECT_EQ (s.script->readCalls, 4); // three reports and the read that found nothing more
    EXPECT_EQ (s.reader.lastReadLength, 3);
    EXPECT_NEAR (s.reader.yaw, expectedDegrees (0x1234), 1.0e-4);
    EXPECT_NEAR (s.reader.pitch, expectedDegrees (0x2100), 1.0e-4);
    EXPECT_NEAR (s.reader.roll, expectedDegrees (0x3100), 1.0e-4);

    // Reports and then the device gone: the loss is reported at once.
    s.script->reads = { ScriptedRead::report ({ 1, 0x00, 0x40, 0, 0, 0, 0 }), ScriptedRead::unplugged() };
    EXPECT_EQ (s.reader.getEdTrackerOrientation(), -1);
    EXPECT_EQ (s.reader.lastReadLength, -1);
}

//==============================================================================
namespace
{
/** A backend whose enumeration waits until the test lets it go, so the test can poll while the
    message thread holds the device. */
class BlockingBackend final : public vanto::HidBackend
{
public:
    explicit BlockingBackend (std::shared_ptr<FakeHidScript> s) : inner (s), script (std::move (s)) {}

    std::vector<vanto::HidDeviceInfo> enumerate() override
    {
        entered.set_value();
        release.get_future().wait_for (std::chrono::seconds (30));
        return inner.enumerate();
    }
    std::unique_ptr<vanto::HidDevice> open (std::uint16_t v, std::uint16_t p) override { return inner.open (v, p); }

    std::promise<void> entered, release;

private:
    FakeHidBackend inner;
    std::shared_ptr<FakeHidScript> script;
};
} // namespace

// While the device is being reopened, a poll is skipped instead of waiting or touching it.
TEST (EdHeadTracker, PollSkipsWhileTheDeviceIsReopened)
{
    auto script = std::make_shared<FakeHidScript>();
    script->devices = { hidDevice (0x2341, 0x8036, edTracker) };
    auto backend = std::make_unique<BlockingBackend> (script);
    auto* blocking = backend.get();
    auto entered = blocking->entered.get_future();
    vanto::EdHeadTracker tracker (std::move (backend));

    auto started = std::async (std::launch::async, [&] { return tracker.start(); });
    ASSERT_EQ (entered.wait_for (std::chrono::seconds (30)), std::future_status::ready);

    float y = 5, p = 6, r = 7;
    EXPECT_EQ (tracker.readOrientation (y, p, r), vanto::headTrackerSkipped);
    EXPECT_EQ (y, 5.0f);
    EXPECT_EQ (script->readCalls, 0);

    blocking->release.set_value();
    EXPECT_TRUE (started.get());
    script->reads.push_back (ScriptedRead::report ({ 1, 0x00, 0x40, 0, 0, 0, 0 }));
    EXPECT_EQ (tracker.readOrientation (y, p, r), 0);
    EXPECT_NEAR (y, expectedDegrees (0x4000), 1.0e-4);
    EXPECT_EQ (p, 0.0f);
}

// The processor on the tracker: reports drive the angles; once the device is gone the block stops
// reading it and the connection is reported lost.
TEST (EdHeadTracker, UnpluggedMidStreamDisconnectsTheProcessor)
{
    auto script = std::make_shared<FakeHidScript>();
    script->devices = { hidDevice (0x2341, 0x8036, edTracker) };
    std::unique_ptr<GyrexAudioProcessor> p;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        p = std::make_unique<GyrexAudioProcessor> (
            std::make_unique<vanto::EdHeadTracker> (std::make_unique<FakeHidBackend> (script)));
    }
    ASSERT_TRUE (p->trackerConnected.load());
    auto* enable = p->parameters.getParameter ("enableConnection");
    enable->setValueNotifyingHost (1.0f);
    p->parameters.getParameter ("updateRate")->setValueNotifyingHost (p->parameters.getParameter ("updateRate")->convertTo0to1 (2.0f));
    p->prepareToPlay (48000, 512);
    ASSERT_TRUE (p->trackerEnabled.load());

    juce::AudioBuffer<float> buffer (p->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    buffer.clear();
    p->processBlock (buffer, midi);
    EXPECT_TRUE (p->trackerConnected.load());

    // Four sub-blocks: a report, the device gone, and no further read in this block.
    script->reads = { ScriptedRead::report ({ 1, 0, 0x10, 0, 0, 0, 0 }), ScriptedRead::unplugged() };
    const int readsBefore = script->readCalls;
    p->processBlock (buffer, midi);
    EXPECT_EQ (script->readCalls - readsBefore, 2);
    EXPECT_FALSE (p->trackerConnected.load());

    p->processBlock (buffer, midi);
    EXPECT_FALSE (p->trackerEnabled.load());
    EXPECT_EQ (script->readCalls - readsBefore, 2);
    for (const char* id : { "yaw", "pitch", "roll" })
        EXPECT_TRUE (std::isfinite (p->parameters.getRawParameterValue (id)->load())) << id;
}

//==============================================================================
namespace
{
std::vector<std::uint8_t> sequenceReport (int i)
{
    return { 1, static_cast<std::uint8_t> (i & 0xff), static_cast<std::uint8_t> ((i >> 8) & 0xff),
             static_cast<std::uint8_t> ((i >> 16) & 0xff), 0, 0, 0 };
}

int sequenceOf (const std::uint8_t* report) { return report[1] | (report[2] << 8) | (report[3] << 16); }
} // namespace

// The hand-over from a device's reader thread: only the newest report, merged with the ones
// before it; long reports cut; "gone" only after what arrived before it.
TEST (LatestHidReport, HandsOverTheNewestReportOnly)
{
    vanto::LatestHidReport latest;
    std::array<std::uint8_t, 300> out {};
    EXPECT_EQ (latest.take (out.data(), out.size()), 0);

    for (int i = 0; i < 1000; ++i) // far more than any queue would hold
        latest.publish (sequenceReport (i).data(), 7);
    ASSERT_EQ (latest.take (out.data(), out.size()), 7);
    EXPECT_EQ (sequenceOf (out.data()), 999);
    EXPECT_EQ (latest.take (out.data(), out.size()), 0); // nothing new since

    const std::uint8_t shortReport[] = { 1, 0x34, 0x12 };
    latest.publish (shortReport, 3);
    latest.publish (shortReport, 0); // nothing
    ASSERT_EQ (latest.take (out.data(), out.size()), 7);
    EXPECT_EQ (sequenceOf (out.data()), 0x001234); // the short report's bytes over the last long one (999)

    std::vector<std::uint8_t> longReport (400, 0x5a);
    latest.publish (longReport.data(), static_cast<int> (longReport.size()));
    EXPECT_EQ (latest.take (out.data(), 300), static_cast<int> (vanto::LatestHidReport::maxReportLength));
    latest.publish (longReport.data(), 20);
    EXPECT_EQ (latest.take (out.data(), 8), 8); // never more than the caller's buffer

    latest.publish (sequenceReport (77).data(), 7);
    latest.markGone();
    ASSERT_GT (latest.take (out.data(), out.size()), 0);
    EXPECT_EQ (sequenceOf (out.data()), 77);
    EXPECT_EQ (latest.take (out.data(), out.size()), -1);
}

// A writer thread that reports far faster than the reader polls, then a long pause of the reader:
// every poll gets a report at least as new as any published before it started, and after the
// pause the very last one.
TEST (LatestHidReport, ReaderAlwaysGetsTheNewestReport)
{
    vanto::LatestHidReport latest;
    constexpr int total = 200000;
    std::atomic<int> published { -1 };
    std::atomic<bool> readerDone { false };
    std::thread writer ([&] {
        for (int i = 0; i < total; ++i)
        {
            latest.publish (sequenceReport (i).data(), 7);
            published.store (i, std::memory_order_release);
        }
        // The pause: the reader has stopped polling; the tracker goes on reporting.
        while (! readerDone.load())
            std::this_thread::yield();
        for (int i = total; i < total + 5000; ++i)
            latest.publish (sequenceReport (i).data(), 7);
    });

    std::array<std::uint8_t, 8> out {};
    int newestSeen = -1, polls = 0, stale = 0;
    while (published.load (std::memory_order_acquire) < total - 1)
    {
        const int before = published.load (std::memory_order_acquire);
        const int n = latest.take (out.data(), out.size());
        ASSERT_GE (n, 0);
        if (n > 0)
        {
            ASSERT_GT (sequenceOf (out.data()), newestSeen);
            newestSeen = sequenceOf (out.data());
        }
        stale += newestSeen < before ? 1 : 0;
        ++polls;
    }
    readerDone = true;
    writer.join();
    EXPECT_EQ (stale, 0) << "of " << polls << " polls";

    ASSERT_EQ (latest.take (out.data(), out.size()), 7);
    EXPECT_EQ (sequenceOf (out.data()), total + 5000 - 1);
}

// The tracker and the processor on the real hand-over: a device that reports several times per
// poll, and then many times while the host is stopped. Every sub-block turns the field by the
// newest report at its poll.
TEST (EdHeadTracker, ProcessorFollowsTheNewestReport)
{
    struct Device final : vanto::HidDevice
    {
        vanto::LatestHidReport* latest;
        std::function<void()> beforePoll;
        bool polling = false;
        // A poll reads until nothing new is waiting; the tracker reports between polls.
        int readNonBlocking (std::uint8_t* buffer, std::size_t maxLength) noexcept override
        {
            if (! polling)
                beforePoll();
            const int n = latest->take (buffer, maxLength);
            polling = n > 0;
            return n;
        }
    };
    struct Backend final : vanto::HidBackend
    {
        vanto::LatestHidReport latest;
        int reportsPerRead = 3;
        int next = 0, newestRaw = 0;
        std::vector<int> newestAtRead;

        void report()
        {
            newestRaw = (next++ * 97) % 32000; // yaw up to about -176 degrees
            const std::uint8_t bytes[] = { 1, static_cast<std::uint8_t> (newestRaw & 0xff),
                                           static_cast<std::uint8_t> (newestRaw >> 8), 0, 0, 0, 0 };
            latest.publish (bytes, 7);
        }
        std::vector<vanto::HidDeviceInfo> enumerate() override { return { hidDevice (0x2341, 0x8036, edTracker) }; }
        std::unique_ptr<vanto::HidDevice> open (std::uint16_t, std::uint16_t) override
        {
            auto d = std::make_unique<Device>();
            d->latest = &latest;
            d->beforePoll = [this] {
                for (int i = 0; i < reportsPerRead; ++i)
                    report();
                newestAtRead.push_back (newestRaw);
            };
            return d;
        }
    };

    auto backendOwner = std::make_unique<Backend>();
    auto& device = *backendOwner;
    std::unique_ptr<GyrexAudioProcessor> p;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        p = std::make_unique<GyrexAudioProcessor> (std::make_unique<vanto::EdHeadTracker> (std::move (backendOwner)));
    }
    ASSERT_TRUE (p->trackerConnected.load());
    p->rotator.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (0, 0, 0));
    p->parameters.getParameter ("enableConnection")->setValueNotifyingHost (1.0f);
    auto* rate = p->parameters.getParameter ("updateRate");
    rate->setValueNotifyingHost (rate->convertTo0to1 (2.0f)); // four sub-blocks of 128
    p->prepareToPlay (48000, 512);

    // A front source: channel 1 (y) and 3 (x) show the yaw the field is turned by.
    juce::AudioBuffer<float> buffer (p->getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    auto run = [&] {
        buffer.clear();
        juce::FloatVectorOperations::fill (buffer.getWritePointer (3), 1.0f, 512);
        device.newestAtRead.clear();
        p->processBlock (buffer, midi);
        ASSERT_EQ (device.newestAtRead.size(), 4u);
    };
    // The zero at the origin negates the tracker's angles: the field turns by the raw angle.
    auto expectedYaw = [] (int raw) { return -static_cast<double> (expectedDegrees (raw)); };

    run();
    for (int block = 0; block < 3; ++block)
    {
        if (block == 2)
        {
            // The host stops for several seconds while the tracker goes on reporting.
            for (int i = 0; i < 2500; ++i)
                device.report();
        }
        run();
        // The first sample of each sub-block uses exactly the matrix of the poll before it.
        for (int k = 0; k < 3; ++k)
        {
            const double yaw = expectedYaw (device.newestAtRead[static_cast<size_t> (k)]);
            const int t = (k + 1) * 128;
            EXPECT_NEAR (buffer.getSample (1, t), std::sin (degToRad (yaw)), 1.0e-4) << block << " " << k;
            EXPECT_NEAR (buffer.getSample (3, t), std::cos (degToRad (yaw)), 1.0e-4) << block << " " << k;
        }
        EXPECT_NEAR (p->rotator.yawDeg, expectedYaw (device.newestAtRead.back()), 1.0e-3) << block;
    }
}

//==============================================================================
// The real backend: hidapi is set up once per process and shut down by the last user; on a
// machine without an EDTracker the search fails with its message and the tracker reports no device.
TEST (HidapiBackend, SmokeWithoutDevice)
{
    const int before = vanto::HidapiBackend::liveCount();
    {
        vanto::HidapiBackend first;
        vanto::HidapiBackend second;
        EXPECT_EQ (vanto::HidapiBackend::liveCount(), before + 2);
        (void) first.enumerate(); // whatever is plugged in, enumerating and freeing the list works
    }
    EXPECT_EQ (vanto::HidapiBackend::liveCount(), before);

    vanto::EdHeadTracker tracker;
    bool opened = false;
    const auto out = stdoutOf ([&] { opened = tracker.start(); });
    if (opened)
        GTEST_SKIP() << "an EDTracker is plugged in";
    EXPECT_TRUE (out == "no EDTracker connected" || out == "unable to open device\n") << out;
    float y = 0, p = 0, r = 0;
    EXPECT_EQ (tracker.readOrientation (y, p, r), -1);
}
