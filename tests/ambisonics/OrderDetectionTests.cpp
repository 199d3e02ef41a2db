#include "OrderDetection.h"
#include "PluginWrapperScope.h"
#include "SkeletonProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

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

namespace
{
/** The RMS of the samples from squares and a sum in long double: exact for these lengths to far
    below the rounding of a float or a double result. */
template <typename T>
long double exactRms (const std::vector<T>& x)
{
    if (x.empty())
        return 0.0L;
    long double sum = 0.0L;
    for (const T v : x)
        sum += static_cast<long double> (v) * static_cast<long double> (v);
    return std::sqrt (sum / static_cast<long double> (x.size()));
}

/** Signals of many lengths (whole groups of eight and not) at levels from loud down to where
    float samples are denormal and their squares would underflow in single precision. */
template <typename T>
std::vector<std::pair<std::string, std::vector<T>>> levelCases()
{
    std::vector<std::pair<std::string, std::vector<T>>> cases;
    std::mt19937 rng (42);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int length : { 0, 1, 3, 7, 8, 9, 15, 16, 63, 64, 65, 511, 512, 513, 2048 })
    {
        for (double scale : { 1.0, 1.0e-3, 1.0e-7, 1.0e-20, 1.0e-39, 1.0e-44 })
        {
            std::vector<T> x (static_cast<size_t> (length));
            for (auto& v : x)
                v = static_cast<T> (u (rng) * scale);
            cases.push_back ({ std::to_string (length) + " samples of noise at " + std::to_string (scale), x });
        }
        cases.push_back ({ std::to_string (length) + " samples of silence", std::vector<T> (static_cast<size_t> (length)) });
        // The smallest float levels, normal and denormal (for double samples, ordinary small values).
        for (T value : { T (1), T (-0.3), T (std::numeric_limits<float>::min()), T (std::numeric_limits<float>::denorm_min()) })
            for (int position : { 0, length / 2, length - 1 })
            {
                if (length > 0)
                {
                    std::vector<T> x (static_cast<size_t> (length));
                    x[static_cast<size_t> (position)] = value;
                    cases.push_back ({ std::to_string (length) + " samples, one of " + std::to_string (value) + " at "
                                           + std::to_string (position),
                                       x });
                }
            }
    }
    return cases;
}
} // namespace

// The level the scan works on is the exact RMS rounded once to the sample type: within one unit
// in the last place for float samples (the sum in double is far finer than that), and to the
// sum's rounding for double samples.
TEST (OrderDetection, RmsLevelIsTheExactValueWithinRounding)
{
    for (const auto& [what, x] : levelCases<float>())
    {
        const auto exact = exactRms (x);
        const float level = rmsLevel (x.data(), static_cast<int> (x.size()));
        const long double ulp = std::nextafter (static_cast<float> (exact), std::numeric_limits<float>::infinity())
                                - static_cast<float> (exact);
        EXPECT_LE (std::abs (static_cast<long double> (level) - exact), ulp) << what;
        if (exact == 0.0L)
        {
            EXPECT_EQ (level, 0.0f) << what;
        }
    }
    for (const auto& [what, x] : levelCases<double>())
    {
        const auto exact = exactRms (x);
        const double level = rmsLevel (x.data(), static_cast<int> (x.size()));
        EXPECT_LE (std::abs (static_cast<long double> (level) - exact), exact * 1.0e-14L) << what;
    }

    // A channel of non-finite samples is not silence.
    std::vector<float> x (64, 0.5f);
    x[13] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (rmsLevel (x.data(), 64)));
    x[13] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isinf (rmsLevel (x.data(), 64)));
}

// Sums of squares are the same whichever vectors computed them: the narrowest and the widest this
// processor has, over lengths with and without a partial group of samples.
TEST (OrderDetection, SumOfSquaresIsTheSameForEveryVectorWidth)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int length : { 0, 1, 15, 16, 17, 64, 100, 512, 4099 })
    {
        std::vector<float> f (static_cast<size_t> (length));
        std::vector<double> d (static_cast<size_t> (length));
        for (size_t i = 0; i < f.size(); ++i)
        {
            d[i] = u (rng) * std::pow (10.0, -20.0 * std::abs (u (rng)));
            f[i] = static_cast<float> (d[i]);
        }
        EXPECT_EQ (sumOfSquares (f.data(), length, VectorWidth::baseline), sumOfSquares (f.data(), length, VectorWidth::widest))
            << length;
        EXPECT_EQ (sumOfSquares (d.data(), length, VectorWidth::baseline), sumOfSquares (d.data(), length, VectorWidth::widest))
            << length;
    }
}

