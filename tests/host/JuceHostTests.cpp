// Loads every built bundle through JUCE's own VST3 hosting, as a DAW would: scan, instantiate,
// negotiate bus layouts, process audio on every channel of every bus, and round-trip the state.
#include "BundleHosting.h"
#include "HostFixture.h"

#include <cmath>

using namespace vanto::test;

namespace
{
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

class JuceHostTest : public testing::TestWithParam<BuiltBundle>
{
protected:
    juce::VST3PluginFormat format;

    juce::PluginDescription scan()
    {
        const auto found = scanBundle (format, bundleFile (GetParam()).getFullPathName());
        EXPECT_EQ (found.size(), 1) << "one plug-in per bundle";
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& d)
    {
        juce::String error;
        auto p = format.createInstanceFromDescription (d, 48000.0, 512, error);
        EXPECT_NE (p, nullptr) << error;
        return p;
    }

    static void fillTestSignal (juce::AudioBuffer<float>& b, int firstSample)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (firstSample + i) * (float) (1 + ch % 7)));
    }

    /** The output of a fresh instance after `blocks` blocks of the test signal on every input
        channel, except for a channel left silent where given. */
    juce::AudioBuffer<float> outputOfAFullField (const juce::PluginDescription& d, int blocks, int silentChannel = -1)
    {
        auto plugin = instantiate (d);
        if (plugin == nullptr)
            return {};
        const int blockSize = 512;
        prepareWithEveryBus (*plugin, blockSize);
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            fillTestSignal (buffer, block * blockSize);
            if (silentChannel >= 0)
                buffer.clear (silentChannel, 0, blockSize);
            plugin->processBlock (buffer, midi);
        }
        plugin->releaseResources();

        // Only the plug-in's outputs: the host's buffer may be wider than they are.
        juce::AudioBuffer<float> outputs (plugin->getTotalNumOutputChannels(), blockSize);
        for (int ch = 0; ch < outputs.getNumChannels(); ++ch)
            outputs.copyFrom (ch, 0, buffer, ch, 0, blockSize);
        return outputs;
    }
};
} // namespace

TEST_P (JuceHostTest, ScansAsAnEffectWithItsCategories)
{
    ASSERT_TRUE (bundleFile (GetParam()).isDirectory()) << bundleFile (GetParam()).getFullPathName();

    const auto d = scan();
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.manufacturerName, "Vanto Audio");
    EXPECT_EQ (d.category, GetParam().vst3Categories);
}

TEST_P (JuceHostTest, InstantiatesNegotiatesProcessesAndRestores)
{
    const auto d = scan();
    auto plugin = instantiate (d);
    ASSERT_NE (plugin, nullptr);

    // Every bus carries a whole number of Ambisonic orders and is described to the host.
    const int numIn = plugin->getTotalNumInputChannels();
    const int numOut = plugin->getTotalNumOutputChannels();
    EXPECT_GT (numOut, 0);
    for (bool isInput : { true, false })
        for (int i = 0; i < plugin->getBusCount (isInput); ++i)
        {
            const auto* bus = plugin->getBus (isInput, i);
            EXPECT_FALSE (bus->getName().isEmpty());
            EXPECT_GT (bus->getNumberOfChannels(), 0) << bus->getName();
        }

    // A host that proposes a stereo main output is refused and the layout stays as it was.
    const auto layout = plugin->getBusesLayout();
    auto stereo = layout;
    if (! stereo.outputBuses.isEmpty())
    {
        stereo.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        if (! stereo.inputBuses.isEmpty())
            stereo.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (stereo));
    }
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));

    // Process a few blocks of the sizes a host may send: up to the prepared size, never more (VST3
    // forbids longer blocks, and JUCE's wrapper sizes its own buffers by the prepared size). The
    // signal is on every channel of every bus.
    const int blockSize = 256;
    prepareWithEveryBus (*plugin, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        const int sizes[] = { blockSize, 100, 1, blockSize };
        juce::AudioBuffer<float> buffer (juce::jmax (numIn, numOut), sizes[block % 4]);
        fillTestSignal (buffer, block * blockSize);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;
    }
    plugin->releaseResources();

    // State: change every parameter, save, restore into a fresh instance.
    // (The bypass switch belongs to the host wrapper, not to the plug-in's state.)
    for (auto* p : plugin->getParameters())
        if (p != plugin->getBypassParameter())
            p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f); // range ends: exact whatever the step
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 9u);

    auto restored = instantiate (d);
    ASSERT_NE (restored, nullptr);
    copyState (*plugin, *restored);
    expectSameParameterValues (*plugin, *restored);

    // A restored state is stable: restoring it again and saving gives the same bytes.
    juce::MemoryBlock savedAgain, savedThird;
    restored->getStateInformation (savedAgain);
    restored->setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    restored->getStateInformation (savedThird);
    EXPECT_EQ (savedThird, savedAgain);
}

