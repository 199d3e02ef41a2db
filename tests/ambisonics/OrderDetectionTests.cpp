#include "OrderDetection.h"
#include "PluginWrapperScope.h"
#include "SkeletonProcessor.h"

#include <gtest/gtest.h>

#include <set>

using namespace vanto;

namespace
{
constexpr float kThreshold = OrderDetection::silenceThreshold;

/** A block with signal on every channel of the listed orders (all three scanned channels of an
    order and the rest of its band), silence elsewhere. */
template <typename T = float>
juce::AudioBuffer<T> makeField (int numChannels, std::set<int> ordersWithSignal, T level = T (0.25), int numSamples = 64)
{
    juce::AudioBuffer<T> b (numChannels, numSamples);
    b.clear();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int order = (int) std::floor (std::sqrt ((double) ch));
        if (ordersWithSignal.count (order) == 0)
            continue;
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (i % 2 == 0 ? level : -level));
    }
    return b;
}

int runOnce (OrderDetection& d, const juce::AudioBuffer<float>& b, int maxOrder = 10)
{
    d.prepare (48000.0, 512); // the first block after prepare is scanned
    return d.detectInputOrder (b, maxOrder);
}
} // namespace

TEST (OrderDetection, ScanResults)
{
    const struct
    {
        const char* what;
        int channels;
        std::set<int> signal;
        int initial;
        int maxOrder;
        int expected;
    } cases[] = {
        { "4 channels of order 1", 4, { 0, 1 }, 7, 7, 1 },
        { "16 channels, all with signal", 16, { 0, 1, 2, 3 }, 7, 7, 3 },
        { "64 channels of first-order material", 64, { 0, 1 }, 7, 7, 1 },
        { "64 channels of third-order material", 64, { 0, 1, 2, 3 }, 7, 7, 3 },
        { "orders 4 and 5 silent hide 6 and 7", 64, { 0, 1, 2, 3, 6, 7 }, 7, 7, 3 },
        { "one silent order does not end the scan", 64, { 0, 1, 2, 3, 5, 6, 7 }, 7, 7, 7 },
        { "9 channels, order 2 silent, keeps the previous estimate bounded", 9, { 0, 1 }, 7, 7, 2 },
        { "9 channels, order 2 silent, previous estimate 1", 9, { 0, 1 }, 1, 7, 1 },
        { "121 channels of tenth-order material", 121, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 7, 10, 10 },
        { "121 channels capped at the highest order", 121, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 7, 7, 7 },
        { "112 channels outside REAPER stay within storage", 112, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 7, 7, 7 },
        { "256 channels never scan beyond order 10", 256, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }, 7, 10, 10 },
        { "16 channels, orders 2 and 3 silent", 16, { 0, 1 }, 7, 7, 1 },
        { "16 channels, order 3 silent", 16, { 0, 1, 2 }, 7, 7, 2 },
        { "2 channels", 2, { 0 }, 7, 7, 0 },
    };

    for (const auto& c : cases)
    {
        OrderDetection d;
        d.detectedOrder = c.initial;
        EXPECT_EQ (runOnce (d, makeField (c.channels, c.signal), c.maxOrder), c.expected) << c.what;
        EXPECT_EQ (d.workingOrder.load(), c.expected) << c.what;
    }
}

TEST (OrderDetection, SilenceAndClearedBuffersKeepTheEstimate)
{
    OrderDetection d;
    EXPECT_EQ (runOnce (d, makeField (64, { 0, 1, 2, 3 })), 3);

    EXPECT_EQ (runOnce (d, makeField (64, {})), 3) << "a pause keeps the order";

    auto cleared = makeField (64, { 0, 1 });
    cleared.clear(); // marks the buffer as holding only silence
    EXPECT_EQ (runOnce (d, cleared), 3);

    juce::AudioBuffer<float> noSamples (64, 0);
    EXPECT_EQ (runOnce (d, noSamples), 3);
}

TEST (OrderDetection, ExactThresholds)
{
    // A constant 2^-23 on one channel has an RMS of exactly 2^-23: silent.
    {
        OrderDetection d;
        auto b = makeField (16, { 0, 1 });
        for (int ch : { 4, 6, 8 })
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.0f, b.getNumSamples());
        juce::FloatVectorOperations::fill (b.getWritePointer (6), kThreshold, b.getNumSamples());
        EXPECT_EQ (runOnce (d, b), 1) << "a sum of exactly 2^-23 is silent";

        juce::FloatVectorOperations::fill (b.getWritePointer (6), kThreshold * 2.0f, b.getNumSamples());
        EXPECT_EQ (runOnce (d, b), 2);
    }
    // The gate: a half-sum of exactly 2^-23 keeps the estimate.
    {
        OrderDetection d;
        d.detectedOrder = 5;
        auto b = makeField (64, { 2, 3 });
        juce::FloatVectorOperations::fill (b.getWritePointer (0), kThreshold * 2.0f, b.getNumSamples());
        EXPECT_EQ (runOnce (d, b), 5);

        juce::FloatVectorOperations::fill (b.getWritePointer (0), kThreshold * 4.0f, b.getNumSamples());
        EXPECT_EQ (runOnce (d, b), 3);
    }
}

