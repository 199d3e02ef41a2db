/*
 * Exercises the rotator's editor by changing one thing at a time and reading back what the
 * widgets, parameters and socket show. Tests of single controls build an EditorRig, which joins a
 * real processor and a scripted tracker to an editor whose timer is stopped, so timerCallback runs
 * just where a test calls it. Click handlers are either called directly or reached through
 * triggerClick, which needs the message loop to run before its effect can be checked. Expected
 * values sit in tables of literals, and pure helpers such as layOut, updateRateEntries,
 * parseUdpPort and formatOscLogLines are called without an editor. The last test leaves the timer
 * running and sends real datagrams, so it covers the whole path from socket to log.
 */
#include "TextChecks.h"
// The rotator's editor without a display: layout, host parameter indices, which controls the
// tracker and OSC leave to the user, the update-rate entries, the OSC port handling and its
// warnings, the status line, the tracker's Connect and Rezero, the lamp, and the OSC message log.

#include "LookTestSupport.h"
#include "MessageLoop.h"
#include "RotateEditorSupport.h"
#include "RotationReference.h"

#include <gtest/gtest.h>

using namespace rotate_editor_test;
using Rect = juce::Rectangle<int>;

namespace
{
// One recorded call of the editor's showWarning, with both texts kept so that a test can compare
// the exact wording and count the calls.
struct Warning
{
    juce::String title, message;
};

/** An editor whose warnings are recorded instead of shown. */
struct EditorRig : Rig
{
    // The processor lives in the base class, so it is built before this member and destroyed after
    // it; the editor refers to the processor for as long as it exists.
    std::unique_ptr<GyrexAudioProcessorEditor> editor;
    std::vector<Warning> warnings;

    explicit EditorRig (bool trackerPresent = false) : Rig (trackerPresent)
    {
        editor = std::make_unique<GyrexAudioProcessorEditor> (*processor, processor->parameters);
        // The callback keeps this, so the rig must stay at one address. It does: the unique_ptr
        // members rule out copying, and the declared destructor keeps the compiler from adding a
        // move.
        editor->showWarning = [this] (const juce::String& t, const juce::String& m) { warnings.push_back ({ t, m }); };
        // The tests run the timer's work themselves, at the moments they choose.
        editor->stopTimer();
    }
    // Members are destroyed in reverse order, which would end the warnings vector before the
    // editor. Resetting the editor first keeps the vector alive should the editor's teardown still
    // call showWarning.
    ~EditorRig() { editor.reset(); }

    GyrexAudioProcessorEditor& e() { return *editor; }
};

// One row of the layout table. The component is given as a function of the editor instead of a
// reference, so the table can be written before an editor exists and applied to whichever one is
// being checked.
struct Placed
{
    const char* name;
    juce::Component& (*component) (GyrexAudioProcessorEditor&);
    Rect bounds;
};

// The component a table row names, as a plain function of the editor.
#define MEMBER(m) [] (GyrexAudioProcessorEditor& e) -> juce::Component& { return e.m; }
} // namespace

//==============================================================================
TEST (RotateEditorLayout, LeftColumnAndLogColumnInBothWidths)
{
    // The three dials stand side by side: 10 + 93 = 103 and 103 + 93 = 196. Each flip button is
    // centred across its dial, for example 10 + (93 - 25) / 2 = 44. The right-hand controls end at
    // 185 + 100 = 285, the same edge as the full-width rows, 15 + 270.
    const std::vector<Placed> leftColumn {
        { "yawSlider", MEMBER (yawSlider), { 10, 10, 93, 100 } },
        { "pitchSlider", MEMBER (pitchSlider), { 103, 10, 93, 100 } },
        { "rollSlider", MEMBER (rollSlider), { 196, 10, 93, 100 } },
        { "yawLabel", MEMBER (yawLabel), { 10, 110, 93, 25 } },
        { "pitchLabel", MEMBER (pitchLabel), { 103, 110, 93, 25 } },
        { "rollLabel", MEMBER (rollLabel), { 196, 110, 93, 25 } },
        { "yawFlipButton", MEMBER (yawFlipButton), { 44, 42, 25, 25 } },
        { "pitchFlipButton", MEMBER (pitchFlipButton), { 137, 42, 25, 25 } },
        { "rollFlipButton", MEMBER (rollFlipButton), { 230, 42, 25, 25 } },
        { "microHeadMovementsLabel", MEMBER (microHeadMovementsLabel), { 15, 140, 270, 20 } },
        { "maxAmplitudeLabel", MEMBER (maxAmplitudeLabel), { 15, 160, 170, 25 } },
        { "microMovementsBox", MEMBER (microMovementsBox), { 185, 160, 100, 25 } },
        { "updateRateLabel", MEMBER (updateRateLabel), { 15, 190, 170, 25 } },
        { "updateRateBox", MEMBER (updateRateBox), { 185, 190, 100, 25 } },
        { "headTrackerLabel", MEMBER (headTrackerLabel), { 15, 225, 270, 20 } },
        { "allowTrackerButton", MEMBER (allowTrackerButton), { 15, 245, 270, 20 } },
        { "trackerConnectButton", MEMBER (trackerConnectButton), { 15, 270, 100, 25 } },
        { "trackerLight", MEMBER (trackerLight), { 115, 270, 70, 25 } },
        { "rezeroButton", MEMBER (rezeroButton), { 185, 270, 100, 25 } },
        { "oscControlLabel", MEMBER (oscControlLabel), { 15, 305, 270, 20 } },
        { "portTitleLabel", MEMBER (portTitleLabel), { 15, 325, 150, 25 } },
        { "portLabel", MEMBER (portLabel), { 185, 325, 100, 25 } },
        { "oscConnectButton", MEMBER (oscConnectButton), { 15, 350, 100, 25 } },
        { "showMoreButton", MEMBER (showMoreButton), { 185, 350, 100, 25 } },
        { "statusLabel", MEMBER (statusLabel), { 15, 375, 270, 25 } },
    };

    EditorRig rig;
    auto& e = rig.e();
    ASSERT_EQ (e.getWidth(), 300);
    ASSERT_EQ (e.getHeight(), 440);

    // The same check runs at both widths, because opening the log may only add space on the right;
    // the left column has to stay where it is to the pixel. The state text tells which of the two
    // passes failed.
    const auto checkLeftColumn = [&] (const char* state) {
        for (const auto& p : leftColumn)
            EXPECT_EQ (p.component (e).getBounds(), p.bounds) << p.name << " (" << state << ")";
        // The panels are stacked with gaps of 5: the first ends at 10 + 125 = 135 and the next
        // begins at 140, then 220 and 225, then 300 and 305. The order display follows at 405,
        // again 5 below the last panel's end at 400.
        EXPECT_EQ (e.rotationPanelArea, Rect (10, 10, 280, 125)) << state;
        EXPECT_EQ (e.microMovementsPanelArea, Rect (10, 140, 280, 80)) << state;
        EXPECT_EQ (e.trackerPanelArea, Rect (10, 225, 280, 75)) << state;
        EXPECT_EQ (e.oscControlPanelArea, Rect (10, 305, 280, 95)) << state;
        EXPECT_EQ (e.getOrderDisplay().getBounds(), Rect (10, 405, 30, 30)) << state;
    };

    checkLeftColumn ("narrow");
    // In the narrow window the log column is laid out with no width at all, so none of its parts
    // can be drawn or clicked.
    EXPECT_EQ (e.oscLogPanelArea.getWidth(), 0);
    EXPECT_EQ (e.oscHelpLabel.getWidth(), 0);
    EXPECT_EQ (e.oscLogBox.getWidth(), 0);
    EXPECT_EQ (e.clearButton.getWidth(), 0);

    e.showMoreClicked();
    ASSERT_EQ (e.getWidth(), 700);
    checkLeftColumn ("wide");
    // The panel starts at 303 and leaves a margin of 10 on the right: 303 + 387 = 690 of 700. Its
    // contents are inset by 5, so the help text covers 15 to 85 and the log takes over from there
    // down to 395, 5 above the panel's bottom edge.
    EXPECT_EQ (e.oscLogPanelArea, Rect (303, 10, 387, 390));
    EXPECT_EQ (e.oscHelpLabel.getBounds(), Rect (308, 15, 377, 70));
    EXPECT_EQ (e.oscLogBox.getBounds(), Rect (308, 85, 377, 310));
    EXPECT_TRUE (e.oscHelpLabel.getBounds().contains (e.clearButton.getBounds()));
    EXPECT_GT (e.clearButton.getWidth(), 0);
    // Clicks reach the buttons of the log panel, not the help text they sit on.
    e.setVisible (true);
    // JUCE finds no component under a point while the parent is invisible, hence the setVisible
    // call first. The point lies inside the help label as well, so the result shows which of the
    // two overlapping components gets the mouse.
    EXPECT_EQ (e.getComponentAt (e.clearButton.getBounds().getCentre()), &e.clearButton);
    EXPECT_EQ (e.getComponentAt (e.showMoreButton.getBounds().getCentre()), &e.showMoreButton);
}

