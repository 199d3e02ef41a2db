// VantoDeesser as a host loads it: its state round trip through the real bundle, the restored
// instance de-essing a sound field, and the editor it offers the host.

#include "BundleHosting.h"

#include <cmath>
#include <iterator>

using namespace vanto::test;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::VST3PluginFormat& format)
{
    return instantiateBundle (format, VANTO_DEESSER_BUNDLE);
}
} // namespace

TEST (DeesserBundle, StateRoundTripKeepsEveryParameterAndTheRestoredInstanceDeEsses)
{
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "OrvelDeesser");

    struct Setting
    {
        const char* name;
        float value, min, max;
    };
    const Setting settings[] = {
        { "Virtual Mic Azimuth", 45.5f, -180, 180 },
        { "Virtual Mic Elevation", -10, -90, 90 },
        { "Virtual Mic Focus", 0, 0, 100 },
        { "Band Centre Frequency", 6000, 1000, 14000 },
        { "Band Width", 1.5f, 0.1f, 3 },
        { "Threshold", -50, -90, 0 },
        { "Ratio", 8, 1, 20 },
        { "Attack Time", 5, 5, 250 },
        { "Release Time", 120.5f, 5, 250 },
        { "Monitor", 0, 0, 1 },
    };
    ASSERT_EQ (plugin->getParameters().size(), static_cast<int> (std::size (settings)) + 1); // and the host's bypass
    for (const auto& s : settings)
        setParameter (*plugin, s.name, s.value, s.min, s.max);

    auto restored = instantiate (format);
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored);

    // A first-order field from the side: 6 kHz well above the threshold and 300 Hz below the band.
    // The sibilance is reduced in every channel; the low tone passes.
    const int numIn = restored->getTotalNumInputChannels(), numOut = restored->getTotalNumOutputChannels();
    prepareWithEveryBus (*restored, 512);
    const int length = 94 * 512; // about a second, in whole blocks
    juce::AudioBuffer<float> field (juce::jmax (numIn, numOut), length);
    field.clear();
    for (int i = 0; i < length; ++i)
    {
        const double t = i / 48000.0;
        const auto s = static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 6000.0 * t)
                                           + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t));
        field.setSample (0, i, s);
        field.setSample (1, i, s); // from azimuth 90: y = 1
    }
    const auto input = juce::AudioBuffer<float> (field);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 512)
    {
        juce::AudioBuffer<float> block (field.getArrayOfWritePointers(), field.getNumChannels(), start, 512);
        restored->processBlock (block, midi);
    }

    const int from = length - 4800;
    for (int ch : { 0, 1 })
    {
        EXPECT_LT (amplitudeOfTone (field, ch, from, 4800, 6000.0), 0.5 * amplitudeOfTone (input, ch, from, 4800, 6000.0)) << ch;
        EXPECT_NEAR (amplitudeOfTone (field, ch, from, 4800, 300.0), 0.3, 0.03) << ch;
    }
    for (int ch = 2; ch < field.getNumChannels(); ++ch)
        EXPECT_EQ (field.getMagnitude (ch, 0, length), 0.0f) << ch;
}

TEST (DeesserBundle, OffersItsEditorAtItsSize)
{
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 350);
    EXPECT_EQ (editor->getHeight(), 410);
    editor.reset();
}
