// The delay's processor: its parameters, the taps end to end through processBlock (defaults,
// tempo sync, publication of synced times, bypass, working order) and the rotation of each tap.

#include "DelayTestSupport.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

using namespace delay_test;
using namespace rotate_test;

namespace
{
/** Output minus the dry part, channel by channel: what the taps added. */
juce::AudioBuffer<float> wetPart (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, float dryDb)
{
    // At -60 dB this is 0.001, not zero, so a processor set to its lowest dry gain still lets a
    // trace of the input through, and it has to be subtracted before the taps can be compared
    // closely.
    const float dry = juce::Decibels::decibelsToGain (dryDb);
    juce::AudioBuffer<float> w (out.getNumChannels(), out.getNumSamples());
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            w.setSample (ch, i, out.getSample (ch, i) - in.getSample (ch, i) * dry);
    return w;
}

/** Noise on the channels of an order, silence above. */
juce::AudioBuffer<float> noiseOfOrder (int numChannels, int order, int numSamples, unsigned seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    // A new JUCE buffer holds whatever was in its memory, so the channels above the order must be
    // cleared here; fillNoise is told to fill just the channels of the order.
    b.clear();
    fillNoise (b, seed, vanto::numChannelsForOrder (order));
    return b;
}

/** A plane wave from a direction with a sine signal. */
juce::AudioBuffer<float> planeWave (int numChannels, int order, const Vec3& dir, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    const auto y = sn3d (order, dir);
    // The loop runs over the coefficients and not the buffer's channels: order 7 gives 64 of them,
    // and any further channels stay silent. numChannels must not be smaller than that count.
    for (int ch = 0; ch < static_cast<int> (y.size()); ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, static_cast<float> (0.5 * y[static_cast<size_t> (ch)] * std::sin (0.05 * i + 0.3)));
    return b;
}

// Finds the first sample after index 0 whose magnitude exceeds 0.001, or returns -1 if there is
// none. Index 0 is skipped because the dry part of an impulse sits there.
int firstEchoAfterZero (const juce::AudioBuffer<float>& out, int ch = 0)
{
    for (int i = 1; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (ch, i)) > 1.0e-3f)
            return i;
    return -1;
}
} // namespace

//==============================================================================
TEST (DelayParameters, FortySevenInTheirHostOrder)
{
    // The expected table is built in host order and then compared index by index. Hosts can refer
    // to a parameter by its position as well as its ID, so both are pinned, together with range,
    // step, skew, default and label.
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "OrvelDelay");
    EXPECT_EQ (p->parameters.state.getType().toString(), "VantoDelayParams");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    // Two gains and nine parameters for each of five taps: 2 + 5 * 9 = 47. This is an ASSERT
    // because the loop below indexes the parameter list up to 46.
    ASSERT_EQ (p->getParameters().size(), 47);

    struct Row
    {
        juce::String id, name;
        float min, max, interval, skew, defaultValue;
        juce::String label;
    };
    // The order of these rows is the expected host order. The two gains take indices 0 and 1, and
    // parameter k of tap t follows at 2 + 9 * t + k.
    std::vector<Row> rows { { "dryGain_dB", "Dry gain", -60, 12, 0.1f, 1, 0, "dB" },
                            { "wetGain_dB", "Wet gain", -60, 12, 0.1f, 1, 0, "dB" } };
    for (int t = 0; t < 5; ++t)
    {
        // IDs count taps from 0 while the names shown to the user count from 1, so "Delay0_time"
        // carries the name "Delay 1 time".
        const auto id = [t] (const char* s) { return EchonaAudioProcessor::tapParameterID (t, s); };
        const auto n = "Delay " + juce::String (t + 1);
        rows.push_back ({ id ("_time"), n + " time", 0, 10000, 0.5f, 0.4f, 50, "ms" });
        rows.push_back ({ id ("_syncFactor"), n + " sync factor", 0, 19, 1, 1, 4, "beat" });
        // The name breaks the pattern of its neighbours: it reads "Sync 1", not "Delay 1 sync".
        rows.push_back ({ id ("_sync"), "Sync " + juce::String (t + 1), 0, 1, 1, 1, 0, "" });
        rows.push_back ({ id ("_dBgain"), n + " gain", -60, 6, 0.1f, 1, -6, "dB" });
        rows.push_back ({ id ("_dBfeedback"), n + " feedback", -60, 0, 0.1f, 1, -60, "dB" });
        rows.push_back ({ id ("_yaw"), n + " yaw", -180, 180, 1, 1, 0, "deg" });
        rows.push_back ({ id ("_pitch"), n + " pitch", -180, 180, 1, 1, 0, "deg" });
        rows.push_back ({ id ("_roll"), n + " roll", -180, 180, 1, 1, 0, "deg" });
        // The default differs by tap: the first one starts active and the other four start
        // bypassed.
        rows.push_back ({ id ("_bypass"), n + " bypass", 0, 1, 1, 1, t == 0 ? 0.0f : 1.0f, "" });
    }

    for (int i = 0; i < 47; ++i)
    {
        const auto& r = rows[static_cast<size_t> (i)];
        // Switches such as bypass and sync must also be float parameters; a bool or choice
        // parameter would fail this cast.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p->getParameters()[i]);
        ASSERT_NE (param, nullptr) << i;
        EXPECT_EQ (param->paramID, r.id) << i;
        EXPECT_EQ (param->getName (100), r.name) << r.id;
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->range.start, r.min) << r.id;
        EXPECT_EQ (param->range.end, r.max) << r.id;
        EXPECT_FLOAT_EQ (param->range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (param->range.skew, r.skew) << r.id;
        EXPECT_EQ (param->get(), r.defaultValue) << r.id;
        EXPECT_EQ (param->getLabel(), r.label) << r.id;
    }
    // Spot checks of the index rule with IDs written out by hand: pitch is entry 6 of its tap, so
    // 2 + 9 * 2 + 6 = 26, and the last bypass is 2 + 9 * 4 + 8 = 46.
    EXPECT_EQ (p->parameters.getParameter ("Delay2_pitch")->getParameterIndex(), 26);
    EXPECT_EQ (p->parameters.getParameter ("Delay4_bypass")->getParameterIndex(), 46);
}

