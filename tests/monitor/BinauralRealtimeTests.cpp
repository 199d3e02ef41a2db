#include "HrtfSetTestFiles.h"
#include "MonitorTestSupport.h"
#include "AllocationCounter.h"
#include "FileAccessCounter.h"
#include "StateBlobBytes.h"

#include <BinauralRenderer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using vanto::test::allocationsOnThisThread;
using vanto::test::fileAccessesOnThisThread;

namespace
{
// What the audio thread did and saw while sets changed.
struct Tally
{
    long long allocations = 0, fileAccesses = 0;
    std::set<int> ordersPlayed;
    std::set<bool> availability;
};

// Runs audioBlock (n) on this thread, counting its allocations and file accesses, while choose (i)
// runs every 7 ms on another thread; at least 2000 blocks, then until the blocks have seen four
// orders played and both availabilities, or three seconds have passed. observe () gives the order
// playing and whether its set is available after each block.
template <typename Choose, typename Block, typename Observe>
Tally runWhileSetsChange (Choose&& choose, Block&& audioBlock, Observe&& observe)
{
    std::atomic<bool> stop { false };
    std::thread chooser ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            choose (i);
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    });

    Tally tally;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    for (int n = 0; std::chrono::steady_clock::now() < deadline
                    && (n < 2000 || tally.ordersPlayed.size() < 4 || tally.availability.size() < 2);
         ++n)
    {
        const auto allocationsBefore = allocationsOnThisThread();
        const auto accessesBefore = fileAccessesOnThisThread();
        audioBlock (n);
        tally.allocations += allocationsOnThisThread() - allocationsBefore;
        tally.fileAccesses += fileAccessesOnThisThread() - accessesBefore;

        const auto [order, available] = observe();
        tally.ordersPlayed.insert (order);
        tally.availability.insert (available);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    stop = true;
    chooser.join();
    return tally;
}

void expectRealtimeSafe (const Tally& tally)
{
    EXPECT_EQ (tally.allocations, 0);
    EXPECT_EQ (tally.fileAccesses, 0);
    // The changes did reach the audio thread.
    EXPECT_GE (tally.ordersPlayed.size(), 4u);
    EXPECT_EQ (tally.availability.size(), 2u);
}
} // namespace

TEST (RealtimeCounters, SeeAllocationsAndFileAccessesOnTheirThread)
{
    const auto allocations = allocationsOnThisThread();
    const auto accesses = fileAccessesOnThisThread();
    auto made = std::make_unique<std::vector<float>> (100);
    EXPECT_GT (allocationsOnThisThread(), allocations);

    HrtfSetTestFiles files;
    const auto file = HrtfSetTestFiles::writeFile (files.hrtfs(), "x", 1, 48000, 4, 10);
    const auto before = fileAccessesOnThisThread();
    EXPECT_TRUE (file.existsAsFile());
    juce::FileInputStream stream (file);
    EXPECT_GT (fileAccessesOnThisThread(), before);
    EXPECT_GT (before, accesses);

    long long elsewhere = 0;
    std::thread ([&] {
        juce::File ("/").exists();
        elsewhere = fileAccessesOnThisThread();
    }).join();
    EXPECT_GT (elsewhere, 0);
}

TEST (BinauralRenderer, AudioThreadNeitherAllocatesNorTouchesFilesWhileSetsAndOrdersChange)
{
    HrtfSetTestFiles files;
    files.writeSet ("Mine", { 1, 2, 3, 4, 5 }, 48000, 400, 1.0f);
    BinauralRenderer renderer (files.hrtfs());
    constexpr int block = 64, channels = 64;
    renderer.prepare (48000.0, block, channels, 3);

    juce::AudioBuffer<float> input (channels, block);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, 0.1f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
    std::vector<float> left (block), right (block);

    // Another thread changes the set all the while: the panel's "Use HRTF" and state restores;
    // the input's order changes every 40 blocks, and every other 100 blocks come in small calls
    // (1, 17 and so on samples: the short partitions serve them).
    const juce::String names[] = { "Mine", HrtfSetFolders::builtInSetName, "Missing", "../Mine" };
    expectRealtimeSafe (runWhileSetsChange (
        [&] (int i) { renderer.useSet (names[i % 4]); },
        [&] (int n) {
            const int order = 1 + (n / 40) % 7;
            if ((n / 100) % 2 == 0)
            {
                renderer.process (input.getArrayOfReadPointers(), channels, order, left.data(), right.data(), block);
                return;
            }
            static constexpr int calls[] = { 1, 17, 5, 16, 3, 22 };
            const float* pointers[channels];
            for (int done = 0, call = 0; done < block; ++call)
            {
                const int count = std::min (calls[call % 6], block - done);
                for (int c = 0; c < channels; ++c)
                    pointers[c] = input.getReadPointer (c, done);
                renderer.process (pointers, channels, order, left.data() + done, right.data() + done, count);
                done += count;
            }
        },
        [&] { return std::pair { renderer.getPlayingOrder(), renderer.isAvailable() }; }));
}

TEST (MonitorBinaural, ProcessBlockNeitherAllocatesNorTouchesFilesWhileSetsOrdersAndMethodsChange)
{
    monitor_test::MonitorRig rig;
    auto& p = *rig.processor;
    const auto folder = p.getHrtfSetsFolder().getChildFile ("Mine");
    for (int order = 1; order <= 5; ++order)
        HrtfSetTestFiles::writeFile (folder, "Mine", order, 48000, (order + 1) * (order + 1), 400, 32, 1.0f);
    constexpr int block = 128;
    p.prepareToPlay (48000.0, block);

    // "Use HRTF" and restored states on another thread all the while.
    const auto other = vanto::test::stateBlobOf ("<VantoMonitorParams currentHRTF=\"../Mine\"/>");
    const juce::String names[] = { "Mine", HrtfSetFolders::builtInSetName, "Missing" };
    juce::AudioBuffer<float> buffer (64, block);
    juce::MidiBuffer midi;
    expectRealtimeSafe (runWhileSetsChange (
        [&] (int i) {
            if (i % 4 == 3)
                p.setStateInformation (other.getData(), static_cast<int> (other.getSize()));
            else
                p.useHrtfSet (names[i % 4]);
        },
        [&] (int n) {
            // The field's order changes every 40 blocks, and every 300 blocks the method leaves
            // binaural for a while (automated on the audio thread, as hosts do).
            const int order = 1 + (n / 40) % 6;
            buffer.clear();
            for (int c = 0; c < vanto::numChannelsForOrder (order); ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.1f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
            p.processBlock (buffer, midi);
            if (n % 300 == 250 || n % 300 == 299)
                monitor_test::setParameter (p, "method", n % 300 == 299 ? 3.0f : 0.0f);
        },
        [&] { return std::pair { p.getHrtfOrder(), p.hrtfAvailable.load() }; }));
}