TEST (RotateEditorLayout, LogColumnTakesWhatTheWidthLeaves)
{
    // The cut never goes negative: widths just over the left column give an empty log column.
    const struct
    {
        // The log column gets the width less 313, which is its left edge at 303 plus the right
        // margin of 10: 500 gives 187 and 700 gives 387. At 300 the difference would be -13 and
        // has to come out as 0.
        int width, logWidth;
    } cases[] { { 300, 0 }, { 305, 0 }, { 313, 0 }, { 314, 1 }, { 500, 187 }, { 700, 387 } };
    for (const auto& c : cases)
    {
        const auto l = rotate_editor::layOut (c.width, 440, 40);
        EXPECT_EQ (l.oscLogPanel.getWidth(), c.logWidth) << c.width;
        // The box is inset by 5 on both sides of its panel, so at width 314 a panel of 1 would
        // leave it 1 - 10 = -9; it needs a limit at zero of its own.
        EXPECT_GE (l.oscLogBox.getWidth(), 0) << c.width;
        EXPECT_EQ (l.statusLabel, Rect (15, 375, 270, 25)) << c.width;
    }
}

TEST (RotateEditorParameters, ControlsTellTheHostTheirParameterIndex)
{
    EditorRig rig;
    auto& e = rig.e();
    // A host asks for this index to learn which parameter lies under the mouse. Controls that
    // answer -1 offer none, and that includes allowTrackerButton, although it does move
    // enableConnection. Indices 5 and 6 therefore belong to no control here.
    const std::vector<std::pair<juce::Component*, int>> table {
        { &e.yawSlider, 0 },          { &e.pitchSlider, 1 },       { &e.rollSlider, 2 },      { &e.updateRateBox, 3 },
        { &e.microMovementsBox, 4 },  { &e.yawFlipButton, 7 },     { &e.pitchFlipButton, 8 }, { &e.rollFlipButton, 9 },
        { &e.allowTrackerButton, -1 }, { &e.portLabel, -1 },       { &e.oscConnectButton, -1 }, { &e.showMoreButton, -1 },
        { &e.clearButton, -1 },       { &e.trackerConnectButton, -1 }, { &e.rezeroButton, -1 }, { &e.statusLabel, -1 },
        { &e.oscLogBox, -1 },         { &e, -1 },
    };
    for (const auto& [component, index] : table)
        EXPECT_EQ (e.getControlParameterIndex (*component), index) << component->getName();

    // The index is the parameter's own: the processor lists them in this order.
    const char* ids[] { "yaw", "pitch", "roll", "updateRate", "microMovements", "enableConnection", "oscConnect",
                        "yawFlip", "pitchFlip", "rollFlip" };
    // The table above holds bare numbers; this loop ties them to the parameter ids. Inserting or
    // reordering a parameter in the processor fails here, even if the controls still agree with
    // the old numbers.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (vanto::parameterIndexFor (*rig.processor, ids[i]), i) << ids[i];
}

TEST (RotateEditorParameters, ControlsMoveTheirParametersAndFollowThem)
{
    EditorRig rig;
    auto& e = rig.e();

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read on the next line without running the message loop.
    e.yawSlider.setValue (45.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.get ("yaw"), 45.0f);
    // No message loop runs between this call and the check, so a parameter changed on the message
    // thread has to reach its slider within the call itself.
    rig.set ("pitch", -30.0f);
    EXPECT_DOUBLE_EQ (e.pitchSlider.getValue(), -30.0);
    EXPECT_DOUBLE_EQ (e.rollSlider.getMinimum(), -180.0);
    EXPECT_DOUBLE_EQ (e.rollSlider.getMaximum(), 180.0);
    EXPECT_TRUE (e.yawSlider.getTextValueSuffix() == juce::String::fromUTF8 ("\xc2\xb0"));

    // A flip button toggles its parameter and its own on state; automation shows on it too.
    EXPECT_FALSE (e.pitchFlipButton.getToggleState());
    // triggerClick only posts a message, so the click happens while the dispatch loop below runs.
    // Reading the parameter straight after this line would still give the old value.
    e.pitchFlipButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (rig.get ("pitchFlip"), 1.0f);
    EXPECT_TRUE (e.pitchFlipButton.getToggleState());
    rig.set ("pitchFlip", 0.0f);
    EXPECT_FALSE (e.pitchFlipButton.getToggleState());
    // The neighbouring flip has to be untouched by all this, which would show a button attached to
    // the wrong parameter.
    EXPECT_FLOAT_EQ (rig.get ("yawFlip"), 0.0f);

    // Micro movements: "Off", then 1 .. 10 deg, one entry per value.
    ASSERT_EQ (e.microMovementsBox.getNumItems(), 11);
    EXPECT_EQ (e.microMovementsBox.getItemText (0), "Off");
    EXPECT_EQ (e.microMovementsBox.getItemText (10), "10 deg");
    // Combo box ids start at 1, since JUCE keeps 0 for "nothing selected", so the parameter value
    // is the id less one: id 8 sets 7 degrees.
    e.microMovementsBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.get ("microMovements"), 7.0f);

    e.allowTrackerButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.get ("enableConnection"), 1.0f);
}