// Sets no parameter, so everything heard comes from the defaults. An impulse makes each
// contribution a single sample: the dry one at 0, then the echo and its repeats 400 samples apart.
TEST (DelayProcessor, ANewInstanceIsTheDrySignalAndTapOneFiftyMillisecondsLate)
{
    auto p = makeProcessor (1);
    ASSERT_EQ (p->getTotalNumInputChannels(), 4);
    p->prepareToPlay (8000.0, 128);
    EXPECT_FALSE (p->delayLinesUnavailable());
    EXPECT_EQ (p->delayLines.size(), 5);
    EXPECT_EQ (p->delayLines[0]->getNumLineChannels(), 4);

    // 1300 samples leave room for the echoes at 400, 800 and 1200 but not for the one at 1600,
    // which is why exactly four samples are expected.
    const auto in = impulse (4, 1300);
    const auto out = render (*p, in, 128);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    std::vector<std::pair<int, float>> heard;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (out.getSample (0, i) != 0.0f)
            heard.emplace_back (i, out.getSample (0, i));
    ASSERT_EQ (heard.size(), 4u);
    EXPECT_EQ (heard[0], std::make_pair (0, 1.0f));
    EXPECT_EQ (heard[1].first, 400); // 50 ms at 8 kHz
    EXPECT_FLOAT_EQ (heard[1].second, g);
    EXPECT_EQ (heard[2].first, 800);
    EXPECT_NEAR (heard[2].second, g * 0.001f, g * 1.0e-8f); // 60 dB below
    // The third echo has passed the -60 dB feedback twice and is about a millionth of the first,
    // yet it still counts as non-zero.
    EXPECT_EQ (heard[3].first, 1200);
    // With all angles at 0 nothing may spread from the first channel into the others, not even
    // rounding noise.
    for (int ch = 1; ch < 4; ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f);
}

//==============================================================================
namespace
{
// One row of the tempo table: what the host offers, how the sync factor is set, and the delay in
// samples that must result.
struct SyncCase
{
    const char* what;
    double sampleRate;
    // Two separate failures of a host: no play head is attached at all, or one is attached but
    // reports no position.
    bool playHead, position;
    std::optional<double> bpm;
    std::optional<float> factor;    // through the parameter
    // Carries values outside the parameter's range of 0 to 19, including NaN and infinity, to the
    // processor without passing through the parameter.
    std::optional<float> rawFactor; // straight into its atomic
    // Also fixes how much is rendered, since the test runs 100 samples past this point.
    int expectedDelay;
};

class DelayTempoSync : public testing::TestWithParam<SyncCase>
{
};

// GoogleTest finds this overload through the argument's type and prints the description when a
// case fails, instead of the raw bytes of the struct.
void PrintTo (const SyncCase& c, std::ostream* os)
{
    *os << c.what;
}

// GoogleTest accepts just letters, digits and underscores in a case name. Spaces and slashes
// become underscores and the rest is dropped, so "1/24 beat at 120" turns into "1_24_beat_at_120".
// Descriptions must stay distinct after this, as duplicate names are rejected.
std::string syncCaseName (const testing::TestParamInfo<SyncCase>& param)
{
    return juce::String (param.param.what)
        .replaceCharacters (" /", "__")
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
        .toStdString();
}
} // namespace

TEST_P (DelayTempoSync, EchoesWhereTheTempoPutsThem)
{
    const auto c = GetParam();
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.present = c.position;
    head.bpm = c.bpm;
    if (c.playHead)
        p->setPlayHead (&head);
    // The free time of 50 ms would give 2400 samples at 48 kHz or 400 at 8 kHz. No case expects
    // either, so a tap that ignored its sync switch would be noticed.
    onlyTap (*p, 0, 50.0f, 0.0f, -60.0f);
    setTap (*p, 0, "_sync", 1.0f);
    if (c.factor)
        setTap (*p, 0, "_syncFactor", *c.factor);
    // Written after the parameters and before prepareToPlay, so the odd value is already in place
    // when the first block is processed.
    if (c.rawFactor)
        poke (*p, "Delay0_syncFactor", *c.rawFactor);
    set (*p, "dryGain_dB", -60.0f);

    p->prepareToPlay (c.sampleRate, 4096);
    const auto out = render (*p, impulse (4, c.expectedDelay + 100), 4096);
    EXPECT_EQ (firstEchoAfterZero (out), c.expectedDelay);
    // The tap's gain is 0 dB and the input is silent at this point, so the echo has the full
    // height of the impulse.
    EXPECT_FLOAT_EQ (out.getSample (0, c.expectedDelay), 1.0f);
    EXPECT_EQ (p->delayLines[0]->delaySamples, c.expectedDelay);
    // The play head was declared after the processor and is therefore destroyed before it; it is
    // detached first so that the processor never holds a dangling pointer.
    p->setPlayHead (nullptr);
}

// The delay is 60000 / bpm * beats, in ms, times the rate. Factor 4 is 1/8 beat: 62.5 ms at 120
// bpm, 3000 samples at 48 kHz. Three beats at 93 are 1935.48 ms, 92903 samples. Eight beats at 40
// would be 12 s and are held at 10 s, 80000 samples at 8 kHz. An unusable tempo gives the same 10
// s. A factor of 25 is held at entry 19 (4000 ms), one of -3 at entry 0 (15.625 ms), and one that
// is not finite leaves the default 4 in force.
INSTANTIATE_TEST_SUITE_P (
    Table, DelayTempoSync,
    testing::Values (SyncCase { "eighth beat at 120", 48000.0, true, true, 120.0, 4.0f, {}, 3000 },
                     SyncCase { "1/24 beat at 120", 48000.0, true, true, 120.0, 1.0f, {}, 1000 },
                     SyncCase { "three beats at 93", 48000.0, true, true, 93.0, 15.0f, {}, 92903 },
                     SyncCase { "eight beats at 40 held at 10 s", 8000.0, true, true, 40.0, 19.0f, {}, 80000 },
                     SyncCase { "no play head", 8000.0, false, false, {}, 4.0f, {}, 80000 },
                     SyncCase { "no position", 8000.0, true, false, {}, 4.0f, {}, 80000 },
                     SyncCase { "no tempo", 8000.0, true, true, {}, 4.0f, {}, 80000 },
                     SyncCase { "tempo 0", 8000.0, true, true, 0.0, 4.0f, {}, 80000 },
                     SyncCase { "negative tempo", 8000.0, true, true, -120.0, 4.0f, {}, 80000 },
                     SyncCase { "NaN tempo", 8000.0, true, true, std::numeric_limits<double>::quiet_NaN(), 4.0f, {}, 80000 },
                     SyncCase { "infinite tempo", 8000.0, true, true, std::numeric_limits<double>::infinity(), 4.0f, {}, 80000 },
                     SyncCase { "tempo below a float", 8000.0, true, true, 1.0e-300, 4.0f, {}, 80000 },
                     SyncCase { "NaN factor keeps the last", 48000.0, true, true, 120.0, {}, std::numeric_limits<float>::quiet_NaN(), 3000 },
                     SyncCase { "infinite factor keeps the last", 48000.0, true, true, 120.0, {}, std::numeric_limits<float>::infinity(), 3000 },
                     SyncCase { "factor above the table", 8000.0, true, true, 120.0, {}, 25.0f, 32000 },
                     SyncCase { "factor below the table", 48000.0, true, true, 120.0, {}, -3.0f, 750 }),
    syncCaseName);

