/*
 * Drives BinauralRenderer as a host would: prepare, then process in blocks through Player, with a
 * set chosen by name and an order passed with every block. The expected output comes from
 * HrtfSetReader, which reads the same set at the same order and rate, convolved directly with the
 * input by reference. A change of set or order is made by a loader while blocks go on, so tests
 * wait with settle before they compare, and mostly call reset next so that both sides start from
 * silence.
 */
#include "BinauralTestSignals.h"
#include "HrtfSetTestFiles.h"

#include <BinauralRenderer.h>
#include <HrtfSetReader.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

using binaural::rightEarSign;

namespace
{
const juce::String builtIn (HrtfSetFolders::builtInSetName);

using binaural_test::maxDifference;

juce::AudioBuffer<float> noise (int channels, int length, unsigned seed) { return binaural_test::noise (channels, length, seed, 0.0f, 0.5f); }

// The input rendered by direct convolution with the first `channels` responses of `set`.
binaural_test::Ears reference (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& set, int channels)
{
    return binaural_test::directConvolution (input, set, channels);
}

struct Ears
{
    std::vector<float> left, right;
};

// Keeps a reference, so the renderer has to outlive it. Each test passes a block size no larger
// than the one last given to prepare. Successive play calls continue one stream, because the
// renderer's state is kept between them.
class Player
{
public:
    Player (BinauralRenderer& r, int blockSize) : renderer (r), block (blockSize) {}

    /** Renders `input` from its sample `start` for `length` samples in blocks, at `order`. */
    Ears play (const juce::AudioBuffer<float>& input, int order, int start = 0, int length = -1)
    {
        if (length < 0)
            length = input.getNumSamples() - start;
        Ears out { std::vector<float> (static_cast<std::size_t> (length)), std::vector<float> (static_cast<std::size_t> (length)) };
        std::vector<const float*> pointers (static_cast<std::size_t> (input.getNumChannels()));
        for (int done = 0; done < length; done += block)
        {
            const int count = juce::jmin (block, length - done);
            for (int c = 0; c < input.getNumChannels(); ++c)
                pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, start + done);
            renderer.process (pointers.data(), input.getNumChannels(), order, out.left.data() + done, out.right.data() + done, count);
        }
        return out;
    }

