// The rotator's processor: its parameters and state, and sound fields rotated end to end through
// processBlock (order changes, fades, sub-blocks, the tracker path, micro movements, flips).

#include "MessageLoop.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "StateBlobBytes.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace rotate_test;
using vanto::test::loadState;
using vanto::test::savedState;

namespace
{
/** A head tracker under the test's control. */
struct FakeTrackerState
{
    bool present = true;
    int reads = 0;
    int lostFromRead = -1; // the first read (counting from 1) that reports the device gone
    std::function<Vec3 (int)> orientation = [] (int) { return Vec3 {}; };
};

class FakeTracker final : public vanto::HeadTracker
{
public:
    explicit FakeTracker (std::shared_ptr<FakeTrackerState> s) : state (std::move (s)) {}
    bool start() override { return state->present; }
    int readOrientation (float& y, float& p, float& r) noexcept override
    {
        ++state->reads;
        if (state->lostFromRead > 0 && state->reads >= state->lostFromRead)
            return -1;
        const auto o = state->orientation (state->reads);
        y = static_cast<float> (o[0]);
        p = static_cast<float> (o[1]);
        r = static_cast<float> (o[2]);
        return 0;
    }

private:
    std::shared_ptr<FakeTrackerState> state;
};

std::unique_ptr<GyrexAudioProcessor> makeProcessor (std::optional<vanto::HostIdentity> host = std::nullopt,
                                                    std::unique_ptr<vanto::HeadTracker> tracker = nullptr)
{
    vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3, host);
    return std::make_unique<GyrexAudioProcessor> (std::move (tracker));
}

void set (GyrexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float get (GyrexAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

/** A plane wave from a direction: every channel up to order is the harmonic times a sine. */
juce::AudioBuffer<float> planeWave (int numChannels, int order, const Vec3& dir, int numSamples, int firstSample = 0)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    const auto y = sn3d (order, dir);
    for (int ch = 0; ch < static_cast<int> (y.size()); ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, static_cast<float> (y[static_cast<size_t> (ch)] * 0.5 * std::sin (0.05 * (firstSample + i))));
    return b;
}

double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = worseOf (worst, static_cast<double> (std::abs (a.getSample (ch, i) - b.getSample (ch, i))));
    return worst;
}

void process (GyrexAudioProcessor& p, juce::AudioBuffer<float>& b)
{
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

/** Yaw seen in the output, from the band-1 channels of a front source (x = ch 3, y = ch 1). */
double observedYaw (const juce::AudioBuffer<float>& b, int i)
{
    return std::atan2 (b.getSample (1, i), b.getSample (3, i)) * 180.0 / pi;
}
} // namespace

//==============================================================================
TEST (RotateParameters, DeclaredAsTheHostSeesThem)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "OrvelRotate");
    EXPECT_EQ (p->parameters.state.getType().toString(), "VantoRotateParams");
    EXPECT_EQ (static_cast<int> (p->parameters.state.getProperty ("oscPortNumber")), 9001);

    struct Row
    {
        const char* id;
        const char* name;
        float min, max, defaultValue;
        const char* label;
    };
    const Row rows[] = {
        { "yaw", "Yaw", -180, 180, 0, "deg" },
        { "pitch", "Pitch", -180, 180, 0, "deg" },
        { "roll", "Roll", -180, 180, 0, "deg" },
        { "updateRate", "Update Rate", 0, 9, 0, "" },
        { "microMovements", "Micro Head Movements Max Size", 0, 10, 0, "" },
        { "enableConnection", "Enable Tracker Connection", 0, 1, 0, "" },
        { "oscConnect", "OSC Connect", 0, 1, 0, "" },
        { "yawFlip", "Flip Yaw", 0, 1, 0, "" },
        { "pitchFlip", "Flip Pitch", 0, 1, 0, "" },
        { "rollFlip", "Flip Roll", 0, 1, 0, "" },
    };
    const auto& all = p->getParameters();
    ASSERT_EQ (all.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, rows[i].id);
        EXPECT_EQ (param->getName (100), rows[i].name);
        EXPECT_EQ (param->getNormalisableRange().start, rows[i].min) << rows[i].id;
        EXPECT_EQ (param->getNormalisableRange().end, rows[i].max) << rows[i].id;
        EXPECT_EQ (param->convertFrom0to1 (param->getDefaultValue()), rows[i].defaultValue) << rows[i].id;
        EXPECT_EQ (param->getLabel(), rows[i].label) << rows[i].id;
    }
}

