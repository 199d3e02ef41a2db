// The delay's processor against what hosts and stored state can hand it: values that are not
// finite numbers, blocks longer than prepared or empty, no channels, memory that cannot be had,
// state saved and loaded on another thread while blocks run, and the lifecycle calls.

#include "DelayTestSupport.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace delay_test;

// Bad values go in through poke, which stores to the raw atomic and so skips the range conversion
// that set performs. The settings held by each line and rotator are checked as well as the audio,
// because a NaN kept there could spoil a later block.
TEST (DelayRobustness, ValuesThatAreNotFiniteNeverReachTheAudio)
{
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.bpm = 120.0;
    p->setPlayHead (&head);
    for (int tap = 0; tap < 5; ++tap)
    {
        setTap (*p, tap, "_bypass", 0.0f);
        setTap (*p, tap, "_sync", tap % 2 == 0 ? 1.0f : 0.0f);
        setTap (*p, tap, "_dBfeedback", -3.0f);
        setTap (*p, tap, "_yaw", 30.0f * tap);
    }
    p->prepareToPlay (8000.0, 256);

    juce::AudioBuffer<float> block (4, 256);
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
    // A parameter is poked when its index plus the round is a multiple of 3, and that sum modulo 5
    // picks the value. As 3 and 5 share no factor, 15 rounds bring each parameter all five values:
    // sums 0, 3, 6, 9, 12 pick entries 0, 3, 1, 4, 2.
    for (int round = 0; round < 40; ++round)
    {
        // Every parameter, one after another, takes a value no parameter could hold.
        for (auto* param : p->getParameters())
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                if ((param->getParameterIndex() + round) % 3 == 0)
                    poke (*p, withID->paramID, hostile[(param->getParameterIndex() + round) % 5]);
        if (round % 7 == 0)
            head.bpm = std::numeric_limits<double>::quiet_NaN();
        else
            head.bpm = 120.0;

        fillNoise (block, static_cast<unsigned> (round));
        process (*p, block);
        ASSERT_TRUE (allFinite (block)) << "round " << round;
        for (auto* line : p->delayLines)
        {
            // A delay equal to the line length would wrap round to the slot being written, hence
            // the strict upper bound.
            ASSERT_GE (line->delaySamples, 0);
            ASSERT_LT (line->delaySamples, line->getLineLength());
            ASSERT_TRUE (std::isfinite (line->feedbackDb) && std::isfinite (line->gainDb));
        }
        for (auto* rotator : p->rotators)
            ASSERT_TRUE (std::isfinite (rotator->yawDeg) && std::isfinite (rotator->pitchDeg) && std::isfinite (rotator->rollDeg));
    }
    // head is declared after p and so is destroyed first; detaching it keeps the processor from
    // holding a dangling pointer during its own destruction.
    p->setPlayHead (nullptr);
}

TEST (DelayRobustness, StoredStateWithNonNumbersLoadsWithoutThem)
{
    auto p = makeProcessor (1);
    setTap (*p, 0, "_time", 120.0f);
    setTap (*p, 0, "_dBfeedback", -12.0f);
    const auto blob = vanto::test::stateBlobOf ("<VantoDelayParams><PARAM id=\"Delay0_time\" value=\"nan\"/>"
                                                "<PARAM id=\"Delay0_dBfeedback\" value=\"inf\"/>"
                                                "<PARAM id=\"Delay0_yaw\" value=\"45\"/>"
                                                "<PARAM id=\"Delay0_syncFactor\" value=\"-inf\"/></VantoDelayParams>");
    p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (get (*p, "Delay0_time"), 120.0f);
    EXPECT_EQ (get (*p, "Delay0_dBfeedback"), -12.0f);
    EXPECT_EQ (get (*p, "Delay0_yaw"), 45.0f);
    EXPECT_EQ (get (*p, "Delay0_syncFactor"), 4.0f);

    // A state of another plug-in, or a malformed one, changes nothing.
    for (const juce::String& text : { juce::String ("<VantoGateParams><PARAM id=\"Delay0_yaw\" value=\"10\"/></VantoGateParams>"),
                                      juce::String ("<VantoDelayParams><PARAM id=\"Delay0_yaw\"") })
    {
        // The first text is well formed and uses a real parameter id, so its root tag alone must
        // get it refused; the second breaks off inside an element. The 45 from the load above must
        // survive both.
        const auto foreign = vanto::test::stateBlobOf (text);
        p->setStateInformation (foreign.getData(), static_cast<int> (foreign.getSize()));
        EXPECT_EQ (get (*p, "Delay0_yaw"), 45.0f);
    }
}

