// The delay line on its own: against a naive modulo-indexed line over random block partitions and
// settings (its output written, added or mixed with its input in place), impulse responses, the fall of the repeats, reset, order changes and memory; and a
// line followed by a rotator at order 10, as a tap is built.

#include "Echona.h"
#include "Gyrex.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

#include <limits>

#include <random>
#include <vector>

using vanto::Echona;

namespace
{
/** The recurrence written the plain way: one ring per channel, indices taken modulo its length. */
struct ModuloLine
{
    ModuloLine (int channels, int length) : ring (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), 0.0f)), L (length) {}

    // Works sample by sample, so a delay shorter than the block reads what the same call has just
    // stored: with a delay of 3, sample 3 hears sample 0. The ring keeps the input plus the
    // fed-back echo, without the output gain, so the level of a tap does not change how fast its
    // repeats fall.
    void process (const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out, int channels, int n, int delay,
                  float feedbackDb, float gainDb)
    {
        const float fb = juce::Decibels::decibelsToGain (feedbackDb);
        const float wetGain = 1.0f * juce::Decibels::decibelsToGain (gainDb);
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < n; ++t)
            {
                auto& r = ring[static_cast<size_t> (c)];
                const int now = (w + t) % L;
                const float x = in.getSample (c, t);
                // The remainder of a negative number is negative in C++, so L is added and the
                // modulo taken again: with L = 100, w = 5, t = 0 and a delay of 20, -15 becomes
                // 85. A delay of 0 takes the input directly, because its slot still holds a sample
                // from a lap ago at this point.
                const float y = delay == 0 ? x : r[static_cast<size_t> (((w + t - delay) % L + L) % L)];
                r[static_cast<size_t> (now)] = x + y * fb;
                // The x term adds zero as long as the input is finite. An infinite or NaN input
                // would make it NaN, so this reference suits finite signals.
                out.setSample (c, t, x * 0.0f + y * wetGain);
            }
        // Moved once, after the loop over the channels, because each channel has to start from the
        // same slot.
        w = (w + n) % L;
    }

    std::vector<std::vector<float>> ring;
    int L;
    int w = 0;
};

struct ReferenceCase
{
    double sampleRate;
    int order;
    int blockSize;
    // Has to exceed two line lengths, since the test demands two wraps: 170000 samples at 8 kHz
    // against a line of 80480, for instance.
    int totalSamples;
    unsigned seed;
};

class EchonaAgainstModuloLine : public testing::TestWithParam<ReferenceCase>
{
};
} // namespace