//==============================================================================
TEST (RotateEditorTimer, TrackerAndOscDecideWhatTheUserMayChange)
{
    // The first four columns are the state put into the processor, the other six what one timer
    // tick must make of it. In these rows the dials and the micro box are free only without
    // tracking and OSC, the update rate needs at least one of tracking, OSC and micro movements,
    // Rezero and the lamp follow tracking, and the tracker's Connect is offered while no device is
    // connected.
    const struct
    {
        bool tracking, osc, micro, connected;
        bool dials, rezero, updateRate, microBox, trackerConnect, lamp;
    } table[] {
        // tracking osc   micro  conn.   dials  rezero rate   micro  connect lamp
        { false, false, false, false, true, false, false, true, true, false },
        { false, false, true, false, true, false, true, true, true, false },
        { false, false, false, true, true, false, false, true, false, false }, // connected, switch off
        { true, false, false, true, false, true, true, false, false, true },
        { false, true, false, false, false, false, true, false, true, false },
        { false, true, true, false, false, false, true, false, true, false },
        { true, true, false, true, false, true, true, false, false, true },
    };

    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;
    for (const auto& row : table)
    {
        // The OSC state comes from a real bound socket, not from a flag, so a row that needs it
        // has to bind one. Successive OSC rows share the binding made by the first of them.
        if (row.osc && p.getOscBoundPort() == 0)
        {
            for (int attempt = 0; attempt < 20 && p.getOscBoundPort() == 0; ++attempt)
                p.oscConnect (probeFreePort());
            ASSERT_GT (p.getOscBoundPort(), 0);
        }
        if (! row.osc)
            p.oscDisconnect();
        // These flags are written directly, in place of the tracker and audio work that would set
        // them. They have to be in place before the tick, which turns them into control states.
        p.trackerEnabled = row.tracking;
        p.microActive = row.micro;
        p.trackerConnected = row.connected;

        // One tick has to be enough, whatever the previous row left behind: the rows share one
        // editor, so controls must be switched back on as well as off.
        e.timerCallback();

        const auto where = ::testing::Message() << "tracking " << row.tracking << ", osc " << row.osc << ", micro "
                                                << row.micro << ", connected " << row.connected;
        for (auto* dial : { &e.yawSlider, &e.pitchSlider, &e.rollSlider })
            EXPECT_EQ (dial->isEnabled(), row.dials) << where;
        EXPECT_EQ (e.rezeroButton.isEnabled(), row.rezero) << where;
        EXPECT_EQ (e.updateRateBox.isEnabled(), row.updateRate) << where;
        EXPECT_EQ (e.microMovementsBox.isEnabled(), row.microBox) << where;
        EXPECT_EQ (e.trackerConnectButton.isEnabled(), row.trackerConnect) << where;
        EXPECT_EQ (e.trackerLight.isOn, row.lamp) << where;
        EXPECT_EQ (e.oscConnectButton.getButtonText(), row.osc ? "Disconnect" : "Connect") << where;
    }
    p.oscDisconnect();
}

//==============================================================================
TEST (RotateEditorUpdateRate, EntryTextsForBlockSizesAndRates)
{
    // Entry k stands for the block cut into 2^k parts, with the length of a part in milliseconds.
    // For 512 samples at 48 kHz that is 512 / 48 = 10.67, then 5.33, 2.67 and 1.33; the next,
    // 0.67, is too short and shows "--". The limit itself is excluded, so 48 samples, exactly 1
    // ms, offer nothing.
    const struct
    {
        int block;
        double rate;
        std::vector<const char*> texts; // exponents 0 .. 9
    } table[] {
        { 512, 48000.0, { "10.7 ms", "5.3 ms", "2.7 ms", "1.3 ms", "--", "--", "--", "--", "--", "--" } },
        { 1024, 44100.0, { "23.2 ms", "11.6 ms", "5.8 ms", "2.9 ms", "1.5 ms", "--", "--", "--", "--", "--" } },
        { 4096, 96000.0, { "42.7 ms", "21.3 ms", "10.7 ms", "5.3 ms", "2.7 ms", "1.3 ms", "--", "--", "--", "--" } },
        { 64, 48000.0, { "1.3 ms", "--", "--", "--", "--", "--", "--", "--", "--", "--" } },
        { 48, 48000.0, { "--", "--", "--", "--", "--", "--", "--", "--", "--", "--" } }, // exactly 1 ms
        { 32768, 48000.0, { "682.7 ms", "341.3 ms", "170.7 ms", "85.3 ms", "42.7 ms", "21.3 ms", "10.7 ms", "5.3 ms", "2.7 ms", "1.3 ms" } },
        { 0, 0.0, { "--", "--", "--", "--", "--", "--", "--", "--", "--", "--" } },     // before the first prepare
        { 512, 0.0, { "--", "--", "--", "--", "--", "--", "--", "--", "--", "--" } },   // no rate: no number
    };
    for (const auto& row : table)
    {
        const auto entries = rotate_editor::updateRateEntries (row.block, row.rate, GyrexAudioProcessor::updateRateSteps + 1);
        // The size is asserted, not just expected, because the loop below uses k to index the
        // row's ten texts too.
        ASSERT_EQ (entries.size(), 10u);
        for (size_t k = 0; k < entries.size(); ++k)
        {
            EXPECT_EQ (entries[k].text, juce::String (row.texts[k])) << row.block << " @ " << row.rate << ", k " << k;
            // The text and the enabled state have to agree: an entry without a time cannot be
            // chosen, and an entry with one always can.
            EXPECT_EQ (entries[k].enabled, juce::String (row.texts[k]) != "--") << row.block << " @ " << row.rate << ", k " << k;
        }
    }
}