TEST (RotateParameters, ValueTexts)
{
    auto p = makeProcessor();
    struct Row
    {
        const char* id;
        float value;
        const char* text;
    };
    const Row rows[] = {
        { "updateRate", 0, "DAW buffer size / 1" }, { "updateRate", 3, "DAW buffer size / 8" },
        { "updateRate", 9, "DAW buffer size / 512" }, { "microMovements", 0, "Off" },
        { "microMovements", 7, "7 deg" },           { "enableConnection", 0, "Disable Connection" },
        { "enableConnection", 1, "Enable Connection" }, { "yawFlip", 1, "Inverted" },
        { "rollFlip", 0, "Standard" },
    };
    for (const auto& r : rows)
    {
        auto* param = p->parameters.getParameter (r.id);
        EXPECT_EQ (param->getText (param->convertTo0to1 (r.value), 100), r.text) << r.id << " " << r.value;
    }
}

// Sub-blocks split a block by 2^updateRate but never get shorter than 1 ms, so no setting can
// push the matrix rebuilds past real time.
TEST (RotateSubBlocks, CountFollowsTheRateDownToOneMillisecond)
{
    struct Row
    {
        float rate;
        int samples;
        double sampleRate;
        int expected;
    };
    const Row rows[] = {
        { 0, 512, 48000, 1 },   { 2, 512, 48000, 4 },      { 3, 512, 48000, 8 },  { 4, 512, 48000, 8 },
        { 9, 512, 48000, 8 },   { 9, 256, 48000, 4 },      { 9, 2048, 48000, 32 }, { 9, 32, 48000, 1 },
        { 9, 0, 48000, 1 },     { 9, 4096, 44100, 64 },    { 20, 8192, 48000, 128 }, { -3, 512, 48000, 1 },
        { std::numeric_limits<float>::quiet_NaN(), 512, 48000, 1 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (GyrexAudioProcessor::subBlockCount (r.rate, r.samples, r.sampleRate), r.expected)
            << r.rate << " " << r.samples << " " << r.sampleRate;
}

//==============================================================================
TEST (RotateProcessing, ZeroAnglesPassTheWorkingOrderAndSilenceTheRest)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000, 256);
    auto in = planeWave (64, 3, direction (20, 30), 256);
    auto out = in;
    process (*p, out);
    EXPECT_EQ (p->getWorkingOrder(), 3);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), ch < 16 ? in.getSample (ch, i) : 0.0f) << ch << " " << i;
}

// A plane wave from s comes out as the plane wave from R s, at every order up to the highest.
// (With this JUCE version the bus frame offers order 7 at most in every host; order 10 is
// covered by the rotation's own tests.)
TEST (RotateProcessing, PlaneWavesRotateEndToEnd)
{
    struct Case
    {
        int order;
    };
    for (const Case c : { Case { 1 }, Case { 2 }, Case { 3 }, Case { 5 }, Case { 7 } })
    {
        auto p = makeProcessor();
        const int channels = p->getTotalNumInputChannels();
        ASSERT_GE (channels, vanto::numChannelsForOrder (c.order));
        set (*p, "yaw", 30.5f);
        set (*p, "pitch", -20.3f);
        set (*p, "roll", 75.1f);
        p->prepareToPlay (48000, 512);

        const Vec3 source = direction (-40, 25);
        const Vec3 rotated = transform (rotation (30.5, -20.3, 75.1), source);
        for (int block = 0; block < 3; ++block)
        {
            auto out = planeWave (channels, c.order, source, 512, block * 512);
            process (*p, out);
            EXPECT_EQ (p->getWorkingOrder(), c.order);
            EXPECT_LT (maxDifference (out, planeWave (channels, c.order, rotated, 512, block * 512)), 1.0e-4)
                << "order " << c.order << " block " << block;
        }
    }
}