TEST (DelayRobustness, StateRoundTripKeepsEveryParameter)
{
    auto p = makeProcessor (1);
    juce::Random random (41);
    for (auto* param : p->getParameters())
        param->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    // A second processor is used so that the random values can reach it through the blob alone.
    auto restored = makeProcessor (1);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < p->getParameters().size(); ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), p->getParameters()[i]->getValue(), 1.0e-6f) << i;
}

TEST (DelayRobustness, LongBlocksArePiecesOfThePreparedLength)
{
    // The same signal in host blocks of four times the prepared size and in prepared-size blocks.
    auto configure = [] (EchonaAudioProcessor& p) {
        // At 8 kHz the times of 3, 14, 25, 36 and 47 ms are 24, 112, 200, 288 and 376 samples, so
        // some echoes return within a 256-sample block and others after it.
        for (int tap = 0; tap < 5; ++tap)
        {
            setTap (p, tap, "_bypass", 0.0f);
            setTap (p, tap, "_time", 3.0f + 11.0f * tap);
            setTap (p, tap, "_dBfeedback", -4.0f - tap);
            setTap (p, tap, "_yaw", 20.0f * tap - 40.0f);
            setTap (p, tap, "_pitch", 15.0f * tap);
        }
        p.prepareToPlay (8000.0, 256);
    };
    auto pieces = makeProcessor (3), blocks = makeProcessor (3);
    configure (*pieces);
    configure (*blocks);

    juce::AudioBuffer<float> in (16, 4096);
    fillNoise (in, 43);
    const auto a = render (*pieces, in, 1024);
    const auto b = render (*blocks, in, 256);
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << ch << ", " << i;
}

TEST (DelayRobustness, EmptyBlocksMoveNothingAndKeepAFadeForTheNextBlock)
{
    auto p = makeProcessor (1);
    onlyTap (*p, 0, 0.0f, 0.0f, -60.0f);
    set (*p, "dryGain_dB", -60.0f);
    p->prepareToPlay (8000.0, 256);

    // A front source: the tap's y output is sin(yaw) times x.
    auto front = [] (int n) {
        // Channels 0 and 3 are W and X in ACN order, channel 1 is Y. Y is silent in the input, so
        // whatever is read there later comes from the rotation.
        juce::AudioBuffer<float> b (4, n);
        b.clear();
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, 1.0f);
            b.setSample (3, i, 1.0f);
        }
        return b;
    };
    auto b = front (256);
    process (*p, b);
    const int position = p->delayLines[0]->writePos;

    // The yaw change is pending when the empty block arrives. That block has no samples to fade
    // over, so it must not use the change up.
    setTap (*p, 0, "_yaw", 90.0f);
    juce::AudioBuffer<float> empty (4, 0);
    process (*p, empty);
    EXPECT_EQ (p->delayLines[0]->writePos, position);

    b = front (256);
    process (*p, b);
    // The block fades linearly from the unturned to the turned signal: sample 64 expects 0.25 and
    // sample 128 expects 0.5. Turning the angle gradually would give sin(45 degrees) = 0.707 in
    // the middle, and a change used up by the empty block would give 1 from the first sample.
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (b.getSample (1, i), static_cast<float> (i) / 256.0f, 1.0e-5f) << i;

    // A buffer without channels: nothing to do, and no working order.
    juce::AudioBuffer<float> none (0, 256);
    process (*p, none);
    EXPECT_EQ (p->getWorkingOrder(), -1);
}

