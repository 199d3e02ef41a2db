// The monitor's plain editor: what it binds, what it tells the host, its warnings, and a picture of
// it in this test's build folder (monitor-editor.png, monitor-editor-warnings.png).

#include "MonitorTestSupport.h"
#include "PluginEditor.h"

using namespace monitor_test;

namespace
{
struct EditorRig
{
    EditorRig()
    {
        editor.reset (dynamic_cast<DuophonAudioProcessorEditor*> (rig.processor->createEditorIfNeeded()));
    }
    ~EditorRig()
    {
        if (editor != nullptr)
            rig.processor->editorBeingDeleted (editor.get());
    }

    void tick() { editor->timerCallback(); }

    void savePicture (const char* name)
    {
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
        const auto file = juce::File (VANTO_MONITOR_TEST_OUTPUT_DIR).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    MonitorRig rig;
    std::unique_ptr<DuophonAudioProcessorEditor> editor;
};
} // namespace

TEST (MonitorEditor, ControlsFollowTheParametersAndTellTheHostWhichIsWhich)
{
    EditorRig e;
    ASSERT_NE (e.editor, nullptr);
    auto& ed = *e.editor;
    auto& p = *e.rig.processor;
    EXPECT_EQ (ed.getWidth(), 375);
    EXPECT_EQ (ed.getHeight(), 200);

    EXPECT_EQ (ed.getControlParameterIndex (ed.gainSlider), 1);
    EXPECT_EQ (ed.getControlParameterIndex (ed.methodBox), -1);
    EXPECT_EQ (ed.getControlParameterIndex (ed), -1);

    ASSERT_EQ (ed.methodBox.getNumItems(), 4);
    EXPECT_EQ (ed.methodBox.getItemText (0), "Cardioid decode");
    EXPECT_EQ (ed.methodBox.getItemText (3), "Binaural");
    EXPECT_EQ (ed.methodBox.getSelectedId(), 4) << "binaural by default";

    // Choosing the first item sets "method" to 0, which the host shows as "Stereo Decode", and the
    // processor's method follows before any audio block.
    ed.methodBox.setSelectedId (1, juce::sendNotificationSync);
    auto* method = p.parameters.getParameter ("method");
    EXPECT_EQ (method->convertFrom0to1 (method->getValue()), 0.0f);
    EXPECT_EQ (method->getCurrentValueAsText(), "Stereo Decode");
    EXPECT_EQ (p.methodIndex.load(), 0);

    setParameter (p, "gain_dB", -6.0f);
    runUntil ([&] { return ed.gainSlider.getValue() == -6.0; });
    EXPECT_EQ (ed.gainSlider.getValue(), -6.0);
    EXPECT_EQ (ed.gainSlider.getTextFromValue (-6.0), "-6.0 dB");
    e.savePicture ("monitor-editor.png");
}

TEST (MonitorEditor, WarningsFollowTheRateAndTheMethod)
{
    EditorRig e;
    auto& ed = *e.editor;
    auto& p = *e.rig.processor;

    e.tick();
    EXPECT_FALSE (ed.sampleRateWarning.isVisible()) << "nothing to warn about before the first preparation";

    p.prepareToPlay (22050.0, 256);
    setParameter (p, "method", 3.0f);
    p.reset();
    e.tick();
    EXPECT_TRUE (ed.sampleRateWarning.isVisible());
    EXPECT_EQ (ed.sampleRateWarning.getText(), "Sample rate 22050 Hz is not supported!");
    EXPECT_TRUE (ed.hrtfWarning.isVisible());
    EXPECT_EQ (ed.hrtfWarning.getText(), "No HRTF set is loaded for order 7. Output silenced.");
    e.savePicture ("monitor-editor-warnings.png");

    ed.methodBox.setSelectedId (2, juce::sendNotificationSync);
    e.tick();
    EXPECT_FALSE (ed.hrtfWarning.isVisible()) << "only the binaural method warns about its sets";
    EXPECT_TRUE (ed.sampleRateWarning.isVisible()) << "whatever the method";

    p.prepareToPlay (48000.0, 256);
    e.tick();
    EXPECT_FALSE (ed.sampleRateWarning.isVisible());
}
