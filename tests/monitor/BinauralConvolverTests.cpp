#include "BinauralTestSignals.h"

#include <BinauralConvolver.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace binaural;

namespace
{
using binaural_test::directConvolution;
using binaural_test::maxDifference;

juce::AudioBuffer<float> randomSignals (int channels, int length, unsigned seed, float decay = 0.0f)
{
    return binaural_test::noise (channels, length, seed, decay);
}

// Runs the convolver over the whole input in calls of the given sizes, repeated.
void render (BinauralConvolver& convolver, const juce::AudioBuffer<float>& input, const std::vector<int>& callSizes,
             std::vector<float>& left, std::vector<float>& right)
{
    const int length = input.getNumSamples();
    left.assign (static_cast<std::size_t> (length), 0.0f);
    right.assign (static_cast<std::size_t> (length), 0.0f);
    std::vector<const float*> pointers (static_cast<std::size_t> (input.getNumChannels()));
    std::size_t call = 0;
    for (int done = 0; done < length;)
    {
        const int count = std::min (callSizes[call++ % callSizes.size()], length - done);
        for (int c = 0; c < input.getNumChannels(); ++c)
            pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
        convolver.process (pointers.data(), input.getNumChannels(), left.data() + done, right.data() + done, count);
        done += count;
    }
}

} // namespace

TEST (BinauralConvolver, SignRuleNegatesTheHarmonicsWithNegativeIndexOverAllOfOrderTen)
{
    int acn = 0;
    for (int l = 0; l <= 10; ++l)
        for (int m = -l; m <= l; ++m, ++acn)
            EXPECT_EQ (rightEarSign (acn), m < 0 ? -1.0f : 1.0f) << "ACN " << acn;
    EXPECT_EQ (acn, 121);
    // ACN 100 to 109 are negated, 110 to 120 are not.
    EXPECT_EQ (rightEarSign (109), -1.0f);
    EXPECT_EQ (rightEarSign (110), 1.0f);
}

TEST (BinauralConvolver, EqualsDirectConvolutionForPartitionsResponseLengthsAndCallSizes)
{
    struct Case
    {
        int partition, responseLength, channels;
        std::vector<int> calls;
    };
    const Case cases[] = {
        { 32, 256, 16, { 32 } },            // host blocks of one partition, 8 partitions
        { 64, 256, 9, { 64, 64, 17, 1 } },  // irregular calls, partial blocks
        { 256, 256, 25, { 100, 412, 3 } },  // one partition, calls longer than a block
        { 256, 2230, 4, { 512 } },          // a long user response at 192 kHz
        { 128, 100, 121, { 77 } },          // order 10, a response shorter than a partition
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE ("partition " + std::to_string (test.partition) + ", length " + std::to_string (test.responseLength));
        auto transforms = std::make_shared<SpectralTransforms> (test.partition);
        const auto responses = randomSignals (test.channels, test.responseLength, 7, 4.0f / static_cast<float> (test.responseLength));
        ConvolverResponses prepared (transforms, responses, test.channels, ResponseKind::available, 0);

        BinauralConvolver convolver;
        convolver.prepare (transforms, test.channels, prepared.numPartitions);
        convolver.setResponses (&prepared);

        const auto input = randomSignals (test.channels, 3 * test.responseLength + 700, 11);
        std::vector<float> left, right;
        render (convolver, input, test.calls, left, right);
        const auto expected = directConvolution (input, responses, test.channels);
        EXPECT_LT (maxDifference (left, expected.left), 2e-4 * std::sqrt (test.channels * test.responseLength / 16.0));
        EXPECT_LT (maxDifference (right, expected.right), 2e-4 * std::sqrt (test.channels * test.responseLength / 16.0));
        EXPECT_EQ (convolver.activeChannelCount(), test.channels);
    }
}