// Checks the calculation directly, without a processor. One beat lasts 60000 / bpm ms, so entry 12
// (one beat) at 60 bpm is 1000 ms and entry 0 (1/32 beat) at 300 bpm is 200 / 32 = 6.25 ms.
TEST (DelayTempoSync, SyncedTimesFromTheTable)
{
    using P = EchonaAudioProcessor;
    EXPECT_FLOAT_EQ (P::syncedTimeMs (4, 120.0), 62.5f);
    EXPECT_FLOAT_EQ (P::syncedTimeMs (12, 60.0), 1000.0f);
    // Eight beats at 40 bpm come to 12000 ms and are held at the longest time.
    EXPECT_FLOAT_EQ (P::syncedTimeMs (19, 40.0), 10000.0f);
    EXPECT_FLOAT_EQ (P::syncedTimeMs (0, 300.0), 6.25f);
    // A missing tempo gives the longest time, whereas an enormous but finite one gives a time too
    // small for a float, which becomes 0.
    EXPECT_EQ (P::syncedTimeMs (4, std::nullopt), 10000.0f);
    EXPECT_EQ (P::syncedTimeMs (4, 1.0e300), 0.0f);
    // The table in beats. The order matters as much as the values, because the sync factor
    // parameter stores an index into it; moving an entry would change the meaning of stored
    // settings.
    const float expected[] = { 1 / 32.f, 1 / 24.f, 1 / 16.f, 1 / 12.f, 1 / 8.f, 1 / 6.f, 1 / 5.f, 1 / 4.f, 1 / 3.f, 1 / 2.f,
                               2 / 3.f, 3 / 4.f, 1, 3 / 2.f, 2, 3, 4, 5, 6, 8 };
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ (P::syncFactors[static_cast<size_t> (k)], expected[k]) << k;
}

TEST (DelayTempoSync, ATempoChangeTakesEffectInTheNextBlock)
{
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.bpm = 120.0;
    p->setPlayHead (&head);
    onlyTap (*p, 0, 50.0f, 0.0f, -60.0f);
    // The sync factor is left at its default, 1/8 beat: 62.5 ms at 120 bpm and 125 ms at 60 bpm.
    setTap (*p, 0, "_sync", 1.0f);
    set (*p, "dryGain_dB", -60.0f);
    p->prepareToPlay (48000.0, 1024);

    // An impulse at 0 (echo at 3000); the tempo halves at 4096 with a new impulse: from then on the
    // line is read 6000 samples back, so the first impulse is heard once more at 6000 (the read
    // position jumps, as for any change of time) and the second at 10096.
    juce::AudioBuffer<float> in (4, 12288), out (4, 12288);
    in.clear();
    in.setSample (0, 0, 1.0f);
    in.setSample (0, 4096, 1.0f);
    juce::AudioBuffer<float> block (4, 1024);
    for (int start = 0; start < 12288; start += 1024)
    {
        // 4096 is the start of the fifth block, so the new tempo and the second impulse arrive
        // together and no block mixes two tempos.
        if (start == 4096)
            head.bpm = 60.0;
        for (int ch = 0; ch < 4; ++ch)
            block.copyFrom (ch, 0, in, ch, start, 1024);
        process (*p, block);
        for (int ch = 0; ch < 4; ++ch)
            out.copyFrom (ch, start, block, ch, 0, 1024);
    }
    // The threshold of 0.5 leaves out the dry impulses and the fed back repeats, which are all
    // about 60 dB below the echoes.
    const auto loud = nonZeroSamples (out, 0, 0.5f);
    EXPECT_EQ (loud, (std::vector<int> { 3000, 6000, 10096 }));
    p->setPlayHead (nullptr);
}

//==============================================================================
namespace
{
// Counts change notifications by parameter index. The map gains a key when an index is first
// reported, so its size tells how many different parameters have changed.
struct ParameterChangeCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};

// Reads a parameter back from the state as it would be saved. This is not a passive look:
// getStateInformation publishes synced times first, so the call can change parameters. It returns
// -1, which lies outside the time range, if the state can't be parsed or the ID is not in it.
float savedTime (EchonaAudioProcessor& p, const juce::String& id)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto xml = vanto::StateBlob::parse (blob.getData(), static_cast<int> (blob.getSize()));
    if (xml == nullptr)
        return -1.0f;
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return static_cast<float> (child->getDoubleAttribute ("value"));
    return -1.0f;
}

// Runs the message loop in slices of 10 ms until the condition holds or 5 seconds have passed. The
// timer can't fire while the test holds the message thread, so a plain sleep would wait in vain.
// The condition is evaluated once more for the result.
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}
} // namespace

