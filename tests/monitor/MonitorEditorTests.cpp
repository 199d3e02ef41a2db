// The monitor's editor without a window: where everything lies, what it tells the host, and what
// its timer shows for each state of the processor. A picture of it in the binaural method with the
// set warning showing goes to this test's build folder as monitor-editor.png.

#include "MonitorEditorRig.h"

using namespace monitor_test;

namespace
{
// The name as the state stores it, not as the label prints it: rows that set this value in the
// binaural method expect the text "Built-in (MIT KEMAR)", while another name such as "MyHead" is
// shown unchanged.
const juce::String builtInSet = "Google Resonance (YouTube360)";
} // namespace

TEST (MonitorEditor, LayoutAt375By200)
{
    EditorRig e;
    auto& ed = *e.editor;
    EXPECT_EQ (ed.getWidth(), 375);
    EXPECT_EQ (ed.getHeight(), 200);
    EXPECT_FALSE (ed.isResizable());

    auto& panel = e.panel();
    // Each rectangle is relative to the component's own parent. The panel's children can still be
    // read in editor coordinates, because the panel itself sits at 0, 0. Some overlaps are
    // intended: both warnings (y 50 to 70 and 70 to 120) lie within the pictogram's area (y 50 to
    // 160). Edges that must meet do so by sum: the load button ends at 30 + 157 = 187, where the
    // use button starts, and that one ends at 187 + 158 = 345, the list's right edge.
    const struct
    {
        const char* what;
        juce::Rectangle<int> bounds, expected;
    } table[] = {
        { "gain panel", ed.gainPanelArea(), { 300, 10, 65, 150 } },
        { "method panel", ed.methodPanelArea(), { 10, 10, 280, 150 } },
        { "gain fader", ed.gainSlider.getBounds(), { 300, 10, 65, 130 } },
        { "gain caption", ed.gainLabel.getBounds(), { 300, 140, 65, 20 } },
        { "method selector", ed.methodBox.getBounds(), { 15, 15, 270, 35 } },
        { "rate warning", ed.sampleRateWarning.getBounds(), { 15, 50, 270, 20 } },
        { "set warning", ed.hrtfWarning.getBounds(), { 15, 70, 270, 50 } },
        { "pictogram", ed.methodImage.getBounds(), { 15, 50, 270, 110 } },
        { "HRTF button", ed.hrtfButton.getBounds(), { 235, 130, 50, 25 } },
        { "current set", ed.currentHrtfLabel.getBounds(), { 15, 138, 270, 20 } },
        { "order badge", ed.getOrderDisplay().getBounds(), { 10, 165, 30, 30 } },
        { "HRTF panel", panel.getBounds(), { 0, 0, 375, 200 } },
        { "panel: close", panel.closeButton.getBounds(), { 5, 5, 20, 20 } },
        { "panel: list", panel.hrtfList.getBounds(), { 30, 30, 315, 100 } },
        { "panel: load", panel.loadButton.getBounds(), { 30, 135, 157, 25 } },
        { "panel: use", panel.useButton.getBounds(), { 187, 135, 158, 25 } },
        { "panel: warning", panel.availabilityWarning.getBounds(), { 30, 160, 315, 35 } },
        { "panel: wait box", panel.pleaseWait.getBounds(), { 75, 60, 225, 80 } },
        { "panel: status", panel.conversionStatus.getBounds(), { 30, 2, 315, 27 } },
    };
    // EXPECT rather than ASSERT, so one run reports every misplaced component by its name in the
    // table.
    for (const auto& row : table)
        EXPECT_EQ (row.bounds, row.expected) << row.what;

    EXPECT_EQ (panel.hrtfList.getRowHeight(), 20);
    // The flag keeps the panel in front of its ordinary siblings whatever order they were added
    // in.
    EXPECT_TRUE (panel.isAlwaysOnTop()) << "the panel lies over everything, the badge included";
    EXPECT_FALSE (panel.isVisible()) << "hidden until \"HRTF\" is pressed";
}