// Only zeros of either sign are zeros, at every vector width and wherever in the block the one
// other value sits: the smallest denormal and not-a-number are not.
TEST (OrderDetection, AllZerosSeesEveryOtherValueAnywhere)
{
    const float floatValues[] = { std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0e-30f };
    const double doubleValues[] = { std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN(),
                                    -2.0 };
    for (auto width : { VectorWidth::baseline, VectorWidth::widest })
        for (int length : { 0, 1, 7, 8, 31, 32, 33, 64, 100, 512 })
        {
            std::vector<float> f (static_cast<size_t> (length), 0.0f);
            std::vector<double> d (static_cast<size_t> (length), 0.0);
            for (size_t i = 0; i < f.size(); i += 2)
            {
                f[i] = -0.0f;
                d[i] = -0.0;
            }
            EXPECT_TRUE (allZeros (f.data(), length, width)) << length;
            EXPECT_TRUE (allZeros (d.data(), length, width)) << length;

            for (int at = 0; at < length; ++at)
            {
                for (float v : floatValues)
                {
                    auto g = f;
                    g[static_cast<size_t> (at)] = v;
                    ASSERT_FALSE (allZeros (g.data(), length, width)) << length << " " << at << " " << v;
                }
                for (double v : doubleValues)
                {
                    auto e = d;
                    e[static_cast<size_t> (at)] = v;
                    ASSERT_FALSE (allZeros (e.data(), length, width)) << length << " " << at << " " << v;
                }
            }
        }
}

// On fields with every order at its own random level, from silence through the threshold's
// neighbourhood to loud, the scan decides as one built on JUCE's per-channel RMS.
TEST (OrderDetection, DecidesAsTheScanOnJuceLevels)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float orderLevels[] = { 0.0f, 1.0e-12f, 2.0e-8f, 5.0e-8f, 1.0e-7f, 2.0e-7f, 1.0e-3f, 0.5f };
    int changes = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        const int numChannels = std::vector<int> { 4, 9, 16, 36, 49, 64, 100, 121 }[static_cast<size_t> (rng() % 8)];
        const int numSamples = std::vector<int> { 1, 17, 64, 512 }[static_cast<size_t> (rng() % 4)];
        juce::AudioBuffer<float> b (numChannels, numSamples);
        for (int order = 0; order * order < numChannels; ++order)
        {
            const float level = orderLevels[rng() % std::size (orderLevels)];
            for (int ch = order * order; ch < juce::jmin (numChannels, (order + 1) * (order + 1)); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (ch, i, level * noise (rng));
        }

        const int cap = juce::jmin (orderForNumChannels (numChannels), kHighestSupportedOrder);
        const int current = static_cast<int> (rng() % static_cast<unsigned> (cap + 1));
        const auto juceLevel = [&] (int ch) { return ch < numChannels ? b.getRMSLevel (ch, 0, numSamples) : 0.0f; };
        const int expected = OrderDetection::orderFromLevels<float> (juceLevel, cap, current);
        EXPECT_EQ (OrderDetection::scannedOrder (b, cap, current), expected) << "trial " << trial;
        changes += expected != current ? 1 : 0;
    }
    EXPECT_GT (changes, 100) << "the fields should move the estimate often";
}

