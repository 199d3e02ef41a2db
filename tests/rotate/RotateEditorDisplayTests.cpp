// The rotator's editor in a real window: it grows to show the OSC message log and shrinks back,
// messages sent by a real OSC client (liblo's oscsend) appear in the log, and a picture of the
// editor with the log open is written to this test's build folder as rotate-editor-log.png.

#include "MessageLoop.h"
#include "PictureFile.h"
#include "RotateEditorSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rotate_editor_test;
using vanto::test::runMessageLoop;
using vanto::test::runUntil;

namespace
{
struct RotateEditorWindow : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
        // No X error handler: an X error ends the test. The bare Xvfb holds the window-manager
        // atoms a host's session has (WindowManagerAtoms.h).

        editor.reset (rig.processor->createEditorIfNeeded());
        rotateEditor = dynamic_cast<GyrexAudioProcessorEditor*> (editor.get());
        ASSERT_NE (rotateEditor, nullptr);
        rotateEditor->showWarning = [this] (const juce::String& title, const juce::String&) { warnings.add (title); };

        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        runMessageLoop (150);
        ASSERT_NE (editor->getPeer(), nullptr);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
        }
        if (rig.processor->getOscBoundPort() > 0)
            rig.processor->oscDisconnect();
    }

    /** Clicks a button the way a user's click ends up: through the message loop. */
    void click (juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop (60);
    }

    /** Types a port and clicks Connect until a free one is bound; the port, or 0. */
    int connectOnFreePort()
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const int port = probeFreePort();
            rotateEditor->portLabel.setText (juce::String (port), juce::dontSendNotification);
            click (rotateEditor->oscConnectButton);
            if (rig.processor->getOscBoundPort() == port)
                return port;
        }
        return 0;
    }

    /** Sends one message with liblo's oscsend. */
    static ::testing::AssertionResult oscsend (int port, const juce::StringArray& addressTypesAndValues)
    {
        juce::StringArray args { "/usr/bin/oscsend", "127.0.0.1", juce::String (port) };
        args.addArray (addressTypesAndValues);
        juce::ChildProcess process;
        if (! process.start (args))
            return ::testing::AssertionFailure() << "could not start " << args.joinIntoString (" ");
        if (! process.waitForProcessToFinish (10000) || process.getExitCode() != 0)
            return ::testing::AssertionFailure() << "failed: " << args.joinIntoString (" ");
        return ::testing::AssertionSuccess();
    }

    static bool haveOscsend() { return juce::File ("/usr/bin/oscsend").existsAsFile(); }

    juce::Rectangle<int> windowBounds() const
    {
        auto* peer = editor->getPeer();
        return peer != nullptr ? peer->getBounds() : juce::Rectangle<int>();
    }

    Rig rig;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    GyrexAudioProcessorEditor* rotateEditor = nullptr;
    juce::StringArray warnings;
};
} // namespace

TEST_F (RotateEditorWindow, GrowsToShowTheLogAndShrinksBack)
{
    auto& e = *rotateEditor;
    ASSERT_TRUE (runUntil ([&] { return windowBounds().getWidth() == 300; })) << windowBounds().toString();
    EXPECT_EQ (windowBounds().getHeight(), 440);
    const auto topLeft = windowBounds().getTopLeft();
    EXPECT_FALSE (e.oscLogBox.isShowing() && e.oscLogBox.getWidth() > 0);

    click (e.showMoreButton);
    ASSERT_TRUE (runUntil ([&] { return windowBounds().getWidth() == 700; })) << windowBounds().toString();
    EXPECT_EQ (windowBounds().getHeight(), 440);
    EXPECT_EQ (windowBounds().getTopLeft(), topLeft); // it keeps its place
    EXPECT_EQ (e.showMoreButton.getButtonText(), "Show Less");
    EXPECT_TRUE (e.oscLogBox.isShowing());
    EXPECT_EQ (e.oscLogBox.getScreenBounds().getWidth(), 377);
    EXPECT_TRUE (rig.processor->oscLogEnabled);

    click (e.showMoreButton);
    ASSERT_TRUE (runUntil ([&] { return windowBounds().getWidth() == 300; })) << windowBounds().toString();
    EXPECT_EQ (windowBounds().getTopLeft(), topLeft);
    EXPECT_EQ (e.showMoreButton.getButtonText(), "Show More");
    EXPECT_EQ (e.oscLogBox.getWidth(), 0);
    EXPECT_FALSE (rig.processor->oscLogEnabled);
}