// Both lines get the same input and settings block after block, and output and positions must
// match to the last bit. The settings are drawn anew each time while the contents of the lines
// carry over, so an error in one block can still surface laps later.
TEST_P (EchonaAgainstModuloLine, EqualsItExactlyOverRandomBlocksAndSettings)
{
    const auto c = GetParam();
    Echona<float> line;
    ASSERT_TRUE (line.prepareToPlay (c.sampleRate, c.blockSize, c.order));
    line.lineOrder = c.order;
    const int channels = vanto::numChannelsForOrder (c.order);
    // Ten seconds for the longest delay plus one block. With 10064 slots and a delay of 10000,
    // reading starts 64 slots ahead of writing, so a block of up to 64 samples never overwrites
    // what it still has to read.
    ASSERT_EQ (line.getLineLength(), c.blockSize + static_cast<int> (std::ceil (10.0 * c.sampleRate)));
    ModuloLine reference (channels, line.getLineLength());

    std::mt19937 rng (c.seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), sample (-1.0f, 1.0f);
    // The buffers hold c.blockSize samples, so no case may use a block size below the 64 listed
    // here.
    const int blockSizes[] = { 0, 1, 7, 64, c.blockSize };
    juce::AudioBuffer<float> in (channels, c.blockSize), out (channels, c.blockSize), expected (channels, c.blockSize);

    int wrapped = 0, shortDelays = 0;
    for (int done = 0; done < c.totalSamples;)
    {
        // New settings at every block boundary: times from a few samples to the whole line.
        const float pick = unit (rng);
        // One draw in ten gives no delay, three in ten give up to 20 ms, one in ten gives the full
        // ten seconds and the other half falls anywhere between. Evenly spread times would seldom
        // be shorter than a block.
        const float ms = pick < 0.1f ? 0.0f
                       : pick < 0.4f ? unit (rng) * 20.0f
                       : pick < 0.5f ? 10000.0f
                                     : unit (rng) * 10000.0f;
        line.setDelayMs (ms);
        line.feedbackDb = -60.0f + 60.0f * unit (rng);
        line.gainDb = -60.0f + 66.0f * unit (rng);
        // The product is formed in double and cut off, not rounded: 0.5 ms at 44100 Hz is 22.05
        // and gives 22 samples.
        const int delay = static_cast<int> (static_cast<double> (ms) * c.sampleRate / 1000.0);
        ASSERT_EQ (line.delaySamples, delay) << ms;

        const int n = juce::jmin (blockSizes[rng() % 5], c.totalSamples - done);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                in.setSample (ch, i, sample (rng));

        // Where the tap's output goes, block by block: written to the output, added to what it
        // holds, or mixed with the input in place (input * dry + (sum + output) * wet, with a sum
        // or without).
        enum Sink
        {
            write,
            add,
            mixWithSum,
            mixAlone
        };
        const auto sink = static_cast<Sink> (rng() % 4);
        const bool holds = sink != write;
        // Filled over the whole buffer and not just n samples, so that a write past the end of the
        // block can be seen afterwards.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                out.setSample (ch, i, holds ? sample (rng) : 0.0f);
        const juce::AudioBuffer<float> held (out);
        // Neither gain can come near zero, so a missing dry or wet term would show in the result.
        const float dry = 0.25f + unit (rng), wet = 0.5f + unit (rng);

        const int before = line.writePos;
        if (sink == write || sink == add)
        {
            line.process (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), channels, n, sink == add);
        }
        else
        {
            // processAndMix overwrites its input. Working on a copy keeps the original for the
            // reference line and for the expected mix.
            auto io = in;
            line.processAndMix (io.getArrayOfWritePointers(), sink == mixWithSum ? held.getArrayOfReadPointers() : nullptr,
                                channels, n, dry, wet);
            out.makeCopyOf (io);
        }
        reference.process (in, expected, channels, n, delay, line.feedbackDb, line.gainDb);
        // A block is shorter than the line, so the write position can fall only by passing the
        // end.
        wrapped += line.writePos < before ? 1 : 0;
        shortDelays += delay > 0 && delay < n ? 1 : 0;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float tap = expected.getSample (ch, i), x = in.getSample (ch, i), h = held.getSample (ch, i);
                // The terms are combined in the order in which the line is expected to combine
                // them. The comparison is exact, and float sums taken in another order can differ
                // in the last bit.
                const float wanted = sink == write ? tap
                                   : sink == add   ? h + tap
                                   : sink == mixWithSum ? x * dry + (h + tap) * wet
                                                        : x * dry + tap * wet;
                ASSERT_EQ (out.getSample (ch, i), wanted) << "channel " << ch << ", sample " << done + i << ", sink " << sink;
            }
        // The mixing sinks are left out because out was replaced by the copy of the input there,
        // so its tail no longer matches held.
        if (sink == write || sink == add)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = n; i < c.blockSize; ++i)
                    ASSERT_EQ (out.getSample (ch, i), held.getSample (ch, i)) << "channel " << ch << ", past the block";
        }
        ASSERT_EQ (line.writePos, reference.w);
        // The read position trails the write position by the delay, wrapped into the line: in a
        // line of 10064 with writePos at 50 and a delay of 10000, it is 114.
        ASSERT_EQ (line.readPos, ((line.writePos - delay) % line.getLineLength() + line.getLineLength()) % line.getLineLength());
        // n may be 0. Such a round changes the settings and must leave the positions alone, and
        // the loop goes on until the other block sizes have used up the samples.
        done += n;
    }
    // Guards against a run that passes without having met the hard cases, for example after a
    // change to the seeds or the lengths.
    EXPECT_GE (wrapped, 2) << "the run must wrap the line";
    EXPECT_GT (shortDelays, 0) << "and hold delays shorter than a block";
}

