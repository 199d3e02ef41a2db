// What needs an X display: editors in real windows, keys delivered through a window's peer,
// keyboard focus, and the picture of the skeleton effect's editor.

#include "DesktopFolder.h"
#include "EditorFrameFixture.h"
#include "LookTestSupport.h"
#include "MessageLoop.h"
#include "PictureFile.h"
#include "PluginWrapperScope.h"
#include "SkeletonEditor.h"
#include "SkeletonProcessor.h"
#include "UniqueFolder.h"

#include <cmath>

using namespace vanto;
using namespace vanto::test;

namespace
{
struct DisplayFixture : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
        // No X error handler: an X error ends the test, as under a host whose handler is strict.
        // The server holds the window-manager atoms a host's session has (WindowManagerAtoms.h).
    }
};

/** Shows a component in a window of its own while it lives. */
struct OnScreen
{
    juce::Component& component;

    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.setTopLeftPosition (40, 40);
        component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible (true);
        runMessageLoop (150);
    }
    ~OnScreen() { component.removeFromDesktop(); }
};

/** A block whose channels up to the given order carry a tone, the rest silence. */
juce::AudioBuffer<float> soundFieldOfOrder (int order, int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int ch = 0; ch < (order + 1) * (order + 1); ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i) + 0.3f * static_cast<float> (ch)));
    return buffer;
}
} // namespace

TEST_F (DisplayFixture, SkeletonEditorPicture)
{
    PluginWrapperScope vst3; // the buses and highest order the effect has in a host
    SkeletonAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto block = soundFieldOfOrder (3, 64, 512);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    ASSERT_EQ (processor.getWorkingOrder(), 3);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* skeleton = dynamic_cast<SkeletonEditor*> (editor.get());
    ASSERT_NE (skeleton, nullptr);
    EXPECT_EQ (skeleton->getControlParameterIndex (skeleton->gainDial), 0);

    {
        OnScreen shown (*editor);
        // The badge is brought up to date by the editor's own timer, on the message loop.
        EXPECT_EQ (skeleton->getOrderDisplay().order, 3);
        EXPECT_EQ (skeleton->soundFieldLine.getText(), juce::String::fromUTF8 ("Order 3 \xc2\xb7 16 channels"));

        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
        EXPECT_EQ (picture.getWidth(), 2 * SkeletonEditor::editorWidth);
        EXPECT_EQ (picture.getHeight(), 2 * SkeletonEditor::editorHeight);

        writePicture (picture, juce::File (VANTO_LOOK_TEST_OUTPUT_DIR).getChildFile ("skeleton-editor.png"));

        // Order changes reach the badge while the window is open.
        auto octave = soundFieldOfOrder (5, 64, 512);
        for (int i = 0; i < 20; ++i) // the next scan is due a few blocks later
            processor.processBlock (octave, midi);
        ASSERT_EQ (processor.getWorkingOrder(), 5);
        runMessageLoop (150);
        EXPECT_EQ (skeleton->getOrderDisplay().order, 5);
    }
}

TEST_F (DisplayFixture, AltSThroughTheWindowsPeer)
{
    const ScopedUniqueFolder desktopHolder ("vanto-desktop");
    const auto desktop = desktopHolder.folder;
    ScopedDesktopFolderOverride redirect (desktop);

    FrameTestProcessor processor;
    FrameTestEditor editor (processor);
    OnScreen shown (editor);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    {
        CapturedStandardError err;
        EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('S', juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, 'S')));
        EXPECT_EQ (err.text(), "");
    }

    CapturedStandardError err;
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::altModifier, 's')));
    const auto folder = desktop.getChildFile ("PluginScreenshots");
    for (const int scale : { 2, 4, 8 })
    {
        const auto image = juce::PNGImageFormat::loadFrom (folder.getChildFile ("OrvelFrameTest_" + juce::String (scale) + ".png"));
        EXPECT_EQ (image.getWidth(), 350 * scale);
        EXPECT_EQ (image.getHeight(), 410 * scale);
    }
    EXPECT_EQ (juce::StringArray::fromLines (err.text()).size(), 4); // three lines and the final line feed
}

TEST_F (DisplayFixture, FocusedButtonAndTextEditorUseTheirFocusColours)
{
    OrvelLookAndFeel look;
    juce::Component window;
    window.setLookAndFeel (&look);
    window.setSize (200, 100);

    juce::TextButton button ("Focus");
    button.setWantsKeyboardFocus (true);
    button.setBounds (0, 0, 100, 30);
    window.addAndMakeVisible (button);

    juce::TextEditor text;
    text.setBounds (0, 40, 100, 24);
    window.addAndMakeVisible (text);

    {
        OnScreen shown (window);

        const juce::Colour blue (0xff3080c0);
        auto buttonCentre = [&] {
            return paintImage (100, 30, [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, blue, false, false); })
                .getPixelAt (50, 15);
        };
        EXPECT_LT (channelDistance (buttonCentre(), blue.withMultipliedSaturation (0.9f)), 3);

        button.grabKeyboardFocus();
        runMessageLoop (100);
        ASSERT_TRUE (button.hasKeyboardFocus (true)) << "the window did not get the keyboard focus";
        EXPECT_LT (channelDistance (buttonCentre(), blue.withMultipliedSaturation (1.3f)), 3);

        auto outlineColour = [&] {
            return paintImage (100, 24, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 24, text); })
                .getPixelAt (50, 0)
                .withAlpha ((juce::uint8) 255);
        };
        EXPECT_LT (channelDistance (outlineColour(), customLightGrey), 8);

        text.grabKeyboardFocus();
        runMessageLoop (100);
        ASSERT_TRUE (text.hasKeyboardFocus (true));
        EXPECT_LT (channelDistance (outlineColour(), juce::Colour (0xff9e9e9e)), 8);

        text.setReadOnly (true);
        EXPECT_LT (channelDistance (outlineColour(), customLightGrey), 8);
    }
    window.setLookAndFeel (nullptr);
}

TEST_F (DisplayFixture, NoTextEditorOutlineInsideAnAlertWindow)
{
    OrvelLookAndFeel look;
    juce::AlertWindow alert ("title", "message", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&look);
    alert.addTextEditor ("field", "text");
    auto* inAlert = alert.getTextEditor ("field");
    ASSERT_NE (inAlert, nullptr);

    const auto image = paintImage (100, 24, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 24, *inAlert); });
    EXPECT_EQ (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // The same editor outside the alert window gets its outline.
    alert.removeChildComponent (inAlert);
    juce::Component holder;
    holder.addAndMakeVisible (inAlert);
    const auto outlined = paintImage (100, 24, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 24, *inAlert); });
    EXPECT_GT (countPixels (outlined, [] (juce::Colour c) { return c.getAlpha() > 0; }), 100);
    holder.removeChildComponent (inAlert);
    alert.addAndMakeVisible (inAlert);
    alert.setLookAndFeel (nullptr);
}