TEST (BinauralConvolver, UsesOnlyTheResponsesItHasAndTheInputsItIsGiven)
{
    auto transforms = std::make_shared<SpectralTransforms> (64);
    const auto responses = randomSignals (4, 200, 3, 0.02f);
    ConvolverResponses firstOrder (transforms, responses, 4, ResponseKind::available, 1);
    BinauralConvolver convolver;
    convolver.prepare (transforms, 121, 16);
    convolver.setResponses (&firstOrder);

    // A third-order input: its channels above 3 take no part.
    const auto input = randomSignals (16, 1000, 5);
    std::vector<float> left, right;
    render (convolver, input, { 64 }, left, right);
    EXPECT_EQ (convolver.activeChannelCount(), 4);
    const auto expected = directConvolution (input, responses, 4);
    EXPECT_LT (maxDifference (left, expected.left), 1e-4);

    // Only two inputs: the responses of channels 2 and 3 meet silence.
    juce::AudioBuffer<float> twoChannels (input);
    twoChannels.clear (2, 0, 1000);
    twoChannels.clear (3, 0, 1000);
    convolver.reset();
    std::vector<const float*> pointers { input.getReadPointer (0), input.getReadPointer (1) };
    std::vector<float> l2 (1000), r2 (1000);
    for (int done = 0; done < 1000; done += 100)
    {
        pointers = { input.getReadPointer (0, done), input.getReadPointer (1, done) };
        convolver.process (pointers.data(), 2, l2.data() + done, r2.data() + done, 100);
    }
    EXPECT_EQ (convolver.activeChannelCount(), 2);
    const auto expectedTwo = directConvolution (twoChannels, responses, 4);
    EXPECT_LT (maxDifference (l2, expectedTwo.left), 1e-4);
    EXPECT_LT (maxDifference (r2, expectedTwo.right), 1e-4);
}

