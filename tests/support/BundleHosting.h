#pragma once

// For tests linked as plug-in hosts (vanto_add_test ... HOST): a built bundle loaded through JUCE's
// VST3 hosting as a DAW loads it, its parameters found by the names a host shows, and its state
// carried into another instance as a reopened session does.

#include "StateBlobBytes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vanto::test
{
/** What a host's scan of a VST3 bundle finds in it. */
inline juce::OwnedArray<juce::PluginDescription> scanBundle (juce::VST3PluginFormat& format, const juce::String& bundlePath)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);
    return found;
}

/** An instance of the one plug-in in a bundle, made as a host makes it (48 kHz, 512 samples);
    nullptr when the bundle does not hold exactly one plug-in or it cannot be made. */
inline std::unique_ptr<juce::AudioPluginInstance> instantiateBundle (juce::VST3PluginFormat& format, const juce::String& bundlePath)
{
    const auto found = scanBundle (format, bundlePath);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

/** The parameter a host shows under this name, or nullptr. */
inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** Moves the named parameter to a value of its range (min to max, with the range's skew), as a
    host's automation would; fails the test when there is no such parameter. */
inline void setParameter (juce::AudioProcessor& processor, const juce::String& name, float value, float min, float max,
                          float skew = 1.0f)
{
    auto* parameter = findParameter (processor, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (juce::NormalisableRange<float> (min, max, 0.0f, skew).convertTo0to1 (value));
}

/** Prepares the plug-in at 48 kHz as a host does that keeps its layout: every bus stays active, so
    the buffers it is given have a channel for each channel of each bus. (setPlayConfigDetails, by
    contrast, switches every bus but the main ones off.) */
inline void prepareWithEveryBus (juce::AudioPluginInstance& plugin, int blockSize)
{
    const int numIn = plugin.getTotalNumInputChannels(), numOut = plugin.getTotalNumOutputChannels();
    plugin.setRateAndBufferSizeDetails (48000.0, blockSize);
    plugin.prepareToPlay (48000.0, blockSize);
    EXPECT_EQ (plugin.getTotalNumInputChannels(), numIn);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), numOut);
}

/** Saves one instance's state and restores it into another, as a host reopening a session does. */
inline void copyState (juce::AudioProcessor& from, juce::AudioProcessor& to)
{
    loadState (to, savedState (from));
}

/** The amplitude of a sine of frequency f (Hz, at 48 kHz) in `count` samples of a channel from
    `from` on, by correlation with the sine: exact over whole periods. */
inline double amplitudeOfTone (const juce::AudioBuffer<float>& buffer, int channel, int from, int count, double f)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * i / 48000.0;
        re += buffer.getSample (channel, i) * std::cos (phase);
        im += buffer.getSample (channel, i) * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / count;
}

/** Expects every parameter of `restored` but the host's bypass switch (which belongs to the host's
    wrapper, not to the plug-in's state) to hold the value it holds in `original`. */
inline void expectSameParameterValues (juce::AudioPluginInstance& original, juce::AudioPluginInstance& restored,
                                       float tolerance = 1.0e-6f)
{
    const auto& before = original.getParameters();
    const auto& after = restored.getParameters();
    ASSERT_EQ (before.size(), after.size());
    for (int i = 0; i < before.size(); ++i)
    {
        if (before[i] != original.getBypassParameter())
        {
            EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), tolerance) << before[i]->getName (100);
        }
    }
}
} // namespace vanto::test