// An angle change fades linearly over the next block; the block after holds the new matrix.
TEST (RotateProcessing, AngleStepFadesOverOneBlock)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000, 480);
    auto dc = [] {
        juce::AudioBuffer<float> b (64, 480);
        b.clear();
        juce::FloatVectorOperations::fill (b.getWritePointer (3), 1.0f, 480); // x: front
        return b;
    };
    auto first = dc();
    process (*p, first);
    EXPECT_EQ (p->getWorkingOrder(), 1);

    set (*p, "yaw", 90.0f);
    auto fade = dc();
    process (*p, fade);
    for (int t = 0; t < 480; ++t)
    {
        const double a = t / 480.0;
        ASSERT_NEAR (fade.getSample (1, t), a * 1.0, 1.0e-5) << t;        // y grows from 0 to sin 90
        ASSERT_NEAR (fade.getSample (3, t), 1.0 - a, 1.0e-5) << t;        // x falls from 1 to cos 90
        ASSERT_EQ (fade.getSample (2, t), 0.0f);
    }

    auto held = dc();
    process (*p, held);
    for (int t = 0; t < 480; ++t)
    {
        ASSERT_EQ (held.getSample (1, t), 1.0f);
        ASSERT_NEAR (held.getSample (3, t), 0.0, 1.0e-7);
    }
}

// Blocks without samples between two blocks (as JUCE's VST3 wrapper makes them whenever the host
// lists buses) leave the fade to a new angle for the next real block: it ramps from the old matrix.
TEST (RotateProcessing, BlocksWithoutSamplesLeaveTheRampIntact)
{
    auto withEmpty = makeProcessor(), without = makeProcessor();
    auto front = [] {
        juce::AudioBuffer<float> b (64, 480);
        b.clear();
        juce::FloatVectorOperations::fill (b.getWritePointer (3), 1.0f, 480);
        return b;
    };
    for (auto* p : { withEmpty.get(), without.get() })
    {
        p->prepareToPlay (48000, 480);
        auto settle = front();
        process (*p, settle);
        set (*p, "yaw", 90.0f);
    }

    juce::AudioBuffer<float> empty (64, 0), noChannels (0, 0);
    process (*withEmpty, empty);
    process (*withEmpty, noChannels);
    process (*withEmpty, empty);

    auto a = front(), b = front();
    process (*withEmpty, a);
    process (*without, b);
    for (int t = 0; t < 480; ++t)
    {
        ASSERT_NEAR (a.getSample (1, t), t / 480.0, 1.0e-5) << t;         // y grows from 0 to sin 90
        ASSERT_NEAR (a.getSample (3, t), 1.0 - t / 480.0, 1.0e-5) << t;   // x falls from 1 to cos 90
    }
    EXPECT_EQ (maxDifference (a, b), 0.0);
}

// When the input's order changes, the new order's matrix applies from the first sample.
TEST (RotateProcessing, OrderChangeAppliesTheNewMatrixAtOnce)
{
    auto p = makeProcessor();
    set (*p, "yaw", 45.0f);
    set (*p, "pitch", 10.0f);
    p->prepareToPlay (48000, 4800); // frequent order scans
    const Vec3 source = direction (60, -10);
    const Vec3 rotated = transform (rotation (45, 10, 0), source);

    // The angles never change, so every block, the one where the working order changes included,
    // must carry the exact rotation; a fade into the new order's bands would not.
    int block = 0;
    for (int order : { 1, 3, 2, 7 })
    {
        bool reached = false;
        for (int tries = 0; tries < 3 && ! reached; ++tries, ++block)
        {
            auto out = planeWave (64, order, source, 4800, block * 4800);
            process (*p, out);
            const int working = p->getWorkingOrder();
            reached = working == order;
            // Until the next scan finds a higher order, the channels above the working order stay silent.
            EXPECT_LT (maxDifference (out, planeWave (64, std::min (order, working), rotated, 4800, block * 4800)), 1.0e-4)
                << "order " << order << " block " << block;
        }
        EXPECT_TRUE (reached) << order;
    }
}

TEST (RotateProcessing, FlipsNegateTheirAngle)
{
    struct Case
    {
        const char* flip;
        const char* angle;
        Vec3 source;
        double azimuth, elevation;
    };
    const Case cases[] = {
        { "yawFlip", "yaw", direction (0, 0), -30, 0 },
        { "pitchFlip", "pitch", direction (0, 0), 0, 30 },
        { "rollFlip", "roll", direction (90, 0), 90, -30 },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        set (*p, c.angle, 30.0f);
        set (*p, c.flip, 1.0f);
        p->prepareToPlay (48000, 256);
        auto out = planeWave (64, 1, c.source, 256);
        process (*p, out);
        const int i = 31; // a sample where the sine is well away from zero
        const Vec3 v { out.getSample (3, i), out.getSample (1, i), out.getSample (2, i) };
        EXPECT_NEAR (azimuthDeg (v), c.azimuth, 1.0e-2) << c.flip;
        EXPECT_NEAR (elevationDeg (v), c.elevation, 1.0e-2) << c.flip;
    }
}

