// VantoCompressor and VantoGate as a host loads them: their names and parameters, the state
// through a save and a restore into a fresh instance, and the dynamics at work on the restored
// instance.

#include "BundleHosting.h"

#include <cmath>

using namespace vanto::test;

namespace
{
struct Bundle
{
    const char* path;
    const char* name;
};

std::ostream& operator<< (std::ostream& os, const Bundle& b)
{
    return os << b.name;
}

class DynamicsBundle : public testing::TestWithParam<Bundle>
{
protected:
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> instantiate() { return instantiateBundle (format, GetParam().path); }
};
} // namespace

TEST_P (DynamicsBundle, StateRoundTripAndTheGainAtWork)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), GetParam().name);

    // The parameters in their order, and nothing else but the host's bypass.
    const char* const names[] = { "Input Gain", "Threshold", "Ratio", "Knee Width", "Attack", "Release", "Make Up Gain", "Level Detection" };
    ASSERT_EQ (plugin->getParameters().size(), 9);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (plugin->getParameters()[i]->getName (100), names[i]);

    setParameter (*plugin, "Threshold", -20.0f, -60.0f, 0.0f);
    setParameter (*plugin, "Ratio", 4.0f, 1.0f, 20.0f);
    setParameter (*plugin, "Attack", 0.5f, 0.5f, 200.0f);
    setParameter (*plugin, "Level Detection", 0.0f, 0.0f, 1.0f);
    setParameter (*plugin, "Make Up Gain", 6.0f, -24.0f, 24.0f);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored);

    // A first-order field at -10 dB: 10 dB above the threshold. The compressor takes 7.5 dB of it,
    // the gate leaves it (it is above the threshold); both add the 6 dB of make-up.
    const int numIn = restored->getTotalNumInputChannels(), numOut = restored->getTotalNumOutputChannels();
    prepareWithEveryBus (*restored, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (numIn, numOut), 512);
    juce::MidiBuffer midi;
    const float level = std::pow (10.0f, -10.0f / 20.0f);
    for (int block = 0; block < 10; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, level * (ch == 0 ? 1.0f : 0.5f));
        restored->processBlock (buffer, midi);
    }
    const double expectedDb = (juce::String (GetParam().name) == "OrvelCompressor" ? -7.5 : 0.0) + 6.0;
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR (20.0 * std::log10 (buffer.getSample (ch, 511) / (level * (ch == 0 ? 1.0f : 0.5f))), expectedDb, 0.01) << ch;
    for (int ch = 4; ch < buffer.getNumChannels(); ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 512), 0.0f) << ch;
}

INSTANTIATE_TEST_SUITE_P (Bundles, DynamicsBundle,
                          testing::Values (Bundle { VANTO_COMPRESSOR_BUNDLE, "OrvelCompressor" },
                                           Bundle { VANTO_GATE_BUNDLE, "OrvelGate" }),
                          [] (const testing::TestParamInfo<Bundle>& param) { return std::string (param.param.name); });
