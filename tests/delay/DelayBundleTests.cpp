// VantoDelay as a host loads it: the state round trip through the real bundle, and a restored
// instance that delays and rotates a sound field where its parameters say.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class DelayBundle : public testing::Test
{
protected:
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VANTO_DELAY_BUNDLE);
        if (found.size() != 1)
            return nullptr;
        juce::String error;
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }

    static juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    static void set (juce::AudioPluginInstance& p, const juce::String& name, float value, float min, float max,
                     float skew = 1.0f)
    {
        auto* param = find (p, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (juce::NormalisableRange<float> (min, max, 0.0f, skew).convertTo0to1 (value));
    }
};
} // namespace

TEST_F (DelayBundle, StateRoundTripAndARotatedEcho)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "OrvelDelay");
    ASSERT_EQ (plugin->getParameters().size(), 47 + 1); // and the host's bypass

    // Tap 3 alone, 10 ms at 0 dB, turned by yaw 90; the dry signal at its lowest.
    set (*plugin, "Delay 1 bypass", 1, 0, 1);
    set (*plugin, "Delay 3 bypass", 0, 0, 1);
    set (*plugin, "Delay 3 time", 10, 0, 10000, 0.4f);
    set (*plugin, "Delay 3 gain", 0, -60, 6);
    set (*plugin, "Delay 3 yaw", 90, -180, 180);
    set (*plugin, "Dry gain", -60, -60, 12);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < plugin->getParameters().size(); ++i)
    {
        auto* before = plugin->getParameters()[i];
        if (before == plugin->getBypassParameter())
            continue;
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), before->getValue(), 1.0e-6) << before->getName (100);
    }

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