    /** Plays silence until the renderer plays what was last asked for. */
    bool settle (int channels, int order)
    {
        juce::AudioBuffer<float> quiet (channels, block);
        quiet.clear();
        for (int attempt = 0; attempt < 5000; ++attempt)
        {
            // The order reaches the renderer only with a block, so silence has to be played for a
            // new one to be asked for; the pause below gives the loader time. After 5000 tries, at
            // least five seconds, settle gives up and returns false.
            play (quiet, order);
            if (renderer.isSettled())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

private:
    BinauralRenderer& renderer;
    const int block;
};

float peak (const std::vector<float>& samples, int from = 0)
{
    float worst = 0.0f;
    for (std::size_t i = static_cast<std::size_t> (from); i < samples.size(); ++i)
        worst = std::max (worst, std::abs (samples[i]));
    return worst;
}

} // namespace

TEST (BinauralRenderer, TheSetIsInPlaceBeforeTheFirstBlock)
{
    HrtfSetTestFiles files;
    BinauralRenderer renderer (files.hrtfs());
    // No block is played before the two checks below, so prepare itself has to put the set in
    // place instead of leaving it to a later block.
    renderer.prepare (48000.0, 256, 16, 3);
    EXPECT_TRUE (renderer.isAvailable());
    EXPECT_EQ (renderer.getPlayingOrder(), 3);

    // From the very first sample the output is the set's, not the plain sum of the channels.
    const auto input = noise (16, 1024, 1);
    const auto set = HrtfSetReader::read ({}, builtIn, 3, 48000.0).responses;
    const auto expected = reference (input, set, 16);
    Player player (renderer, 256);
    const auto out = player.play (input, 3);
    EXPECT_LT (maxDifference (out.left, expected.left), 1e-4f);
    EXPECT_LT (maxDifference (out.right, expected.right), 1e-4f);
}

TEST (BinauralRenderer, AFirstOrderInputUsesFourResponsesAndANewOrderLoadsItsSet)
{
    HrtfSetTestFiles files;
    BinauralRenderer renderer (files.hrtfs());
    renderer.prepare (44100.0, 128, 64, 7);
    Player player (renderer, 128);

    // First order (four responses), then fifth: each order's own set, once the loader has made it.
    for (const int order : { 1, 5 })
    {
        // Order N has (N + 1) * (N + 1) channels: 4 for order 1 and 36 for order 5, both within
        // the 64 prepared for.
        const int channels = (order + 1) * (order + 1);
        const auto input = noise (channels, 2048, static_cast<unsigned> (order));
        ASSERT_TRUE (player.settle (channels, order));
        EXPECT_EQ (renderer.getPlayingOrder(), order);
        // Direct convolution starts from silence, so whatever settle left in the renderer is
        // cleared first; the chosen set stays in place.
        renderer.reset();
        const auto out = player.play (input, order);
        const auto expected = reference (input, HrtfSetReader::read ({}, builtIn, order, 44100.0).responses, channels);
        EXPECT_LT (maxDifference (out.left, expected.left), 2e-4) << order;
        EXPECT_LT (maxDifference (out.right, expected.right), 2e-4) << order;
    }
}

TEST (BinauralRenderer, UserSetsPlayAndUnavailableOnesAreSilentWithTheWarningFlag)
{
    HrtfSetTestFiles files;
    files.writeSet ("Mine", { 1, 2, 3 }, 48000, 300, 0.4f);
    BinauralRenderer renderer (files.hrtfs());
    renderer.prepare (48000.0, 64, 16, 2);
    Player player (renderer, 64);
    const auto input = noise (16, 1500, 4);

    // The name changes at once, the responses only when the loader has finished, hence settle
    // before the comparison.
    renderer.useSet ("Mine");
    EXPECT_EQ (renderer.getSetName(), "Mine");
    ASSERT_TRUE (player.settle (9, 2));
    EXPECT_TRUE (renderer.isAvailable());
    renderer.reset();
    auto out = player.play (input, 2);
    const auto mine = HrtfSetReader::read (files.hrtfs(), "Mine", 2, 48000.0).responses;
    EXPECT_LT (maxDifference (out.left, reference (input, mine, 9).left), 1e-4f);

    // The set has no order 4: silence and the warning, never the previous responses.
    ASSERT_TRUE (player.settle (25, 4));
    EXPECT_FALSE (renderer.isAvailable());
    EXPECT_TRUE (renderer.getProblem().contains ("no file for order 4"));
    out = player.play (input, 4);
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);

    // Names from stored state that point elsewhere are refused the same way.
    for (const auto& name : { juce::String ("../Mine"), juce::String ("Missing") })
    {
        renderer.useSet (name);
        ASSERT_TRUE (player.settle (4, 1));
        EXPECT_FALSE (renderer.isAvailable()) << name;
        EXPECT_EQ (peak (player.play (input, 1).left), 0.0f) << name;
    }

    renderer.useSet (builtIn);
    ASSERT_TRUE (player.settle (4, 1));
    EXPECT_TRUE (renderer.isAvailable());
    EXPECT_GT (peak (player.play (input, 1).left), 0.01f);
}

