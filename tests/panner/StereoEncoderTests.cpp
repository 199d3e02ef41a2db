/*
 * Compares what StereoEncoder writes with gains taken from AmbisonicsBase::ambiChannelsSN3D
 * through sn3d(), for still blocks, moves, order changes and awkward host calls. The encoder
 * remembers the last block's position and order, so the sequence of calls matters: the same
 * parameters twice give a still block, a new direction gives a ramp. It works in place, so tests
 * that check samples keep a copy of the input or write it again before each call. Where two
 * encoders are compared, each is given its own run of blocks so that their memories stay apart.
 */
#include "AllocationCounter.h"
#include "StereoEncoder.h"

#include <gtest/gtest.h>

#include <cmath>

using vanto::test::allocationsOnThisThread;

namespace
{
struct Params
{
    // The brace lists in the tests fill these in order: azimuth, elevation and width in degrees,
    // then the order. The order is a float too, and is cast to int where a channel count is
    // needed.
    float az = 0, el = 0, w = 0, order = 3;
};

// The two inputs differ in level and frequency, so swapped or wrongly mixed sides show up. The
// offset continues the waves: a second block of 128 samples with offset 128 goes on where the
// first ended. Mono leaves channel 1 silent.
template <typename T = float>
juce::AudioBuffer<T> stereoBlock (int channels, int n, int offset = 0, bool mono = false)
{
    juce::AudioBuffer<T> b (channels, n);
    b.clear();
    for (int j = 0; j < n; ++j)
    {
        // The signal is computed in double and then converted, so float and double blocks differ
        // only by rounding.
        b.setSample (0, j, (T) (0.5 * std::sin (0.05 * (j + offset))));
        if (! mono && channels > 1)
            b.setSample (1, j, (T) (0.3 * std::cos (0.11 * (j + offset))));
    }
    return b;
}

// Gives the expected gains in channel order, (order + 1)^2 of them: 16 for order 3.
std::vector<float> sn3d (float az, float el, int order)
{
    std::vector<float> g;
    AmbisonicsBase::ambiChannelsSN3D (az, el, order, g);
    return g;
}

/** Silence everywhere but a constant 1 on the left input. */
void fillDcLeft (juce::AudioBuffer<float>& b)
{
    b.clear();
    for (int j = 0; j < b.getNumSamples(); ++j)
        b.setSample (0, j, 1.0f);
}

/** Runs a block through the encoder with the given parameters. */
template <typename T>
void run (StereoEncoder& e, juce::AudioBuffer<T>& b, int ins, int outs, const Params& p)
{
    e.process (b, ins, outs, p.az, p.el, p.w, p.order);
}
} // namespace

// After the first block, a still block is exactly 0.5 (gL L + gR R) on the channels of the order,
// with gL and gR the harmonics of azimuth +- width / 2; everything above is silent.
TEST (StereoEncoder, StillBlocksEncodeAtTheHarmonics)
{
    // The table includes edge cases: azimuth 170 with width 180 puts the left input at 260, past
    // the half turn; elevation 90 is straight up; order 7 into 16 outputs has more harmonics than
    // channels.
    const struct { Params p; bool mono; int outs; } cases[] = {
        { { 0, 0, 0, 1 }, false, 64 },   { { 90, 0, 0, 3 }, false, 64 },    { { -45, 30, 60, 3 }, false, 16 },
        { { 170, -20, 180, 7 }, false, 64 }, { { 30, 10, 0, 2 }, true, 64 }, { { -120, 45, 90, 5 }, true, 64 },
        { { 0, 90, 20, 10 }, false, 121 }, { { 60, 0, 40, 7 }, false, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "az " << c.p.az << " el " << c.p.el << " w " << c.p.w << " order "
                                         << c.p.order << (c.mono ? " mono" : " stereo") << " outs " << c.outs);
        StereoEncoder e (10);
        e.prepare (128, c.p.az, c.p.el, c.p.w, c.p.order);
        const int ins = c.mono ? 1 : 2;
        auto warmUp = stereoBlock (c.outs, 128, 0, c.mono);
        run (e, warmUp, ins, c.outs, c.p);

        // This block continues the first one and uses the same parameters, so no ramp is left in
        // it. The input is kept because the encoder writes over it.
        const auto in = stereoBlock (c.outs, 128, 128, c.mono);
        auto out = in;
        run (e, out, ins, c.outs, c.p);

        const int order = (int) c.p.order;
        const auto gl = sn3d (c.p.az + c.p.w / 2, c.p.el, order);
        const auto gr = sn3d (c.p.az - c.p.w / 2, c.p.el, order);
        // Order 1 into 64 outputs encodes 4 channels and leaves 60 silent; order 7 into 16 outputs
        // encodes just the first 16 of its 64.
        const int count = std::min (c.outs, vanto::numChannelsForOrder (order));
        for (int ch = 0; ch < c.outs; ++ch)
            for (int j = 0; j < 128; j += 7)
            {
                // A single input feeds both sides. At width 0 that makes 0.5 * (g + g) = g, so
                // mono is not halved.
                const float l = in.getSample (0, j), r = c.mono ? l : in.getSample (1, j);
                const float expected = ch < count ? 0.5f * (gl[(size_t) ch] * l + gr[(size_t) ch] * r) : 0.0f;
                ASSERT_NEAR (out.getSample (ch, j), expected, 1.0e-6f) << "channel " << ch << " sample " << j;
            }
    }
}

