#pragma once

#include "PluginEditor.h"
#include "PluginWrapperScope.h"

#include <atomic>
#include <memory>

namespace rotate_editor_test
{
/** A head tracker whose answers a test sets. */
struct ScriptedTracker final : vanto::HeadTracker
{
    bool start() override
    {
        ++starts;
        return startResult;
    }
    int readOrientation (float& y, float& p, float& r) noexcept override
    {
        ++reads;
        if (readResult == 0)
        {
            y = yaw;
            p = pitch;
            r = roll;
        }
        return readResult;
    }

    std::atomic<int> starts { 0 }, reads { 0 };
    bool startResult = false;
    int readResult = 0;
    float yaw = 0, pitch = 0, roll = 0;
};

/** A rotator processor with the buses it has in a host and a scripted tracker. */
struct Rig
{
    ScriptedTracker* tracker = nullptr;
    std::unique_ptr<GyrexAudioProcessor> processor;

    explicit Rig (bool trackerPresent = false)
    {
        vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
        auto t = std::make_unique<ScriptedTracker>();
        t->startResult = trackerPresent;
        tracker = t.get();
        processor = std::make_unique<GyrexAudioProcessor> (std::move (t));
    }

    void set (const char* id, float value) const
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    float get (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }
};

/** A port that was free a moment ago (the system picked it for a probe socket). */
inline int probeFreePort()
{
    juce::DatagramSocket probe;
    probe.setEnablePortReuse (false);
    return probe.bindToPort (0) ? probe.getBoundPort() : 0;
}

/** Connects the processor's OSC input on a port that was free a moment ago, trying again should
    another program take it in between; the port, or 0 when no attempt bound. */
inline int connectOnAFreePort (GyrexAudioProcessor& p)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (const int candidate = probeFreePort(); candidate > 0 && p.oscConnect (candidate))
            return candidate;
    return 0;
}
} // namespace rotate_editor_test