INSTANTIATE_TEST_SUITE_P (Lines, EchonaAgainstModuloLine,
                          testing::Values (ReferenceCase { 1000.0, 2, 64, 40000, 1 },   // 9 channels, line of 10064
                                           ReferenceCase { 1000.0, 0, 512, 30000, 2 },  // one channel
                                           ReferenceCase { 2000.0, 10, 128, 45000, 3 }, // 121 channels
                                           ReferenceCase { 8000.0, 1, 480, 170000, 4 }));

//==============================================================================
TEST (Echona, ImpulseResponses)
{
    struct Row
    {
        double sampleRate;
        float ms, feedbackDb, gainDb;
        int blockSize;
        int firstEcho; // samples
        int repeats;   // echoes checked after the first
    };
    // firstEcho is the time in samples, cut off to a whole number: 50 ms at 48 kHz is 2400, and
    // 0.375 ms at 8 kHz is 3.
    const Row rows[] = {
        { 48000.0, 50.0f, -60.0f, -6.0f, 512, 2400, 2 },
        { 44100.0, 0.5f, -20.0f, 0.0f, 64, 22, 3 },
        { 48000.0, 1.0f, -6.0f, -3.0f, 512, 48, 8 },          // repeats inside one block
        { 8000.0, 0.375f, -3.0f, 0.0f, 64, 3, 30 },           // a delay of a few samples, many repeats per block
        { 48000.0, 10000.0f, -6.0f, 0.0f, 4096, 480000, 1 },   // across the wrap of the line
        { 96000.0, 0.0f, -6.0f, -6.0f, 256, 0, 0 },            // undelayed
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz, " << r.ms << " ms");
        Echona<float> line;
        ASSERT_TRUE (line.prepareToPlay (r.sampleRate, r.blockSize, 0));
        line.lineOrder = 0;
        line.setDelayMs (r.ms);
        line.feedbackDb = r.feedbackDb;
        line.gainDb = r.gainDb;
        EXPECT_EQ (line.delaySamples, r.firstEcho);

        // Long enough for the last echo checked, with two blocks to spare: 2400 * 3 + 1024 = 8224
        // covers the echo at 7200 in the first row.
        const int total = r.firstEcho * (r.repeats + 1) + r.blockSize * 2;
        juce::AudioBuffer<float> in (1, r.blockSize), out (1, r.blockSize);
        std::vector<std::pair<int, float>> echoes;
        for (int done = 0; done < total; done += r.blockSize)
        {
            in.clear();
            if (done == 0)
                in.setSample (0, 0, 1.0f);
            line.process (in, out, r.blockSize);
            // Each sample that is not exactly zero counts as an echo, so a prepared line has to
            // start out holding true zeros.
            for (int i = 0; i < r.blockSize; ++i)
                if (out.getSample (0, i) != 0.0f)
                    echoes.emplace_back (done + i, out.getSample (0, i));
        }

        const float g = juce::Decibels::decibelsToGain (r.gainDb), fb = juce::Decibels::decibelsToGain (r.feedbackDb);
        if (r.firstEcho == 0)
        {
            // The input times the level, at once; the line is written but never read.
            ASSERT_EQ (echoes.size(), 1u);
            EXPECT_EQ (echoes[0].first, 0);
            EXPECT_EQ (echoes[0].second, g);
            continue;
        }
        // More echoes than asked for are fine, because the spare blocks can catch further ones
        // when the delay is short.
        ASSERT_GE (echoes.size(), static_cast<size_t> (r.repeats + 1));
        // Echo k has the level g * fb^k. The line applies the feedback on each lap and the gain on
        // the way out, while this product starts from the gain, so rounding differs slightly and
        // the tolerance is relative.
        float expected = g;
        for (int k = 0; k <= r.repeats; ++k)
        {
            EXPECT_EQ (echoes[static_cast<size_t> (k)].first, r.firstEcho * (k + 1)) << "echo " << k;
            EXPECT_NEAR (echoes[static_cast<size_t> (k)].second, expected, std::abs (expected) * 1.0e-6f) << "echo " << k;
            expected *= fb;
        }
    }
}

