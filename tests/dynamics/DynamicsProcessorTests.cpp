// The compressor and the gate through processBlock: attack and release times on level steps, the
// gate's ratio boundary through its parameter, one gain on every channel of the working order,
// the channels outside it, odd buffers, hostile parameter values, the gain-reduction history, and
// no allocation in processBlock.

#include "AllocationCounter.h"
#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dynamics_test;

namespace
{
template <typename P>
class BothProcessors : public testing::Test
{
};
using ProcessorTypes = testing::Types<SqueezoAudioProcessor, FloorixAudioProcessor>;
TYPED_TEST_SUITE (BothProcessors, ProcessorTypes);

/** Samples from the 10 % to the 90 % point of a step of the gain (in dB) that starts at `from`. */
double riseTime (const std::vector<float>& gainDb, size_t from, size_t to)
{
    const double start = gainDb[from], end = gainDb[to - 1];
    const double span = end - start;
    std::optional<size_t> at10, at90;
    for (size_t i = from; i < to; ++i)
    {
        const double progress = (gainDb[i] - start) / span;
        if (! at10 && progress >= 0.1)
            at10 = i;
        if (! at90 && progress >= 0.9)
            at90 = i;
    }
    if (! at10 || ! at90)
        return -1.0;
    return static_cast<double> (*at90 - *at10);
}

struct TimingCase
{
    float attackMs, releaseMs;
    double sampleRate;
};

/** Two samples, or a thousandth of the time: the detector settles within a few samples. */
double timingTolerance (double samples)
{
    return std::max (2.0, 0.001 * samples);
}

const TimingCase timingCases[] = { { 0.5f, 200.0f, 44100.0 }, { 10.0f, 50.0f, 48000.0 }, { 200.0f, 0.5f, 96000.0 } };

/** The gain the processor applies to a DC level stepped from `first` to `second` and back (dB),
    each held for `hold` samples, with the peak detector so the level settles within samples.
    Returns the gain in dB per sample. */
std::vector<float> gainOnLevelSteps (DynamicsAudioProcessor& p, double sampleRate, double first, double second, int hold)
{
    p.prepareToPlay (sampleRate, 512);
    const float a = dbToGain (first), b = dbToGain (second);
    const auto out = runChannel0 (p, 4, 3 * hold, [&] (int i) { return i < hold || i >= 2 * hold ? a : b; });
    std::vector<float> gainDb;
    for (int i = 0; i < 3 * hold; ++i)
    {
        const float in = i < hold || i >= 2 * hold ? a : b;
        gainDb.push_back (20.0f * std::log10 (out[static_cast<size_t> (i)] / in));
    }
    return gainDb;
}
} // namespace

namespace
{
/** Steps the level from `first` to `second` dB and back, each held until settled, at 4:1 below
    or above a -30 dB threshold, and checks the settled gain (dB) after the first step and the
    10-90 % times of both steps: the first is the attack when `firstStepIsAttack`. */
template <typename P>
void checkTiming (double first, double second, double settledReduction, bool firstStepIsAttack)
{
    for (const auto& c : timingCases)
    {
        SCOPED_TRACE (testing::Message() << c.attackMs << " / " << c.releaseMs << " ms at " << c.sampleRate);
        auto p = makeProcessor<P>();
        set (*p, { { "threshold", -30.0f }, { "ratio", 4.0f }, { "levelDetect", 0.0f }, { "attack", c.attackMs },
                   { "release", c.releaseMs } });

        const int hold = static_cast<int> (8.0 * std::max (c.attackMs, c.releaseMs) * c.sampleRate / 1000.0);
        const auto g = gainOnLevelSteps (*p, c.sampleRate, first, second, hold);
        EXPECT_NEAR (g[static_cast<size_t> (hold - 1)], 0.0, 1e-3);
        EXPECT_NEAR (g[static_cast<size_t> (2 * hold - 1)], settledReduction, 1e-2);

        const double attack = c.attackMs * c.sampleRate / 1000.0, release = c.releaseMs * c.sampleRate / 1000.0;
        const double firstStep = firstStepIsAttack ? attack : release, secondStep = firstStepIsAttack ? release : attack;
        const auto h = static_cast<size_t> (hold);
        EXPECT_NEAR (riseTime (g, h, 2 * h), firstStep, timingTolerance (firstStep));
        EXPECT_NEAR (riseTime (g, 2 * h, 3 * h), secondStep, timingTolerance (secondStep));
    }
}
} // namespace