TEST (StereoEncoder, WidthPlacesTheInputsApart)
{
    // Width 180 at azimuth 0: left input at +90 (ACN 1 = +1), right at -90 (ACN 1 = -1).
    StereoEncoder e (1);
    e.prepare (64, 0, 0, 180, 1);
    juce::AudioBuffer<float> b (4, 64);
    for (int pass = 0; pass < 2; ++pass)
    {
        b.clear();
        for (int j = 0; j < 64; ++j)
        {
            b.setSample (0, j, 1.0f);
            b.setSample (1, j, 0.0f);
        }
        e.process (b, 2, 4, 0, 0, 180, 1);
    }
    // The left gain of 1 is halved to 0.5, and the right input is silent, so its gain of -1 adds
    // nothing.
    EXPECT_NEAR (b.getSample (1, 10), 0.5f, 1e-6f);
    // ACN 3 is the front-back axis, cos 90 = 0 for an input at the side.
    EXPECT_NEAR (b.getSample (3, 10), 0.0f, 1e-6f);
}

// A move ramps each gain linearly across the block; the next still block has the exact new gain.
TEST (StereoEncoder, MovesRampAndTheNextBlockIsExact)
{
    const int n = 256;
    StereoEncoder e (3);
    e.prepare (n, 0, 0, 0, 3);
    juce::AudioBuffer<float> b (16, n);
    auto dcLeft = [&] { fillDcLeft (b); };
    dcLeft();
    e.process (b, 2, 16, 0, 0, 0, 3);

    const auto oldG = sn3d (0, 0, 3);
    const auto newG = sn3d (70, 25, 3);
    dcLeft();
    e.process (b, 2, 16, 70, 25, 0, 3);
    for (int ch = 0; ch < 16; ++ch)
    {
        const float delta = newG[(size_t) ch] - oldG[(size_t) ch];
        // Rounding can build up along a ramp, so the tolerance grows with the change and the block
        // length: a change of 1 over 256 samples allows about 2.7e-5.
        const float tolerance = 1.0e-6f + std::abs (delta) * n * 1.0e-7f;
        for (int j = 0; j < n; j += 17)
            ASSERT_NEAR (b.getSample (ch, j), 0.5f * (oldG[(size_t) ch] + delta * (float) j / (float) n), tolerance)
                << "channel " << ch << " sample " << j;
    }

    // The comparison is exact here. The gain has to be the target itself and not the sum a ramp
    // ended on, or small errors would stay after each move.
    dcLeft();
    e.process (b, 2, 16, 70, 25, 0, 3);
    for (int ch = 0; ch < 16; ++ch)
        for (int j = 0; j < n; j += 31)
            ASSERT_EQ (b.getSample (ch, j), 0.5f * newG[(size_t) ch]) << "channel " << ch;
}