TEST (MonitorEditor, ControlsFollowTheParametersAndTellTheHostWhichIsWhich)
{
    EditorRig e;
    auto& ed = *e.editor;
    auto& p = e.processor();

    // Hosts ask this to find the parameter under the mouse. Only the gain fader of the components
    // tried here answers with an index; -1 means no parameter, and the method selector gives it
    // too, although it drives "method".
    EXPECT_EQ (ed.getControlParameterIndex (ed.gainSlider), 1);
    for (juce::Component* other : std::initializer_list<juce::Component*> {
             &ed.methodBox, &ed, &ed.hrtfButton, &ed.methodImage, &ed.gainLabel, &ed.hrtfManager,
             &ed.hrtfManager.useButton })
        EXPECT_EQ (ed.getControlParameterIndex (*other), -1);

    ASSERT_EQ (ed.methodBox.getNumItems(), 4);
    // Item ids are one above the method index, since a JUCE combo box keeps id 0 for "nothing
    // selected". Id 4 is therefore method 3, binaural.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (ed.methodBox.getItemText (i), DuophonAudioProcessorEditor::methodItems[i]);
        EXPECT_EQ (ed.methodBox.getItemId (i), i + 1);
    }
    EXPECT_EQ (ed.methodBox.getItemText (0), "Cardioid decode");
    EXPECT_EQ (ed.methodBox.getItemText (3), "Binaural");
    EXPECT_EQ (ed.methodBox.getSelectedId(), 4) << "binaural by default";

    // Choosing the first item sets "method" to 0, which the host shows as "Stereo Decode", and the
    // processor's method follows before any audio block.
    ed.methodBox.setSelectedId (1, juce::sendNotificationSync);
    auto* method = p.parameters.getParameter ("method");
    // getValue() is normalised to 0..1, so it is converted back to the parameter's own range
    // before the comparison with the method index.
    EXPECT_EQ (method->convertFrom0to1 (method->getValue()), 0.0f);
    EXPECT_EQ (method->getCurrentValueAsText(), "Stereo Decode");
    EXPECT_EQ (p.methodIndex.load(), 0);
    e.tick();
    EXPECT_EQ (ed.methodImage.shownMethod, 0);

    setParameter (p, "gain_dB", -6.0f);
    // The slider may follow the parameter only once messages are handled, so the wait lets them
    // run. Its result is ignored because the next line checks the same thing and prints the actual
    // value if it fails.
    runUntil ([&] { return ed.gainSlider.getValue() == -6.0; });
    EXPECT_EQ (ed.gainSlider.getValue(), -6.0);
    EXPECT_EQ (ed.gainSlider.getTextFromValue (-6.0), "-6.0 dB");
}

TEST (MonitorEditor, TheTimerShowsWhatTheProcessorRuns)
{
    // One processor state per row, and what the editor shows for it after one tick.
    const struct
    {
        // Zero-based index as in the "method" parameter; 3 is the binaural method.
        int method;
        double rate;
        int order;
        // Written straight into the processor's flag, so no set has to be loaded. Rows with false
        // and another method than 3 prove that the set warning belongs to the binaural method
        // alone, whereas the rate warning appears for methods 0, 1 and 3 alike.
        bool available;
        juce::String currentSet;
        bool binauralControls;
        juce::String currentText, rateWarning, setWarning; // empty: hidden
    } table[] = {
        { 3, 48000.0, 5, false, builtInSet, true, "Current HRTF: \nBuilt-in (MIT KEMAR)", {},
          "HRTF is not available for order 5. Output silenced. Please reload .sofa file to generate HRTF." },
        { 3, 22050.0, 1, true, "MyHead", true, "Current HRTF: \nMyHead", "Sample rate 22050 Hz is not supported!", {} },
        { 3, 192000.0, 3, false, "", true, "Current HRTF: \n", {},
          "HRTF is not available for order 3. Output silenced. Please reload .sofa file to generate HRTF." },
        { 0, 22050.0, 1, false, builtInSet, false, {}, "Sample rate 22050 Hz is not supported!", {} },
        { 1, 44100.0, 2, false, builtInSet, false, {}, {}, {} },
        { 2, 96000.0, 7, false, builtInSet, false, {}, {}, {} },
        { 1, 32000.0, 1, true, builtInSet, false, {}, "Sample rate 32000 Hz is not supported!", {} },
        { 2, 88200.0, 1, true, builtInSet, false, {}, {}, {} },
    };

    // Every row gets a fresh processor and editor, so nothing shown for one row can carry over
    // into the next.
    for (const auto& row : table)
    {
        SCOPED_TRACE ("method " + juce::String (row.method) + " at " + juce::String (row.rate) + " Hz, order "
                      + juce::String (row.order));
        EditorRig e;
        auto& ed = *e.editor;
        auto& p = e.processor();
        setParameter (p, "method", static_cast<float> (row.method));
        p.prepareToPlay (row.rate, 256);
        // The badge's order comes from audio the processor has scanned, so a block has to run
        // before the tick.
        processOrder (p, row.order);
        // Set after the preparation and the block, so that neither can replace the row's value
        // before the editor reads it.
        p.hrtfAvailable = row.available;
        // As a restored state may name it: the panel's "Use HRTF" refuses names that can name no set.
        p.parameters.state.setProperty (DuophonAudioProcessor::propertyCurrentHRTF, row.currentSet, nullptr);
        e.tick();

        EXPECT_EQ (ed.methodImage.shownMethod, row.method);
        EXPECT_EQ (ed.getOrderDisplay().order, row.order);
        EXPECT_EQ (ed.hrtfButton.isVisible(), row.binauralControls);
        EXPECT_EQ (ed.currentHrtfLabel.isVisible(), row.binauralControls);
        // Text is compared only while the component is visible; what a hidden label holds is left
        // open.
        if (row.binauralControls)
        {
            EXPECT_EQ (ed.currentHrtfLabel.getText(), row.currentText);
        }
        EXPECT_EQ (ed.sampleRateWarning.isVisible(), row.rateWarning.isNotEmpty());
        if (row.rateWarning.isNotEmpty())
        {
            EXPECT_EQ (ed.sampleRateWarning.getText(), row.rateWarning);
        }
        EXPECT_EQ (ed.hrtfWarning.isVisible(), row.setWarning.isNotEmpty());
        if (row.setWarning.isNotEmpty())
        {
            EXPECT_EQ (ed.hrtfWarning.getText(), row.setWarning);
        }
    }
}