TEST (CompressorTiming, AttackAndReleaseTakeTheirTimesFromTenToNinetyPercent)
{
    // -40 dB is below the threshold, -10 dB is 20 dB above it: 15 dB of reduction at 4:1, reached
    // with the attack time.
    checkTiming<SqueezoAudioProcessor> (-40.0, -10.0, -15.0, true);
}

TEST (GateTiming, OpeningIsTheAttackAndClosingTheRelease)
{
    // Open above the threshold; 10 dB below it the gate takes 30 dB more at 4:1, closing with the
    // release time.
    checkTiming<FloorixAudioProcessor> (-10.0, -40.0, -30.0, false);
}

TEST (GateRatio, TheTopOfTheRangeThroughTheParameterIsAGate)
{
    struct Case
    {
        float ratio;
        double expectedGainDb; // nothing audible for the gate
    };
    // 1 dB below a -30 dB threshold, hard knee: (R' - 1) dB less.
    const Case cases[] = { { 19.8f, -18.8 }, { 19.9f, -18.9 }, { 20.0f, -HUGE_VAL } };
    for (const auto& c : cases)
    {
        auto p = makeProcessor<FloorixAudioProcessor>();
        set (*p, { { "threshold", -30.0f }, { "kneeWidth", 0.0f }, { "ratio", c.ratio }, { "levelDetect", 0.0f },
                   { "attack", 0.5f }, { "release", 0.5f } });
        p->prepareToPlay (48000.0, 512);

        const float level = dbToGain (-31.0);
        const auto out = runChannel0 (*p, 4, 4800, [&] (int) { return level; });
        if (std::isinf (c.expectedGainDb))
            EXPECT_EQ (out.back(), 0.0f) << c.ratio; // s reached -100 dB or less: exactly nothing
        else
            EXPECT_NEAR (20.0 * std::log10 (out.back() / level), c.expectedGainDb, 1e-3) << c.ratio;
    }
}

TEST (CompressorGain, SilenceSettlesTheGateAtItsDepthAndTheCompressorOpen)
{
    auto compressor = makeProcessor<SqueezoAudioProcessor>();
    auto gate = makeProcessor<FloorixAudioProcessor>();
    for (DynamicsAudioProcessor* p : { static_cast<DynamicsAudioProcessor*> (compressor.get()), static_cast<DynamicsAudioProcessor*> (gate.get()) })
    {
        set (*p, "makeUpGain", 6.0f);
        p->prepareToPlay (48000.0, 512);
    }
    // A unit channel in the working order shows the gain itself.
    juce::AudioBuffer<float> b (4, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        b.clear();
        for (int i = 0; i < 512; ++i)
            b.setSample (1, i, 1.0f);
        compressor->processBlock (b, midi);
    }
    EXPECT_NEAR (b.getSample (1, 511), dbToGain (6.0), 1e-6);

    for (int block = 0; block < 40; ++block)
    {
        b.clear();
        for (int i = 0; i < 512; ++i)
            b.setSample (1, i, 1.0f);
        gate->processBlock (b, midi);
    }
    // T -30, R 2: L -100 gives g -70 dB. In single precision the smoothing stops short by what
    // one step can no longer move.
    EXPECT_NEAR (20.0 * std::log10 (b.getSample (1, 511)), -70.0 + 6.0, 1e-2);
}