TEST (DelayPublication, SyncedTimesReachTheParameterAndTheSavedStateOnTheGrid)
{
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.bpm = 120.0;
    p->setPlayHead (&head);
    // Taps 0 and 2 are synced and tap 1 between them stays bypassed, so publication has to match
    // each time to its own tap.
    setTap (*p, 0, "_sync", 1.0f);
    setTap (*p, 0, "_syncFactor", 1.0f); // 1/24 beat: 20.833 ms, on the 0.5 ms grid 21
    setTap (*p, 2, "_bypass", 0.0f);
    setTap (*p, 2, "_sync", 1.0f);       // 1/8 beat: 62.5 ms
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    process (*p, block);
    EXPECT_FLOAT_EQ (p->tapTimes[0].load(), 20.833334f); // in use: the exact time
    // 50 is the default. Block processing leaves the new time in tapTimes, and the parameter
    // follows later from a save or from the timer.
    EXPECT_EQ (get (*p, "Delay0_time"), 50.0f);          // the audio thread wrote no parameter

    // The saved state publishes first.
    EXPECT_EQ (savedTime (*p, "Delay0_time"), 21.0f);
    EXPECT_EQ (savedTime (*p, "Delay2_time"), 62.5f);
    EXPECT_EQ (get (*p, "Delay0_time"), 21.0f);
    // The line runs on the exact time: 20.8333 ms are 1000 samples at 48 kHz, where the published
    // 21 ms would be 1008.
    EXPECT_EQ (p->delayLines[0]->delaySamples, 1000);

    // The timer publishes on the message thread without a save.
    head.bpm = 100.0;
    // At 100 bpm a beat lasts 600 ms, so 1/24 beat is 25 ms and 1/8 beat is 75 ms. Both lie on the
    // 0.5 ms grid and can be compared exactly.
    process (*p, block);
    EXPECT_TRUE (pumpUntil ([&] { return get (*p, "Delay0_time") == 25.0f; })) << get (*p, "Delay0_time");
    // Read without waiting again: by the time tap 0 shows its new value, tap 2 must have been
    // published as well.
    EXPECT_EQ (get (*p, "Delay2_time"), 75.0f);

    // A free tap's time is its own: nothing is published into it.
    setTap (*p, 0, "_sync", 0.0f);
    // 333.5 lies on the 0.5 ms grid, so the parameter keeps it unchanged and any other value seen
    // later must have been written by publication.
    setTap (*p, 0, "_time", 333.5f);
    process (*p, block);
    // Gives the timer the chance to overwrite the time wrongly; checking straight after the block
    // would prove nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
    EXPECT_EQ (get (*p, "Delay0_time"), 333.5f);
    EXPECT_EQ (p->tapTimes[0].load(), 333.5f);
    p->setPlayHead (nullptr);
}

TEST (DelayPublication, ALoadedStateKeepsItsSyncedTimesUntilTheNextBlock)
{
    // The instance runs tap 0 synced at 1/8 beat (62.5 ms at 120 bpm); a state is loaded in which
    // tap 0 is synced at another factor with its own stored time. Until a block works the time out
    // from the loaded factor, neither the timer nor a save writes the old synced time over it.
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.bpm = 120.0;
    p->setPlayHead (&head);
    setTap (*p, 0, "_sync", 1.0f);
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    process (*p, block);
    // Makes sure the old synced time has really been worked out and published before the load.
    // Without it the check for 21 ms below could pass with nothing there to overwrite it.
    ASSERT_EQ (savedTime (*p, "Delay0_time"), 62.5f);

    // This instance just writes the state. It never processes a block, so its stored time is the
    // 21 ms set here and not one derived from a tempo.
    auto other = makeProcessor (1);
    setTap (*other, 0, "_sync", 1.0f);
    setTap (*other, 0, "_syncFactor", 1.0f);
    setTap (*other, 0, "_time", 21.0f);
    juce::MemoryBlock state;
    other->getStateInformation (state);

    p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120); // timer ticks that are due
    EXPECT_EQ (get (*p, "Delay0_time"), 21.0f);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    // Compares the raw bytes, so a change to any stored value would show, not just one to the time
    // of tap 0.
    EXPECT_EQ (saved, state); // loaded and saved again unchanged

    // The next block takes the loaded factor up: 1/24 beat at 120 bpm is 20.833 ms, 21 on the grid.
    process (*p, block);
    EXPECT_FLOAT_EQ (p->tapTimes[0].load(), 20.833334f);
    EXPECT_EQ (savedTime (*p, "Delay0_time"), 21.0f);
    p->setPlayHead (nullptr);
}