// A non-finite value in a parameter never reaches the matrix: the last finite angle stays.
TEST (RotateProcessing, NonFiniteAngleKeepsTheLastRotation)
{
    auto p = makeProcessor();
    set (*p, "yaw", 30.0f);
    p->prepareToPlay (48000, 256);
    const Vec3 source = direction (0, 0);
    auto out = planeWave (64, 1, source, 256);
    process (*p, out);

    p->parameters.getRawParameterValue ("yaw")->store (std::numeric_limits<float>::quiet_NaN());
    p->parameters.getRawParameterValue ("pitch")->store (std::numeric_limits<float>::infinity());
    out = planeWave (64, 1, source, 256, 256);
    process (*p, out);
    EXPECT_LT (maxDifference (out, planeWave (64, 1, transform (rotation (30, 0, 0), source), 256, 256)), 1.0e-5);
}

// A buffer with more channels than the highest order carries is never read or written past it.
TEST (RotateProcessing, WorkingOrderNeverExceedsTheHighestOrder)
{
    auto p = makeProcessor();
    ASSERT_EQ (p->maxOrder, 7);
    set (*p, "yaw", 20.0f);
    p->prepareToPlay (48000, 128);
    auto out = planeWave (121, 10, direction (10, 10), 128);
    process (*p, out);
    EXPECT_EQ (p->getWorkingOrder(), 7);
    for (int ch = 64; ch < 121; ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, 128), 0.0f) << ch;
}

// A host block longer than prepared is rotated as a whole, the same as with a larger preparation.
TEST (RotateProcessing, BlocksLongerThanPreparedAreRotatedWhole)
{
    auto shortPrepared = makeProcessor(), longPrepared = makeProcessor();
    shortPrepared->prepareToPlay (48000, 64);
    longPrepared->prepareToPlay (48000, 1024);
    const Vec3 source = direction (-100, 40);
    for (float yaw : { 0.0f, 60.0f, -35.0f })
    {
        juce::AudioBuffer<float> results[2];
        int k = 0;
        for (auto* p : { shortPrepared.get(), longPrepared.get() })
        {
            set (*p, "yaw", yaw);
            set (*p, "roll", yaw / 3);
            results[k] = planeWave (64, 3, source, 1000);
            process (*p, results[k++]);
        }
        EXPECT_LT (maxDifference (results[0], results[1]), 1.0e-6) << yaw;
    }
}

//==============================================================================
// Micro head movements wander the yaw within +-size degrees without moving the yaw parameter.
TEST (RotateMicroMovements, YawWandersWithinTheSize)
{
    auto p = makeProcessor();
    set (*p, "microMovements", 10.0f);
    set (*p, "updateRate", 3.0f);
    p->prepareToPlay (48000, 512);
    EXPECT_TRUE (p->microActive.load());

    double lowest = 0, highest = 0, largestStep = 0, previous = 0;
    for (int block = 0; block < 94 * 3; ++block) // about 3 s: several targets
    {
        auto out = planeWave (64, 1, direction (0, 0), 512, block * 512);
        process (*p, out);
        for (int i = 0; i < 512; ++i)
        {
            if (std::abs (out.getSample (3, i)) < 0.05f)
                continue; // the sine's zero crossings carry no direction
            const double yaw = observedYaw (out, i) + (out.getSample (3, i) < 0 ? 180.0 : 0.0);
            const double wrapped = std::remainder (yaw, 360.0);
            lowest = std::min (lowest, wrapped);
            highest = std::max (highest, wrapped);
            if (block > 0)
                largestStep = std::max (largestStep, std::abs (wrapped - previous));
            previous = wrapped;
        }
    }
    EXPECT_GE (lowest, -10.01);
    EXPECT_LE (highest, 10.01);
    EXPECT_GT (highest - lowest, 2.0);
    EXPECT_LT (largestStep, 0.5); // straight lines, no jumps
    EXPECT_EQ (get (*p, "yaw"), 0.0f);
}