TEST_F (RotateEditorWindow, MessagesFromOscsendAppearInTheLog)
{
    if (! haveOscsend())
        GTEST_SKIP() << "liblo-tools' oscsend is not installed";

    auto& e = *rotateEditor;
    const int port = connectOnFreePort();
    ASSERT_GT (port, 0);
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_EQ (e.statusLabel.getText(), "Status: Connected to UDP port " + juce::String (port));
    ASSERT_TRUE (runUntil ([&] { return ! e.yawSlider.isEnabled(); })); // OSC drives the dials now

    // While the log is hidden nothing is queued for it.
    ASSERT_TRUE (oscsend (port, { "/pitch", "f", "5" }));
    ASSERT_TRUE (runUntil ([&] { return std::abs (rig.get ("pitch") - 5.0f) < 1e-4f; }));
    click (e.showMoreButton);
    runMessageLoop (100);
    EXPECT_EQ (e.oscLogBox.getNumRows(), 0);

    ASSERT_TRUE (oscsend (port, { "/ypr", "fff", "10", "20", "30" }));
    ASSERT_TRUE (oscsend (port, { "/note", "is", "7", "abc" }));
    ASSERT_TRUE (runUntil ([&] { return e.oscLogBox.getNumRows() >= 7; })) << e.oscLogBox.getNumRows();

    const juce::StringArray expected { "- osc message, address = '/ypr', 3 argument(s)", "    - float32     10",
                                       "    - float32     20", "    - float32     30",
                                       "- osc message, address = '/note', 2 argument(s)", "    - int32       7",
                                       "    - string      abc" };
    EXPECT_EQ (e.oscLogBox.getLines(), expected);
    EXPECT_FLOAT_EQ (rig.get ("yaw"), 10.0f);
    EXPECT_FLOAT_EQ (rig.get ("roll"), 30.0f);
    ASSERT_TRUE (runUntil ([&] { return std::abs (e.yawSlider.getValue() - 10.0) < 1e-3; })); // the dial follows

    // The newest line is in view.
    EXPECT_TRUE (runUntil ([&] { return e.oscLogBox.getRowContainingPosition (10, e.oscLogBox.getHeight() - 2) >= 0
                                        || e.oscLogBox.getNumRows() * e.oscLogBox.getRowHeight() < e.oscLogBox.getHeight(); }));

    click (e.clearButton);
    runMessageLoop (60);
    EXPECT_EQ (e.oscLogBox.getNumRows(), 0);
    ASSERT_TRUE (oscsend (port, { "/yaw", "f", "-45.5" }));
    ASSERT_TRUE (runUntil ([&] { return e.oscLogBox.getNumRows() == 2; }));
    EXPECT_EQ (e.oscLogBox.getLines()[1], "    - float32     -45.5");

    // Disconnect frees the port and gives the dials back.
    click (e.oscConnectButton);
    EXPECT_EQ (rig.processor->getOscBoundPort(), 0);
    EXPECT_EQ (e.statusLabel.getText(), "Status: Disconnected");
    EXPECT_TRUE (runUntil ([&] { return e.yawSlider.isEnabled(); }));
}

TEST_F (RotateEditorWindow, PictureWithTheLogOpen)
{
    auto& e = *rotateEditor;
    auto& p = *rig.processor;

    // A host that plays: 512-sample blocks at 48 kHz, a third-order sound field, micro movements.
    rig.set ("microMovements", 3.0f);
    rig.set ("updateRate", 2.0f);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (p.getTotalNumInputChannels(), 512);
    block.clear();
    for (int ch = 0; ch < 16 && ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i) + 0.3f * static_cast<float> (ch)));
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    rig.set ("yaw", 35.0f);
    rig.set ("pitch", -12.5f);
    rig.set ("roll", 0.0f);
    rig.set ("pitchFlip", 1.0f);

    const int port = connectOnFreePort();
    ASSERT_GT (port, 0);
    click (e.showMoreButton);
    ASSERT_TRUE (runUntil ([&] { return windowBounds().getWidth() == 700; }));

    if (haveOscsend())
    {
        ASSERT_TRUE (oscsend (port, { "/ypr", "fff", "35", "-12.5", "0" }));
        ASSERT_TRUE (oscsend (port, { "/head/yaw", "f", "36.2" }));
        ASSERT_TRUE (oscsend (port, { "/tracker/name", "si", "studio-headset", "2" }));
        ASSERT_TRUE (runUntil ([&] { return e.oscLogBox.getNumRows() >= 8; }));
    }
    runMessageLoop (200);
    EXPECT_EQ (e.getOrderDisplay().order, 3);
    EXPECT_EQ (e.updateRateBox.getText(), "2.7 ms");

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    EXPECT_EQ (picture.getWidth(), 1400);
    EXPECT_EQ (picture.getHeight(), 880);

    vanto::test::writePicture (picture, juce::File (VANTO_ROTATE_TEST_OUTPUT_DIR).getChildFile ("rotate-editor-log.png"));

    // The log panel is drawn in the panel grey (between the log and the panel's edge), the surface
    // around it a shade darker, and the log's rows in white.
    EXPECT_EQ (picture.getPixelAt (2 * 687, 2 * 200).getARGB(), vanto::customGrey.getARGB());
    const auto surface = picture.getPixelAt (2 * 695, 2 * 200); // 0xff323232 under the panel's shadow
    EXPECT_LE (surface.getRed(), 0x32);
    EXPECT_GE (surface.getRed(), 0x28);
    if (haveOscsend())
    {
        const auto rowArea = e.oscLogBox.getBoundsInParent().withHeight (e.oscLogBox.getRowHeight()) * 2;
        int white = 0;
        for (int y = rowArea.getY(); y < rowArea.getBottom(); ++y)
            for (int x = rowArea.getX(); x < rowArea.getRight(); ++x)
                white += picture.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
        EXPECT_GT (white, 100);
    }
}