TEST (Echona, RepeatsFallByTheFeedbackAndDoNotDecayAtZeroDecibels)
{
    for (float feedbackDb : { -60.0f, -40.0f, -20.0f, -6.0f, -0.1f, 0.0f })
    {
        Echona<float> line;
        ASSERT_TRUE (line.prepareToPlay (8000.0, 256, 0));
        line.lineOrder = 0;
        line.setDelayMs (12.5f); // 100 samples
        line.feedbackDb = feedbackDb;
        line.gainDb = 0.0f;

        juce::AudioBuffer<float> in (1, 256), out (1, 256);
        std::vector<float> peaks;
        // 40 blocks are 10240 samples, which hold 102 echoes at a spacing of 100, far more than
        // the ten needed.
        for (int block = 0; block < 40; ++block)
        {
            in.clear();
            if (block == 0)
                in.setSample (0, 3, 1.0f);
            line.process (in, out, 256);
            for (int i = 0; i < 256; ++i)
                if (out.getSample (0, i) != 0.0f)
                    peaks.push_back (out.getSample (0, i));
        }
        ASSERT_GE (peaks.size(), 10u) << feedbackDb;
        const float fb = juce::Decibels::decibelsToGain (feedbackDb);
        // Stopping at ten peaks keeps the ratios precise: at -60 dB the tenth is about 1e-27,
        // still well inside the normal float range.
        for (size_t k = 1; k < 10; ++k)
            EXPECT_NEAR (peaks[k] / peaks[k - 1], fb, fb * 1.0e-6f) << feedbackDb << " dB, repeat " << k;
        if (feedbackDb == 0.0f)
        {
            EXPECT_EQ (fb, 1.0f);
            // The other levels check the first nine ratios; here all the echoes have to be exactly
            // 1, since even a tiny gain error would build up with each lap.
            for (float p : peaks)
                EXPECT_EQ (p, 1.0f); // neither decay nor growth
        }
    }
}

TEST (Echona, ASampleThatIsNotFiniteIsHeardOnceAndNeverRepeats)
{
    // Upstream hands over one infinity or NaN, then silence: the tap passes that block's sample
    // on as it is, but the line never holds it, so no lap brings it round again, at any delay
    // (runs computed in order below 16 samples, vectorised runs above).
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
        for (float ms : { 0.0f, 0.5f, 12.5f })
        {
            Echona<float> line;
            ASSERT_TRUE (line.prepareToPlay (8000.0, 64, 0));
            line.lineOrder = 0;
            line.setDelayMs (ms);
            line.feedbackDb = 0.0f; // repeats that never decay
            line.gainDb = 0.0f;

            juce::AudioBuffer<float> in (1, 64), out (1, 64);
            for (int block = 0; block < 40; ++block)
            {
                in.clear();
                if (block == 0)
                    in.setSample (0, 5, bad);
                line.process (in, out, 64);
                // Block 0 may carry the bad sample itself when there is no delay. At 12.5 ms the
                // first echo would fall on sample 105, which is sample 41 of block 1, so it is
                // already checked; at 0.5 ms the repeats come every 4 samples and would run on
                // into block 1.
                if (block == 0)
                    continue;
                // A NaN equals nothing, not even itself, so this comparison fails on it as well as
                // on an infinity.
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (out.getSample (0, i), 0.0f) << bad << " at " << ms << " ms, block " << block << " sample " << i;
            }
        }
}

