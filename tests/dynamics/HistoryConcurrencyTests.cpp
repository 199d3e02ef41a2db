// The gain-reduction history while one thread processes blocks and the message thread lays the
// view out again and again (widths 0, 1, 100, 360 and 2000) and paints it: the audio thread takes
// every new layout over within a few blocks, the write index always lies inside the ring, and
// nothing reads or writes freed storage (this test also runs under AddressSanitizer).

#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dynamics_test;

namespace
{
/** Feeds blocks of noise to a processor on its own thread until stopped. */
class AudioThread
{
public:
    AudioThread (DynamicsAudioProcessor& p, int blockSize) : processor (p), buffer (4, blockSize)
    {
        fillNoise (buffer, 0, 4, 0.8f, 11);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Waits until the thread has finished `count` more blocks; false after five seconds. */
    bool waitForBlocks (long count) const
    {
        const long target = blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> work (buffer.getNumChannels(), buffer.getNumSamples());
        juce::MidiBuffer midi;
        while (running)
        {
            work.makeCopyOf (buffer, true);
            processor.processBlock (work, midi);
            ++blocks;
        }
    }

    DynamicsAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::thread thread;
};

template <typename P>
class HistoryUnderLoad : public testing::Test
{
};
using ProcessorTypes = testing::Types<SqueezoAudioProcessor, FloorixAudioProcessor>;
TYPED_TEST_SUITE (HistoryUnderLoad, ProcessorTypes);
} // namespace

TYPED_TEST (HistoryUnderLoad, LayoutsChangeWhileBlocksAreProcessedAndPainted)
{
    auto p = makeProcessor<TypeParam>();
    auto& view = p->visualiser;
    constexpr int blockSize = 256;

    // 48 kHz, and 8 kHz where the columns are shorter than the view is wide.
    for (const double sampleRate : { 48000.0, 8000.0 })
    {
        p->prepareToPlay (sampleRate, blockSize);
        AudioThread audio (*p, blockSize);

        for (int round = 0; round < 3; ++round)
            for (const int width : { 0, 1, 100, 360, 2000 })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, width " << width << ", round " << round);
                view.setSize (width, 162);
                const auto* geometry = view.history.geometryForDisplay();
                ASSERT_NE (geometry, nullptr);
                ASSERT_EQ (geometry->numColumns, width);
                ASSERT_GE (geometry->length, width + 10);

                juce::Image image (juce::Image::ARGB, std::max (width, 1), 162, true);
                for (int paint = 0; paint < 4; ++paint)
                {
                    {
                        juce::Graphics g (image);
                        view.paint (g);
                    }
                    const int index = geometry->columnWriteIndex.load();
                    ASSERT_GE (index, 0);
                    ASSERT_LT (index, geometry->length);
                    ASSERT_TRUE (audio.waitForBlocks (1));
                }

                // Within a few blocks the audio thread writes this layout's columns: enough blocks
                // for two whole columns show at least one entry written. The audio thread runs
                // unthrottled, so by then the index may have gone round the ring back to 0; then
                // the ring's last entry has been written too.
                if (geometry->samplesPerColumn > 0 && geometry->samplesPerColumn <= 4096)
                {
                    ASSERT_TRUE (audio.waitForBlocks (2 + 2 * geometry->samplesPerColumn / blockSize));
                    const int index = geometry->columnWriteIndex.load();
                    EXPECT_TRUE (index >= 1 || geometry->entry (0, geometry->length - 1) > 0.0f)
                        << "index " << index << ": no column written";
                    EXPECT_GT (geometry->entry (0, 0), 0.0f) << "the input peak of the first column";
                }
            }
        audio.stop();
    }
}