TEST (BinauralRenderer, AnUnsupportedRateSendsWToBothEarsAndLeavesTheFlagAsItWas)
{
    HrtfSetTestFiles files;
    BinauralRenderer renderer (files.hrtfs());
    renderer.prepare (48000.0, 512, 16, 3);
    ASSERT_TRUE (renderer.isAvailable());

    renderer.prepare (32000.0, 500, 16, 3);
    EXPECT_TRUE (renderer.isAvailable());
    const auto input = noise (16, 1000, 5);
    Player player (renderer, 500);
    const auto out = player.play (input, 3);
    // Channel 0 must come through sample for sample from the first one on, so neither a delay nor
    // a fade is allowed here, including across the two blocks of 500.
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_NEAR (out.left[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5f);
        ASSERT_NEAR (out.right[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5f);
    }
}

TEST (BinauralRenderer, SwitchingSetsWhilePlayingMakesNoStepBeyondTheCrossfade)
{
    HrtfSetTestFiles files;
    files.writeSet ("Other", { 2 }, 48000, 256, 2.0f);
    BinauralRenderer renderer (files.hrtfs());
    renderer.prepare (48000.0, 32, 9, 2);
    Player player (renderer, 32);

    // A steady low tone on every channel: each set's output is smooth, so a step can only come
    // from the switch.
    const int length = 24000;
    // The phase offset keeps the nine channels different. One channel moves by at most 0.3 * 0.005
    // = 0.0015 per sample, so a jump stands out.
    juce::AudioBuffer<float> input (9, length);
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, 0.3f * std::sin (0.005f * static_cast<float> (i) + static_cast<float> (c)));

    auto out = player.play (input, 2, 0, 2000);
    renderer.useSet ("Other");
    // The stream goes on in blocks while the loader makes the set; waiting between blocks changes
    // nothing in the signal.
    int played = 2000;
    // Stops by about sample 20000 even if the loader isn't done, which leaves enough tone to judge
    // the end. At 1 ms or more per block, the 563 blocks allow it over half a second.
    for (; played < length - 4000 && ! renderer.isSettled(); played += 32)
    {
        const auto part = player.play (input, 2, played, 32);
        out.left.insert (out.left.end(), part.left.begin(), part.left.end());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (renderer.isSettled());
    const auto rest = player.play (input, 2, played);
    out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());

    // Both references cover the whole input, so index i means the same moment in before, after and
    // out.
    const auto before = reference (input, HrtfSetReader::read ({}, builtIn, 2, 48000.0).responses, 9);
    const auto after = reference (input, HrtfSetReader::read (files.hrtfs(), "Other", 2, 48000.0).responses, 9);
    double ownStep = 0.0, distance = 0.0, worstStep = 0.0;
    // The first 1000 samples are left out, since the responses are still filling from silence
    // there; the switch comes only after 2000.
    for (std::size_t i = 1000; i < static_cast<std::size_t> (length); ++i)
    {
        ownStep = std::max ({ ownStep, std::abs (before.left[i] - before.left[i - 1]), std::abs (after.left[i] - after.left[i - 1]) });
        distance = std::max (distance, std::abs (after.left[i] - before.left[i]));
        worstStep = std::max (worstStep, static_cast<double> (std::abs (out.left[i] - out.left[i - 1])));
    }
    const double fadeSamples = BinauralRenderer::crossfadeSeconds * 48000.0;
    // During a linear fade the output is a mix of both sets, so one step is at most a mix of their
    // own steps plus the gain change times their distance. With a distance of 0.48 and a fade of
    // 480 samples, say, the fade adds 0.001.
    EXPECT_LE (worstStep, ownStep + distance / fadeSamples + 1e-4);
    // Makes sure the bound above means something: a hard switch could jump by up to distance, and
    // only a distance far above ownStep makes that visible.
    EXPECT_GT (distance, 20.0 * ownStep);
    // It did switch: the end is the other set's.
    EXPECT_LT (maxDifference (out.left, after.left, length - 1000), 1e-4f);
}

TEST (BinauralRenderer, PreparingAgainWhileSetsAreAskedForLeavesItWhole)
{
    HrtfSetTestFiles files;
    files.writeSet ("Mine", { 1, 2 }, 96000, 300);
    BinauralRenderer renderer (files.hrtfs());

    std::atomic<bool> stop { false };
    std::thread chooser ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            renderer.useSet (i % 2 == 0 ? juce::String ("Mine") : builtIn);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // A host changing its block size and rate, with a few blocks in between.
    const std::pair<double, int> setUps[] = { { 96000.0, 64 }, { 44100.0, 1024 }, { 96000.0, 100 }, { 192000.0, 16 }, { 32000.0, 512 }, { 96000.0, 256 } };
    // Eighteen prepares run against useSet on the other thread. No ASSERT may stand in this
    // stretch: it would return with the thread still joinable, and its destructor would end the
    // program.
    for (int round = 0; round < 3; ++round)
        for (const auto& [rate, blockSize] : setUps)
        {
            renderer.prepare (rate, blockSize, 9, 2);
            Player player (renderer, blockSize);
            player.play (noise (9, 4 * blockSize, 3), 2);
        }
    stop = true;
    chooser.join();

    // Last asked for: the built-in set or Mine, both available at 96 kHz, order 2.
    Player player (renderer, 256);
    ASSERT_TRUE (player.settle (9, 2));
    EXPECT_TRUE (renderer.isAvailable());
    EXPECT_EQ (renderer.getPlayingOrder(), 2);
    renderer.reset();
    const auto input = noise (9, 1024, 4);
    const auto out = player.play (input, 2);
    // Which of the two names came last depends on timing, so the renderer is asked; the chooser
    // has stopped, so the answer can't change any more.
    const auto expected = reference (input, HrtfSetReader::read (files.hrtfs(), renderer.getSetName(), 2, 96000.0).responses, 9);
    EXPECT_LT (maxDifference (out.left, expected.left), 2e-4);
}
