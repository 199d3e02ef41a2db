// The delay's editor in a real window, on a display without a window manager: it opens, shows
// the page of the tab that is clicked, and writes its picture with tap 2 active, synced and
// rotated to this test's build folder as delay-editor.png (and, with the warning that the delay
// lines could not be had, as delay-editor-no-memory.png).

#include "DelayTestSupport.h"
#include "MessageLoop.h"
#include "PictureFile.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace delay_test;
using vanto::test::runMessageLoop;
using vanto::test::runUntil;

namespace
{
void writePicture (const juce::Image& picture, const char* name)
{
    vanto::test::writePicture (picture, juce::File (VANTO_DELAY_TEST_OUTPUT_DIR).getChildFile (name));
}

struct DelayEditorWindow : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
        processor = makeProcessor (3);
    }

    void open()
    {
        editor.reset (processor->createEditorIfNeeded());
        delayEditor = dynamic_cast<EchonaAudioProcessorEditor*> (editor.get());
        ASSERT_NE (delayEditor, nullptr);
        editor->setTopLeftPosition (80, 80);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        ASSERT_TRUE (runUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
        }
    }

    /** A host that plays third-order material at 120 beats per minute in 512-sample blocks. */
    void play (int blocks)
    {
        juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), 512);
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            for (int ch = 0; ch < 16; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i + 512 * b) + 0.3f * static_cast<float> (ch)));
            process (*processor, block);
        }
    }

    std::unique_ptr<EchonaAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    EchonaAudioProcessorEditor* delayEditor = nullptr;
    FakePlayHead head;
};
} // namespace

TEST_F (DelayEditorWindow, TapTwoActiveSyncedAndRotated)
{
    head.bpm = 120.0;
    processor->setPlayHead (&head);
    setTap (*processor, 1, "_bypass", 0.0f);
    setTap (*processor, 1, "_sync", 1.0f);
    setTap (*processor, 1, "_syncFactor", 10.0f); // 2/3 beat: 333.3 ms at 120
    setTap (*processor, 1, "_dBgain", -4.5f);
    setTap (*processor, 1, "_dBfeedback", -9.0f);
    setTap (*processor, 1, "_yaw", 60.0f);
    setTap (*processor, 1, "_pitch", -25.0f);
    setTap (*processor, 1, "_roll", 110.0f);
    set (*processor, "wetGain_dB", -3.0f);
    processor->prepareToPlay (48000.0, 512);
    play (4);

    open();
    auto& e = *delayEditor;
    // The user clicks tab "2".
    auto* tabButton = e.tabs.getTabbedButtonBar().getTabButton (1);
    ASSERT_NE (tabButton, nullptr);
    tabButton->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return e.tabs.getCurrentTabIndex() == 1 && e.tabPages[1]->isShowing(); }));
    EXPECT_FALSE (e.tabPages[0]->isShowing());

    // The synced time reaches the parameter and the slider through the processor's timer.
    ASSERT_TRUE (runUntil ([&] { return e.tabPages[1]->delayTimeSlider.getValue() == 333.5; }))
        << e.tabPages[1]->delayTimeSlider.getValue();
    ASSERT_TRUE (runUntil ([&] { return e.getOrderDisplay().order == 3; }));
    EXPECT_FALSE (e.linesWarning.isVisible());

    auto& page = *e.tabPages[1];
    EXPECT_EQ (page.bypassButton.getButtonText(), "Active");
    EXPECT_EQ (page.syncFactorBox.getText(), "2/3");
    EXPECT_FALSE (page.delayTimeSlider.isEnabled());
    EXPECT_TRUE (page.syncFactorBox.isEnabled());
    EXPECT_EQ (page.yawSlider.getValue(), 60.0);
    runMessageLoop (100);

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    EXPECT_EQ (picture.getWidth(), 950);
    EXPECT_EQ (picture.getHeight(), 740);
    writePicture (picture, "delay-editor.png");

    // Panels in the suite's grey on the darker surface.
    EXPECT_EQ (picture.getPixelAt (2 * 130, 2 * 200).getARGB(), vanto::customGrey.getARGB()); // in the faders' panel
    EXPECT_LE (picture.getPixelAt (2 * 141, 2 * 200).getRed(), 0x32);                         // between the panels
    processor->setPlayHead (nullptr);
}

TEST_F (DelayEditorWindow, WarningWhenTheDelayLinesCouldNotBeHad)
{
    processor->lineMemoryLimitBytes = 4096;
    processor->prepareToPlay (48000.0, 512);
    play (2);
    open();
    auto& e = *delayEditor;
    ASSERT_TRUE (runUntil ([&] { return e.linesWarning.isShowing(); }));
    runMessageLoop (100);
    writePicture (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), "delay-editor-no-memory.png");
}