TEST (Echona, EmptyBlocksAndOrderMinusOneLeaveThePositions)
{
    Echona<float> line;
    ASSERT_TRUE (line.prepareToPlay (1000.0, 64, 1));
    line.lineOrder = 1;
    line.setDelayMs (20.0f);
    juce::AudioBuffer<float> in (4, 64), out (4, 64);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 64; ++i)
            in.setSample (ch, i, 0.5f);
    // At 1 kHz 20 ms are 20 samples, so after 50 samples the line writes at 50 and reads at 30.
    line.process (in, out, 50);
    ASSERT_EQ (line.writePos, 50);
    ASSERT_EQ (line.readPos, 30);

    out.clear();
    line.process (in, out, 0);
    EXPECT_EQ (line.writePos, 50);
    // Order -1 stands for no channels. The slots being read hold 0.5 by now, so a line that ran
    // anyway would leave something in the cleared output.
    line.lineOrder = -1;
    line.process (in, out, 64);
    EXPECT_EQ (line.writePos, 50);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (Echona, ResetForgetsEverythingAtOnce)
{
    // A line of 10064 samples at 1 kHz, filled with noise over more than a lap on 16 channels.
    Echona<float> line;
    ASSERT_TRUE (line.prepareToPlay (1000.0, 64, 3));
    line.lineOrder = 3;
    line.feedbackDb = -3.0f;
    line.gainDb = 0.0f;
    juce::AudioBuffer<float> in (16, 64), out (16, 64);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int done = 0; done < 12000; done += 64)
    {
        // A new delay for each block, up to just under nine seconds, so the read position jumps
        // about the line while it fills.
        line.setDelayMs (static_cast<float> (rng() % 9000));
        for (int ch = 0; ch < 16; ++ch)
            for (int i = 0; i < 64; ++i)
                in.setSample (ch, i, u (rng));
        line.process (in, out, 64);
    }

    line.reset();
    EXPECT_EQ (line.writePos, 0);
    line.setDelayMs (3000.0f);
    // Writing starts again at 0, so a delay of 3000 wraps to 10064 - 3000 = 7064, a slot that held
    // noise before the reset.
    EXPECT_EQ (line.readPos, line.getLineLength() - 3000);

    // Silence in: silence out, for more than a lap, first on order 1, then again on order 3.
    in.clear();
    for (int done = 0; done < 26000; done += 64)
    {
        // Order 1 runs for more than a lap before order 3 returns. Channels 4 to 15 are then
        // processed for the first time since the reset and would replay their noise if the reset
        // had covered just the channels in use.
        line.lineOrder = done < 11000 ? 1 : 3;
        out.clear();
        for (int ch = 0; ch < 16; ++ch)
            out.setSample (ch, 0, 99.0f); // every processed channel must be overwritten
        line.process (in, out, 64);
        for (int ch = 0; ch < vanto::numChannelsForOrder (line.lineOrder); ++ch)
            ASSERT_EQ (out.getMagnitude (ch, 0, 64), 0.0f) << "channel " << ch << " after " << done;
    }
}

TEST (Echona, ChannelsThatPauseWithTheOrderNeverReplayOldLaps)
{
    // Order 3 for more than a lap, order 1 for a while, order 3 again with silence above order 1:
    // the higher channels read back what was written while they paused: silence, not a lap ago.
    Echona<float> line;
    ASSERT_TRUE (line.prepareToPlay (1000.0, 100, 3));
    line.setDelayMs (300.0f);
    line.feedbackDb = -6.0f;
    line.gainDb = 0.0f;
    juce::AudioBuffer<float> in (16, 100), out (16, 100);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    // Runs the line at one order with noise on the first four channels, and on the others too if
    // loudAbove is set. The input buffer has 16 channels whatever the order.
    auto run = [&] (int order, int samples, bool loudAbove) {
        line.lineOrder = order;
        for (int done = 0; done < samples; done += 100)
        {
            for (int ch = 0; ch < 16; ++ch)
                for (int i = 0; i < 100; ++i)
                    in.setSample (ch, i, ch < 4 || loudAbove ? u (rng) : 0.0f);
            out.clear();
            line.process (in, out, 100);
        }
    };
    run (3, 12000, true);
    // The line has 10100 slots, so after 12000 samples it writes at 1900. The pause moves that to
    // 3900 while channels 4 to 15 are not fed, and when they return, 300 samples back is slot
    // 3600, last written a lap ago with noise. The pause is longer than the delay, so no genuine
    // echo of theirs is still due.
    run (1, 2000, false);
    line.lineOrder = 3;
    for (int block = 0; block < 30; ++block)
    {
        for (int ch = 0; ch < 16; ++ch)
            for (int i = 0; i < 100; ++i)
                in.setSample (ch, i, ch < 4 ? u (rng) : 0.0f);
        out.clear();
        line.process (in, out, 100);
        for (int ch = 4; ch < 16; ++ch)
            ASSERT_EQ (out.getMagnitude (ch, 0, 100), 0.0f) << "channel " << ch << ", block " << block;
        // Channel 0 has to keep sounding, otherwise a line that went dead would pass the check for
        // silence above.
        ASSERT_GT (out.getMagnitude (0, 0, 100), 0.0f);
    }
}

