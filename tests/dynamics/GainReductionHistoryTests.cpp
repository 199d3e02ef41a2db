// The gain-reduction history on its own: column lengths and ring sizes for view widths and
// sample rates, entries completed every column, the write index wrapping inside the ring, and
// layouts handed from the message thread to the audio thread.

#include "GainReductionHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

using vanto::dynamics::GainReductionHistory;

TEST (History, ColumnsFollowTheViewWidthAndTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        int width, samplesPerColumn, length;
    };
    const Case cases[] = {
        { 44100.0, 360, 980, 990 },
        { 48000.0, 360, 1067, 1077 },
        { 96000.0, 360, 2133, 2143 },
        // Slow rates: never fewer entries than the view has columns, plus ten.
        { 8000.0, 360, 178, 370 },
        { 48000.0, 2000, 192, 2010 },
        { 48000.0, 1, 384000, 384010 },
        { 48000.0, 0, 0, 10 },
        // Ties go to the even neighbour: 44100 x 8 / 2016 = 175 exactly; / 4032 = 87.5.
        { 44100.0, 4032, 88, 4042 },
    };
    for (const auto& c : cases)
    {
        GainReductionHistory h;
        h.prepare (c.sampleRate, 8.0);
        h.layOut (c.width);
        const auto* g = h.geometryForDisplay();
        ASSERT_NE (g, nullptr);
        EXPECT_EQ (g->samplesPerColumn, c.samplesPerColumn) << c.sampleRate << " " << c.width;
        EXPECT_EQ (g->length, c.length) << c.sampleRate << " " << c.width;
        EXPECT_EQ (g->numColumns, std::max (c.width, 0));
    }
    EXPECT_EQ (GainReductionHistory::samplesPerColumnFor (44100.0, 8.0, -3), 0);
    EXPECT_EQ (GainReductionHistory::samplesPerColumnFor (44100.0, 8.0, 7056 * 2), 25); // 25.0 exactly
}

namespace
{
/** Adds numSamples samples of constant values, the way a processor adds a run. */
void addConstant (GainReductionHistory& h, int numSamples, float input, float gain, float gainChangeDb)
{
    const std::vector<float> x (static_cast<size_t> (numSamples), input), g (static_cast<size_t> (numSamples), gain),
        db (static_cast<size_t> (numSamples), gainChangeDb);
    h.add (x.data(), g.data(), db.data(), numSamples);
}
} // namespace

TEST (History, EntriesCompleteEveryColumnAndTheIndexWrapsInsideTheRing)
{
    GainReductionHistory h;
    h.prepare (1.0, 8.0); // 8 samples across the view
    h.layOut (4);          // 2 samples per column, a ring of 14 entries
    const auto* g = h.geometryForDisplay();
    ASSERT_EQ (g->samplesPerColumn, 2);
    ASSERT_EQ (g->length, 14);

    // Nothing is taken over or recorded before the audio thread's next block.
    EXPECT_FALSE (h.isRecording());
    h.beginBlock();
    ASSERT_TRUE (h.isRecording());

    for (int column = 0; column < 15; ++column)
    {
        addConstant (h, 1, 0.5f, 2.0f, -6.0f);
        EXPECT_EQ (g->columnWriteIndex.load(), column % 14) << "half a column writes nothing";
        addConstant (h, 1, -0.25f, 0.5f, -12.0f + static_cast<float> (column));
        EXPECT_EQ (g->columnWriteIndex.load(), (column + 1) % 14) << "never the ring's length";

        const int entry = column % 14;
        EXPECT_EQ (g->entry (0, entry), 0.5f);
        EXPECT_EQ (g->entry (1, entry), 1.0f); // |0.5 x 2| and |-0.25 x 0.5|
        EXPECT_FLOAT_EQ (g->entry (2, entry), juce::Decibels::decibelsToGain (std::min (-6.0f, -12.0f + static_cast<float> (column))));
    }
    EXPECT_EQ (h.getColumnSampleCount(), 0);

    // prepare() starts afresh: an empty history shows no input, no output and no reduction.
    h.prepare (1.0, 8.0);
    EXPECT_EQ (g->columnWriteIndex.load(), 0);
    for (int i = 0; i < g->length; ++i)
        ASSERT_TRUE (g->entry (0, i) == 0.0f && g->entry (1, i) == 0.0f && g->entry (2, i) == 1.0f) << i;
}

TEST (History, TheAudioThreadTakesOverTheNewestLayoutOnly)
{
    GainReductionHistory h;
    h.prepare (48000.0, 8.0);
    h.layOut (360);
    h.beginBlock();
    addConstant (h, 1067, 0.5f, 1.0f, 0.0f);
    const auto* first = h.geometryForDisplay();
    EXPECT_EQ (first->columnWriteIndex.load(), 1);

    // Two layouts before the next block: the first is never taken and the second starts afresh.
    h.layOut (100);
    h.layOut (2000);
    const auto* newest = h.geometryForDisplay();
    EXPECT_EQ (newest->numColumns, 2000);
    addConstant (h, 100, 0.5f, 1.0f, 0.0f); // still the old layout until the block starts
    h.beginBlock();
    EXPECT_EQ (h.getSamplesPerColumn(), 192);
    EXPECT_EQ (h.getColumnSampleCount(), 0);
    addConstant (h, 192 * 3, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ (newest->columnWriteIndex.load(), 3);

    // A layout of no width stops the recording; nothing is counted meanwhile.
    h.layOut (0);
    h.beginBlock();
    EXPECT_FALSE (h.isRecording());
    EXPECT_EQ (h.getColumnSampleCount(), 0);
}