TEST (DelayPublication, ASteadyTempoPublishesOnce)
{
    auto p = makeProcessor (1);
    FakePlayHead head;
    // At this tempo a beat lasts about 616.65 ms and the synced times fall off the grid: 1/24 beat
    // is 25.69 ms, stored as 25.5. Comparing the exact time with the stored one would find a
    // difference at every tick and publish again and again.
    head.bpm = 97.3;
    p->setPlayHead (&head);
    for (int tap = 0; tap < 5; ++tap)
    {
        setTap (*p, tap, "_bypass", 0.0f);
        setTap (*p, tap, "_sync", 1.0f);
        // Entries 1, 5, 9, 13 and 17, from 1/24 beat to five beats. None comes to the default of
        // 50 ms, so each tap has exactly one change to publish.
        setTap (*p, tap, "_syncFactor", static_cast<float> (tap * 4 + 1));
    }
    p->prepareToPlay (48000.0, 256);
    ParameterChangeCounter counter;
    // Added after the settings are made, so that those changes are not counted.
    p->addListener (&counter);

    juce::AudioBuffer<float> block (4, 256);
    for (int i = 0; i < 60; ++i)
    {
        block.clear();
        process (*p, block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // The result is ignored; the call is there because a save is the second route of
        // publication, and it must not repeat what the timer has already done, or the reverse.
        if (i % 20 == 0)
            savedTime (*p, "Delay0_time");
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150); // every timer tick that is due
    // The time of a tap has index 2 + 9 * tap. Reading a missing key inserts it with 0, but that
    // can add no more than these five, so a size of 5 afterwards shows that no other parameter was
    // reported.
    for (int tap = 0; tap < 5; ++tap)
        EXPECT_EQ (counter.changes[2 + 9 * tap], 1) << "tap " << tap;
    EXPECT_EQ (counter.changes.size(), 5u);

    // The counter and the play head are both destroyed before the processor, so both are taken off
    // it here.
    p->removeListener (&counter);
    p->setPlayHead (nullptr);
}

//==============================================================================
TEST (DelayProcessor, BypassedTapsWaitAndResumeWhereTheyStopped)
{
    auto p = makeProcessor (1);
    onlyTap (*p, 0, 100.0f, 0.0f, -60.0f); // 800 samples at 8 kHz
    set (*p, "dryGain_dB", -60.0f);
    p->prepareToPlay (8000.0, 100);

    juce::AudioBuffer<float> block (4, 100);
    std::vector<int> loud;
    for (int start = 0; start < 3000; start += 100)
    {
        // Blocks 0 to 3 run, those from 400 up to 2000 are bypassed, and the rest run again. Had
        // the line kept moving, the echo would have come due at 800, within the bypass, and never
        // been heard.
        setTap (*p, 0, "_bypass", start >= 400 && start < 2000 ? 1.0f : 0.0f);
        block.clear();
        if (start == 0)
            block.setSample (0, 0, 1.0f);
        // The write position must be the same after a bypassed block as before it. That is what
        // makes the tap resume where it stopped instead of skipping the time in between.
        const int lineBefore = p->delayLines[0]->writePos;
        process (*p, block);
        if (start >= 400 && start < 2000)
        {
            EXPECT_EQ (p->delayLines[0]->writePos, lineBefore); // no work at all
        }
        for (int i : nonZeroSamples (block, 0, 0.5f))
            loud.push_back (start + i);
    }
    // 400 samples went in before the bypass; the remaining 400 follow the return at 2000.
    EXPECT_EQ (loud, (std::vector<int> { 2400 }));
}

TEST (DelayProcessor, TwoEqualTapsDoubleAndTapsAddLinearly)
{
    // At 8 kHz the three delays are 100, 320 and 56 samples, so the blocks of 256 are longer than
    // two of them and shorter than the third.
    const int n = 256, total = 4096;
    const auto in = noiseOfOrder (16, 3, total, 17);

    struct Setting
    {
        float ms, gainDb, feedbackDb, yaw, pitch, roll;
    };
    const Setting taps[] = { { 12.5f, -3.0f, -10.0f, 30, 0, 0 }, { 40.0f, 0.0f, -30.0f, -90, 45, 10 }, { 7.0f, -12.0f, -6.0f, 0, 0, 0 } };
    auto configure = [&] (EchonaAudioProcessor& p, std::initializer_list<int> active) {
        set (p, "dryGain_dB", -60.0f);
        // All taps are switched off first because the first one is active by default and would
        // otherwise join every combination.
        for (int t = 0; t < 5; ++t)
            setTap (p, t, "_bypass", 1.0f);
        for (int t : active)
        {
            const auto& s = taps[t];
            setTap (p, t, "_bypass", 0.0f);
            setTap (p, t, "_time", s.ms);
            setTap (p, t, "_dBgain", s.gainDb);
            setTap (p, t, "_dBfeedback", s.feedbackDb);
            setTap (p, t, "_yaw", s.yaw);
            setTap (p, t, "_pitch", s.pitch);
            setTap (p, t, "_roll", s.roll);
        }
        // Prepared after the settings, so that each instance starts out with its final angles and
        // times.
        p.prepareToPlay (8000.0, n);
    };

    auto joint = makeProcessor (3);
    configure (*joint, { 0, 1, 2 });
    // The dry part is removed from each render; otherwise the sum of the three single taps would
    // contain it three times and the joint render once.
    const auto all = wetPart (render (*joint, in, n), in, -60.0f);
    juce::AudioBuffer<float> sum (16, total);
    sum.clear();
    for (int t : { 0, 1, 2 })
    {
        auto single = makeProcessor (3);
        configure (*single, { t });
        const auto w = wetPart (render (*single, in, n), in, -60.0f);
        for (int ch = 0; ch < 16; ++ch)
            sum.addFrom (ch, 0, w, ch, 0, total);
    }
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (all.getSample (ch, i), sum.getSample (ch, i), 1.0e-5f) << ch << ", " << i;
    // Guards against an empty success: two silent outputs would also agree.
    EXPECT_GT (all.getMagnitude (0, total), 0.1f);

    // Tap 1 twice: tap 4 a copy of tap 2's settings.
    auto once = makeProcessor (3), twice = makeProcessor (3);
    configure (*once, { 1 });
    configure (*twice, { 1 });
    // The copied settings include the bypass switch, and that is what turns the tap with index 3
    // on.
    for (const char* s : EchonaAudioProcessor::tapParameterSuffixes)
        set (*twice, EchonaAudioProcessor::tapParameterID (3, s), get (*twice, EchonaAudioProcessor::tapParameterID (1, s)));
    // Prepared again because configure prepared this instance before its second tap had any
    // settings. Both taps must begin from the same state to give equal output.
    twice->prepareToPlay (8000.0, n);
    const auto one = render (*once, in, n), two = render (*twice, in, n);
    const float dry = juce::Decibels::decibelsToGain (-60.0f);
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < total; ++i)
        {
            const float wetOne = one.getSample (ch, i) - in.getSample (ch, i) * dry;
            ASSERT_NEAR (two.getSample (ch, i) - in.getSample (ch, i) * dry, 2.0f * wetOne, 1.0e-6f) << ch << ", " << i;
        }
}

