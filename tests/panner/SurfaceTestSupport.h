/*
 * Plays mouse presses, drags and clicks into a SourcePanner's handle and records what comes out of
 * it. SurfaceRig holds the parts together: changes to the angles go through AngleProcessor's
 * parameters to HostLog, which keeps them as ordered strings, while calls about linked sources end
 * in FakeContext's vectors. A press has to come before a drag or release, because those reuse the
 * point and modifiers it stored. A value set with AngleProcessor::set is logged too, without a
 * gesture, so clear the log before checking gestures.
 */
#pragma once

// A stand-in for a panner instance as a panning surface sees it: the three angle parameters in a
// processor whose host listener records every value and gesture call, and a context with a list
// of linked sources. No link, no audio, no display.

#include "SourcePanner.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vanto::test
{
/** A processor with "azimuth", "elevation" and "width" as the panner has them. */
class AngleProcessor : public juce::AudioProcessor
{
public:
    // The tree registers its parameters with this processor while it is being built, which works
    // because the AudioProcessor base is complete by then.
    AngleProcessor() : parameters (*this, nullptr, "AngleTest", createLayout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        using Float = juce::AudioParameterFloat;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // Hosts see 0 to 1, so azimuth 90 is stored as (90 + 180) / 360 = 0.75. Values snap to the
        // half-degree step: 30.3 becomes 30.5.
        layout.add (std::make_unique<Float> (juce::ParameterID { "azimuth", 0 }, "Azimuth",
                                             juce::NormalisableRange<float> (-180.0f, 180.0f, 0.5f), 0.0f));
        layout.add (std::make_unique<Float> (juce::ParameterID { "elevation", 0 }, "Elevation",
                                             juce::NormalisableRange<float> (-90.0f, 90.0f, 0.5f), 0.0f));
        layout.add (std::make_unique<Float> (juce::ParameterID { "width", 0 }, "Width",
                                             juce::NormalisableRange<float> (0.0f, 180.0f, 0.5f), 0.0f));
        return layout;
    }

    // The id must be spelt as in createLayout: any other makes the lookup return null, which is
    // dereferenced here.
    juce::RangedAudioParameter& param (const char* id) { return *parameters.getParameter (id); }
    float value (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    /** Sets a value as the host would, outside the surface. */
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    const juce::String getName() const override { return "AngleTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

/** Records what the host hears: "begin azimuth", "set azimuth", "end azimuth". */
class HostLog : public juce::AudioProcessorListener
{
public:
    // Keeps only a reference and unregisters itself on destruction, so the processor must outlive
    // the log.
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    std::vector<std::string> events;

    void clear() { events.clear(); }

    /** Every value change happened while a gesture of that parameter was open, and every gesture
        that was opened was closed again. */
    ::testing::AssertionResult changesInsideGestures() const
    {
        // Gestures are counted per parameter, so an open azimuth gesture does not excuse "set
        // elevation": its count is still 0 and the check fails. An empty log passes, so pair this
        // with count() where a change is expected.
        std::map<std::string, int> open;
        for (const auto& e : events)
        {
            const auto space = e.find (' ');
            const auto verb = e.substr (0, space), name = e.substr (space + 1);
            if (verb == "begin")
                ++open[name];
            else if (verb == "end")
                --open[name];
            else if (open[name] <= 0)
                return ::testing::AssertionFailure() << "\"" << e << "\" outside a gesture";
        }
        // A lone end leaves -1 and is reported like a begin that was never closed.
        for (const auto& [name, count] : open)
            if (count != 0)
                return ::testing::AssertionFailure() << name << " gesture left open (" << count << ")";
        return ::testing::AssertionSuccess();
    }

    int count (const std::string& event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += (e == event) ? 1 : 0;
        return n;
    }

private:
    static std::string nameOf (juce::AudioProcessor* p, int index)
    {
        // Logs the display name in lower case, which matches the ids only because the two differ
        // in nothing but the capital: "Azimuth" becomes "azimuth".
        return p->getParameters()[index]->getName (64).toLowerCase().toStdString();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
    {
        events.push_back ("set " + nameOf (p, index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("begin " + nameOf (p, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("end " + nameOf (p, index));
    }

    juce::AudioProcessor& processor;
};

/** The link state a surface shows, as plain records, and what it asked the link to do. */
class FakeContext : public PannerContext
{
public:
    juce::String ownUuid { "0123456789abcdef0123456789abcdef" };
    juce::String ownTrackName { "Lead vox" };
    juce::Colour markerColour { 0xffff0000 };
    std::vector<PannedSource> sources;

    struct Move
    {
        juce::String uuid;
        double azimuth, elevation;
    };
    std::vector<Move> moves;
    std::vector<juce::Point<int>> resizes;

    juce::String getOwnUuid() const override { return ownUuid; }
    juce::String getOwnTrackName() const override { return ownTrackName; }
    juce::Colour getMarkerColour() const override { return markerColour; }
    // Returns a copy, so a list fetched earlier does not show later moves or removals.
    std::vector<PannedSource> getLinkedSources() const override { return sources; }

    bool moveLinkedSource (const juce::String& uuid, double azimuth, double elevation) override
    {
        // Only the first source with this uuid moves, and the request is recorded in full
        // precision before it is narrowed to float. An unknown uuid records nothing and returns
        // false, as when a source is removed in mid-drag.
        for (auto& s : sources)
            if (s.uuid == uuid)
            {
                moves.push_back ({ uuid, azimuth, elevation });
                s.azimuth = (float) azimuth;
                s.elevation = (float) elevation;
                return true;
            }
        return false;
    }

    void overlaySurfaceResized (int w, int h) override { resizes.push_back ({ w, h }); }

    void remove (const juce::String& uuid)
    {
        sources.erase (std::remove_if (sources.begin(), sources.end(), [&] (auto& s) { return s.uuid == uuid; }),
                       sources.end());
    }
};

/** A uuid made of one repeated hex digit. */
inline juce::String uuidOf (char digit)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) digit), 32);
}

/** A surface of a given size bound to the processor's three angles. */
struct SurfaceRig
{
    SurfaceRig (bool overlay, int w = 400, int h = 200) : surface (context, overlay)
    {
        surface.attachToParameters (processor.param ("azimuth"), processor.param ("elevation"),
                                    processor.param ("width"));
        // The size is set last, so that whatever the surface does on a resize finds the angles
        // already attached.
        surface.setSize (w, h);
    }

    PannerHandle& handle() { return surface.getHandle(); }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, int clicks = 1)
    {
        // Both points are in the handle's own coordinates, as the handle is event component and
        // originator. The last argument says whether the mouse is away from the press point:
        // pressed at (10, 10) and dragged to (30, 10) it is true, back at (10, 10) it is false
        // again.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &handle(), &handle(),
                                 now, downAt, now, clicks, at != downAt);
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods)
    {
        down = at;
        pressMods = mods;
        handle().mouseDown (event (at, mods, at));
    }
    void dragTo (juce::Point<float> at) { handle().mouseDrag (event (at, pressMods, down)); }
    // The event still carries the button held at the press, as JUCE's own mouse-up events do.
    void release (juce::Point<float> at) { handle().mouseUp (event (at, pressMods, down)); }
    void click (juce::Point<float> at, juce::ModifierKeys mods)
    {
        press (at, mods);
        release (at);
    }
    void doubleClick (juce::Point<float> at)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        // JUCE sends the double-click after the second mouse-up, so two full clicks are played
        // first. Only the last event reports two clicks.
        click (at, left);
        press (at, left);
        release (at);
        handle().mouseDoubleClick (event (at, left, at, 2));
    }

    // The order matters: members are destroyed in reverse, so the surface goes while its context
    // and parameters still exist, and the log while its processor does.
    AngleProcessor processor;
    HostLog log { processor };
    FakeContext context;
    SourcePanner surface;
    juce::Point<float> down;
    juce::ModifierKeys pressMods;
};

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
// On macOS JUCE also takes Ctrl with the left button as a popup-menu click.
inline const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
} // namespace vanto::test