TEST (RotateEditorUpdateRate, EntriesMapOneToOneAndFollowTheHostsBlockSize)
{
    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;

    // Before the first prepare: ten entries, all "--" and disabled.
    ASSERT_EQ (e.updateRateBox.getNumItems(), 10);
    // Texts are looked up by index and enabled states by id, which is one higher.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (e.updateRateBox.getItemText (i), "--");
        EXPECT_FALSE (e.updateRateBox.isItemEnabled (i + 1));
    }

    // Entry id k + 1 is the value k, both ways, for every value.
    for (int k = 0; k <= 9; ++k)
    {
        // Both directions are tried in each pass, with different values. For k = 2, id 3 sets the
        // value 2, then the value 7 selects id 8. Since 9 - k is never equal to k, the second step
        // always brings a real change. The entries are still disabled here, which stops a user but
        // not a selection made by code.
        e.updateRateBox.setSelectedId (k + 1, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rig.get ("updateRate"), static_cast<float> (k)) << k;
        rig.set ("updateRate", static_cast<float> (9 - k));
        EXPECT_EQ (e.updateRateBox.getSelectedId(), 10 - k) << k;
    }

    // A value whose split became too short moves to the finest one offered, and the host sees it.
    rig.set ("updateRate", 8.0f);
    // prepareToPlay takes the rate first and the block size second, the reverse of
    // updateRateEntries. At this block size value 8 would mean parts of 512 / 256 = 2 samples, far
    // below 1 ms, so it cannot stay.
    p.prepareToPlay (48000.0, 512);
    e.timerCallback();
    EXPECT_EQ (e.updateRateBox.getItemText (0), "10.7 ms");
    EXPECT_EQ (e.updateRateBox.getItemText (3), "1.3 ms");
    EXPECT_EQ (e.updateRateBox.getItemText (4), "--");
    // Id 4 is the item at index 3, "1.3 ms", and the last one offered. Id 5 is the first "--".
    EXPECT_TRUE (e.updateRateBox.isItemEnabled (4));
    EXPECT_FALSE (e.updateRateBox.isItemEnabled (5));
    EXPECT_EQ (e.updateRateBox.getSelectedId(), 4);
    EXPECT_FLOAT_EQ (rig.get ("updateRate"), 3.0f);

    // A new block size or rate rewrites the texts; an enabled choice stays.
    rig.set ("updateRate", 1.0f);
    // Now 1024 / 44.1 = 23.2 ms, and the entries up to 1.5 ms at k = 4 are offered. The stored
    // value 1 is among them, so only its text changes, from 5.3 to 11.6 ms, and neither the
    // selection nor the parameter moves.
    p.prepareToPlay (44100.0, 1024);
    e.timerCallback();
    EXPECT_EQ (e.updateRateBox.getItemText (0), "23.2 ms");
    EXPECT_EQ (e.updateRateBox.getItemText (4), "1.5 ms");
    EXPECT_TRUE (e.updateRateBox.isItemEnabled (5));
    EXPECT_EQ (e.updateRateBox.getSelectedId(), 2);
    EXPECT_FLOAT_EQ (rig.get ("updateRate"), 1.0f);

    // An editor opened after the host prepared shows the texts at once.
    EditorRig second;
    second.processor->prepareToPlay (96000.0, 4096);
    second.editor.reset();
    // The rig's first editor was made before the prepare, so it is replaced by one made
    // afterwards. No timerCallback is called on the new one: the constructor alone has to fill in
    // the texts. For k = 5 that is 4096 / 32 / 96 = 1.33 ms.
    second.editor = std::make_unique<GyrexAudioProcessorEditor> (*second.processor, second.processor->parameters);
    EXPECT_EQ (second.editor->updateRateBox.getItemText (5), "1.3 ms");
}

//==============================================================================
TEST (RotateEditorOsc, PortTextIsReadWithRangeChecks)
{
    // Leading blanks and one plus sign are skipped, then digits are read up to the first other
    // character, and the number has to lie in 1 to 65535. Leading zeros do not make it octal.
    // 4294967297 is 2^32 + 1 and would wrap to the valid port 1 in 32-bit arithmetic, so the range
    // check must not come after an overflow.
    const struct
    {
        const char* text;
        std::optional<int> port;
    } table[] {
        { "9001", 9001 },   { "  9001abc", 9001 }, { "\t+80", 80 },   { "1", 1 },           { "65535", 65535 },
        { "0009001", 9001 }, { "0", std::nullopt }, { "65536", std::nullopt }, { "-5", std::nullopt },
        { "abc", std::nullopt }, { "", std::nullopt }, { "   ", std::nullopt }, { "+", std::nullopt },
        { "99999999999999999999999", std::nullopt }, { "4294967297", std::nullopt }, { "- 80", std::nullopt },
    };
    for (const auto& row : table)
        EXPECT_EQ (rotate_editor::parseUdpPort (row.text), row.port) << '"' << row.text << '"';
}

TEST (RotateEditorOsc, BadPortsAndTakenPortsShowWarnings)
{
    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;

    // A port another socket holds (without sharing) cannot be bound.
    juce::DatagramSocket holder;
    // Reuse has to be off before the bind, or the processor's socket might be allowed to share the
    // port and the click would succeed. The holder stays in scope to the end of the test, so the
    // port remains taken.
    holder.setEnablePortReuse (false);
    ASSERT_TRUE (holder.bindToPort (0));
    const int taken = holder.getBoundPort();

    // Two failures with different titles: the first five texts give no usable number, while the
    // last is a proper port that cannot be bound. Only the second kind names the port in its
    // message.
    const struct
    {
        juce::String text;
        const char* title;
        juce::String message;
    } table[] {
        { "0", "Invalid port number", "Error: you have entered an invalid UDP port number." },
        { "65536", "Invalid port number", "Error: you have entered an invalid UDP port number." },
        { "-5", "Invalid port number", "Error: you have entered an invalid UDP port number." },
        { "letters", "Invalid port number", "Error: you have entered an invalid UDP port number." },
        { "123456789012345678901234567890", "Invalid port number", "Error: you have entered an invalid UDP port number." },
        { juce::String (taken), "OSC Connection error", "Error: could not connect to port " + juce::String (taken) },
    };
    for (const auto& row : table)
    {
        // Clearing per row makes the size check below mean exactly one warning for this click, not
        // a running total.
        rig.warnings.clear();
        // The parameter starts from 1 so that finding 0 afterwards proves the failed click wrote
        // it back, instead of just meeting its default.
        rig.set ("oscConnect", 1.0f);
        // Without a notification the label's own change handling stays out of it, and the handler
        // called next has to read the text itself.
        e.portLabel.setText (row.text, juce::dontSendNotification);
        e.oscConnectClicked();
        ASSERT_EQ (rig.warnings.size(), 1u) << row.text;
        EXPECT_EQ (rig.warnings[0].title, row.title) << row.text;
        EXPECT_EQ (rig.warnings[0].message, row.message) << row.text;
        EXPECT_EQ (p.getOscBoundPort(), 0) << row.text;
        EXPECT_FLOAT_EQ (rig.get ("oscConnect"), 0.0f) << row.text;
        // lastPort is -1 whenever the editor has no connection, after a failed attempt as well as
        // after a disconnect.
        EXPECT_EQ (e.lastPort, -1) << row.text;
        EXPECT_EQ (e.statusLabel.getText(), "Status: Disconnected") << row.text;
    }
}