TEST (MonitorEditor, AChoiceIsShownBeforeAnyAudioAndTheWarningsClearOnTheNextTick)
{
    EditorRig e;
    auto& ed = *e.editor;
    auto& p = e.processor();

    e.tick();
    EXPECT_FALSE (ed.sampleRateWarning.isVisible()) << "nothing to warn about before the first preparation";

    // Id 2 is method 1, one of the two UHJ methods, so the binaural controls have to disappear.
    ed.methodBox.setSelectedId (2, juce::sendNotificationSync);
    e.tick();
    EXPECT_FALSE (ed.hrtfButton.isVisible());
    EXPECT_FALSE (ed.hrtfWarning.isVisible()) << "only the binaural method warns about its sets";

    // No audio runs: the choice alone shows the binaural controls within one tick.
    ed.methodBox.setSelectedId (4, juce::sendNotificationSync);
    e.tick();
    EXPECT_TRUE (ed.hrtfButton.isVisible());
    EXPECT_TRUE (ed.currentHrtfLabel.isVisible());
    EXPECT_EQ (ed.currentHrtfLabel.getText(), "Current HRTF: \nBuilt-in (MIT KEMAR)");
    // No set has been made available yet, so the warning comes back together with the controls.
    EXPECT_TRUE (ed.hrtfWarning.isVisible());

    p.prepareToPlay (48000.0, 256);
    e.tick();
    EXPECT_FALSE (ed.sampleRateWarning.isVisible());
    // Taken before the flag below is set, as the picture is meant to contain the set warning.
    e.savePicture ("monitor-editor.png");

    // Neither audio nor a new choice follows, so the tick alone has to notice the change and hide
    // the warning.
    p.hrtfAvailable = true;
    e.tick();
    EXPECT_FALSE (ed.hrtfWarning.isVisible());
}

TEST (MonitorEditor, TheHrtfButtonOpensThePanelAndItsCloseButtonHidesIt)
{
    EditorRig e;
    auto& ed = *e.editor;
    e.tick();
    ASSERT_TRUE (ed.hrtfButton.isVisible());

    // triggerClick() only posts the click, so the panel's state can change only once messages have
    // been handled.
    ed.hrtfButton.triggerClick();
    // isVisible() instead of isShowing(), which would stay false here because the editor has no
    // window.
    ASSERT_TRUE (runUntil ([&] { return ed.hrtfManager.isVisible(); }));
    ed.hrtfManager.closeButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! ed.hrtfManager.isVisible(); }));
}