TEST (BinauralConvolver, SilentSetGivesSilenceAndPassThroughGivesWToBothEars)
{
    auto transforms = std::make_shared<SpectralTransforms> (32);
    juce::AudioBuffer<float> unit (1, 1);
    unit.setSample (0, 0, 1.0f);
    ConvolverResponses passThrough (transforms, unit, 1, ResponseKind::passThrough, 0);
    ConvolverResponses silent (transforms, juce::AudioBuffer<float>(), 0, ResponseKind::unavailable, 3);
    EXPECT_EQ (silent.numChannels, 0);

    const auto input = randomSignals (16, 500, 9);
    BinauralConvolver convolver;
    convolver.prepare (transforms, 16, 4);
    std::vector<float> left, right;

    convolver.setResponses (&passThrough);
    render (convolver, input, { 32 }, left, right);
    for (int i = 0; i < 500; ++i)
    {
        ASSERT_NEAR (left[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5f);
        ASSERT_NEAR (right[static_cast<std::size_t> (i)], input.getSample (0, i), 1e-5f);
    }

    convolver.setResponses (&silent);
    EXPECT_EQ (convolver.takeReleased(), &passThrough);
    render (convolver, input, { 32 }, left, right);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (left[static_cast<std::size_t> (i)], 0.0f);
}

TEST (BinauralConvolver, CrossfadeMovesFromOneSetToTheOtherWithoutAStep)
{
    // A steady low tone on every channel: the outputs of both sets are smooth, so any step comes
    // from the switch.
    const int partition = 64, channels = 9, fade = 960;
    auto transforms = std::make_shared<SpectralTransforms> (partition);
    const auto a = randomSignals (channels, 256, 21, 0.02f);
    const auto b = randomSignals (channels, 256, 22, 0.02f);
    ConvolverResponses setA (transforms, a, channels, ResponseKind::available, 2);
    ConvolverResponses setB (transforms, b, channels, ResponseKind::available, 2);

    const int length = 6000;
    juce::AudioBuffer<float> input (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, std::sin (0.01f * static_cast<float> (i) + static_cast<float> (c)));

    BinauralConvolver convolver;
    convolver.prepare (transforms, channels, 8);
    convolver.setResponses (&setA);

    std::vector<float> left (static_cast<std::size_t> (length)), right (static_cast<std::size_t> (length));
    std::vector<const float*> pointers (static_cast<std::size_t> (channels));
    const int switchAt = 2000; // asked for in the middle of a block
    for (int done = 0; done < length; done += 50)
    {
        if (done == switchAt)
        {
            ASSERT_TRUE (convolver.startCrossfade (&setB, fade));
        }
        ASSERT_FALSE (done > switchAt && done < switchAt + 500 && convolver.startCrossfade (&setA, fade));
        for (int c = 0; c < channels; ++c)
            pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
        convolver.process (pointers.data(), channels, left.data() + done, right.data() + done, 50);
        if (const auto* old = convolver.takeReleased())
        {
            EXPECT_EQ (old, &setA);
        }
    }
    EXPECT_EQ (convolver.currentResponses(), &setB);
    EXPECT_FALSE (convolver.isCrossfading());

    const auto withA = directConvolution (input, a, channels);
    const auto withB = directConvolution (input, b, channels);
    const int fadeStart = (switchAt / partition + 1) * partition; // the next block boundary
    for (int i = 300; i < fadeStart; ++i)
        ASSERT_NEAR (left[static_cast<std::size_t> (i)], withA.left[static_cast<std::size_t> (i)], 1e-4) << i;
    for (int i = fadeStart + fade; i < length; ++i)
        ASSERT_NEAR (left[static_cast<std::size_t> (i)], withB.left[static_cast<std::size_t> (i)], 1e-4) << i;

    // During the fade the output moves between the two by at most the fade's share of their
    // distance per sample, on top of the steps each set's own output makes.
    for (const auto& [out, ea, eb] : { std::tuple { &left, &withA.left, &withB.left }, std::tuple { &right, &withA.right, &withB.right } })
    {
        double ownStep = 0.0, distance = 0.0, worstStep = 0.0;
        for (int i = fadeStart - 200; i < fadeStart + fade + 200; ++i)
        {
            const auto at = static_cast<std::size_t> (i);
            ownStep = std::max ({ ownStep, std::abs ((*ea)[at] - (*ea)[at - 1]), std::abs ((*eb)[at] - (*eb)[at - 1]) });
            distance = std::max (distance, std::abs ((*eb)[at] - (*ea)[at]));
            worstStep = std::max (worstStep, static_cast<double> (std::abs ((*out)[at] - (*out)[at - 1])));
        }
        EXPECT_LE (worstStep, ownStep + distance / fade + 1e-4);
        EXPECT_GT (distance, 10 * ownStep); // the sets differ: a jump would show
    }
}

TEST (BinauralConvolver, ANewSetWithMoreChannelsCountsTheirUnusedPastAsSilence)
{
    const int partition = 32;
    auto transforms = std::make_shared<SpectralTransforms> (partition);
    const auto small = randomSignals (4, 128, 31, 0.03f);
    const auto large = randomSignals (16, 128, 32, 0.03f);
    ConvolverResponses first (transforms, small, 4, ResponseKind::available, 1);
    ConvolverResponses third (transforms, large, 16, ResponseKind::available, 3);

    const auto input = randomSignals (16, 3000, 33);
    BinauralConvolver convolver;
    convolver.prepare (transforms, 16, 4);
    convolver.setResponses (&first);
    std::vector<float> left (3000), right (3000);
    std::vector<const float*> pointers (16);
    for (int done = 0; done < 3000; done += partition)
    {
        if (done == 1024)
        {
            ASSERT_TRUE (convolver.startCrossfade (&third, 256));
        }
        for (int c = 0; c < 16; ++c)
            pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
        convolver.process (pointers.data(), 16, left.data() + done, right.data() + done, std::min (partition, 3000 - done));
        convolver.takeReleased();
    }
    EXPECT_EQ (convolver.activeChannelCount(), 16);

    // Once the fade is over and the new channels' history spans the responses, the output is that
    // of the new set alone; channels 4 to 15 began at the switch.
    juce::AudioBuffer<float> lateInput (input);
    for (int c = 4; c < 16; ++c)
        lateInput.clear (c, 0, 1024);
    const auto expected = directConvolution (lateInput, large, 16);
    EXPECT_LT (maxDifference (left, expected.left, 1024 + 256), 2e-4);
    EXPECT_LT (maxDifference (right, expected.right, 1024 + 256), 2e-4);
}

TEST (BinauralConvolver, RefusesSetsItCannotPlay)
{
    auto transforms = std::make_shared<SpectralTransforms> (64);
    auto otherTransforms = std::make_shared<SpectralTransforms> (64);
    const auto responses = randomSignals (4, 640, 1);
    ConvolverResponses tooLong (transforms, responses, 4, ResponseKind::available, 1);
    ConvolverResponses foreign (otherTransforms, randomSignals (4, 64, 2), 4, ResponseKind::available, 1);
    ConvolverResponses fine (transforms, randomSignals (4, 64, 3), 4, ResponseKind::available, 1);

    BinauralConvolver convolver;
    convolver.prepare (transforms, 4, 4);
    EXPECT_FALSE (convolver.startCrossfade (&tooLong, 100)); // 10 partitions, 4 prepared
    EXPECT_FALSE (convolver.startCrossfade (&foreign, 100));
    EXPECT_FALSE (convolver.startCrossfade (nullptr, 100));
    EXPECT_TRUE (convolver.startCrossfade (&fine, 100));
    EXPECT_FALSE (convolver.startCrossfade (&fine, 100)); // one is pending
}

TEST (BinauralConvolver, RendersInPlaceIntoItsFirstTwoInputs)
{
    auto transforms = std::make_shared<SpectralTransforms> (64);
    const auto responses = randomSignals (9, 256, 41, 0.02f);
    ConvolverResponses prepared (transforms, responses, 9, ResponseKind::available, 2);
    BinauralConvolver convolver;
    convolver.prepare (transforms, 9, prepared.numPartitions);
    convolver.setResponses (&prepared);

    const auto input = randomSignals (9, 2000, 42);
    const auto expected = directConvolution (input, responses, 9);
    juce::AudioBuffer<float> buffer (input);
    for (int done = 0; done < 2000; done += 100) // blocks that do not line up with the partitions
    {
        std::vector<const float*> pointers;
        for (int c = 0; c < 9; ++c)
            pointers.push_back (buffer.getReadPointer (c, done));
        convolver.process (pointers.data(), 9, buffer.getWritePointer (0, done), buffer.getWritePointer (1, done), 100);
    }
    const std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + 2000);
    const std::vector<float> right (buffer.getReadPointer (1), buffer.getReadPointer (1) + 2000);
    EXPECT_LT (maxDifference (left, expected.left), 2e-4);
    EXPECT_LT (maxDifference (right, expected.right), 2e-4);
}