//==================================================================================================
TYPED_TEST (BothProcessors, OneGainOnEveryChannelOfTheWorkingOrder)
{
    for (int order : { 1, 3, 7 })
    {
        SCOPED_TRACE (testing::Message() << "order " << order);
        auto p = makeProcessor<TypeParam>();
        set (*p, { { "threshold", -30.0f }, { "ratio", 4.0f }, { "kneeWidth", 6.0f }, { "attack", 1.0f },
                   { "release", 20.0f }, { "makeUpGain", 3.0f } });
        p->prepareToPlay (48000.0, 512);
        ASSERT_EQ (p->getTotalNumInputChannels(), 64);

        const int n = vanto::numChannelsForOrder (order);
        juce::MidiBuffer midi;
        float smallestGain = 1.0e30f;
        for (int block = 0; block < 12; ++block)
        {
            juce::AudioBuffer<float> in (64, 512);
            in.clear();
            fillNoise (in, 2, n, 0.3f, static_cast<unsigned> (block * 100 + order));
            for (int i = 0; i < 512; ++i)
            {
                // A loud, swelling omnidirectional channel, and a unit channel that shows the gain.
                const auto t = static_cast<float> (block * 512 + i);
                in.setSample (0, i, 0.9f * std::sin (0.05f * t) * std::sin (0.0007f * t));
                in.setSample (1, i, 1.0f);
            }
            juce::AudioBuffer<float> out (in);
            p->processBlock (out, midi);
            ASSERT_EQ (p->getWorkingOrder(), order);

            for (int i = 0; i < 512; ++i)
            {
                const float gain = out.getSample (1, i);
                ASSERT_TRUE (std::isfinite (gain));
                smallestGain = std::min (smallestGain, gain);
                for (int ch = 0; ch < n; ++ch)
                    ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * gain) << "channel " << ch << " sample " << i;
                for (int ch = n; ch < 64; ++ch)
                    ASSERT_EQ (out.getSample (ch, i), 0.0f);
            }
        }
        EXPECT_LT (smallestGain, 0.5f * dbToGain (3.0)) << "the dynamics acted";
    }
}

TYPED_TEST (BothProcessors, ChannelsAboveTheOrderCarryOnlyTheInputGain)
{
    auto p = makeProcessor<TypeParam>();
    set (*p, { { "inputGain", -6.0f }, { "threshold", -40.0f }, { "makeUpGain", 12.0f } });
    p->prepareToPlay (48000.0, 256);

    // Sixteen channels whose scan finds order 2: the order-3 channels it measures (9, 12, 15) are
    // silent, the others of that order are not.
    juce::AudioBuffer<float> in (16, 256);
    in.clear();
    fillNoise (in, 0, 9, 0.5f, 7);
    for (int ch : { 10, 11, 13, 14 })
        fillNoise (in, ch, ch + 1, 0.5f, static_cast<unsigned> (ch));

    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    p->processBlock (out, midi);
    ASSERT_EQ (p->getWorkingOrder(), 2);

    const float inputGain = juce::Decibels::decibelsToGain (-6.0f);
    int changed = 0;
    for (int i = 0; i < 256; ++i)
    {
        for (int ch = 9; ch < 16; ++ch)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * inputGain) << ch;
        changed += out.getSample (4, i) != in.getSample (4, i) * inputGain ? 1 : 0;
    }
    EXPECT_GT (changed, 200) << "channels of the order get the dynamics gain";
}

TYPED_TEST (BothProcessors, OutputsWithoutAnInputAreCleared)
{
    auto p = makeProcessor<TypeParam>();
    p->getBus (true, 3)->enable (false);
    ASSERT_EQ (p->getTotalNumInputChannels(), 48);
    ASSERT_EQ (p->getTotalNumOutputChannels(), 64);
    p->prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> b (64, 128);
    fillNoise (b, 0, 64, 0.5f, 3);
    juce::MidiBuffer midi;
    p->processBlock (b, midi);
    for (int ch = 48; ch < 64; ++ch)
        EXPECT_EQ (b.getMagnitude (ch, 0, 128), 0.0f) << ch;
    EXPECT_GT (b.getMagnitude (47, 0, 128), 0.0f);
}

