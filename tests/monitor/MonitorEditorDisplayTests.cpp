// The monitor's editor in a real window, as a host shows it, on a display without a window manager
// and without an X error handler of the test's own (the server gets the atoms every session has,
// see WindowManagerAtoms.h): it opens, follows the method and the processor while audio runs, opens
// the HRTF panel over itself and closes it again, and closes.

#include "MonitorTestSupport.h"
#include "PluginEditor.h"
#include "WindowManagerAtoms.h"

using namespace monitor_test;

namespace
{
/** Whether the editor's component under a point (the deepest one, as a click finds it) is `owner`
    or one of its children. */
bool clickLandsOn (juce::Component& editor, juce::Point<int> point, juce::Component& owner)
{
    auto* hit = editor.getComponentAt (point);
    return hit == &owner || owner.isParentOf (hit);
}
} // namespace

TEST (MonitorEditorWindow, FollowsTheMethodOpensAndClosesTheHrtfPanel)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
    ASSERT_TRUE (vanto::test::internWindowManagerAtoms());

    MonitorRig rig;
    auto& p = *rig.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto* ed = dynamic_cast<DuophonAudioProcessorEditor*> (editor.get());
    ASSERT_NE (ed, nullptr);

    editor->setTopLeftPosition (60, 60);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    ASSERT_TRUE (runUntil ([&] { return ed->getOrderDisplay().order == 7; }));

    // Each method in turn: the pictogram follows, and only the binaural method has the HRTF button.
    for (int id : { 1, 2, 3, 4, 2 })
    {
        ed->methodBox.setSelectedId (id, juce::sendNotificationSync);
        const bool binaural = id == 4;
        EXPECT_TRUE (runUntil ([&] {
            return ed->methodImage.shownMethod == id - 1 && ed->hrtfButton.isShowing() == binaural
                   && ed->currentHrtfLabel.isShowing() == binaural && ed->hrtfWarning.isShowing() == binaural;
        })) << "item " << id;
    }

    // A first-order field at an unsupported rate: the badge and the warning follow on the timer.
    p.prepareToPlay (32000.0, 256);
    juce::AudioBuffer<float> buffer (64, 256);
    buffer.clear();
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.02f * static_cast<float> (i)));
    process (p, buffer);
    EXPECT_TRUE (runUntil ([&] {
        return ed->getOrderDisplay().order == 1 && ed->sampleRateWarning.isShowing() && ed->methodBox.getSelectedId() == 2;
    }));

    // The panel opens over the whole editor, badge included, and takes the clicks there.
    ed->methodBox.setSelectedId (4, juce::sendNotificationSync);
    ASSERT_TRUE (runUntil ([&] { return ed->hrtfButton.isShowing(); }));
    ed->hrtfButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ed->hrtfManager.isShowing(); }));
    auto& panel = ed->hrtfManager;
    EXPECT_TRUE (clickLandsOn (*ed, ed->methodBox.getBounds().getCentre(), panel));
    EXPECT_TRUE (clickLandsOn (*ed, ed->getOrderDisplay().getBounds().getCentre(), panel));
    EXPECT_TRUE (clickLandsOn (*ed, panel.loadButton.getBounds().getCentre(), panel.loadButton));
    EXPECT_TRUE (panel.loadButton.isEnabled());

    panel.closeButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! panel.isShowing(); }));
    EXPECT_TRUE (clickLandsOn (*ed, ed->methodBox.getBounds().getCentre(), ed->methodBox));

    editor->removeFromDesktop();
    p.editorBeingDeleted (editor.get());
    editor.reset();
}