TEST (BinauralConvolver, AnySplitOfTheInputGivesTheOutputOfWholeBlocks)
{
    // Hosts split their blocks anywhere: runs of tiny calls (1 and 17 samples among them), which
    // the short partitions serve, between whole and odd-sized blocks, which whole blocks serve.
    struct Case
    {
        int partition, responseLength, channels;
    };
    const Case cases[] = {
        { 256, 256, 16 },  // the built-in set at 48 kHz, host blocks of 512
        { 512, 512, 9 },   // the built-in set at 96 kHz
        { 128, 700, 4 },   // responses longer than a block, within the short partitions' reach
        { 256, 2230, 4 },  // a long user response (KEMAR at 192 kHz)
        { 256, 5000, 2 },  // beyond the short partitions' reach: whole blocks only
        { 32, 100, 25 },   // short partitions as long as the blocks
        { 64, 1, 4 },      // one tap, as the pass-through at rates without sets
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE ("partition " + std::to_string (test.partition) + ", length " + std::to_string (test.responseLength));
        auto transforms = std::make_shared<SpectralTransforms> (test.partition);
        const auto responses = randomSignals (test.channels, test.responseLength, 51, 4.0f / static_cast<float> (test.responseLength));
        ConvolverResponses prepared (transforms, responses, test.channels, ResponseKind::available, 0);
        const int length = 12 * test.partition + 3 * test.responseLength;
        const auto input = randomSignals (test.channels, length, 52);

        BinauralConvolver whole;
        whole.prepare (transforms, test.channels, prepared.numPartitions);
        whole.setResponses (&prepared);
        std::vector<float> wholeLeft, wholeRight;
        render (whole, input, { test.partition }, wholeLeft, wholeRight);
        EXPECT_FALSE (whole.isUsingShortPartitions());

        // Phases of tiny calls and of large ones, the sizes drawn at random.
        std::mt19937 random (53);
        std::vector<int> calls;
        bool sawShort = false, sawBlocks = false;
        for (int total = 0, phase = 0; total < length; ++phase)
        {
            const int phaseLength = std::uniform_int_distribution<int> (1, 3)(random) * test.partition + 11;
            for (int inPhase = 0; inPhase < phaseLength && total < length;)
            {
                static constexpr int tiny[] = { 1, 17, 1, 5, 16, 3 };
                const int size = phase % 2 == 0 ? tiny[std::uniform_int_distribution<int> (0, 5)(random)]
                                                : std::uniform_int_distribution<int> (test.partition / 2, 3 * test.partition)(random);
                calls.push_back (size);
                inPhase += size;
                total += size;
            }
        }

        BinauralConvolver split;
        split.prepare (transforms, test.channels, prepared.numPartitions);
        split.setResponses (&prepared);
        std::vector<float> left (static_cast<std::size_t> (length)), right (static_cast<std::size_t> (length));
        std::vector<const float*> pointers (static_cast<std::size_t> (test.channels));
        for (int done = 0, call = 0; done < length; ++call)
        {
            const int count = std::min (calls[static_cast<std::size_t> (call)], length - done);
            for (int c = 0; c < test.channels; ++c)
                pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
            split.process (pointers.data(), test.channels, left.data() + done, right.data() + done, count);
            (split.isUsingShortPartitions() ? sawShort : sawBlocks) = true;
            done += count;
        }
        EXPECT_EQ (sawShort, prepared.numFinePartitions > 0);
        EXPECT_TRUE (sawBlocks);

        // The same output as whole blocks within float rounding, and both that of the convolution
        // computed directly in double precision.
        const auto expected = directConvolution (input, responses, test.channels);
        const std::vector<double> wholeL (wholeLeft.begin(), wholeLeft.end()), wholeR (wholeRight.begin(), wholeRight.end());
        const double rounding = 2e-4 * std::sqrt (test.channels * test.responseLength / 16.0);
        EXPECT_LT (maxDifference (left, wholeL), rounding);
        EXPECT_LT (maxDifference (right, wholeR), rounding);
        EXPECT_LT (maxDifference (left, expected.left), rounding);
        EXPECT_LT (maxDifference (right, expected.right), rounding);
        EXPECT_LT (maxDifference (wholeLeft, expected.left), rounding);
    }
}