TEST (StereoEncoder, OrderChangesSwitchAtOnce)
{
    const int n = 64;
    StereoEncoder e (7);
    e.prepare (n, 40, 10, 0, 1);
    juce::AudioBuffer<float> b (64, n);
    // Both inputs are 1 and the width is 0, so each output channel equals its gain.
    auto dc = [&] {
        b.clear();
        for (int j = 0; j < n; ++j)
            b.setSample (0, j, 1.0f), b.setSample (1, j, 1.0f);
    };
    dc();
    e.process (b, 2, 64, 40, 10, 0, 1);
    dc();
    e.process (b, 2, 64, 40, 10, 0, 1);

    // Order 1 -> 3 alone: the new bands are at full level from the first sample.
    const auto g3 = sn3d (40, 10, 3);
    // Channels 4 to 15 are new at order 3. Had they been ramped up, they would be 0 at the first
    // sample.
    dc();
    e.process (b, 2, 64, 40, 10, 0, 3);
    for (int ch = 0; ch < 64; ++ch)
        EXPECT_NEAR (b.getSample (ch, 0), ch < 16 ? g3[(size_t) ch] : 0.0f, 1e-6f) << ch;

    // Order 3 -> 5 with a move: rebuilt at the old direction and order 5, then ramped.
    const auto old5 = sn3d (40, 10, 5), new5 = sn3d (-30, 0, 5);
    // Order 5 has 36 channels. Sample 0 must show the old direction already at the new order, and
    // the middle of the block, sample 32 of 64, the average of the old and new gains.
    dc();
    e.process (b, 2, 64, -30, 0, 0, 5);
    for (int ch = 0; ch < 36; ++ch)
    {
        EXPECT_NEAR (b.getSample (ch, 0), old5[(size_t) ch], 1e-6f) << ch;
        EXPECT_NEAR (b.getSample (ch, n / 2), 0.5f * (old5[(size_t) ch] + new5[(size_t) ch]), 1e-5f) << ch;
    }
    // The last sample is checked, so a channel above the order that faded in during the block
    // would be seen.
    for (int ch = 36; ch < 64; ++ch)
        EXPECT_EQ (b.getSample (ch, n - 1), 0.0f);
}

TEST (StereoEncoder, LoudInputLeavesChannelsAboveTheOrderSilent)
{
    StereoEncoder e (7);
    e.prepare (32, 10, 10, 10, 1);
    juce::AudioBuffer<float> b (64, 32);
    // The other 62 channels are filled as well, since a host may leave old samples in its output
    // channels. Order 1 uses 4 channels, and the rest have to be cleared to exactly 0.
    for (int ch = 0; ch < 64; ++ch)
        for (int j = 0; j < 32; ++j)
            b.setSample (ch, j, 1000.0f);
    e.process (b, 2, 64, 10, 10, 10, 1);
    for (int ch = 4; ch < 64; ++ch)
        EXPECT_EQ (b.getMagnitude (ch, 0, 32), 0.0f) << ch;
}

TEST (StereoEncoder, FloatAndDoubleAgree)
{
    // Each sample type needs its own encoder. With a shared one the second call would find the
    // move already made and encode a still block.
    StereoEncoder f (7), d (7);
    f.prepare (100, 0, 0, 0, 7);
    d.prepare (100, 0, 0, 0, 7);
    // The list covers a still block, a move, its still successor, a move with a drop to order 4,
    // and a move back up to order 7.
    const Params moves[] = { { 0, 0, 0, 7 }, { 30, 20, 40, 7 }, { 30, 20, 40, 7 }, { -60, -10, 0, 4 }, { 100, 50, 90, 7 } };
    int offset = 0;
    for (const auto& p : moves)
    {
        auto bf = stereoBlock<float> (64, 100, offset);
        auto bd = stereoBlock<double> (64, 100, offset);
        run (f, bf, 2, 64, p);
        run (d, bd, 2, 64, p);
        for (int ch = 0; ch < 64; ++ch)
            for (int j = 0; j < 100; j += 3)
                ASSERT_NEAR (bf.getSample (ch, j), bd.getSample (ch, j), 2e-6) << ch << "," << j;
        offset += 100;
    }
}

TEST (StereoEncoder, NonFiniteParametersKeepTheLastFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    StereoEncoder reference (3), e (3);
    reference.prepare (64, 20, 10, 30, 3);
    e.prepare (64, 20, 10, 30, 3);
    // Two blocks with good values settle both encoders. From block 2 on, one of them gets NaN or
    // infinity for each parameter and still has to match the other exactly, so the order stays 3
    // too.
    for (int block = 0; block < 4; ++block)
    {
        auto expected = stereoBlock (16, 64, block * 64);
        auto b = expected;
        reference.process (expected, 2, 16, 20, 10, 30, 3);
        if (block < 2)
            e.process (b, 2, 16, 20, 10, 30, 3);
        else
            e.process (b, 2, 16, nan, inf, -inf, nan);
        for (int ch = 0; ch < 16; ++ch)
            for (int j = 0; j < 64; ++j)
                ASSERT_EQ (b.getSample (ch, j), expected.getSample (ch, j)) << "block " << block;
    }
    // A NaN stored as the previous position would spoil the start of later ramps, even after good
    // values return.
    EXPECT_TRUE (std::isfinite (e.prevAzimuth) && std::isfinite (e.prevElevation) && std::isfinite (e.prevWidth));
}

