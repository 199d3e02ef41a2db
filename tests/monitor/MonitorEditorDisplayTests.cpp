// The monitor's editor in a real window, as a host shows it, on a display without a window
// manager: it opens, follows the processor while audio runs, and closes.

#include "MonitorTestSupport.h"
#include "PluginEditor.h"

// In its own file: Xlib's macros clash with JUCE's names.
void tolerateXErrors();

using namespace monitor_test;

TEST (MonitorEditorWindow, OpensFollowsTheProcessorAndCloses)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
    // JUCE's window sets _NET_WM_WINDOW_TYPE, an atom a display without a window manager lacks, and
    // installs an X error handler only in standalone applications: in a plug-in the host handles X
    // errors. Without a handler Xlib's default one would end the process on that first request.
    tolerateXErrors();

    MonitorRig rig;
    auto& p = *rig.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto* monitorEditor = dynamic_cast<DuophonAudioProcessorEditor*> (editor.get());
    ASSERT_NE (monitorEditor, nullptr);

    editor->setTopLeftPosition (60, 60);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    ASSERT_TRUE (runUntil ([&] { return monitorEditor->getOrderDisplay().order == 7; }));

    // A first-order field at an unsupported rate: the badge and the warning follow on the timer.
    p.prepareToPlay (32000.0, 256);
    setParameter (p, "method", 1.0f);
    juce::AudioBuffer<float> buffer (64, 256);
    buffer.clear();
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.02f * static_cast<float> (i)));
    process (p, buffer);
    EXPECT_TRUE (runUntil ([&] {
        return monitorEditor->getOrderDisplay().order == 1 && monitorEditor->sampleRateWarning.isShowing()
               && monitorEditor->methodBox.getSelectedId() == 2;
    }));

    editor->removeFromDesktop();
    p.editorBeingDeleted (editor.get());
    editor.reset();
}