//==============================================================================
namespace
{
vanto::Gyrex<float>::Matrix3 identity3()
{
    vanto::Gyrex<float>::Matrix3 m {};
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
    return m;
}
} // namespace

// The tracker drives the angles once per sub-block, each sub-block fading from its predecessor;
// the parameters follow on the message thread.
TEST (RotateTracker, DrivesEverySubBlockAndTheParametersFollow)
{
    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int read) { return Vec3 { 10.0 * read, 0, 0 }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    ASSERT_TRUE (p->trackerConnected.load());
    EXPECT_NEAR (get (*p, "yaw"), 10.0f, 1.0e-4); // read 1 at construction, as it is

    p->rotator.setTrackerResetMatrix (identity3()); // zero at the tracker's origin: angles negated
    set (*p, "enableConnection", 1.0f);
    set (*p, "updateRate", 2.0f);
    p->prepareToPlay (48000, 512); // read 2: yaw -20
    EXPECT_TRUE (p->trackerEnabled.load());
    EXPECT_FALSE (p->microActive.load());

    auto front = [] {
        juce::AudioBuffer<float> b (64, 512);
        b.clear();
        juce::FloatVectorOperations::fill (b.getWritePointer (3), 1.0f, 512);
        return b;
    };
    auto out = front();
    process (*p, out); // reads 3..6 (yaw -30 .. -60), one per sub-block of 128; the order settles
    EXPECT_EQ (state->reads, 6);
    EXPECT_FLOAT_EQ (p->rotator.yawDeg, -60.0f);
    EXPECT_NEAR (get (*p, "yaw"), 10.0f, 1.0e-4); // not from the audio thread
    p->mirrorTrackerAnglesToParameters();
    EXPECT_NEAR (get (*p, "yaw"), -60.0f, 1.0e-4);

    out = front();
    process (*p, out); // reads 7..10: yaw -70 .. -100
    EXPECT_EQ (state->reads, 10);
    p->mirrorTrackerAnglesToParameters();
    EXPECT_NEAR (get (*p, "yaw"), -100.0f, 1.0e-4);
    for (int k = 0; k < 4; ++k)
    {
        const double from = std::sin (degToRad (-60.0 - 10.0 * k)), to = std::sin (degToRad (-70.0 - 10.0 * k));
        for (int t = 0; t < 128; ++t)
            ASSERT_NEAR (out.getSample (1, k * 128 + t), from + t * (to - from) / 128.0, 1.0e-5) << k << " " << t;
    }
}

// The tracker's angles reach the parameters only when they change, so a still head does not
// flood the host with parameter changes.
TEST (RotateTracker, WritesParametersOnlyWhenTheyChange)
{
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    };

    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int read) { return Vec3 { read < 5 ? 0.0 : 15.0, 0, 0 }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    p->rotator.setTrackerResetMatrix (identity3());
    set (*p, "enableConnection", 1.0f);
    set (*p, "updateRate", 1.0f);
    p->prepareToPlay (48000, 512); // read 2

    Counter yawChanges;
    p->parameters.getParameter ("yaw")->addListener (&yawChanges);
    auto out = planeWave (64, 1, direction (0, 0), 512);
    process (*p, out); // reads 3, 4: the head holds still at 0
    p->mirrorTrackerAnglesToParameters();
    EXPECT_EQ (yawChanges.changes, 0);
    process (*p, out); // reads 5, 6: one turn to 15, then still
    p->mirrorTrackerAnglesToParameters();
    p->mirrorTrackerAnglesToParameters();
    EXPECT_EQ (yawChanges.changes, 1);
    EXPECT_NEAR (get (*p, "yaw"), -15.0f, 1.0e-4);
    p->parameters.getParameter ("yaw")->removeListener (&yawChanges);
}