TEST (BinauralConvolver, CrossfadesAndNewChannelsWhileServingSmallCalls)
{
    // Small calls, a switch to a set of more channels asked for among them, and whole blocks in
    // the middle of the fade: before the fade the old set, after it the new one alone, whose new
    // channels began at the switch.
    const int partition = 128, fade = 600, length = 5000, askedAt = 2000;
    auto transforms = std::make_shared<SpectralTransforms> (partition);
    const int shortPartition = transforms->fine().partitionSize;
    const auto a = randomSignals (4, 300, 61, 0.01f);
    const auto b = randomSignals (9, 200, 62, 0.01f);
    ConvolverResponses setA (transforms, a, 4, ResponseKind::available, 1);
    ConvolverResponses setB (transforms, b, 9, ResponseKind::available, 2);
    const auto input = randomSignals (9, length, 63);

    BinauralConvolver convolver;
    convolver.prepare (transforms, 9, 4);
    convolver.setResponses (&setA);
    std::vector<float> left (static_cast<std::size_t> (length)), right (static_cast<std::size_t> (length));
    std::vector<const float*> pointers (9);
    bool shortWhenAsked = false, blocksInTheFade = false;
    for (int done = 0; done < length;)
    {
        if (done == askedAt)
        {
            shortWhenAsked = convolver.isUsingShortPartitions();
            ASSERT_TRUE (convolver.startCrossfade (&setB, fade));
        }
        const int size = done >= askedAt + 100 && done < askedAt + 100 + 3 * partition ? 2 * partition : 5;
        const int count = std::min (size, length - done);
        for (int c = 0; c < 9; ++c)
            pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
        convolver.process (pointers.data(), 9, left.data() + done, right.data() + done, count);
        if (const auto* old = convolver.takeReleased())
        {
            EXPECT_EQ (old, &setA);
        }
        blocksInTheFade = blocksInTheFade || (done > askedAt && convolver.isCrossfading() && ! convolver.isUsingShortPartitions());
        done += count;
    }
    EXPECT_TRUE (shortWhenAsked);
    EXPECT_TRUE (blocksInTheFade);
    EXPECT_TRUE (convolver.isUsingShortPartitions()); // small calls again at the end
    EXPECT_EQ (convolver.currentResponses(), &setB);
    EXPECT_EQ (convolver.activeChannelCount(), 9);

    const int fadeStart = (askedAt + shortPartition - 1) / shortPartition * shortPartition;
    const auto withA = directConvolution (input, a, 4);
    juce::AudioBuffer<float> lateInput (input);
    for (int c = 4; c < 9; ++c)
        lateInput.clear (c, 0, fadeStart);
    const auto withB = directConvolution (lateInput, b, 9);
    for (int i = 0; i < fadeStart; ++i)
    {
        ASSERT_NEAR (left[static_cast<std::size_t> (i)], withA.left[static_cast<std::size_t> (i)], 2e-4) << i;
        ASSERT_NEAR (right[static_cast<std::size_t> (i)], withA.right[static_cast<std::size_t> (i)], 2e-4) << i;
    }
    for (int i = fadeStart; i < length; ++i)
    {
        // A linear fade over `fade` samples from the block boundary on, then the new set alone.
        const double g = std::min (1.0, (i - fadeStart + 1) / static_cast<double> (fade));
        const auto at = static_cast<std::size_t> (i);
        ASSERT_NEAR (left[at], withA.left[at] + g * (withB.left[at] - withA.left[at]), 2e-4) << i;
        ASSERT_NEAR (right[at], withA.right[at] + g * (withB.right[at] - withA.right[at]), 2e-4) << i;
    }
}