TEST (Echona, LinesThatCannotBeMadeProcessNothing)
{
    EXPECT_FALSE (Echona<float>::lineLengthFor (0.0, 512));
    EXPECT_FALSE (Echona<float>::lineLengthFor (-48000.0, 512));
    EXPECT_FALSE (Echona<float>::lineLengthFor (std::numeric_limits<double>::quiet_NaN(), 512));
    EXPECT_FALSE (Echona<float>::lineLengthFor (std::numeric_limits<double>::infinity(), 512));
    EXPECT_FALSE (Echona<float>::lineLengthFor (1.0e9, 512)); // more samples than an int counts
    EXPECT_EQ (*Echona<float>::lineLengthFor (48000.0, 512), 480512);
    // Order 7 has 64 channels, each with a line of 480512 floats of 4 bytes.
    EXPECT_EQ (*Echona<float>::lineBytesFor (48000.0, 512, 7), 64u * 480512u * 4u);

    Echona<float> line;
    // A good preparation comes first, so that the refused one has a line to give up: a failure
    // must leave the object unprepared and not running on the earlier line.
    ASSERT_TRUE (line.prepareToPlay (1000.0, 64, 1));
    EXPECT_FALSE (line.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 64, 1));
    EXPECT_FALSE (line.isPrepared());
    line.setDelayMs (std::numeric_limits<float>::infinity()); // ignored
    line.setDelayMs (5.0f);
    juce::AudioBuffer<float> in (4, 64), out (4, 64);
    in.clear();
    in.setSample (0, 0, 1.0f);
    out.clear();
    line.process (in, out, 64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (line.writePos, 0);
}

//==============================================================================
// A tap at order 10: the line, then the rotator in place on the line's output.
namespace
{
using namespace rotate_test;

// Runs the delay first and then turns its output in place, so the repeats stay unturned inside the
// line and each echo is turned once on the way out. Both parts are prepared for the same order and
// block size, and run takes blocks of exactly n samples.
struct Tap
{
    explicit Tap (int order, int blockSize) : n (blockSize)
    {
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE (line.prepareToPlay (1000.0, blockSize, order));
        line.lineOrder = order;
        line.setDelayMs (10.0f); // 10 samples
        line.feedbackDb = -60.0f;
        line.gainDb = 0.0f;
        rotator.prepareToPlay (order, blockSize);
        rotator.rotOrder = order;
    }

    void run (const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
    {
        line.process (in, out, n);
        rotator.process (out, n);
    }

    int n;
    Echona<float> line;
    vanto::Gyrex<float> rotator;
};

// Each channel carries the same sine, scaled by the coefficient sn3d gives for the direction. As
// the wave is a plain formula of the sample index, a test can work out the delayed value by
// putting in i - 10.
juce::AudioBuffer<float> planeWave (int order, const Vec3& dir, int numSamples)
{
    const auto y = sn3d (order, dir);
    juce::AudioBuffer<float> b (static_cast<int> (y.size()), numSamples);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, static_cast<float> (y[static_cast<size_t> (ch)] * std::sin (0.3 * i + 0.1)));
    return b;
}
} // namespace