TEST (RotateEditorOsc, ConnectAndDisconnectWriteStatusButtonAndParameter)
{
    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;

    EXPECT_EQ (e.portLabel.getText(), "9001");
    EXPECT_EQ (e.statusLabel.getText(), "Status: Disconnected");
    EXPECT_EQ (e.statusLabel.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ (e.statusLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_TRUE (e.statusLabel.getFont().isBold());
    EXPECT_FLOAT_EQ (e.statusLabel.getFont().getHeight(), 15.0f);

    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
    {
        const int candidate = probeFreePort();
        // Blanks in front and letters behind are added on purpose: the port bound, and the one
        // shown in the status line, must be the parsed number and not the text as typed.
        e.portLabel.setText ("  " + juce::String (candidate) + "xyz", juce::dontSendNotification);
        e.oscConnectClicked();
        // The port counts only if the processor reports the very candidate typed in; otherwise it
        // stays 0 and the loop tries another.
        port = p.getOscBoundPort() == candidate ? candidate : 0;
    }
    ASSERT_GT (port, 0);
    EXPECT_TRUE (rig.warnings.empty());
    EXPECT_EQ (e.lastPort, port);
    EXPECT_EQ (e.oscConnectButton.getButtonText(), "Disconnect");
    EXPECT_FLOAT_EQ (rig.get ("oscConnect"), 1.0f);
    EXPECT_EQ (e.statusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
    EXPECT_EQ (e.statusLabel.findColour (juce::Label::textColourId), juce::Colours::green);
    // The number is also written to the state tree, as clean digits without the typed extras. The
    // tree is what a saved state is made from, so the port travels with the session.
    EXPECT_EQ (p.parameters.state.getProperty ("oscPortNumber").toString(), juce::String (port));
    // The dials are locked by the timer's work, so a tick is needed before they can be checked.
    e.timerCallback();
    EXPECT_FALSE (e.yawSlider.isEnabled());

    // A second editor on the same processor opens with the bound port and the connected state.
    {
        // It lives beside the first editor and must take its port and status from the processor
        // they share. It is gone at the closing brace, before the first editor disconnects.
        GyrexAudioProcessorEditor second (p, p.parameters);
        EXPECT_EQ (second.portLabel.getText(), juce::String (port));
        EXPECT_EQ (second.statusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
        EXPECT_EQ (second.oscConnectButton.getButtonText(), "Disconnect");
    }

    // The same handler serves both directions: with a port bound, a click releases it and does not
    // read the port text for a new connection.
    e.oscConnectClicked();
    EXPECT_EQ (p.getOscBoundPort(), 0);
    EXPECT_EQ (e.lastPort, -1);
    EXPECT_EQ (e.oscConnectButton.getButtonText(), "Connect");
    EXPECT_FLOAT_EQ (rig.get ("oscConnect"), 0.0f);
    EXPECT_EQ (e.statusLabel.getText(), "Status: Disconnected");
    EXPECT_EQ (e.statusLabel.findColour (juce::Label::textColourId), juce::Colours::red);
    e.timerCallback();
    EXPECT_TRUE (e.yawSlider.isEnabled());

    // The port is free again.
    juce::DatagramSocket after;
    // With reuse off the bind succeeds only if the receiver's socket is really closed; a shared
    // bind could pass while it was still open.
    after.setEnablePortReuse (false);
    EXPECT_TRUE (after.bindToPort (port));
}

TEST (RotateEditorOsc, StatusFollowsABindingMadeElsewhere)
{
    // A state load binds the OSC input without the editor; the editor shows the real binding.
    EditorRig rig;
    auto& p = *rig.processor;
    // The processor is connected directly, so no click handler of the editor runs. The status line
    // and the button text can only come from the next tick, and the same goes for the disconnect
    // further down.
    const int port = connectOnAFreePort (p);
    ASSERT_GT (port, 0);
    rig.e().timerCallback();
    EXPECT_EQ (rig.e().statusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
    EXPECT_EQ (rig.e().oscConnectButton.getButtonText(), "Disconnect");
    p.oscDisconnect();
    rig.e().timerCallback();
    EXPECT_EQ (rig.e().statusLabel.getText(), "Status: Disconnected");
}

//==============================================================================
TEST (RotateEditorTracker, ConnectOpensTheTrackerOnlyWhileNoneIsConnected)
{
    EditorRig rig (false);
    auto& e = rig.e();
    ASSERT_EQ (rig.tracker->starts.load(), 1); // the processor looked for one when it was made
    EXPECT_FALSE (rig.processor->trackerConnected);

    // None found: the switch turns on, Connect stays offered.
    e.trackerConnectButton.triggerClick();
    // The loop is needed to deliver the click. The rig stopped the editor's timer, so running the
    // loop does not refresh the controls, and the tick is called separately below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.tracker->starts.load(), 2);
    EXPECT_FLOAT_EQ (rig.get ("enableConnection"), 1.0f);
    EXPECT_TRUE (e.allowTrackerButton.getToggleState());
    e.timerCallback();
    EXPECT_TRUE (e.trackerConnectButton.isEnabled());
    EXPECT_FALSE (e.trackerLight.isOn);

    // From here the scripted device answers a start with success, as if it had been plugged in
    // after the first failed attempt.
    rig.tracker->startResult = true;
    e.trackerConnectButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.tracker->starts.load(), 3);
    EXPECT_TRUE (rig.processor->trackerConnected);
    // Checked ahead of the next tick: Rezero has to be usable as soon as the device is connected.
    EXPECT_TRUE (e.rezeroButton.isEnabled());
    e.timerCallback();
    EXPECT_FALSE (e.trackerConnectButton.isEnabled());

    // While connected, Connect does nothing.
    e.trackerConnectButton.setEnabled (true);
    e.trackerConnectButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rig.tracker->starts.load(), 3);
}

TEST (RotateEditorTracker, RezeroMakesThePresentOrientationTheZero)
{
    const struct
    {
        float yaw, pitch, roll;
    } poses[] { { 0, 0, 0 }, { 40, 0, 0 }, { -120, 25, 10 }, { 75, -60, 150 }, { 170, 5, -35 } };

    for (const auto& pose : poses)
    {
        // Each pose gets a rig of its own, since a zero set for one pose would otherwise still be
        // in force for the next.
        EditorRig rig (true);
        auto& e = rig.e();
        auto& rotator = rig.processor->rotator;
        ASSERT_TRUE (rig.processor->trackerConnected);

        rig.tracker->yaw = pose.yaw;
        rig.tracker->pitch = pose.pitch;
        rig.tracker->roll = pose.roll;
        // The tracker may have been read before the click, so the count is compared with this
        // value. Exactly one more read means the click asked the device for a fresh orientation.
        const int readsBefore = rig.tracker->reads.load();
        e.rezeroButton.setEnabled (true);
        e.rezeroButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (rig.tracker->reads.load(), readsBefore + 1);

        // getResetYawPitchRoll takes raw tracker angles and gives them relative to the stored
        // zero. The pose that was just made the zero must therefore come back as no rotation at
        // all.
        const auto still = rotator.getResetYawPitchRoll (pose.yaw, pose.pitch, pose.roll);
        for (float angle : still)
            EXPECT_NEAR (angle, 0.0f, 1e-3f) << pose.yaw << ", " << pose.pitch << ", " << pose.roll;

        // The head turned 30 degrees further about its own vertical axis: the field turns back
        // by 30 degrees of yaw, whatever the orientation at the click.
        const auto turnedPose = rotate_test::headTurnedAboutItsVertical (pose.yaw, pose.pitch, pose.roll, 30);
        const auto turned = rotator.getResetYawPitchRoll (static_cast<float> (turnedPose[0]), static_cast<float> (turnedPose[1]),
                                                          static_cast<float> (turnedPose[2]));
        EXPECT_NEAR (turned[0], -30.0f, 1e-3f) << pose.yaw << ", " << pose.pitch << ", " << pose.roll;
        EXPECT_NEAR (turned[1], 0.0f, 1e-3f);
        EXPECT_NEAR (turned[2], 0.0f, 1e-3f);
    }
}

TEST (RotateEditorTracker, RezeroUsesTheLastAnglesWhenTheDeviceIsGoneAndNothingWithoutATracker)
{
    EditorRig rig (true);
    auto& rotator = rig.processor->rotator;
    rig.tracker->yaw = 20.0f;
    rig.tracker->pitch = 10.0f;
    rig.set ("enableConnection", 1.0f);
    rig.processor->prepareToPlay (48000.0, 512); // polls once: 20, 10, 0 decoded
    rig.tracker->readResult = -1;                // then unplugged
    // A failing read leaves the caller's angles unwritten, so 99 must not turn up anywhere. Had
    // the click taken it as the zero, the check with 20, 10, 0 below would come out far from 0.
    rig.tracker->yaw = 99.0f;
    rig.e().rezeroButton.setEnabled (true);
    rig.e().rezeroButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto still = rotator.getResetYawPitchRoll (20.0f, 10.0f, 0.0f);
    for (float angle : still)
        EXPECT_NEAR (angle, 0.0f, 1e-3f);

    // Without a tracker, Rezero leaves the zero as it is: everything still reads 0.
    EditorRig none (false);
    none.e().rezeroButton.setEnabled (true);
    none.e().rezeroButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (none.tracker->reads.load(), 0);
    // A raw yaw of 30 comes back as exactly 0, not as 30: until a zero has been set, the rotator
    // answers with no rotation whatever it is given.
    const auto unchanged = none.processor->rotator.getResetYawPitchRoll (30.0f, 0.0f, 0.0f);
    for (float angle : unchanged)
        EXPECT_EQ (angle, 0.0f);
}

//==============================================================================
TEST (OnOffLight, DiscIsCentredAtEightyPercentOfTheShorterSide)
{
    // The diameter is 0.8 times the shorter side: 0.8 * 25 = 20, placed at (70 - 20) / 2 = 25 and
    // (25 - 20) / 2 = 2.5. A component with no width gives an empty disc at its centre line, with
    // no negative size.
    EXPECT_EQ (OnOffLight::discArea (70.0f, 25.0f), juce::Rectangle<float> (25.0f, 2.5f, 20.0f, 20.0f));
    EXPECT_EQ (OnOffLight::discArea (40.0f, 40.0f), juce::Rectangle<float> (4.0f, 4.0f, 32.0f, 32.0f));
    EXPECT_EQ (OnOffLight::discArea (0.0f, 10.0f), juce::Rectangle<float> (0.0f, 5.0f, 0.0f, 0.0f));

    using namespace vanto::test;
    OnOffLight lamp;
    lamp.setSize (70, 25);
    // The lamp is painted straight into an image, so no window is needed. The lambda refers to the
    // lamp and so draws whatever state it has at the time of the call.
    const auto paintLamp = [&] { return paintImage (70, 25, [&] (juce::Graphics& g) { lamp.paint (g); }); };

    const auto off = paintLamp();
    EXPECT_TRUE (pixelMatches (off, { 35.0f, 12.5f, Expect::is (0xff000000) }));   // black centre
    EXPECT_TRUE (pixelMatches (off, { 25.5f, 12.5f, Expect::is (0xff000000) }));   // black ring
    EXPECT_TRUE (pixelMatches (off, { 10.0f, 12.0f, Expect::clear() }));           // beside the disc
    EXPECT_TRUE (pixelMatches (off, { 35.0f, 0.5f, Expect::clear() }));            // above it

    // Only the fill may change. The disc's left edge is at x = 25, so 25.5 is still on the ring
    // and stays black, while 29, four pixels in, already belongs to the blue fill.
    lamp.setOn (true);
    const auto on = paintLamp();
    EXPECT_TRUE (pixelMatches (on, { 35.0f, 12.5f, Expect::is (vanto::customBlue) }));
    EXPECT_TRUE (pixelMatches (on, { 29.0f, 12.5f, Expect::is (vanto::customBlue) }));
    EXPECT_TRUE (pixelMatches (on, { 25.5f, 12.5f, Expect::is (0xff000000) }));
    EXPECT_TRUE (pixelMatches (on, { 60.0f, 12.0f, Expect::clear() }));
}

//==============================================================================
namespace
{
// Builds a message with its arguments in the given order. Numbers convert to OSCArgument on their
// own, but a text has to be passed as a juce::String, because a plain literal would need two
// conversions in a row.
juce::OSCMessage oscMessage (const char* address, std::initializer_list<juce::OSCArgument> arguments)
{
    juce::OSCMessage m { juce::OSCAddressPattern (address) };
    for (const auto& a : arguments)
        m.addArgument (a);
    return m;
}

// The bytes are taken as int so that values such as 0xff can be written in the braces; where char
// is signed, a list of char would reject them as narrowing. An empty list gives an empty blob.
juce::OSCArgument blobOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (int b : bytes)
    {
        const auto byte = static_cast<char> (b);
        block.append (&byte, 1);
    }
    return juce::OSCArgument (block);
}
} // namespace

TEST (OscLog, LinesForMessagesAndArguments)
{
    // Type names are padded to twelve characters so the values line up, and floats print in short
    // form, 0.1 and not the nearest binary value. A blob is shown as text when it is well-formed
    // UTF-8 without a NUL, otherwise as two hex digits per byte. A type the log has no name for,
    // here a colour, gets a line without a value.
    const struct
    {
        juce::OSCMessage message;
        std::vector<juce::String> lines;
    } table[] {
        { oscMessage ("/ypr", { 1.5f, -20.25f, 180.0f }),
          { "- osc message, address = '/ypr', 3 argument(s)", "    - float32     1.5", "    - float32     -20.25",
            "    - float32     180" } },
        { oscMessage ("/yaw", { 0.1f }), { "- osc message, address = '/yaw', 1 argument(s)", "    - float32     0.1" } },
        { oscMessage ("/head/mix", { 7, juce::String ("abc"), -42 }),
          { "- osc message, address = '/head/mix', 3 argument(s)", "    - int32       7", "    - string      abc",
            "    - int32       -42" } },
        { oscMessage ("/ping", {}), { "- osc message, address = '/ping', 0 argument(s)" } },
        { oscMessage ("/b", { blobOf ({ 'h', 'i', ' ', 0xc3, 0xa9 }) }),
          { "- osc message, address = '/b', 1 argument(s)", "    - blob        " + juce::String::fromUTF8 ("hi \xc3\xa9") } },
        { oscMessage ("/b", { blobOf ({}) }), { "- osc message, address = '/b', 1 argument(s)", "    - blob        " } },
        { oscMessage ("/b", { blobOf ({ 0xff, 0x00, 0x1a }) }),
          { "- osc message, address = '/b', 1 argument(s)", "    - blob        (hex) ff 00 1a" } },
        { oscMessage ("/b", { blobOf ({ 'a', 0, 'b' }) }),
          { "- osc message, address = '/b', 1 argument(s)", "    - blob        (hex) 61 00 62" } },
        { oscMessage ("/b", { blobOf ({ 'x', 0xe2, 0x82 }) }), // cut inside a character
          { "- osc message, address = '/b', 1 argument(s)", "    - blob        (hex) 78 e2 82" } },
        { oscMessage ("/c", { juce::OSCArgument (juce::OSCColour::fromInt32 (0x11223344)) }),
          { "- osc message, address = '/c', 1 argument(s)", "    - (unknown)   " } },
    };
    for (const auto& row : table)
    {
        const auto lines = formatOscLogLines (row.message);
        ASSERT_EQ (lines.size(), static_cast<int> (row.lines.size())) << row.message.getAddressPattern().toString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ (lines[i], row.lines[static_cast<size_t> (i)]) << row.message.getAddressPattern().toString();
    }
}

TEST (OscLog, OnlyWellFormedUtf8CountsAsText)
{
    // Bytes must form complete characters in their shortest encoding and within the Unicode range.
    // The lead byte 0xf8 would begin a five-byte form, which UTF-8 does not have. NUL is a valid
    // code point but is refused, since a string made from it would end there.
    const struct
    {
        std::vector<int> bytes;
        bool text;
    } table[] {
        { { 'a', 'b', 'c' }, true },
        { { 0xc3, 0xa9 }, true },                 // é
        { { 0xe2, 0x82, 0xac }, true },           // €
        { { 0xf0, 0x9f, 0x8e, 0xa7 }, true },     // U+1F3A7
        { { 0xc3 }, false },                      // truncated
        { { 0x80 }, false },                      // continuation without a lead
        { { 0xc0, 0xaf }, false },                // overlong '/'
        { { 0xe0, 0x80, 0xaf }, false },          // overlong
        { { 0xed, 0xa0, 0x80 }, false },          // surrogate
        { { 0xf4, 0x90, 0x80, 0x80 }, false },    // above U+10FFFF
        { { 0xf8, 0x88, 0x80, 0x80, 0x80 }, false },
        { { 'a', 0x00 }, false },                 // NUL
        { { 0xe2, 0x28, 0xa1 }, false },          // bad continuation
    };
    for (const auto& row : table)
    {
        std::vector<unsigned char> bytes (row.bytes.begin(), row.bytes.end());
        EXPECT_EQ (vanto::isWellFormedUtf8 (bytes.data(), bytes.size()), row.text) << ::testing::PrintToString (row.bytes);
    }
}

TEST (OscLog, KeepsABoundedNumberOfLinesDroppingTheOldest)
{
    // Four messages of two lines make eight, so three are dropped to keep five. That removes the
    // whole of message 0 and the header of message 1, whose argument line is now first: the limit
    // counts lines and does not keep messages together.
    OSCLogListBox log (5);
    for (int i = 0; i < 4; ++i)
        log.addMessage (oscMessage ("/n", { i }));
    // The stored lines change at once, while the row count is checked only after updateNow has
    // brought the list up to date.
    log.updateNow();
    ASSERT_EQ (log.getLines().size(), 5);
    EXPECT_EQ (log.getLines()[0], "    - int32       1");
    EXPECT_EQ (log.getLines()[4], "    - int32       3");
    EXPECT_EQ (log.getNumRows(), 5);

    // A line too long to be of use is stored shortened.
    juce::String longText;
    for (int i = 0; i < 200; ++i)
        longText << "abcdefghij";
    log.addMessage (oscMessage ("/s", { longText }));
    // The stored line has exactly the maximum length, so the three dots are counted within the
    // limit and not added on top of it.
    EXPECT_EQ (log.getLines()[4].length(), OSCLogListBox::maxLineLength);
    EXPECT_TRUE (log.getLines()[4].endsWith ("..."));

    log.clearLog();
    log.updateNow();
    EXPECT_EQ (log.getNumRows(), 0);
    EXPECT_EQ (OSCLogListBox().getMaxLines(), OSCLogListBox::defaultMaxLines);
}

// A message shows at most maxLoggedArguments arguments; the rest, and arguments the queue did not
// keep, are counted in one line.
TEST (OscLog, ArgumentsBeyondTheShownOnesAreCounted)
{
    const auto ints = [] (int n) {
        juce::OSCMessage m { juce::OSCAddressPattern ("/n") };
        for (int i = 0; i < n; ++i)
            m.addInt32 (i);
        return m;
    };
    const struct
    {
        // A received count of -1 takes the total from the message itself. Otherwise it is the
        // number that arrived, which can exceed what the message still holds: 300 received with 2
        // kept leaves 298 to report, and 256 with 8 shown leaves 248.
        int arguments, received;
        const char* header;
        int argumentLines;
        const char* last;
    } table[] {
        { 8, -1, "- osc message, address = '/n', 8 argument(s)", 8, "    - int32       7" },
        { 9, -1, "- osc message, address = '/n', 9 argument(s)", 8, "    ... 1 more argument(s)" },
        { 10, -1, "- osc message, address = '/n', 10 argument(s)", 8, "    ... 2 more argument(s)" },
        { 2, 300, "- osc message, address = '/n', 300 argument(s)", 2, "    ... 298 more argument(s)" },
        { 8, 256, "- osc message, address = '/n', 256 argument(s)", 8, "    ... 248 more argument(s)" },
    };
    for (const auto& row : table)
    {
        const auto lines = formatOscLogLines (ints (row.arguments), row.received);
        // One header, the argument lines, and one more line only when some arguments are not
        // shown. Nine arguments give 1 + 8 + 1 = 10 lines, while eight give 9.
        const int expectedLines = 1 + row.argumentLines + (juce::String (row.last).startsWith ("    ...") ? 1 : 0);
        ASSERT_EQ (lines.size(), expectedLines) << row.arguments << " " << row.received;
        EXPECT_EQ (lines[0], row.header);
        EXPECT_EQ (lines[lines.size() - 1], row.last);
    }
}

// The log's text is bounded by bytes as well as by lines: long lines of four-byte characters drop
// the oldest once their bytes reach the limit.
TEST (OscLog, KeepsABoundedNumberOfBytesDroppingTheOldest)
{
    OSCLogListBox log;
    juce::String wide;
    // The text alone fills a line to its maximum length at four bytes a character, so with the
    // number in front every such line is shortened and comes close to the largest byte size a line
    // can have.
    for (int i = 0; i < OSCLogListBox::maxLineLength; ++i)
        wide += juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7"); // U+1F3A7, four bytes
    for (int i = 0; i < 2000; ++i)
        log.addMessage (oscMessage ("/w", { juce::String (i) + wide }));

    // The bytes are added up again from the lines themselves, to compare with the running total
    // the log keeps while it adds and drops.
    size_t bytes = 0;
    for (const auto& line : log.getLines())
        bytes += line.getNumBytesAsUTF8();
    EXPECT_EQ (bytes, log.getTotalBytes());
    EXPECT_LE (bytes, OSCLogListBox::maxTotalBytes);
    // Dropping has to stop as soon as the total fits. A line holds at most four bytes per
    // character, so the log can end up no further below the limit than one such line.
    EXPECT_GT (bytes, OSCLogListBox::maxTotalBytes - 4 * static_cast<size_t> (OSCLogListBox::maxLineLength));
    // Fewer lines than the line limit allows shows that it was the byte limit that did the
    // dropping.
    EXPECT_LT (log.getLines().size(), log.getMaxLines());
    // The newest message has survived. Its number stands at the front of the text, where
    // shortening the end of the line does not reach it.
    EXPECT_TRUE (log.getLines()[log.getLines().size() - 1].contains ("1999"));

    log.addDroppedDatagrams (3);
    EXPECT_EQ (log.getLines()[log.getLines().size() - 1], formatOscDroppedLine (3));
    log.clearLog();
    EXPECT_EQ (log.getTotalBytes(), 0u);
}

TEST (OscLog, RowsAreDrawnInWhiteFromTheLeftAndNothingOutsideTheLines)
{
    using namespace vanto::test;
    OSCLogListBox log;
    log.addMessage (oscMessage ("/yaw", { 12.0f }));
    // Paints a single row by calling the list's paint method directly, with the row marked as
    // selected.
    const auto row = [&] (int r) {
        return paintImage (300, 20, [&] (juce::Graphics& g) { log.paintListBoxItem (r, g, 300, 20, true); });
    };
    // Letters are antialiased, so anything above 200 in each channel counts as white instead of
    // exactly 255.
    const auto white = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };

    const auto ink = inkBounds (row (0), white);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_GE (ink.getX(), 4);
    EXPECT_LT (ink.getX(), 12);
    // The message made two lines, rows 0 and 1. Row 2 is the first one past the end, and it and
    // row -1 must leave the image untouched instead of reaching outside the stored lines.
    EXPECT_EQ (countPixels (row (2), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_EQ (countPixels (row (-1), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (OscLog, ShowMoreClearAndShowLess)
{
    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;
    EXPECT_EQ (e.showMoreButton.getButtonText(), "Show More");
    EXPECT_FALSE (p.oscLogEnabled);

    e.showMoreClicked();
    EXPECT_EQ (e.getWidth(), 700);
    EXPECT_EQ (e.getHeight(), 440);
    EXPECT_EQ (e.showMoreButton.getButtonText(), "Show Less");
    EXPECT_TRUE (p.oscLogEnabled);

    e.oscLogBox.addMessage (oscMessage ("/yaw", { 1.0f }));
    // Clear empties the log but leaves the queueing on, since the panel is still open and later
    // messages should appear.
    e.clearClicked();
    e.oscLogBox.updateNow();
    EXPECT_EQ (e.oscLogBox.getNumRows(), 0);
    EXPECT_TRUE (p.oscLogEnabled);

    // A line is put in first so that the empty log after Show Less proves that closing the panel
    // clears it.
    e.oscLogBox.addMessage (oscMessage ("/yaw", { 1.0f }));
    e.showMoreClicked();
    EXPECT_EQ (e.getWidth(), 300);
    EXPECT_EQ (e.showMoreButton.getButtonText(), "Show More");
    EXPECT_EQ (e.oscLogBox.getLines().size(), 0);
    EXPECT_FALSE (p.oscLogEnabled);

    // Closing the editor with the log shown stops the queueing; the next editor opens narrow.
    e.showMoreClicked();
    // The processor outlives its editor, so the flag has to be taken back on destruction;
    // otherwise messages would go on being queued with no editor to drain them.
    rig.editor.reset();
    EXPECT_FALSE (p.oscLogEnabled);
    GyrexAudioProcessorEditor next (p, p.parameters);
    EXPECT_EQ (next.getWidth(), 300);
    EXPECT_EQ (next.showMoreButton.getButtonText(), "Show More");
}

TEST (OscLog, TimerMovesReceivedMessagesIntoTheLog)
{
    // A plain Rig is used here because the editor's own timer has to keep running: it is what
    // moves messages from the processor's queue into the log.
    Rig rig;
    auto& p = *rig.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto* e = dynamic_cast<GyrexAudioProcessorEditor*> (editor.get());
    ASSERT_NE (e, nullptr);

    const int port = connectOnAFreePort (p);
    ASSERT_GT (port, 0);

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));

    // Hidden: nothing is queued, so nothing shows later either.
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/hidden", 1.0f)));
    // Gives the receiver time to take the datagram while the log is still hidden. If the log were
    // opened at once, the message might arrive afterwards and be queued after all.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    e->showMoreClicked();
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/yaw", 12.5f)));
    ASSERT_TRUE (sender.send (juce::OSCMessage ("/mix", 7, juce::String ("abc"))));

    // Waits for the two lines of the first message and the three of the second. The result is not
    // checked, because a timeout shows in the comparison below together with the lines that did
    // arrive.
    vanto::test::runUntil ([&] { return e->oscLogBox.getLines().size() >= 5; });

    const juce::StringArray expected { "- osc message, address = '/yaw', 1 argument(s)", "    - float32     12.5",
                                       "- osc message, address = '/mix', 2 argument(s)", "    - int32       7",
                                       "    - string      abc" };
    EXPECT_EQ (e->oscLogBox.getLines(), expected);
    // Nothing may be left waiting: the pending count has to return to zero once the timer has
    // taken the entries out.
    EXPECT_EQ (p.oscLogPending.load(), 0);
    EXPECT_FLOAT_EQ (rig.get ("yaw"), 12.5f);
    p.oscDisconnect();
}
