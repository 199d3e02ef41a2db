// A host that constructs, saves, loads and destroys panner instances on a thread of its own, as
// JUCE's Linux VST3 client lets hosts do while no editor is open, while the instances link up and
// exchange messages on the message thread. Run under ThreadSanitizer in CI.

#include "LinkTestSupport.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vanto::test;

namespace
{
using Processor = LocatrixAudioProcessor;

void setParameter (Processor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Waits on the host thread for the message thread to say a step is done. */
bool waitFor (const std::atomic<bool>& flag, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! flag.load())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace

TEST (HostThreads, ConstructLoadSaveAndDestroyOffTheMessageThreadWhileInstancesLink)
{
    const int port = freeLoopbackPort();
    std::vector<std::unique_ptr<Processor>> instances;
    std::atomic<bool> constructed { false }, linked { false }, settled { false }, followed { false }, done { false };
    std::atomic<int> roundTripFailures { 0 }, rounds { 0 };

    std::thread host ([&] {
        {
            PluginWrapperScope vst3;
            for (int i = 0; i < 3; ++i)
                instances.push_back (std::make_unique<Processor> (port));
        }
        constructed = true;
        if (! waitFor (linked))
        {
            ++roundTripFailures;
            settled = true;
        }

        // Save and load while the instances keep telling each other of their changes.
        for (int round = 0; round < 40; ++round, ++rounds)
            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto& p = *instances[i];
                const float azimuth = (float) ((round * 7 + (int) i * 50) % 360 - 180);
                setParameter (p, "azimuth", azimuth);
                setParameter (p, "width", (float) (round % 90));
                p.updateTrackProperties ({ "Track " + juce::String ((int) i), juce::Colour (0xff102030u + (juce::uint32) round) });

                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                auto& next = *instances[(i + 1) % instances.size()];
                next.setStateInformation (saved.getData(), (int) saved.getSize());
                if (next.parameters.getRawParameterValue ("azimuth")->load() != azimuth)
                    ++roundTripFailures;
                // A state with an open overlay at a new place: its overlay step runs on the message thread.
                const auto moved = stateBlobOf ("<VantoPannerParams overlayOpen=\"1\" overlayScreenPosX=\""
                                                + juce::String (100 + round) + "\"/>");
                next.setStateInformation (moved.getData(), (int) moved.getSize());
            }

        // Final positions, which every instance's list must come to hold.
        for (size_t i = 0; i < instances.size(); ++i)
            setParameter (*instances[i], "azimuth", -30.0f + 20.0f * (float) i);
        settled = true;
        waitFor (followed);

        // Teardown one by one while the others still talk.
        while (! instances.empty())
            instances.erase (instances.begin());
        done = true;
    });

    // The message thread runs the link, the timers and the loads' overlay steps meanwhile.
    ASSERT_TRUE (runUntil ([&] { return constructed.load(); }, 10000));
    auto listsAgree = [&] {
        for (auto& p : instances)
            if (p->linkState.getNumLinkedSources() != 3)
                return false;
        return true;
    };
    const bool linkedUp = runUntil (listsAgree, 10000);
    EXPECT_TRUE (linkedUp) << "three instances made on a host thread link up";
    linked = true;

    EXPECT_TRUE (runUntil ([&] { return settled.load(); }, 60000));
    const bool recordsFollow = runUntil (
        [&] {
            for (auto& p : instances)
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    const auto r = p->linkState.findLinkedSource (instances[i]->interPluginCommunication.connectUuid);
                    if (! r || r->azimuth != -30.0 + 20.0 * (double) i)
                        return false;
                }
            return true;
        },
        10000);
    EXPECT_TRUE (recordsFollow) << "changes made on the host thread reach every instance's list";
    followed = true;

    EXPECT_TRUE (runUntil ([&] { return done.load(); }, 30000)) << "teardown off the message thread finishes";
    host.join();
    runMessageLoop (100); // anything still queued for the instances finds them gone

    EXPECT_EQ (rounds.load(), 40);
    EXPECT_EQ (roundTripFailures.load(), 0);
}

// The link's data belongs to the message thread: another thread's calls change and see nothing.
TEST (HostThreads, TheLinkStateRefusesOtherThreads)
{
    PluginWrapperScope vst3;
    Processor p (freeLoopbackPort());
    ASSERT_TRUE (runUntil ([&] { return p.linkState.getNumLinkedSources() == 1; }));
    p.updateOverlayPosition ({ 300, 200 }, false);

    std::vector<SourceProperties> seen { SourceProperties {} };
    OverlayProperties overlaySeen;
    std::thread other ([&] {
        p.linkState.setOverlayOwner ("0123456789abcdef0123456789abcdef");
        p.linkState.forgetLinkedSources();
        p.updateOverlayPosition ({ 5, 5 }, true);
        seen = p.linkState.getLinkedSources();
        overlaySeen = p.linkState.getOverlay();
    });
    other.join();

    EXPECT_TRUE (seen.empty());
    EXPECT_EQ (overlaySeen.x, 100) << "a default answer, not the instance's data";
    EXPECT_EQ (p.linkState.getOverlay().overlayOwner, "none");
    EXPECT_EQ (p.linkState.getNumLinkedSources(), 1);
    EXPECT_EQ (p.linkState.getOverlay().x, 300);
    EXPECT_EQ ((int) p.parameters.state["overlayScreenPosX"], 300);
}
