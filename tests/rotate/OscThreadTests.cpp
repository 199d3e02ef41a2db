// The OSC receiver thread against the message thread: editors are opened with the log shown and
// destroyed while valid and dropped datagrams keep arriving, so the receiver queues for a log that
// comes and goes. Run under ThreadSanitizer too: the receiver never looks at the editor, only at
// the flag the editor sets, and the log queue hands its entries over without a race.

#include "MessageLoop.h"
#include "OscBytes.h"
#include "RotateEditorSupport.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rotate_editor_test;
using namespace rotate_test;

TEST (OscThreads, EditorsComeAndGoWhileDatagramsArrive)
{
    Rig rig;
    auto& p = *rig.processor;
    const int port = connectOnAFreePort (p);
    ASSERT_GT (port, 0);

    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    std::thread sender ([&] {
        juce::DatagramSocket socket;
        const auto valid = message ("/yaw", { 10 }).data;
        const auto hostile = OscBytes().raw ({ 0x2f, 0x80, 0x80, 0x80, 0xaf, 0, 0, 0 }).str (",f").f32 (1).data;
        while (! stop.load())
        {
            socket.write ("127.0.0.1", port, valid.data(), static_cast<int> (valid.size()));
            socket.write ("127.0.0.1", port, hostile.data(), static_cast<int> (hostile.size()));
            sent += 2;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* e = dynamic_cast<GyrexAudioProcessorEditor*> (editor.get());
        ASSERT_NE (e, nullptr);
        e->showMoreClicked();
        ASSERT_TRUE (p.oscLogEnabled);
        vanto::test::runMessageLoop (20); // the editor's timer drains the log
        editor.reset();
        EXPECT_FALSE (p.oscLogEnabled);
    }

    stop = true;
    sender.join();
    EXPECT_GT (sent.load(), 0);
    EXPECT_GT (p.getOscDroppedCount(), 0u);
    EXPECT_GT (p.getOscAcceptedCount(), 0u);
    EXPECT_FLOAT_EQ (rig.get ("yaw"), 10.0f);
    p.oscDisconnect();
}

// A host may save on a thread of its own while the user connects and disconnects OSC and a state
// is restored (one whose port is taken, so the OSC setting is taken out of the tree and put back):
// every save is a whole state, and (under ThreadSanitizer) no write of the tree's OSC setting
// meets the save's copy of the tree.
TEST (OscThreads, SavingWhileTheOscSettingIsWritten)
{
    Rig rig;
    auto& p = *rig.processor;

    juce::DatagramSocket holder;
    holder.setEnablePortReuse (false);
    ASSERT_TRUE (holder.bindToPort (0));
    // Saved before the setting existed, with a port another socket holds: the load cannot bind.
    const auto takenPortState = vanto::test::stateBlobOf ("<VantoRotateParams oscPortNumber=\""
                                                          + juce::String (holder.getBoundPort()) + "\"/>");

    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 }, torn { 0 };
    std::thread host ([&] {
        while (! done.load())
        {
            const auto saved = vanto::test::savedState (p);
            const auto xml = vanto::StateBlob::parse (saved.getData(), static_cast<int> (saved.getSize()));
            if (xml == nullptr || ! xml->hasAttribute ("oscPortNumber"))
                ++torn;
            ++saves;
        }
    });

    int connected = 0;
    for (int round = 0; round < 200; ++round)
    {
        vanto::test::loadState (p, takenPortState);
        EXPECT_EQ (p.getOscBoundPort(), 0);
        if (round % 20 == 0 && p.oscConnect (probeFreePort()))
            ++connected;
        p.oscDisconnect();
    }
    while (saves.load() < 10)
        std::this_thread::yield();
    done = true;
    host.join();

    EXPECT_GT (connected, 0);
    EXPECT_EQ (torn.load(), 0);
}

// Editors opened while a host restores states on a thread of its own: the editor reads the stored
// port under the lock the state's replacement holds.
TEST (OscThreads, EditorsOpenWhileAStateIsRestored)
{
    Rig rig;
    auto& p = *rig.processor;
    const auto state = vanto::test::stateBlobOf ("<VantoRotateParams oscPortNumber=\"9123\" oscInputOn=\"0\"/>");

    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };
    std::thread host ([&] {
        while (! done.load())
        {
            vanto::test::loadState (p, state);
            ++loads;
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor.reset();
    }
    while (loads.load() < 10)
        std::this_thread::yield();
    done = true;
    host.join();
    EXPECT_EQ (p.getOscBoundPort(), 0);
}