TEST (BinauralConvolver, ASetTooLongForShortPartitionsFadesInAtTheNextBlockBoundary)
{
    // Small calls are served by short partitions; a set they cannot serve waits for the next block
    // boundary, where whole blocks take over, and fades in from there.
    const int partition = 256, fade = 400, length = 9000, askedAt = 1100; // a short block boundary comes first
    auto transforms = std::make_shared<SpectralTransforms> (partition);
    const auto a = randomSignals (4, 256, 71, 0.02f);
    const auto b = randomSignals (4, 5000, 72, 0.002f);
    ConvolverResponses setA (transforms, a, 4, ResponseKind::available, 1);
    ConvolverResponses setB (transforms, b, 4, ResponseKind::available, 1);
    ASSERT_GT (setA.numFinePartitions, 0);
    ASSERT_EQ (setB.numFinePartitions, 0);
    const auto input = randomSignals (4, length, 73);

    BinauralConvolver convolver;
    convolver.prepare (transforms, 4, setB.numPartitions);
    convolver.setResponses (&setA);
    std::vector<float> left (static_cast<std::size_t> (length)), right (static_cast<std::size_t> (length));
    std::vector<const float*> pointers (4);
    bool shortWhenAsked = false;
    for (int done = 0; done < length;)
    {
        if (done == askedAt)
        {
            shortWhenAsked = convolver.isUsingShortPartitions();
            ASSERT_TRUE (convolver.startCrossfade (&setB, fade));
        }
        const int count = std::min (10, length - done);
        for (int c = 0; c < 4; ++c)
            pointers[static_cast<std::size_t> (c)] = input.getReadPointer (c, done);
        convolver.process (pointers.data(), 4, left.data() + done, right.data() + done, count);
        convolver.takeReleased();
        done += count;
    }
    EXPECT_TRUE (shortWhenAsked);
    EXPECT_FALSE (convolver.isUsingShortPartitions()); // the long set keeps whole blocks
    EXPECT_EQ (convolver.currentResponses(), &setB);

    const int fadeStart = (askedAt + partition - 1) / partition * partition;
    const auto withA = directConvolution (input, a, 4);
    const auto withB = directConvolution (input, b, 4);
    for (int i = 0; i < length; ++i)
    {
        const double g = i < fadeStart ? 0.0 : std::min (1.0, (i - fadeStart + 1) / static_cast<double> (fade));
        const auto at = static_cast<std::size_t> (i);
        ASSERT_NEAR (left[at], withA.left[at] + g * (withB.left[at] - withA.left[at]), 3e-4) << i;
        ASSERT_NEAR (right[at], withA.right[at] + g * (withB.right[at] - withA.right[at]), 3e-4) << i;
    }
}