// The comparison is exact, so a rotator left at its starting angles has to pass the signal through
// unchanged; multiplying by a nearly perfect identity matrix would not do.
TEST (EchonaTap, ZeroAnglesGiveTheDelayedInputExactly)
{
    Tap tap (10, 64);
    juce::AudioBuffer<float> in (121, 64), out (121, 64), plain (121, 64);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    // Set up with the same values as the line inside Tap, so the rotator is the one difference
    // between the two outputs.
    Echona<float> unrotated;
    ASSERT_TRUE (unrotated.prepareToPlay (1000.0, 64, 10));
    unrotated.lineOrder = 10;
    unrotated.setDelayMs (10.0f);
    unrotated.feedbackDb = -60.0f;
    unrotated.gainDb = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 121; ++ch)
            for (int i = 0; i < 64; ++i)
                in.setSample (ch, i, u (rng));
        tap.run (in, out);
        unrotated.process (in, plain, 64);
        for (int ch = 0; ch < 121; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (out.getSample (ch, i), plain.getSample (ch, i)) << ch << ", " << i;
    }
}

TEST (EchonaTap, KeepsTheEnergyOfEveryOrderAndTurnsPlaneWavesAtOrderTen)
{
    const int order = 10, n = 64;
    for (const auto& angles : { Vec3 { 90, 0, 0 }, Vec3 { 30, -45, 60 }, Vec3 { -170, 80, -20 } })
    {
        SCOPED_TRACE (testing::Message() << angles[0] << ", " << angles[1] << ", " << angles[2]);
        // Energy: random input, rotated against unrotated, degree by degree.
        Tap rotated (order, n), still (order, n);
        rotated.rotator.yawDeg = static_cast<float> (angles[0]);
        rotated.rotator.pitchDeg = static_cast<float> (angles[1]);
        rotated.rotator.rollDeg = static_cast<float> (angles[2]);
        juce::AudioBuffer<float> in (121, n), a (121, n), b (121, n);
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (int block = 0; block < 3; ++block)
        {
            for (int ch = 0; ch < 121; ++ch)
                for (int i = 0; i < n; ++i)
                    in.setSample (ch, i, u (rng));
            rotated.run (in, a);
            still.run (in, b);
            if (block == 0)
                continue; // the first block holds only the start of the first echo
            for (int l = 0; l <= order; ++l)
            {
                double ea = 0, eb = 0;
                // The channels of degree l run from l * l to (l + 1) * (l + 1) - 1, so degree 2 is
                // channels 4 to 8. A rotation mixes channels within a degree and not between
                // degrees, so the energy has to match for each degree and not just in total.
                for (int ch = l * l; ch < (l + 1) * (l + 1); ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        ea += static_cast<double> (a.getSample (ch, i)) * a.getSample (ch, i);
                        eb += static_cast<double> (b.getSample (ch, i)) * b.getSample (ch, i);
                    }
                EXPECT_NEAR (ea, eb, eb * 1.0e-5) << "order " << l;
            }
        }

        // Direction: a plane wave comes out, one delay later, from the rotated direction.
        const auto R = rotation (angles[0], angles[1], angles[2]);
        for (const auto& dir : testDirections (4, 21))
        {
            // A new tap for each direction, so the line starts empty. The angles are set before
            // the first block and that block is the one measured, so they must apply in full at
            // once, without a fade from zero.
            Tap tap (order, n);
            tap.rotator.yawDeg = static_cast<float> (angles[0]);
            tap.rotator.pitchDeg = static_cast<float> (angles[1]);
            tap.rotator.rollDeg = static_cast<float> (angles[2]);
            const auto wave = planeWave (order, dir, n);
            juce::AudioBuffer<float> out (121, n);
            tap.run (wave, out);
            const auto expected = sn3d (order, transform (R, dir));
            double worst = 0.0;
            // Samples 10 to 19 hold the first echo alone. Before them the line is silent, and from
            // 20 on the second echo joins in at -60 dB, about 0.001 of the signal, which is more
            // than the 2e-4 allowed.
            for (int ch = 0; ch < 121; ++ch)
                for (int i = 10; i < 20; ++i)
                    worst = worseOf (worst, std::abs (out.getSample (ch, i) - expected[static_cast<size_t> (ch)] * std::sin (0.3 * (i - 10) + 0.1)));
            EXPECT_LT (worst, 2.0e-4) << "direction " << dir[0] << ", " << dir[1] << ", " << dir[2];
        }
    }
}