// Blocks longer than prepared are processed in pieces, with the same continuous ramp.
TEST (StereoEncoder, LongBlocksMatchOnePiece)
{
    StereoEncoder whole (7), pieces (7);
    whole.prepare (1000, 0, 0, 0, 7);
    // A block of 1000 becomes ten pieces of 96 and one of 40. The ramp has to span the 1000
    // samples; one that finished within the first piece would differ from the single run.
    pieces.prepare (96, 0, 0, 0, 7);
    const Params moves[] = { { 0, 0, 0, 7 }, { 45, 10, 30, 7 }, { 45, 10, 30, 7 }, { -90, 0, 0, 3 } };
    int offset = 0;
    for (const auto& p : moves)
    {
        auto a = stereoBlock (64, 1000, offset);
        auto b = a;
        run (whole, a, 2, 64, p);
        run (pieces, b, 2, 64, p);
        // Checking each sample also covers the joins, such as 95 to 96.
        for (int ch = 0; ch < 64; ++ch)
            for (int j = 0; j < 1000; ++j)
                ASSERT_NEAR (a.getSample (ch, j), b.getSample (ch, j), 1e-5f) << ch << "," << j;
        offset += 1000;
    }
}

// prepare() at a lower order leaves shorter gain vectors; a block back at the old order must not
// read past them.
TEST (StereoEncoder, PrepareAtAnotherOrderNeverShortensABlock)
{
    StereoEncoder e (7);
    e.prepare (64, 30, 0, 0, 3);
    auto b = stereoBlock (64, 64);
    e.process (b, 2, 64, 30, 0, 0, 3);
    e.process (b, 2, 64, 30, 0, 0, 3);

    e.prepare (64, 30, 0, 0, 1); // the host re-prepares while the parameter says 1
    // The encoder was last prepared with 4 gains for order 1, and the block below needs 16 for
    // order 3.
    b = stereoBlock (64, 64, 128);
    const auto in = b;
    e.process (b, 2, 64, 30, 0, 0, 3); // ... and it is back at 3 before the next block
    const auto g = sn3d (30, 0, 3);
    // The width is 0, so both sides share one gain. The order switches at once, so sample 5
    // already has the full level.
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_NEAR (b.getSample (ch, 5), 0.5f * g[(size_t) ch] * (in.getSample (0, 5) + in.getSample (1, 5)), 1e-6f);
}

// Hosts call with 0 samples whenever they list buses. Such a call between blocks, even one that
// carries the next block's new direction or order, leaves the ramps exactly as without it.
TEST (StereoEncoder, ZeroSampleCallsBetweenBlocksLeaveTheRampsIntact)
{
    const int n = 32;
    StereoEncoder plain (3), interrupted (3);
    plain.prepare (n, 0, 0, 0, 3);
    interrupted.prepare (n, 0, 0, 0, 3);
    const Params blocks[] = { { 0, 0, 0, 3 }, { 90, 0, 0, 3 }, { 90, 0, 0, 3 }, { -45, 20, 60, 3 }, { 10, 0, 0, 2 }, { 10, 0, 0, 2 } };
    juce::AudioBuffer<float> empty (16, 0);
    // For block 0 the empty calls also fall between prepare() and the first real block, which must
    // still start at the prepared position. The later blocks cover a move, a still block, a change
    // of width and a change of order.
    for (int i = 0; i < (int) std::size (blocks); ++i)
    {
        const auto& p = blocks[i];
        auto expected = stereoBlock (16, n, i * n);
        auto seen = expected;
        run (plain, expected, 2, 16, p);
        run (interrupted, empty, 2, 16, { 170, -80, 120, 1 }); // something else entirely
        run (interrupted, empty, 2, 16, p);                    // the next block's own values
        run (interrupted, seen, 2, 16, p);
        for (int ch = 0; ch < 16; ++ch)
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (seen.getSample (ch, j), expected.getSample (ch, j)) << "block " << i << " channel " << ch << " sample " << j;
    }

    // The move of 90 degrees made in a 0-sample call: ACN 1 ramps up from 0 over the next block.
    StereoEncoder e (1);
    e.prepare (n, 0, 0, 0, 1);
    juce::AudioBuffer<float> b (4, n);
    fillDcLeft (b);
    e.process (b, 2, 4, 0, 0, 0, 1);
    // Only the empty call brings the move, so the block below must still treat 0 as the place it
    // starts from.
    e.process (empty, 2, 4, 90, 0, 0, 1);
    fillDcLeft (b);
    e.process (b, 2, 4, 90, 0, 0, 1);
    EXPECT_NEAR (b.getSample (1, 0), 0.0f, 1e-6f) << "no step at the block's first sample";
    // The ramp from 0 to 0.5 over 32 samples reaches 0.5 * 31/32 = 0.484375 at the last one.
    EXPECT_NEAR (b.getSample (1, n - 1), 0.5f * (float) (n - 1) / (float) n, 1e-6f);
}