// Between scans: the block in which sound appears above the estimate raises it at once, to what a
// scan of that block gives; nothing between scans lowers it.
TEST (OrderDetection, RisesInTheBlockInWhichSoundAppearsAboveIt)
{
    const struct
    {
        const char* what;
        std::set<int> signal;
        int estimate;
        int maxOrder;
        int expected;
    } cases[] = {
        { "seventh-order material over a first-order estimate", { 0, 1, 2, 3, 4, 5, 6, 7 }, 1, 7, 7 },
        { "third-order material over a first-order estimate", { 0, 1, 2, 3 }, 1, 7, 3 },
        { "one silent order above the estimate is looked past", { 0, 1, 3, 4 }, 1, 7, 4 },
        { "two silent orders above the estimate hide the rest, as in a scan", { 0, 1, 4, 5, 6, 7 }, 1, 7, 1 },
        { "two silent orders above a higher estimate", { 0, 1, 2, 3, 6, 7 }, 3, 7, 3 },
        { "lower material does not lower the estimate", { 0, 1, 2 }, 5, 7, 5 },
        { "silence above the estimate", { 0, 1, 2, 3 }, 3, 7, 3 },
        { "a pause in orders 0 and 1 keeps the estimate, as in a scan", { 2, 3, 4, 5, 6, 7 }, 1, 7, 1 },
        { "bounded by the highest order", { 0, 1, 2, 3, 4, 5, 6, 7 }, 2, 5, 5 },
        { "at the highest order already", { 0, 1, 2, 3, 4, 5, 6, 7 }, 7, 7, 7 },
    };

    for (const auto& c : cases)
    {
        OrderDetection d;
        d.prepare (48000.0, 512);
        d.detectInputOrder (makeField (64, { 0, 1 }), c.maxOrder); // the scan of the first block
        d.detectedOrder = c.estimate;
        EXPECT_EQ (d.detectInputOrder (makeField (64, c.signal), c.maxOrder), c.expected) << c.what;
        EXPECT_EQ (d.workingOrder.load(), c.expected) << c.what;
        EXPECT_EQ (d.orderDetectionCounter, 2) << c.what << ": the schedule goes on";
    }

    // A cleared block or one without samples changes nothing.
    OrderDetection d;
    d.prepare (48000.0, 512);
    d.detectInputOrder (makeField (64, { 0, 1 }), 7);
    auto cleared = makeField (64, { 0, 1, 2, 3 });
    cleared.clear();
    EXPECT_EQ (d.detectInputOrder (cleared, 7), 1);
    juce::AudioBuffer<float> noSamples (64, 0);
    EXPECT_EQ (d.detectInputOrder (noSamples, 7), 1);

    // Noise above the estimate that stays below the threshold is silence, as in a scan.
    auto quiet = makeField (64, { 0, 1 });
    for (int ch = 4; ch < 64; ++ch)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            quiet.setSample (ch, i, (i % 2 == 0 ? 1.0e-8f : -1.0e-8f));
    EXPECT_EQ (d.detectInputOrder (quiet, 7), 1);
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        quiet.setSample (9, i, (i % 2 == 0 ? 2.0e-7f : -2.0e-7f)); // order 3
    EXPECT_EQ (d.detectInputOrder (quiet, 7), 3);
    d.detectedOrder = 1;

    // A sample that is not a number above the estimate counts as sound, as in a scan.
    auto withNaN = makeField (64, { 0, 1 });
    withNaN.setSample (4, 3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (d.detectInputOrder (withNaN, 7), 2);

    // The next scan lowers it again.
    d.orderDetectionCounter = 0;
    EXPECT_EQ (d.detectInputOrder (makeField (64, { 0, 1 }), 7), 1);
}

// Over random fields the check between scans decides upwards as a scan of the block does: the
// higher of the estimate and the scan's result.
TEST (OrderDetection, TheCheckBetweenScansRaisesAsAScanWould)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float orderLevels[] = { 0.0f, 0.0f, 0.0f, 1.0e-12f, 5.0e-8f, 2.0e-7f, 1.0e-3f, 0.5f };
    int rises = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        const int numChannels = std::vector<int> { 16, 36, 64, 121 }[static_cast<size_t> (rng() % 4)];
        const int numSamples = std::vector<int> { 1, 64, 512 }[static_cast<size_t> (rng() % 3)];
        juce::AudioBuffer<float> b (numChannels, numSamples);
        for (int order = 0; order * order < numChannels; ++order)
        {
            const float level = order < 2 ? 0.5f : orderLevels[rng() % std::size (orderLevels)];
            for (int ch = order * order; ch < juce::jmin (numChannels, (order + 1) * (order + 1)); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (ch, i, level * noise (rng));
        }

        const int cap = juce::jmin (orderForNumChannels (numChannels), kHighestSupportedOrder);
        const int current = 1 + static_cast<int> (rng() % static_cast<unsigned> (cap));
        const int expected = juce::jmax (current, OrderDetection::scannedOrder (b, cap, current));
        EXPECT_EQ (OrderDetection::raisedOrder (b, cap, current), expected) << "trial " << trial;
        rises += expected > current ? 1 : 0;
    }
    EXPECT_GT (rises, 50);
}

// A held order stays whatever the input carries, within the channels and the highest order.
TEST (OrderDetection, AHeldOrderStaysUntilReleased)
{
    OrderDetection d;
    d.prepare (48000.0, 512);
    d.holdOrder (7);
    for (int block = 0; block < 30; ++block)
        EXPECT_EQ (d.detectInputOrder (makeField (64, { 0, 1 }), 7), 7) << block;
    EXPECT_EQ (d.detectInputOrder (makeField (16, { 0, 1 }), 7), 3) << "bounded by the channels";
    EXPECT_EQ (d.detectInputOrder (makeField (64, { 0, 1 }), 5), 5) << "bounded by the highest order";

    d.holdOrder (-1);
    d.orderDetectionCounter = 0;
    EXPECT_EQ (d.detectInputOrder (makeField (64, { 0, 1 }), 7), 1);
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

// Which blocks after prepare are scanned, seen by lowering the estimate: only a scan lowers it.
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
            // Second-order material under an estimate of 3: a scan shows as a change to 2.
            const auto field = makeField (16, std::set<int> { 0, 1, 2 });
            d.detectedOrder = 3;
            const int order = d.detectInputOrder (field, 7);
            if (order != 3)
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