TYPED_TEST (BothProcessors, BuffersWithoutChannelsOrSamplesDoNothingHarmful)
{
    auto p = makeProcessor<TypeParam>();
    p->prepareToPlay (48000.0, 512);
    p->visualiser.setSize (360, 162);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> none (0, 512);
    p->processBlock (none, midi);
    juce::AudioBuffer<float> empty (64, 0);
    p->processBlock (empty, midi);
    EXPECT_EQ (p->visualiser.history.getColumnSampleCount(), 0);

    // And the next real block is processed as usual.
    juce::AudioBuffer<float> b (4, 512);
    fillNoise (b, 0, 4, 0.5f, 2);
    p->processBlock (b, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (1, i)));
    EXPECT_EQ (p->visualiser.history.getColumnSampleCount(), 512);
}

TYPED_TEST (BothProcessors, NonFiniteParameterValuesAreReplacedByTheLastFiniteOnes)
{
    auto hostile = makeProcessor<TypeParam>();
    auto twin = makeProcessor<TypeParam>();
    for (DynamicsAudioProcessor* p : { static_cast<DynamicsAudioProcessor*> (hostile.get()), static_cast<DynamicsAudioProcessor*> (twin.get()) })
    {
        set (*p, { { "threshold", -35.0f }, { "ratio", 6.0f }, { "kneeWidth", 2.0f }, { "attack", 3.0f },
                   { "release", 40.0f }, { "makeUpGain", 2.0f }, { "inputGain", 1.0f } });
        p->prepareToPlay (48000.0, 512);
    }

    juce::MidiBuffer midi;
    auto run = [&] (DynamicsAudioProcessor& p, int block) {
        juce::AudioBuffer<float> b (4, 512);
        fillNoise (b, 0, 4, 0.4f, static_cast<unsigned> (block));
        p.processBlock (b, midi);
        return b;
    };
    for (int block = 0; block < 4; ++block)
    {
        run (*hostile, block);
        run (*twin, block);
    }

    // A host hands over values that are not numbers, which JUCE's ranges let through.
    for (const auto* id : DynamicsAudioProcessor::parameterIDs)
        hostile->parameters.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (std::isnan (raw (*hostile, "attack")));

    for (int block = 4; block < 40; ++block)
    {
        const auto a = run (*hostile, block);
        const auto b = run (*twin, block);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << " channel " << ch;
    }
}

//==================================================================================================
TYPED_TEST (BothProcessors, HistoryRecordsPeaksAndTheGainFactorWithoutMakeUp)
{
    auto p = makeProcessor<TypeParam>();
    // No reduction anywhere on the curve; 6 dB of make-up.
    set (*p, { { "ratio", 1.0f }, { "threshold", 0.0f }, { "makeUpGain", 6.0f } });
    p->prepareToPlay (48000.0, 512);
    p->visualiser.setSize (360, 162); // 1067 samples per column

    const float amplitude = dbToGain (-6.0);
    runChannel0 (*p, 4, 1067 * 20 + 5, [&] (int i) { return amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (i) / 48000.0f); });

    const auto* g = p->visualiser.history.geometryForDisplay();
    ASSERT_NE (g, nullptr);
    EXPECT_EQ (g->columnWriteIndex.load(), 20);
    EXPECT_EQ (p->visualiser.history.getColumnSampleCount(), 5);
    for (int column = 0; column < 20; ++column)
    {
        EXPECT_NEAR (g->entry (0, column), amplitude, 0.002f * amplitude) << column;
        EXPECT_NEAR (g->entry (1, column), amplitude * dbToGain (6.0), 0.002f) << column;
        EXPECT_EQ (g->entry (2, column), 1.0f) << column;
    }
    // The rest of the ring still shows an empty history.
    EXPECT_EQ (g->entry (0, 20), 0.0f);
    EXPECT_EQ (g->entry (2, g->length - 1), 1.0f);
}

