// The compressor's and the gate's editors in real windows: each with a signal running, so the
// display scrolls its traces, with a picture written to this test's build folder
// (compressor-editor.png, gate-editor.png); two editors open at once that keep their look when
// one closes; and an editor closed while its range menu is open.

#include "DynamicsTestSupport.h"
#include "LookTestSupport.h"
#include "MessageLoop.h"
#include "PictureFile.h"
#include "PluginEditor.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace dynamics_test;
using vanto::test::runMessageLoop;

namespace
{
/** No X error is hidden here: the server only gets the atoms a desktop would have, before JUCE
    opens its connection and reads them. */
struct BareXServer : testing::Environment
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        {
            ASSERT_TRUE (vanto::test::internWindowManagerAtoms());
        }
    }
};
[[maybe_unused]] testing::Environment* const bareXServer = testing::AddGlobalTestEnvironment (new BareXServer);

/** A processor with its editor in a window of its own. */
template <typename P>
struct EditorWindow
{
    std::unique_ptr<P> processor = makeProcessor<P>();
    std::unique_ptr<DynamicsAudioProcessorEditor> editor;

    explicit EditorWindow (int x)
    {
        processor->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<DynamicsAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setTopLeftPosition (x, 40);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        runMessageLoop (100);
    }

    ~EditorWindow() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
        editor->removeFromDesktop();
        editor.reset();
    }

    /** Plays `seconds` of a beat, the way a host would, with the message loop running in between:
        a noise burst of peak `hit` every `period` seconds that decays with the time constant
        `decay`, over noise of peak `floor`. */
    void play (double seconds, float hit, float floor, double period, double decay)
    {
        juce::Random random (3);
        juce::AudioBuffer<float> block (16, 512);
        juce::MidiBuffer midi;
        const int blocks = static_cast<int> (seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            for (int i = 0; i < 512; ++i)
            {
                const int n = played + i;
                const double sinceHit = std::fmod (n / 48000.0, period);
                const float envelope = hit * static_cast<float> (std::exp (-sinceHit / decay)) + floor;
                for (int ch = 0; ch < 4; ++ch)
                    block.setSample (ch, i, envelope * (random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 1.0f : 0.5f));
            }
            processor->processBlock (block, midi);
            played += 512;
            if (b % 20 == 0)
                runMessageLoop (2);
        }
        runMessageLoop (150);
    }

    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    int played = 0;
};

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

void writePicture (const juce::Image& picture, const juce::String& name)
{
    vanto::test::writePicture (picture, juce::File (VANTO_DYNAMICS_TEST_OUTPUT_DIR).getChildFile (name));
}

/** Pixels of the view (at (115, 20, 360, 162) in the editor) that its traces coloured. */
void expectTraces (const juce::Image& picture)
{
    const juce::Rectangle<int> view (115, 20, 360, 162);
    int white = 0, blue = 0;
    for (int y = view.getY(); y < view.getBottom(); ++y)
        for (int x = view.getX(); x < view.getRight(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            white += c.getBrightness() > 0.9f && c.getSaturation() < 0.1f ? 1 : 0;
            blue += c.getBlue() > c.getRed() + 40 ? 1 : 0;
        }
    EXPECT_GT (white, 360) << "the gain line across the view";
    EXPECT_GT (blue, 3000) << "the input and output areas";
}
} // namespace

TEST (DynamicsEditorWindow, CompressorWithASignalRunning)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";

    EditorWindow<SqueezoAudioProcessor> w (60);
    set (*w.processor, { { "threshold", -24.0f }, { "ratio", 4.0f }, { "kneeWidth", 4.0f }, { "attack", 5.0f },
                         { "release", 120.0f }, { "makeUpGain", 4.0f } });
    ASSERT_NE (w.editor->getPeer(), nullptr);
    EXPECT_EQ (w.processor->visualiser.history.geometryForDisplay()->numColumns, 360);

    w.play (8.5, 0.6f, 0.03f, 2.0, 0.8);
    EXPECT_EQ (w.editor->getOrderDisplay().order, 1);
    const auto picture = w.snapshot();
    writePicture (picture, "compressor-editor.png");
    expectTraces (picture);

    // The panels in the suite's grey on a surface a shade darker (0xff323232, less where the
    // panels' shadow falls).
    EXPECT_EQ (picture.getPixelAt (300, 260).getARGB(), vanto::customGrey.getARGB());
    const auto surface = picture.getPixelAt (585, 350);
    EXPECT_LE (surface.getRed(), 0x32);
    EXPECT_GE (surface.getRed(), 0x28);
}

TEST (DynamicsEditorWindow, GateWithASignalRunning)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";

    EditorWindow<FloorixAudioProcessor> w (60);
    set (*w.processor, { { "threshold", -36.0f }, { "ratio", 4.0f }, { "kneeWidth", 6.0f }, { "attack", 1.0f },
                         { "release", 60.0f } });
    w.editor->display.rangeMenuItemChosen (2); // -24 dB

    w.play (8.5, 0.5f, 0.008f, 1.0, 0.25);
    const auto picture = w.snapshot();
    writePicture (picture, "gate-editor.png");
    expectTraces (picture);
    EXPECT_EQ (w.processor->getVisualiserRange(), 24.0f);
}

TEST (DynamicsEditorWindow, TwoEditorsKeepTheirLookWhenOneCloses)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";

    auto first = std::make_unique<EditorWindow<SqueezoAudioProcessor>> (40);
    auto second = std::make_unique<EditorWindow<FloorixAudioProcessor>> (660);
    auto& a = *first->editor;
    auto& b = *second->editor;
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &b.getLook()) << "the newest editor's look is the default";

    const auto before = first->snapshot();
    second->close();
    runMessageLoop (100);

    EXPECT_EQ (&a.getLookAndFeel(), &a.getLook());
    EXPECT_EQ (&a.sliders[1].getLookAndFeel(), &a.getLook());
    EXPECT_EQ (&a.display.getLookAndFeel(), &a.getLook());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &a.getLook()) << "the default passed to the editor still open";
    EXPECT_TRUE (vanto::test::imagesEqual (first->snapshot(), before));

    // And the other way round: the older editor closes first.
    second = std::make_unique<EditorWindow<FloorixAudioProcessor>> (660);
    const auto gateBefore = second->snapshot();
    first->close();
    runMessageLoop (100);
    EXPECT_EQ (&second->editor->sliders[2].getLookAndFeel(), &second->editor->getLook());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->editor->getLook());
    EXPECT_TRUE (vanto::test::imagesEqual (second->snapshot(), gateBefore));

    // With no editor open the default is JUCE's own look again.
    second->close();
    EXPECT_EQ (dynamic_cast<vanto::OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (DynamicsEditorWindow, ClosingTheEditorWhileItsRangeMenuIsOpenIsHarmless)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";

    EditorWindow<SqueezoAudioProcessor> w (60);
    // A menu stays open only while the plug-in's window has the focus, as it would under the
    // user's click.
    w.editor->toFront (true);
    runMessageLoop (100);
    auto& display = w.editor->display;
    const auto centre = display.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &display, &display, now, centre, now, 1, false);
    display.mouseDown (rightClick);
    runMessageLoop (150);

    w.close();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu was open";
    runMessageLoop (150); // its callback runs now, with the display gone

    EXPECT_EQ (w.processor->getVisualiserRange(), 12.0f);
    EXPECT_EQ (w.processor->visualiser.getParentComponent(), nullptr);
}