// While the tracker drives the rotation from an audio thread of its own, no parameter listener
// ever hears from that thread: the parameters follow through the message thread's timer alone.
TEST (RotateTracker, NoParameterWritesFromTheAudioThread)
{
    struct ThreadRecorder final : juce::AudioProcessorParameter::Listener
    {
        std::atomic<int> fromMessageThread { 0 }, fromOtherThreads { 0 };
        void parameterValueChanged (int, float) override
        {
            ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? fromMessageThread : fromOtherThreads);
        }
        void parameterGestureChanged (int, bool) override {}
    };

    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int read) { return Vec3 { std::fmod (0.7 * read, 170.0), -0.01 * read, 0.02 * read }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    p->rotator.setTrackerResetMatrix (identity3());
    set (*p, "enableConnection", 1.0f);
    set (*p, "updateRate", 3.0f);
    p->prepareToPlay (48000, 512);

    ThreadRecorder recorder;
    for (auto* param : p->getParameters())
        param->addListener (&recorder);

    std::atomic<bool> done { false };
    std::thread audio ([&] {
        auto out = planeWave (64, 3, direction (20, 10), 512);
        for (int block = 0; block < 200; ++block)
            process (*p, out);
        done = true;
    });
    // The message thread runs meanwhile, as in a host: its timer mirrors the angles.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    audio.join();

    // Once the last set has been mirrored, the parameters show the angles the rotation used.
    vanto::test::runUntil ([&] { return std::abs (get (*p, "yaw") - p->rotator.yawDeg) <= 0.05f; }, 5000);

    for (auto* param : p->getParameters())
        param->removeListener (&recorder);
    EXPECT_EQ (recorder.fromOtherThreads.load(), 0);
    EXPECT_GT (recorder.fromMessageThread.load(), 0);
    EXPECT_NEAR (get (*p, "yaw"), p->rotator.yawDeg, 0.05f);
    EXPECT_NEAR (get (*p, "pitch"), p->rotator.pitchDeg, 0.05f);
    EXPECT_NEAR (get (*p, "roll"), p->rotator.rollDeg, 0.05f);
}

// Until a zero is set, the tracker gives 0 for every angle, whatever the head does.
TEST (RotateTracker, BeforeAZeroTheFieldIsNotRotated)
{
    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int read) { return Vec3 { 50.0 + read, -20, 30 }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    set (*p, "enableConnection", 1.0f);
    p->prepareToPlay (48000, 256);
    auto in = planeWave (64, 2, direction (30, 30), 256);
    auto out = in;
    process (*p, out);
    EXPECT_LT (maxDifference (out, in), 1.0e-6);
    p->mirrorTrackerAnglesToParameters();
    EXPECT_EQ (get (*p, "yaw"), 0.0f);
    EXPECT_EQ (get (*p, "pitch"), 0.0f);
    EXPECT_EQ (get (*p, "roll"), 0.0f);
}

// A lost device is not read again, neither in the rest of the block nor after; the angles stay.
TEST (RotateTracker, LostDeviceIsLeftAlone)
{
    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int) { return Vec3 { 25, 0, 0 }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    p->rotator.setTrackerResetMatrix (identity3());
    set (*p, "enableConnection", 1.0f);
    set (*p, "updateRate", 3.0f);
    p->prepareToPlay (48000, 512); // read 2
    state->lostFromRead = 4;

    auto out = planeWave (64, 1, direction (0, 0), 512);
    process (*p, out); // read 3 succeeds, read 4 reports the loss
    EXPECT_EQ (state->reads, 4);
    EXPECT_FALSE (p->trackerConnected.load());

    // The rotation keeps the tracker's last angles, before and after the parameters show them.
    for (int block = 1; block < 3; ++block)
    {
        out = planeWave (64, 1, direction (0, 0), 512, 512 * block);
        process (*p, out);
        EXPECT_EQ (state->reads, 4);
        EXPECT_FALSE (p->trackerEnabled.load());
        EXPECT_LT (maxDifference (out, planeWave (64, 1, direction (-25, 0), 512, 512 * block)), 1.0e-4);
        p->mirrorTrackerAnglesToParameters();
        EXPECT_NEAR (get (*p, "yaw"), -25.0f, 1.0e-4);
    }
}

