// VantoEqualizer as a host loads it: every parameter survives the state round trip through the
// real bundle, and the restored instance equalises every channel of the field.

#include "BundleHosting.h"

#include <cmath>

using namespace vanto::test;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::VST3PluginFormat& format)
{
    return instantiateBundle (format, VANTO_EQUALIZER_BUNDLE);
}
} // namespace

TEST (EqualizerBundle, StateRoundTripKeepsEveryParameterAndEqualises)
{
    juce::VST3PluginFormat format;
    auto plugin = instantiate (format);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "OrvelEqualizer");
    ASSERT_EQ (plugin->getParameters().size(), 42); // and the host's bypass

    // Every parameter somewhere away from its default, on a value it can hold (through its text).
    juce::Random random (17);
    for (auto* param : plugin->getParameters())
        if (param != plugin->getBypassParameter())
            param->setValueNotifyingHost (param->getValueForText (param->getText (random.nextFloat(), 100)));

    // Band 3: a +12 dB peak at 3 kHz, Q 2; every other band bypassed; output gain 0 dB.
    for (int n = 1; n <= 8; ++n)
        findParameter (*plugin, "EQ" + juce::String (n) + " bypass")->setValueNotifyingHost (n == 3 ? 0.0f : 1.0f);
    findParameter (*plugin, "EQ3 type")->setValueNotifyingHost (2.0f / 6.0f);
    auto* frequency = findParameter (*plugin, "EQ 3 frequency");
    frequency->setValueNotifyingHost (frequency->getValueForText ("3000"));
    findParameter (*plugin, "EQ 3 gain")->setValueNotifyingHost ((12.0f + 24.0f) / 48.0f);
    auto* q = findParameter (*plugin, "EQ 3 Q");
    q->setValueNotifyingHost (q->getValueForText ("2"));
    findParameter (*plugin, "Output Gain")->setValueNotifyingHost (0.5f);

    auto restored = instantiate (format);
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored, 1.0e-5f);
    EXPECT_EQ (findParameter (*restored, "EQ 3 frequency")->getCurrentValueAsText(), "3000.000");

    // A 3 kHz sine on every channel comes out 12 dB louder on every channel.
    const int numIn = restored->getTotalNumInputChannels(), numOut = restored->getTotalNumOutputChannels();
    ASSERT_EQ (numIn, 64);
    prepareWithEveryBus (*restored, 4800);
    juce::AudioBuffer<float> buffer (juce::jmax (numIn, numOut), 4800);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / 48000.0));
    juce::MidiBuffer midi;
    restored->processBlock (buffer, midi);

    const double expected = 0.1 * std::pow (10.0, 12.0 / 20.0);
    for (int ch : { 0, 5, 35, 63 })
        EXPECT_NEAR (amplitudeOfTone (buffer, ch, 2400, 2400, 3000.0), expected, expected * 0.002) << ch;
}