// A full field (order 7, all 64 channels on four buses) through the default layout: every output
// bus carries sound, and the highest channel takes part. An effect with 64 inputs lets channel 63
// through (to channel 63 where it has one); one with 64 outputs puts sound on channel 63.
TEST_P (JuceHostTest, EveryBusCarriesAFullFieldUpToTheHighestChannel)
{
    const auto d = scan();
    const auto layout = instantiate (d);
    ASSERT_NE (layout, nullptr);
    const int numIn = layout->getTotalNumInputChannels(), numOut = layout->getTotalNumOutputChannels();

    const int blocks = 10;
    const auto out = outputOfAFullField (d, blocks);
    ASSERT_EQ (out.getNumChannels(), numOut);
    for (int ch = 0; ch < numOut; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "channel " << ch << " sample " << i;

    for (int bus = 0, first = 0; bus < layout->getBusCount (false); ++bus)
    {
        const int channels = layout->getBus (false, bus)->getNumberOfChannels();
        float loudest = 0.0f;
        for (int ch = first; ch < first + channels; ++ch)
            loudest = juce::jmax (loudest, out.getMagnitude (ch, 0, out.getNumSamples()));
        EXPECT_GT (loudest, 1.0e-3f) << "output bus " << bus << " (channels " << first << " to " << first + channels - 1 << ")";
        first += channels;
    }
    if (numOut >= 64)
    {
        EXPECT_GT (out.getRMSLevel (63, 0, out.getNumSamples()), 1.0e-3f) << "channel 63 carries sound";
    }

    if (numIn >= 64)
    {
        // The same field with channel 63 silent: what changes is channel 63's doing.
        const auto without63 = outputOfAFullField (d, blocks, 63);
        ASSERT_EQ (without63.getNumChannels(), numOut);
        auto largestChange = [&] (int firstChannel, int endChannel) {
            float change = 0.0f;
            for (int ch = firstChannel; ch < endChannel; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    change = juce::jmax (change, std::abs (out.getSample (ch, i) - without63.getSample (ch, i)));
            return change;
        };
        if (numOut >= 64)
        {
            EXPECT_GT (largestChange (63, 64), 1.0e-3f) << "input channel 63 comes out on channel 63";
        }
        else
        {
            EXPECT_GT (largestChange (0, numOut), 1.0e-5f) << "input channel 63 reaches the output";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, JuceHostTest, testing::ValuesIn (kBuiltBundles), bundleName);

// The skeleton effect: audio passes with its gain applied to the channels of the working order.
TEST (SkeletonInHost, PassesAudioAndAppliesRestoredGain)
{
    const auto it = std::find_if (std::begin (kBuiltBundles), std::end (kBuiltBundles),
                                  [] (const BuiltBundle& b) { return juce::String (b.productName) == "VantoSkeleton"; });
    ASSERT_NE (it, std::end (kBuiltBundles));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFile (*it).getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 64, error);
    ASSERT_NE (plugin, nullptr) << error;

    EXPECT_EQ (plugin->getName(), "VantoSkeleton");
    ASSERT_EQ (plugin->getBusCount (true), 4);
    ASSERT_EQ (plugin->getBusCount (false), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (plugin->getBus (true, i)->getName(), "7th Order input");
        EXPECT_EQ (plugin->getBus (false, i)->getName(), "7th Order output");
        EXPECT_EQ (plugin->getBus (true, i)->getNumberOfChannels(), 16);
    }

    plugin->setRateAndBufferSizeDetails (48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 64);
    juce::MidiBuffer midi;

    // Third-order material on 64 channels passes unchanged at 0 dB.
    juce::AudioBuffer<float> in (64, 64);
    in.clear();
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 64; ++i)
            in.setSample (ch, i, 0.1f * (float) (ch + 1) * std::sin (0.2f * (float) i));
    auto buffer = in;
    plugin->processBlock (buffer, midi);
    for (int ch = 0; ch < 64; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), in.getSample (ch, i)) << ch << "," << i;

    // Automation to -6 dB, saved with the state; a later change is undone by restoring it.
    auto* gain = plugin->getParameters()[0];
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (0.75f); // -6 dB on the -60..12 dB range
    buffer = in;
    plugin->processBlock (buffer, midi);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    gain->setValueNotifyingHost (1.0f);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (gain->getValue(), 0.75f, 1.0e-6f);

    buffer = in;
    plugin->processBlock (buffer, midi);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, 10), in.getSample (ch, 10) * g, 1.0e-6f) << ch;
    plugin->releaseResources();
}