TEST (BinauralConvolver, ACallsWorkFollowsItsLength)
{
    // The bulk of the work is the forward transforms of the input. Prepared for host blocks of 512
    // samples at 48 kHz (a 256-tap set), calls of 1 and 17 samples transform each channel's input
    // about once per short partition, not once per call; whole blocks once per block.
    const int channels = 16, length = 8192;
    auto transforms = std::make_shared<SpectralTransforms> (partitionSizeFor (512, 48000.0));
    ASSERT_EQ (transforms->partitionSize, 256);
    const int shortPartition = transforms->fine().partitionSize;
    const auto responses = randomSignals (channels, 256, 81, 0.02f);
    ConvolverResponses prepared (transforms, responses, channels, ResponseKind::available, 3);
    const auto input = randomSignals (channels, length, 82);

    struct Case
    {
        int callSize;
        double mostPerChannel; // transforms per channel over the whole input
    };
    // Short partitions: one per short block, and one rebuild of the history when the small calls
    // begin (at most as many as the set has short partitions).
    const double shortBlocks = length / static_cast<double> (shortPartition) + prepared.numFinePartitions;
    const Case cases[] = { { 1, shortBlocks }, { 17, shortBlocks }, { 512, length / 256.0 } };
    for (const auto& test : cases)
    {
        SCOPED_TRACE ("calls of " + std::to_string (test.callSize));
        BinauralConvolver convolver;
        convolver.prepare (transforms, channels, prepared.numPartitions);
        convolver.setResponses (&prepared);
        std::vector<float> left, right;
        render (convolver, input, { test.callSize }, left, right);
        EXPECT_LE (static_cast<double> (convolver.inputTransformCount()), channels * test.mostPerChannel);
        const auto expected = directConvolution (input, responses, channels);
        EXPECT_LT (maxDifference (left, expected.left), 2e-4 * std::sqrt (channels * 256 / 16.0));
    }
}

TEST (BinauralConvolver, ShortPartitionsOfEverySizeEqualDirectConvolutionOnEitherCodePath)
{
    // Short partitions of 16, 32 and 64 samples (host blocks of 16, 128 and 256), with channel
    // counts that fill groups of eight and that do not, in the vectorised code and the portable
    // code: calls of a few samples at any place in the short blocks.
    struct Case
    {
        int partition, responseLength, channels;
    };
    const Case cases[] = { { 16, 40, 9 }, { 128, 300, 20 }, { 256, 256, 64 } };
    for (const auto& test : cases)
        for (const bool wide : { true, false })
        {
            SCOPED_TRACE ("partition " + std::to_string (test.partition) + ", channels " + std::to_string (test.channels)
                          + (wide ? ", wide vectors" : ", portable code"));
            auto transforms = std::make_shared<SpectralTransforms> (test.partition);
            const auto responses = randomSignals (test.channels, test.responseLength, 91, 4.0f / static_cast<float> (test.responseLength));
            ConvolverResponses prepared (transforms, responses, test.channels, ResponseKind::available, 0);
            ASSERT_GT (prepared.numFinePartitions, 0);

            BinauralConvolver convolver;
            convolver.prepare (transforms, test.channels, prepared.numPartitions);
            convolver.allowWideVectors (wide);
            convolver.setResponses (&prepared);
            const auto input = randomSignals (test.channels, 6 * test.partition + 2 * test.responseLength, 92);
            std::vector<float> left, right;
            render (convolver, input, { 1, 3, 5, 2, 7, 1, 4 }, left, right);
            EXPECT_TRUE (convolver.isUsingShortPartitions());

            const auto expected = directConvolution (input, responses, test.channels);
            const double rounding = 2e-4 * std::sqrt (test.channels * test.responseLength / 16.0);
            EXPECT_LT (maxDifference (left, expected.left), rounding);
            EXPECT_LT (maxDifference (right, expected.right), rounding);
        }
}
