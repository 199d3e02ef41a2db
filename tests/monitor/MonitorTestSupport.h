#pragma once

#include "MessageLoop.h"
#include "UniqueFolder.h"
#include "PluginProcessor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace monitor_test
{
inline constexpr double pi = juce::MathConstants<double>::pi;

/** A monitor as a VST3 host creates it, optionally in a given host, keeping the user's data in a
    temporary folder of its own. */
struct MonitorRig
{
    explicit MonitorRig (std::optional<vanto::HostIdentity> host = std::nullopt,
                         juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
    {
        vanto::test::PluginWrapperScope scope (wrapper, host);
        processor = std::make_unique<DuophonAudioProcessor> (appData.folder);
    }

    vanto::test::ScopedUniqueFolder appData { "vanto-monitor-test" };
    std::unique_ptr<DuophonAudioProcessor> processor;
};

inline void setParameter (DuophonAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline void process (DuophonAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

using vanto::test::runUntil;

/** A horizontal plane wave from an azimuth (degrees, counterclockwise from the front) in the
    first-order channels W, Y, Z, X (SN3D): 1, sin az, 0, cos az, times the signal. */
struct FirstOrderGains
{
    float w, y, z, x;
};

inline FirstOrderGains planeWaveFrom (double azimuthDegrees)
{
    const double az = azimuthDegrees * pi / 180.0;
    return { 1.0f, static_cast<float> (std::sin (az)), 0.0f, static_cast<float> (std::cos (az)) };
}
} // namespace monitor_test