TEST (DelayRobustness, LinesThatCannotBeHadLeaveTheDrySignalAndSaySo)
{
    auto p = makeProcessor (1);
    set (*p, "dryGain_dB", -6.0f);
    p->lineMemoryLimitBytes = 1000;
    p->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (p->delayLinesUnavailable());
    EXPECT_EQ (p->delayLines.size(), 0);

    juce::AudioBuffer<float> in (4, 256);
    fillNoise (in, 47);
    for (int block = 0; block < 8; ++block)
    {
        auto b = in;
        process (*p, b);
        // Equality is exact from the first block on, so the dry gain has to apply without a ramp
        // and no tap may add anything.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i) * juce::Decibels::decibelsToGain (-6.0f));
    }
    p->reset();

    // A sample rate that no line can be made for reads the same way.
    p->lineMemoryLimitBytes = std::numeric_limits<std::size_t>::max();
    // The limit was lifted just before, so the sample rate is the one reason left for having no
    // lines.
    p->prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 256);
    EXPECT_TRUE (p->delayLinesUnavailable());

    // Enough memory at the next preparation: the taps work again.
    p->prepareToPlay (8000.0, 256);
    EXPECT_FALSE (p->delayLinesUnavailable());
    const auto out = render (*p, impulse (4, 512), 256);
    // The impulse appears at 0 as the dry signal and at 400, which is 50 ms at 8 kHz, as the echo
    // of the tap settings a new processor starts with.
    EXPECT_EQ (nonZeroSamples (out, 0), (std::vector<int> { 0, 400 }));
}

TEST (DelayRobustness, PreparingAndResettingEmptyTheLines)
{
    auto p = makeProcessor (1);
    onlyTap (*p, 0, 100.0f, 0.0f, -3.0f);
    p->prepareToPlay (8000.0, 256);
    // Sends an impulse, runs the step, then returns the peak of channel 0 over 4000 samples of
    // silence. The echo is due 800 samples after the impulse, past the first block of 256, so it
    // is still inside the line when the step runs.
    auto heardAfter = [&] (const std::function<void()>& step) {
        juce::AudioBuffer<float> b (4, 256);
        b.clear();
        b.setSample (0, 0, 1.0f);
        process (*p, b);
        step();
        juce::AudioBuffer<float> silence (4, 4000);
        silence.clear();
        const auto out = render (*p, silence, 256);
        return out.getMagnitude (0, 0, out.getNumSamples());
    };
    // The control: with a step that does nothing the echo must be heard, otherwise the zeros below
    // would prove nothing.
    EXPECT_GT (heardAfter ([] {}), 0.5f);
    EXPECT_EQ (heardAfter ([&] { p->prepareToPlay (8000.0, 128); }), 0.0f);
    EXPECT_EQ (heardAfter ([&] { p->reset(); }), 0.0f);
    EXPECT_EQ (heardAfter ([&] { p->releaseResources(); p->prepareToPlay (8000.0, 128); }), 0.0f);
    // Ten seconds at 8 kHz plus the 128 samples of the latest preparation, not the 256 of the
    // first.
    EXPECT_EQ (p->delayLines[0]->getLineLength(), 80128);
}

TEST (DelayRobustness, StateSavedAndLoadedOnAnotherThreadWhileBlocksRun)
{
    auto p = makeProcessor (1);
    FakePlayHead head;
    head.bpm = 133.0;
    p->setPlayHead (&head);
    for (int tap = 0; tap < 5; ++tap)
    {
        setTap (*p, tap, "_bypass", 0.0f);
        setTap (*p, tap, "_sync", tap % 2 == 0 ? 1.0f : 0.0f);
    }
    p->prepareToPlay (8000.0, 64);

    juce::MemoryBlock a, b;
    p->getStateInformation (a);
    setTap (*p, 1, "_yaw", 77.0f);
    setTap (*p, 1, "_time", 2500.0f);
    p->getStateInformation (b);

    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            // Even rounds load a and odd rounds load b. Round 299 is the last and is odd, so the
            // run ends on b with its yaw of 77.
            const auto& next = i % 2 == 0 ? a : b;
            p->setStateInformation (next.getData(), static_cast<int> (next.getSize()));
            ++rounds;
        }
        done = true;
    });

    juce::AudioBuffer<float> block (4, 64);
    int blocks = 0;
    // Blocks run for as long as the other thread is working, and at least 50 of them even if it
    // finishes early.
    while (! done || blocks < 50)
    {
        fillNoise (block, static_cast<unsigned> (blocks));
        process (*p, block);
        ASSERT_TRUE (allFinite (block));
        ++blocks;
    }
    host.join();
    EXPECT_EQ (rounds.load(), 300);
    EXPECT_EQ (get (*p, "Delay1_yaw"), 77.0f); // the last state loaded
    p->setPlayHead (nullptr);
}
