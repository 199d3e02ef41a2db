// VantoDelay as a host loads it: the state round trip through the real bundle, and a restored
// instance that delays and rotates a sound field where its parameters say.

#include "BundleHosting.h"

#include <cmath>

using namespace vanto::test;

namespace
{
class DelayBundle : public testing::Test
{
protected:
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> instantiate() { return instantiateBundle (format, VANTO_DELAY_BUNDLE); }
};
} // namespace

TEST_F (DelayBundle, StateRoundTripAndARotatedEcho)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "OrvelDelay");
    ASSERT_EQ (plugin->getParameters().size(), 47 + 1); // and the host's bypass

    // Tap 3 alone, 10 ms at 0 dB, turned by yaw 90; the dry signal at its lowest.
    setParameter (*plugin, "Delay 1 bypass", 1, 0, 1);
    setParameter (*plugin, "Delay 3 bypass", 0, 0, 1);
    setParameter (*plugin, "Delay 3 time", 10, 0, 10000, 0.4f);
    setParameter (*plugin, "Delay 3 gain", 0, -60, 6);
    setParameter (*plugin, "Delay 3 yaw", 90, -180, 180);
    setParameter (*plugin, "Dry gain", -60, -60, 12);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored);

    // A front source on the first bus only (a first-order field): 480 samples later it comes
    // from the left, x turned into y.
    auto layout = restored->getBusesLayout();
    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        for (int i = 1; i < buses->size(); ++i)
            buses->getReference (i) = juce::AudioChannelSet::disabled();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (1);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (1);
    ASSERT_TRUE (restored->setBusesLayout (layout));
    ASSERT_EQ (restored->getTotalNumInputChannels(), 4);
    restored->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    for (int i = 0; i < 512; ++i)
    {
        const float s = std::sin (0.05f * static_cast<float> (i));
        buffer.setSample (0, i, s);
        buffer.setSample (3, i, s);
    }
    const auto input = buffer;
    juce::MidiBuffer midi;
    restored->processBlock (buffer, midi);

    const float dry = juce::Decibels::decibelsToGain (-60.0f);
    for (int i = 0; i < 512; ++i)
    {
        const float delayed = i >= 480 ? input.getSample (0, i - 480) : 0.0f;
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i) * dry + delayed, 1.0e-6f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), delayed, 1.0e-5f) << i;
        ASSERT_NEAR (buffer.getSample (2, i), 0.0f, 1.0e-6f) << i;
        ASSERT_NEAR (buffer.getSample (3, i), input.getSample (3, i) * dry, 1.0e-5f) << i;
    }
    restored->releaseResources();
}