// A new instance at a restored position starts there: prepare() leaves nothing at the front.
TEST (StereoEncoder, TheFirstBlockAfterPrepareStartsAtItsOwnPosition)
{
    const struct { Params p; int outs; } cases[] = { { { 90, 0, 0, 1 }, 4 }, { { -120, 35, 60, 5 }, 36 }, { { 45, -10, 180, 7 }, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "az " << c.p.az << " el " << c.p.el << " w " << c.p.w << " order " << c.p.order);
        StereoEncoder e (7);
        e.prepare (64, c.p.az, c.p.el, c.p.w, c.p.order);
        const auto in = stereoBlock (c.outs, 64);
        auto out = in;
        // There is no warm-up block here. With width 60 at azimuth -120 the inputs sit at -90 and
        // -150, and samples 0 to 63 must all have those gains; a ramp from the front would show at
        // sample 0.
        run (e, out, 2, c.outs, c.p);
        const int order = (int) c.p.order;
        const auto gl = sn3d (c.p.az + c.p.w / 2, c.p.el, order), gr = sn3d (c.p.az - c.p.w / 2, c.p.el, order);
        for (int ch = 0; ch < c.outs; ++ch)
            for (int j : { 0, 1, 31, 63 })
                ASSERT_NEAR (out.getSample (ch, j),
                             0.5f * (gl[(size_t) ch] * in.getSample (0, j) + gr[(size_t) ch] * in.getSample (1, j)), 1e-6f)
                    << "channel " << ch << " sample " << j;
    }
}

// A host that processes before it prepares gets the same first block, and nothing is allocated.
TEST (StereoEncoder, ABlockBeforePrepareStartsInPlaceAndAllocatesNothing)
{
    // Without prepare(), the constructor's highest order is all the encoder has to size its
    // storage by. The buffers are made before the counter is read, so their own allocations do not
    // count.
    StereoEncoder e (10);
    auto b = stereoBlock (121, 256);
    const auto in = b;
    auto bd = stereoBlock<double> (121, 256);

    const auto before = allocationsOnThisThread();
    run (e, b, 2, 121, { 60, 20, 30, 10 });
    run (e, bd, 2, 121, { 60, 20, 30, 10 });
    EXPECT_EQ (allocationsOnThisThread() - before, 0);

    // Azimuth 60 with width 30 puts the left input at 60 + 15 = 75 and the right at 45.
    const auto gl = sn3d (75, 20, 10), gr = sn3d (45, 20, 10);
    for (int ch = 0; ch < 121; ch += 7)
        EXPECT_NEAR (b.getSample (ch, 0), 0.5f * (gl[(size_t) ch] * in.getSample (0, 0) + gr[(size_t) ch] * in.getSample (1, 0)), 1e-6f)
            << "channel " << ch;
}

TEST (StereoEncoder, NoAllocationAfterPrepare)
{
    StereoEncoder e (10);
    e.prepare (512, 0, 0, 0, 10);
    auto b = stereoBlock (121, 512);
    auto bd = stereoBlock<double> (121, 512);
    // The order falls to 1 and rises again to 7 and 10, so shrinking and regrowing the gains has
    // to work within the storage already held.
    const Params moves[] = { { 0, 0, 0, 10 }, { 30, 10, 20, 10 }, { 30, 10, 20, 1 }, { -20, 0, 0, 7 }, { 50, 50, 50, 10 } };

    const auto before = allocationsOnThisThread();
    for (const auto& p : moves)
    {
        // Both sample types and both input counts run through one encoder. The buffers are not
        // written again between moves, as only the allocations are checked.
        run (e, b, 2, 121, p);
        run (e, bd, 1, 121, p);
    }
    EXPECT_EQ (allocationsOnThisThread() - before, 0);
}