// The block as its parts compute it, tap by tap: each active tap's line into a buffer of its
// own, rotated there in place, the taps summed in their order, then the input times dry plus the
// sum times wet. The processor takes unrotated taps from their lines straight into the sum and
// rotates the others into it without a copy: every sample must come out the same, bit for bit,
// while angles stay, move, return to 0 or take each structure, taps are bypassed and return, the
// working order changes and blocks are shorter or longer than prepared.
TEST (DelayProcessor, BlocksEqualTheTapsBuiltFromTheirPartsBitForBit)
{
    // At 4 kHz the times picked below range from 0 and 2 samples up to 40000, so they fall below,
    // within and far beyond a block of 96.
    const double rate = 4000.0;
    const int prepared = 96, busChannels = 16;
    auto p = makeProcessor (3);
    // The seed is fixed, so a failing block number can be reproduced. Adding or moving a draw
    // changes the whole sequence after it, and with it the counts checked at the end.
    std::mt19937 rng (41);
    auto pick = [&rng] (std::initializer_list<float> values) { return *(values.begin() + rng() % values.size()); };
    auto angle = [&rng] { return static_cast<float> (static_cast<int> (rng() % 361) - 180); };

    // With `fewTaps` the taps after the first are bypassed as their settings change, so that
    // stretches with one tap alone come about.
    auto change = [&] (bool everything, bool fewTaps) {
        if (everything || rng() % 4 == 0)
        {
            set (*p, "dryGain_dB", pick ({ 0.0f, -6.0f, -60.0f, 3.5f }));
            set (*p, "wetGain_dB", pick ({ 0.0f, -3.0f, 12.0f }));
        }
        for (int tap = 0; tap < EchonaAudioProcessor::numTaps; ++tap)
        {
            if (! everything && rng() % 3 != 0)
                continue;
            // The condition groups as (fewTaps case or random hit) ? 1 : 0. The first tap is
            // bypassed in about one of six changes and the others in about one of three, or
            // whenever fewTaps is set.
            setTap (*p, tap, "_bypass", (tap > 0 && fewTaps) || rng() % (tap == 0 ? 6 : 3) == 0 ? 1.0f : 0.0f);
            setTap (*p, tap, "_time", pick ({ 0.0f, 0.5f, 10.0f, 30.0f, 250.0f, 10000.0f }));
            setTap (*p, tap, "_dBgain", pick ({ 0.0f, -6.0f, -20.5f, 6.0f }));
            setTap (*p, tap, "_dBfeedback", pick ({ -60.0f, -6.0f, -0.5f, 0.0f }));
            const auto kind = rng() % 4; // keep, all 0, yaw alone, all three
            if (kind == 1 || kind == 2)
                for (const char* a : { "_yaw", "_pitch", "_roll" })
                    setTap (*p, tap, a, 0.0f);
            if (kind == 2)
                setTap (*p, tap, "_yaw", angle());
            if (kind == 3)
                for (const char* a : { "_yaw", "_pitch", "_roll" })
                    setTap (*p, tap, a, angle());
        }
    };
    auto value = [&] (int tap, const char* suffix) { return get (*p, EchonaAudioProcessor::tapParameterID (tap, suffix)); };

    // Every setting is chosen once before prepareToPlay, so the parts below can be started from
    // the same angles as the processor.
    change (true, false);
    p->prepareToPlay (rate, prepared);

    // The parts, made and reset as the processor makes and resets its own.
    struct Part
    {
        vanto::Echona<float> line;
        vanto::Gyrex<float> rotator;
    };
    std::array<Part, EchonaAudioProcessor::numTaps> parts;
    const int preparedOrder = 3;
    for (int tap = 0; tap < EchonaAudioProcessor::numTaps; ++tap)
    {
        auto& part = parts[static_cast<size_t> (tap)];
        ASSERT_TRUE (part.line.prepareToPlay (rate, prepared, preparedOrder));
        part.rotator.prepareToPlay (preparedOrder, prepared);
        part.rotator.yawDeg = value (tap, "_yaw");
        part.rotator.pitchDeg = value (tap, "_pitch");
        part.rotator.rollDeg = value (tap, "_roll");
        part.rotator.rotOrder = preparedOrder;
        for (int k = 0; k < 2; ++k)
            part.rotator.updateRotMat (part.rotator.yawDeg, part.rotator.pitchDeg, part.rotator.rollDeg, preparedOrder);
    }

    juce::AudioBuffer<float> tapBuffer (busChannels, prepared), sum (busChannels, prepared);
    // Counted so that the end of the test can show that the random settings really led through
    // each kind of block.
    int rotatedBlocks = 0, unrotatedBlocks = 0, singleTapBlocks = 0;
    for (int block = 0; block < 240; ++block)
    {
        // The first block keeps the settings it was prepared with. Blocks 60 to 119 and 180 to 239
        // are the stretches with few taps.
        if (block > 0)
            change (false, (block / 60) % 2 == 1);
        // Blocks 49, 99, 149 and 199 have 200 samples, more than were prepared for, and are
        // expected to be worked in pieces of 96, 96 and 8.
        const int n = block % 50 == 49 ? 2 * prepared + 8 : static_cast<int> (pick ({ 1.0f, 7.0f, 33.0f, 96.0f }));
        // Third-order sound, then first-order sound for a while: the working order follows.
        juce::AudioBuffer<float> in (busChannels, n);
        in.clear();
        fillNoise (in, static_cast<unsigned> (block + 1), (block / 40) % 2 == 0 ? 16 : 4);

        juce::AudioBuffer<float> out (in);
        process (*p, out);
        // The parts do not scan for an order themselves. They take the one the processor ended up
        // with, so the order must be read after the block has been processed.
        const int order = p->getWorkingOrder();
        const int channels = vanto::numChannelsForOrder (order);

        juce::AudioBuffer<float> expected (in);
        const float dry = juce::Decibels::decibelsToGain (get (*p, "dryGain_dB"));
        const float wet = juce::Decibels::decibelsToGain (get (*p, "wetGain_dB"));
        for (int start = 0; start < n; start += prepared)
        {
            const int length = juce::jmin (prepared, n - start);
            // A view onto the input, not a copy. The taps read from `in`, while the dry gain is
            // applied to `expected`, so the taps hear the input before any gain.
            juce::AudioBuffer<float> piece (in.getArrayOfWritePointers(), busChannels, start, length);
            juce::AudioBuffer<float> tapView (tapBuffer.getArrayOfWritePointers(), channels, length);
            bool first = true;
            int numActive = 0;
            for (int tap = 0; tap < EchonaAudioProcessor::numTaps; ++tap)
            {
                // The parts of a bypassed tap are left untouched, settings included, as the
                // processor's own line stands still. On return both go on from the old contents
                // and the old angles.
                if (value (tap, "_bypass") != 0.0f)
                    continue;
                ++numActive;
                auto& [line, rotator] = parts[static_cast<size_t> (tap)];
                line.lineOrder = order;
                line.setDelayMs (value (tap, "_time"));
                line.feedbackDb = value (tap, "_dBfeedback");
                line.gainDb = value (tap, "_dBgain");
                rotator.yawDeg = value (tap, "_yaw");
                rotator.pitchDeg = value (tap, "_pitch");
                rotator.rollDeg = value (tap, "_roll");
                rotator.rotOrder = order;
                // Must be worked out before the rotator runs. A tap counts as unrotated only if
                // its angles are 0 and were 0 before; one that has just returned to 0 is still
                // turning back and counts as rotated.
                const bool still = rotator.yawDeg == rotator.lastYawDeg && rotator.pitchDeg == rotator.lastPitchDeg
                                && rotator.rollDeg == rotator.lastRollDeg;
                (still && rotator.yawDeg == 0 && rotator.pitchDeg == 0 && rotator.rollDeg == 0 ? unrotatedBlocks : rotatedBlocks)++;

                line.process (piece, tapView, length);
                rotator.process (tapView, length);
                // The first tap overwrites what the previous piece left in the sum. Copying also
                // keeps its bits exact: adding to a cleared buffer would turn -0 into +0, which
                // the comparison of bytes below would report.
                for (int ch = 0; ch < channels; ++ch)
                    if (first)
                        sum.copyFrom (ch, 0, tapView, ch, 0, length);
                    else
                        sum.addFrom (ch, 0, tapView, ch, 0, length);
                first = false;
            }
            singleTapBlocks += numActive == 1 ? 1 : 0;
            // Dry gain applies to all 16 channels, whereas the wet sum below reaches just the
            // channels of the working order.
            for (int ch = 0; ch < busChannels; ++ch)
                expected.applyGain (ch, start, length, dry);
            // With every tap bypassed the sum still holds an earlier piece and must not be added.
            if (! first)
                for (int ch = 0; ch < channels; ++ch)
                    expected.addFrom (ch, start, sum, ch, 0, length, wet);
        }

        for (int ch = 0; ch < busChannels; ++ch)
            ASSERT_EQ (std::memcmp (out.getReadPointer (ch), expected.getReadPointer (ch), static_cast<size_t> (n) * sizeof (float)), 0)
                << "block " << block << ", " << n << " samples, order " << order << ", channel " << ch;
    }
    // If a change to the random choices made one of these kinds rare, the comparison above would
    // still pass but show less; these bounds catch that.
    EXPECT_GT (rotatedBlocks, 100);
    EXPECT_GT (unrotatedBlocks, 50);
    EXPECT_GT (singleTapBlocks, 40);
}