TYPED_TEST (BothProcessors, HistoryRecordsTheSmallestGainOfEachColumn)
{
    auto p = makeProcessor<TypeParam>();
    set (*p, { { "threshold", -20.0f }, { "ratio", 20.0f }, { "levelDetect", 0.0f }, { "attack", 0.5f },
               { "release", 0.5f } });
    p->prepareToPlay (48000.0, 512);
    p->visualiser.setSize (2000, 100); // 192 samples per column

    // Loud for a column and a half, then quiet: the compressor reduces the loud part, the gate the
    // quiet part, and each column records the smallest factor the output got.
    const float loud = dbToGain (-5.0), quiet = dbToGain (-40.0);
    const auto out = runChannel0 (*p, 4, 192 * 4, [&] (int i) { return i < 288 ? loud : quiet; });
    const auto* g = p->visualiser.history.geometryForDisplay();
    ASSERT_EQ (g->columnWriteIndex.load(), 4);
    for (int column = 0; column < 4; ++column)
    {
        float smallest = 1.0e30f, inPeak = 0.0f, outPeak = 0.0f;
        for (int i = column * 192; i < (column + 1) * 192; ++i)
        {
            const float in = i < 288 ? loud : quiet;
            smallest = std::min (smallest, out[static_cast<size_t> (i)] / in);
            inPeak = std::max (inPeak, in);
            outPeak = std::max (outPeak, std::abs (out[static_cast<size_t> (i)]));
        }
        EXPECT_NEAR (g->entry (2, column), smallest, 1e-5f * std::max (smallest, 1e-3f)) << column;
        EXPECT_EQ (g->entry (0, column), inPeak) << column;
        EXPECT_EQ (g->entry (1, column), outPeak) << column;
    }
}

TYPED_TEST (BothProcessors, NothingIsCountedBeforeTheViewIsLaidOut)
{
    auto p = makeProcessor<TypeParam>();
    p->prepareToPlay (48000.0, 4096);
    juce::AudioBuffer<float> b (4, 4096);
    fillNoise (b, 0, 4, 0.5f, 1);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
        p->processBlock (b, midi);
    EXPECT_EQ (p->visualiser.history.getColumnSampleCount(), 0);
    EXPECT_EQ (p->visualiser.history.geometryForDisplay(), nullptr);

    // A view of no width records nothing either.
    p->visualiser.setSize (0, 162);
    p->processBlock (b, midi);
    EXPECT_EQ (p->visualiser.history.getColumnSampleCount(), 0);
}

TYPED_TEST (BothProcessors, AnotherSampleRateLaysTheViewOutAgain)
{
    auto p = makeProcessor<TypeParam>();
    p->prepareToPlay (44100.0, 512);
    p->visualiser.setSize (360, 162);
    EXPECT_EQ (p->visualiser.history.geometryForDisplay()->samplesPerColumn, 980);

    // The same rate keeps the layout and only starts the history afresh.
    const auto* before = p->visualiser.history.geometryForDisplay();
    p->prepareToPlay (44100.0, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (p->visualiser.history.geometryForDisplay(), before);

    p->prepareToPlay (96000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (p->visualiser.history.geometryForDisplay()->samplesPerColumn, 2133);
}

TYPED_TEST (BothProcessors, ProcessBlockAllocatesNothingWhileParametersOrdersAndBlockSizesChange)
{
    auto p = makeProcessor<TypeParam>();
    const int blockSize = 512;
    p->prepareToPlay (48000.0, blockSize);
    p->visualiser.setSize (360, 162); // an open editor's view: the history records

    juce::AudioBuffer<float> block (64, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int orders[] = { 7, 1, 3, 0 };

    long long allocations = 0;
    for (int index = 0; index < 400; ++index)
    {
        // Parameter changes come from the host between blocks (the listeners may allocate there).
        if (index % 3 == 0)
            for (auto* parameter : p->getParameters())
                parameter->setValueNotifyingHost (unit (rng));
        // The editor is resized: the audio thread takes the new layout over.
        if (index == 200)
            p->visualiser.setSize (300, 162);
        const int n = 1 + static_cast<int> (unit (rng) * (blockSize - 1));
        block.setSize (64, n, false, false, true);
        block.clear();
        fillNoise (block, 0, vanto::numChannelsForOrder (orders[(index / 25) % 4]), 0.8f * unit (rng),
                   static_cast<unsigned> (index));

        const auto before = vanto::test::allocationsOnThisThread();
        p->processBlock (block, midi);
        allocations += vanto::test::allocationsOnThisThread() - before;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (p->visualiser.history.isRecording());
}
