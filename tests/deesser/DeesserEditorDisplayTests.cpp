// The de-esser's editor in a real window, with no window manager and no X error handler of the
// test's own (the server gets the atoms every session has, see WindowManagerAtoms.h): it opens,
// follows a sibilant signal running through the processor on both meters and the badge, and
// closes again. A picture of it is written to this test's build folder as
// deesser-editor.png.

#include "MessageLoop.h"
#include "PictureFile.h"
#include "PluginEditor.h"
#include "PluginWrapperScope.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cmath>

using vanto::test::runMessageLoop;
using vanto::test::runUntil;

namespace
{
/** A voice from azimuth 30 on a third-order field: a 300 Hz tone with a 6 kHz "s" over it, loud
    enough to be de-essed at the default settings. */
void fillSibilantBlock (juce::AudioBuffer<float>& block, int first)
{
    const double az = juce::degreesToRadians (30.0);
    const double x = std::cos (az), y = std::sin (az);
    const double r3 = std::sqrt (3.0), r58 = std::sqrt (5.0 / 8.0), r38 = std::sqrt (3.0 / 8.0);
    const double gains[16] = { 1.0, y, 0.0, x, r3 * x * y, 0.0, -0.5, 0.0, 0.5 * r3 * (x * x - y * y),
                               r58 * y * (3 * x * x - y * y), 0.0, -r38 * y, 0.0, -r38 * x, 0.0,
                               r58 * x * (x * x - 3 * y * y) };
    block.clear();
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double t = (first + i) / 48000.0;
        const double s = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t)
                         + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * t);
        for (int ch = 0; ch < 16; ++ch)
            block.setSample (ch, i, static_cast<float> (gains[ch] * s));
    }
}
} // namespace

TEST (DeesserEditorWindow, FollowsASibilantSignalAndLeavesAPicture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
    ASSERT_TRUE (vanto::test::internWindowManagerAtoms());

    std::unique_ptr<OrvelDeesserAudioProcessor> processor;
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<OrvelDeesserAudioProcessor>();
    }
    auto& p = *processor;
    auto set = [&p] (const char* id, float value) {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set ("virtualMicAzimuth", 30.0f);
    set ("virtualMicFocus", 60.0f);
    set ("threshold", -30.0f);
    set ("ratio", 6.0f);
    p.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto* deesserEditor = dynamic_cast<OrvelDeesserAudioProcessorEditor*> (editor.get());
    ASSERT_NE (deesserEditor, nullptr);
    editor->setTopLeftPosition (80, 80);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return editor->getPeer() != nullptr && editor->isShowing(); }));

    // The "host": a second of audio in 512-sample blocks, the editor's timer running in between.
    juce::AudioBuffer<float> block (p.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < 48000; start += 512)
    {
        fillSibilantBlock (block, start);
        p.processBlock (block, midi);
        runMessageLoop (2);
    }
    ASSERT_TRUE (runUntil ([&] {
        return deesserEditor->getOrderDisplay().order == 3
               && std::abs (deesserEditor->gainMeter.getLevel() - OrvelDeesserAudioProcessorEditor::levelInDb (p.gainLevel.load())) < 1.0e-6f
               && std::abs (deesserEditor->bandMeter.getLevel() - OrvelDeesserAudioProcessorEditor::levelInDb (p.bandLevel.load())) < 1.0e-6f;
    }));
    EXPECT_LT (deesserEditor->gainMeter.getLevel(), -3.0f); // reducing
    EXPECT_GT (deesserEditor->bandMeter.getLevel(), -30.0f);

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (picture.getWidth(), 700);
    ASSERT_EQ (picture.getHeight(), 820);
    vanto::test::writePicture (picture, juce::File (VANTO_DEESSER_TEST_OUTPUT_DIR).getChildFile ("deesser-editor.png"));

    // Both meters show: green rising from the bottom on the left, red hanging from the top on the
    // right, each as far as its level says.
    const auto bandBar = LevelMeter::barFor (deesserEditor->bandMeter.getLevelProportion(), false, 30.0f, 360.0f);
    const auto gainBar = LevelMeter::barFor (deesserEditor->gainMeter.getLevelProportion(), true, 30.0f, 360.0f);
    const auto at = [&] (int x, float y) { return picture.getPixelAt (2 * x, static_cast<int> (2.0f * y)); };
    EXPECT_EQ (at (11, 10.0f + bandBar.getY() + 4.0f), juce::Colour (0xff005b00));
    EXPECT_EQ (at (11, 10.0f + bandBar.getY() - 4.0f), juce::Colour (0xff171717));
    EXPECT_EQ (at (311, 10.0f + gainBar.getBottom() - 4.0f), juce::Colour (0xffb60000));
    EXPECT_EQ (at (311, 10.0f + gainBar.getBottom() + 4.0f), juce::Colour (0xff171717));

    editor->removeFromDesktop();
    editor.reset();
    runMessageLoop (50);
}