// A state loaded after the tracker stopped driving wins over tracker angles the parameters did
// not show yet: neither the mirror nor the rotation goes back to them.
TEST (RotateTracker, LoadedStateWinsOverAnglesNotYetMirrored)
{
    auto state = std::make_shared<FakeTrackerState>();
    state->orientation = [] (int) { return Vec3 { 40, 0, 0 }; };
    auto p = makeProcessor (std::nullopt, std::make_unique<FakeTracker> (state));
    p->rotator.setTrackerResetMatrix (identity3());
    set (*p, "enableConnection", 1.0f);
    p->prepareToPlay (48000, 256);
    auto out = planeWave (64, 1, direction (0, 0), 256);
    process (*p, out); // yaw -40 from the tracker, not mirrored yet

    const auto blob = vanto::test::stateBlobOf (
        R"(<VantoRotateParams><PARAM id="yaw" value="10"/><PARAM id="enableConnection" value="0"/></VantoRotateParams>)");
    p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    p->mirrorTrackerAnglesToParameters();
    EXPECT_NEAR (get (*p, "yaw"), 10.0f, 1.0e-4);
    for (int block = 1; block < 3; ++block)
    {
        out = planeWave (64, 1, direction (0, 0), 256, 256 * block);
        process (*p, out);
    }
    EXPECT_LT (maxDifference (out, planeWave (64, 1, direction (10, 0), 256, 512)), 1.0e-4);
}

TEST (RotateTracker, StandInReportsNoDevice)
{
    auto p = makeProcessor();
    set (*p, "enableConnection", 1.0f);
    p->prepareToPlay (48000, 256);
    EXPECT_FALSE (p->trackerConnected.load());
    EXPECT_FALSE (p->trackerEnabled.load());
}

//==============================================================================
TEST (RotateState, RoundTripKeepsParametersAndPort)
{
    auto a = makeProcessor();
    set (*a, "yaw", 12.3f);
    set (*a, "pitch", -45.6f);
    set (*a, "roll", 170.0f);
    set (*a, "updateRate", 4.0f);
    set (*a, "microMovements", 3.0f);
    set (*a, "oscConnect", 1.0f);
    set (*a, "rollFlip", 1.0f);
    a->parameters.state.setProperty ("oscPortNumber", 1234, nullptr);

    auto b = makeProcessor();
    loadState (*b, savedState (*a));
    for (const char* id : { "yaw", "pitch", "roll", "updateRate", "microMovements", "enableConnection", "oscConnect",
                            "yawFlip", "pitchFlip", "rollFlip" })
        EXPECT_EQ (get (*b, id), get (*a, id)) << id;
    EXPECT_EQ (get (*b, "enableConnection"), 0.0f); // a stored setting is kept
    EXPECT_EQ (static_cast<int> (b->parameters.state.getProperty ("oscPortNumber")), 1234);
    EXPECT_EQ (savedState (*b), savedState (*a));
}

// Only a state with no tracker-connection setting at all switches the connection on.
TEST (RotateState, ConnectionForcedOnOnlyWithoutAStoredSetting)
{
    struct Case
    {
        const char* xml;
        float expected;
    };
    const Case cases[] = {
        { R"(<VantoRotateParams><PARAM id="yaw" value="10"/></VantoRotateParams>)", 1.0f },
        { R"(<VantoRotateParams><PARAM id="enableConnection" value="0"/></VantoRotateParams>)", 0.0f },
        { R"(<VantoRotateParams ENABLECONNECTION="0"><PARAM id="yaw" value="10"/></VantoRotateParams>)", 0.0f },
        { R"(<vantorotateparams><PARAM id="enableConnection" value="1"/></vantorotateparams>)", 1.0f },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        loadState (*p, vanto::test::stateBlobOf (c.xml));
        EXPECT_EQ (get (*p, "enableConnection"), c.expected) << c.xml;
    }
}

TEST (RotateState, RejectedOrNonFiniteStateChangesNothing)
{
    auto p = makeProcessor();
    set (*p, "yaw", 33.3f);
    const auto before = savedState (*p);

    for (const auto& blob : { vanto::test::stateBlobAround (R"(<OtherParams><PARAM id="yaw" value="10"/></OtherParams>)"),
                              vanto::test::stateBlobAround (R"(<VantoRotateParams><PARAM id="yaw" value="10")"), juce::MemoryBlock (8, true) })
    {
        loadState (*p, blob);
        EXPECT_EQ (savedState (*p), before);
    }

    loadState (*p, vanto::test::stateBlobAround (R"(<VantoRotateParams><PARAM id="yaw" value="nan"/><PARAM id="enableConnection" value="0"/></VantoRotateParams>)"));
    EXPECT_NEAR (get (*p, "yaw"), 33.3f, 1.0e-4);
}