TEST (DelayProcessor, EchoesAboveTheInputsOrderFadeOutBeforeTheOrderFalls)
{
    // A third-order click, then first-order sound alone: the order scan soon finds order 1, but the
    // echoes of the click still ring in channel 9 (order 3). They fade by the feedback, repeat
    // after repeat, as in channel 1; the lines fall to order 1 only once nothing is left there.
    auto p = makeProcessor (3);
    onlyTap (*p, 0, 10.0f, 0.0f, -6.0f); // 80 samples at 8 kHz
    set (*p, "dryGain_dB", -60.0f);
    p->prepareToPlay (8000.0, 64);

    const int length = 8000;
    juce::AudioBuffer<float> in (16, length);
    in.clear();
    // Channel 1 belongs to order 1 and channel 9 to order 3. The two get the same click, so
    // channel 1 serves as the reference for how channel 9 must ring out.
    in.setSample (1, 0, 1.0f);
    in.setSample (9, 0, 1.0f);
    for (int i = 100; i < length; ++i)
        in.setSample (0, i, 0.01f); // first-order sound that keeps the scan at order 1

    juce::AudioBuffer<float> block (16, 64);
    std::vector<int> orders;
    juce::AudioBuffer<float> out (16, length);
    for (int start = 0; start < length; start += 64)
    {
        for (int ch = 0; ch < 16; ++ch)
            block.copyFrom (ch, 0, in, ch, start, 64);
        process (*p, block);
        for (int ch = 0; ch < 16; ++ch)
            out.copyFrom (ch, start, block, ch, 0, 64);
        orders.push_back (p->getWorkingOrder());
    }

    // Repeat k is heard at sample 80 * k with a level of feedback to the power k - 1: 1 at 80,
    // about 0.501 at 160, 0.251 at 240. The twentieth, at 1600, is down to about two millionths.
    const float feedback = juce::Decibels::decibelsToGain (-6.0f);
    float expected = 1.0f;
    for (int repeat = 1; repeat <= 20; ++repeat, expected *= feedback)
    {
        EXPECT_NEAR (out.getSample (9, 80 * repeat), expected, expected * 1.0e-5f) << "repeat " << repeat;
        // Exact equality: lowering the order too early would cut off channel 9 while channel 1
        // went on.
        EXPECT_EQ (out.getSample (9, 80 * repeat), out.getSample (1, 80 * repeat)) << "repeat " << repeat;
    }
    // The order starts at 3 because of the click and must have reached 1 by the end; otherwise the
    // lines would go on working on silent channels.
    EXPECT_EQ (orders.front(), 3);
    EXPECT_EQ (orders.back(), 1);
}

TEST (DelayProcessor, FirstOrderInputOnSixteenChannelsLeavesTheOthersDry)
{
    auto p = makeProcessor (3);
    onlyTap (*p, 0, 5.0f, 0.0f, -6.0f);
    set (*p, "dryGain_dB", -6.0f);
    setTap (*p, 0, "_yaw", 40.0f);
    p->prepareToPlay (8000.0, 256);

    // First-order noise, plus sound on channels the order scan does not look at (5, 7, 10, 11).
    auto in = noiseOfOrder (16, 1, 2048, 23);
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    for (int ch : { 5, 7, 10, 11 })
        for (int i = 0; i < 2048; ++i)
            in.setSample (ch, i, u (rng));

    const auto out = render (*p, in, 256);
    EXPECT_EQ (p->getWorkingOrder(), 1);
    const float dry = juce::Decibels::decibelsToGain (-6.0f);
    // Channels 4 to 15 lie above order 1. They must be the input times the dry gain to the last
    // bit, including the four that carry sound, so neither echo nor rotation may touch them.
    for (int ch = 4; ch < 16; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * dry) << ch << ", " << i;
    const auto wet = wetPart (out, in, -6.0f);
    // The delay is 5 ms, 40 samples, so the wet part is measured from there on. This shows that
    // the tap was working while the channels above stayed dry.
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_GT (wet.getMagnitude (ch, 40, 2000), 0.05f) << ch;
}

//==============================================================================
// Each tap's rotation, seen on the tap's output.

TEST (DelayRotation, ZeroAnglesGiveTheDelayedInputExactly)
{
    auto p = makeProcessor();
    onlyTap (*p, 0, 50.0f, 0.0f, -60.0f); // 400 samples at 8 kHz; the first repeat comes after 800
    set (*p, "dryGain_dB", -60.0f);
    p->prepareToPlay (8000.0, 128);
    ASSERT_EQ (p->getTotalNumInputChannels(), 64);

    // 800 samples end just before the first fed back repeat, so the expected output is the input
    // and a single delayed copy. All 64 channels carry noise, which calls for order 7.
    const auto in = noiseOfOrder (64, 7, 800, 31);
    const auto out = render (*p, in, 128);
    EXPECT_EQ (p->getWorkingOrder(), 7);
    const float dry = juce::Decibels::decibelsToGain (-60.0f);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 800; ++i)
        {
            const float delayed = i >= 400 ? in.getSample (ch, i - 400) : 0.0f;
            // Exact equality is possible because a tap gain of 0 dB is a factor of 1 and zero
            // angles must leave the samples as they are, not multiply them by a matrix that is
            // nearly the identity.
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * dry + delayed) << ch << ", " << i;
        }
}

