// The equaliser's editor in a real window (under Xvfb, with no window manager): three active
// bands shape noise that both analysers show, and the picture of the editor is written to this
// test's build folder as equalizer-editor.png.

#include "EqualizerTestSupport.h"
#include "LookTestSupport.h"
#include "PictureFile.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace equalizer_test;
using vanto::test::countPixels;
using vanto::test::inkOf;

namespace
{
/** No X error handler is installed: an X error ends the test. The display holds the window-manager
    atoms a host's own windows would have made (WindowManagerAtoms.h), which JUCE 7.0.5 needs. */
struct EqualizerEditorWindow : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
    }
};
} // namespace

TEST_F (EqualizerEditorWindow, ThreeBandsShapeNoiseOnBothAnalysers)
{
    auto processor = makeProcessor();
    auto& p = *processor;
    for (int b = 0; b < 8; ++b)
        set (p, BandParameter::bypass, b, 1.0f);
    setBand (p, 1, FilterType::lowShelf, 120.0f, 0.7f, 9.0f);
    setBand (p, 3, FilterType::peak, 1200.0f, 2.0f, -12.0f);
    setBand (p, 5, FilterType::highShelf, 6000.0f, 0.7f, -8.0f);
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto* eq = dynamic_cast<TonalisAudioProcessorEditor*> (editor.get());
    ASSERT_NE (eq, nullptr);
    eq->tabs.setCurrentTabIndex (3);
    editor->setTopLeftPosition (80, 80);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr);

    // Noise through the equaliser while the editor's timer draws the analysers' frames.
    std::mt19937 rng (99);
    juce::AudioBuffer<float> buffer (64, 512);
    for (int block = 0; block < 160; ++block)
    {
        fillWithNoise (buffer, rng, 0.25f);
        process (p, buffer);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (8);
    }
    ASSERT_TRUE (p.analyserEnabled);
    // Low shelf up, peak down, high shelf down: the spectra part where the bands act.
    const int bin47 = 1, bin1200 = 26, bin12000 = 256;
    EXPECT_GT (p.postSpectrum[bin47] - p.preSpectrum[bin47], 5.0f);
    EXPECT_LT (p.postSpectrum[bin1200] - p.preSpectrum[bin1200], -8.0f);
    EXPECT_LT (p.postSpectrum[bin12000] - p.preSpectrum[bin12000], -5.0f);

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    vanto::test::writePicture (picture, juce::File (VANTO_EQUALIZER_TEST_OUTPUT_DIR).getChildFile ("equalizer-editor.png"));

    // The graph shows the response in blue and both spectra, green before and red after.
    const auto graph = picture.getClippedImage (eq->graph->getBounds().reduced (2));
    EXPECT_GT (countPixels (graph, inkOf (vanto::customBlue, 12)), 300);
    EXPECT_GT (countPixels (graph, inkOf (juce::Colours::green.darker (0.4f), 12)), 200);
    EXPECT_GT (countPixels (graph, inkOf (juce::Colours::red.darker (0.4f), 12)), 200);
    // The selected band's handle is white, at its band.
    const auto selected = eq->graph->handles[3]->getBounds().getCentre() + eq->graph->getPosition();
    EXPECT_EQ (picture.getPixelAt (selected.x, selected.y).getARGB(), 0xffffffffu);
    // The editor's surface and the tab panel.
    EXPECT_EQ (picture.getPixelAt (445, 5).getARGB(), 0xff323232u);

    editor->removeFromDesktop();
    editor.reset();
    EXPECT_FALSE (p.analyserEnabled);
}