TEST (OrderDetection, NotANumberCountsAsSignal)
{
    OrderDetection d;
    auto b = makeField (64, { 0, 1 });
    b.setSample (4, 3, std::numeric_limits<float>::quiet_NaN()); // order 2
    EXPECT_EQ (runOnce (d, b), 2);
}

TEST (OrderDetection, ChannelCountChangesAndEmptyBuffers)
{
    OrderDetection d;
    d.prepare (48000.0, 512);
    EXPECT_EQ (d.detectInputOrder (makeField (64, { 0, 1, 2, 3, 4, 5 }), 7), 5);

    // Between scans the estimate only drops when the channel count shrinks below it.
    EXPECT_EQ (d.detectInputOrder (makeField (16, { 0, 1, 2, 3 }), 7), 3);
    EXPECT_EQ (d.detectInputOrder (makeField (4, { 0, 1 }), 7), 1);

    // A buffer without channels works on nothing but does not stick the estimate below zero.
    juce::AudioBuffer<float> none (0, 64);
    EXPECT_EQ (d.detectInputOrder (none, 7), 0);
    EXPECT_EQ (d.workingOrder.load(), 0);
    EXPECT_EQ (d.detectedOrder, 1);
    EXPECT_EQ (runOnce (d, makeField (16, { 0, 1, 2, 3 })), 3);
}

TEST (OrderDetection, DoublePrecisionAgrees)
{
    for (const auto& signal : { std::set<int> { 0, 1 }, std::set<int> { 0, 1, 2, 3 }, std::set<int> { 0, 1, 2, 3, 4, 5, 6, 7 } })
    {
        OrderDetection f, d;
        f.prepare (44100.0, 256);
        d.prepare (44100.0, 256);
        EXPECT_EQ (f.detectInputOrder (makeField<float> (64, signal), 7),
                   d.detectInputOrder (makeField<double> (64, signal), 7));
    }
}

TEST (OrderDetection, Periods)
{
    const struct { double sr; int bs; float periodMs; int expected; } cases[] = {
        { 44100, 512, 100, 8 }, { 48000, 512, 100, 9 }, { 48000, 480, 100, 10 }, { 48000, 64, 100, 75 },
        { 44100, 2048, 100, 2 }, { 48000, 4096, 100, 1 }, { 48000, 8192, 100, 1 }, { 44100, 512, 200, 17 },
        { 48000, 0, 100, 1 }, { 0, 512, 100, 1 }, { -48000, 512, 100, 1 }, { 48000, -5, 100, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 512, 100, 1 }, { 192000, 1, 100, 19200 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OrderDetection::periodFor (c.sr, c.bs, c.periodMs), c.expected) << c.sr << " Hz, " << c.bs << " samples";
}

// Which blocks after prepare are scanned, seen by changing the material before every block.
TEST (OrderDetection, Schedule)
{
    const struct { int period; std::vector<int> scanned; } cases[] = {
        { 8, { 1, 9, 17 } }, { 1, { 1, 3, 5, 7, 9, 11, 13, 15, 17 } }, { 2, { 1, 3, 5, 7, 9, 11, 13, 15, 17 } },
        { 3, { 1, 4, 7, 10, 13, 16 } },
    };
    for (const auto& c : cases)
    {
        OrderDetection d;
        d.prepare (48000.0, 512);
        d.orderDetectionPeriod = c.period;

        std::vector<int> scanned;
        int previous = -1;
        for (int block = 1; block <= 18; ++block)
        {
            // Alternate between second- and third-order material: a scan shows as a change.
            const auto field = makeField (16, block % 2 == 0 ? std::set<int> { 0, 1, 2 } : std::set<int> { 0, 1, 2, 3 });
            d.detectedOrder = block % 2 == 0 ? 3 : 2;
            const int order = d.detectInputOrder (field, 7);
            if (order != (block % 2 == 0 ? 3 : 2))
                scanned.push_back (block);
            previous = order;
        }
        juce::ignoreUnused (previous);
        EXPECT_EQ (scanned, c.scanned) << "period " << c.period;
    }
}

// The frame's processor: the order reaches workingOrder through processBlock.
TEST (OrderDetection, ThroughTheSkeletonProcessor)
{
    test::PluginWrapperScope vst3;
    SkeletonAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    EXPECT_EQ (p.getWorkingOrder(), 7);

    auto field = makeField (64, { 0, 1, 2 });
    juce::MidiBuffer midi;
    p.processBlock (field, midi);
    EXPECT_EQ (p.getWorkingOrder(), 2);
}
