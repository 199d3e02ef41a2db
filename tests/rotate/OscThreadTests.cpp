// The OSC receiver thread against the message thread: editors are opened with the log shown and
// destroyed while valid and dropped datagrams keep arriving, so the receiver queues for a log that
// comes and goes. Run under ThreadSanitizer too: the receiver never looks at the editor, only at
// the flag the editor sets, and the log queue hands its entries over without a race.

#include "MessageLoop.h"
#include "OscBytes.h"
#include "RotateEditorSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rotate_editor_test;
using namespace rotate_test;

TEST (OscThreads, EditorsComeAndGoWhileDatagramsArrive)
{
    Rig rig;
    auto& p = *rig.processor;
    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
        if (const int candidate = probeFreePort(); p.oscConnect (candidate))
            port = candidate;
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