TEST (DelayRotation, EnergyOfEveryOrderIsKept)
{
    for (int order : { 1, 3, 7 })
    {
        SCOPED_TRACE (order);
        // The two instances differ in their angles alone, so whatever the delay and feedback do to
        // the energy is the same in both.
        auto turned = makeProcessor(), plain = makeProcessor();
        for (auto* p : { turned.get(), plain.get() })
        {
            onlyTap (*p, 0, 10.0f, 0.0f, -20.0f);
            set (*p, "dryGain_dB", -60.0f);
        }
        setTap (*turned, 0, "_yaw", 123.0f);
        setTap (*turned, 0, "_pitch", -37.0f);
        setTap (*turned, 0, "_roll", 71.0f);
        turned->prepareToPlay (8000.0, 256);
        plain->prepareToPlay (8000.0, 256);

        const auto in = noiseOfOrder (64, order, 2048, 37);
        const auto a = wetPart (render (*turned, in, 256), in, -60.0f);
        const auto b = wetPart (render (*plain, in, 256), in, -60.0f);
        EXPECT_EQ (turned->getWorkingOrder(), order);
        for (int l = 0; l <= order; ++l)
        {
            double ea = 0, eb = 0;
            // Degree l occupies channels l * l to (l + 1) * (l + 1) - 1, for example 4 to 8 for
            // degree 2. A rotation mixes channels within a degree and never between degrees, so
            // the sum of squares has to match for each degree by itself.
            for (int ch = l * l; ch < (l + 1) * (l + 1); ++ch)
                for (int i = 256; i < 2048; ++i)
                {
                    ea += static_cast<double> (a.getSample (ch, i)) * a.getSample (ch, i);
                    eb += static_cast<double> (b.getSample (ch, i)) * b.getSample (ch, i);
                }
            // The tolerance scales with the energy, so it is equally strict for degree 0 with its
            // one channel and degree 7 with fifteen.
            EXPECT_NEAR (ea, eb, eb * 1.0e-5) << "degree " << l;
        }
        for (int ch = vanto::numChannelsForOrder (order); ch < 64; ++ch)
            EXPECT_LT (a.getMagnitude (ch, 0, 2048), 1.0e-6f) << ch;
    }
}

TEST (DelayRotation, APlaneWaveLandsAtTheRotatedDirectionAtOrderSeven)
{
    // Each angle by itself first, which pins its axis and sign, then all three together, which
    // also pins the order in which they are applied.
    const Vec3 angles[] = { { 90, 0, 0 }, { 0, 30, 0 }, { 0, 0, -60 }, { 45, -20, 135 } };
    for (const auto& a : angles)
        for (const auto& dir : testDirections (2, 5))
        {
            SCOPED_TRACE (testing::Message() << "angles " << a[0] << ", " << a[1] << ", " << a[2] << "; direction "
                                             << dir[0] << ", " << dir[1] << ", " << dir[2]);
            auto p = makeProcessor();
            // The first repeat would come at sample 320, where the render ends, so a single
            // undisturbed echo is compared.
            onlyTap (*p, 0, 80.0f, 0.0f, -60.0f); // 160 samples
            set (*p, "dryGain_dB", -60.0f);
            setTap (*p, 0, "_yaw", static_cast<float> (a[0]));
            setTap (*p, 0, "_pitch", static_cast<float> (a[1]));
            setTap (*p, 0, "_roll", static_cast<float> (a[2]));
            p->prepareToPlay (2000.0, 64);

            const auto in = planeWave (64, 7, dir, 320);
            const auto w = wetPart (render (*p, in, 64), in, -60.0f);
            // The rotation is applied to the direction and the result encoded afresh. Rotating the
            // encoded signal, as the tap does, must give the same 64 coefficients.
            const auto expected = sn3d (7, transform (rotation (a[0], a[1], a[2]), dir));
            double worst = 0.0;
            for (int ch = 0; ch < 64; ++ch)
                for (int i = 160; i < 320; ++i)
                    worst = worseOf (worst, std::abs (w.getSample (ch, i)
                                                      - 0.5 * expected[static_cast<size_t> (ch)] * std::sin (0.05 * (i - 160) + 0.3)));
            EXPECT_LT (worst, 1.0e-4);
        }
}

TEST (DelayRotation, AnAngleChangeFadesOverOneBlockAndAnOrderChangeDoesNot)
{
    // A front source of constant level (W and x), undelayed (0 ms): the tap's y output is
    // sin(yaw) times x.
    auto p = makeProcessor (3);
    onlyTap (*p, 0, 0.0f, 0.0f, -60.0f);
    set (*p, "dryGain_dB", -60.0f);
    const int n = 1024;
    p->prepareToPlay (8000.0, n); // 128 ms blocks: the order is scanned in every other block
    // Straight ahead the y coefficient, channel 1, is 0. Whatever appears there comes from the
    // rotation, and the dry part adds nothing to it.
    const auto front = sn3d (3, { 1, 0, 0 });

    auto block = [&] (int order) {
        juce::AudioBuffer<float> b (16, n);
        b.clear();
        for (int ch = 0; ch < vanto::numChannelsForOrder (order); ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, static_cast<float> (front[static_cast<size_t> (ch)]));
        process (*p, b);
        return b;
    };

    // Two blocks, because the scan runs in every other one: whichever of the two it falls in, the
    // order has settled at 1 before the yaw moves.
    block (1);
    block (1);
    ASSERT_EQ (p->getWorkingOrder(), 1);

    // The scan of this block finds order 3, as the yaw turns to 90: the new matrix at once.
    setTap (*p, 0, "_yaw", 90.0f);
    auto b = block (3);
    ASSERT_EQ (p->getWorkingOrder(), 3);
    // The level is 1 from the first sample on. A fade would have started at 0 and risen over the
    // block.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (b.getSample (1, i), 1.0f, 1.0e-5f) << i;

    // One more block at the same angle and order, so that the next change is one of angle alone.
    block (3);
    // The order stays: the yaw back to 0 fades over exactly this block.
    setTap (*p, 0, "_yaw", 0.0f);
    b = block (3);
    ASSERT_EQ (p->getWorkingOrder(), 3);
    // The fade is linear and starts from the old angle: 1 at sample 0, 0.5 at 512, and 1/1024 at
    // the last sample, so 0 is reached with the next block.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (b.getSample (1, i), 1.0f - static_cast<float> (i) / n, 1.0e-5f) << i;
    b = block (3);
    EXPECT_LT (b.getMagnitude (1, 0, n), 1.0e-5f); // settled
}
