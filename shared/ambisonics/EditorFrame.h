#pragma once

#include "OrderDisplay.h"
#include "OrvelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vanto
{
/** Where an editor installs its look. */
enum class LookScope
{
    /** JUCE's default look for the whole plug-in, so pop-up menus and windows that belong to no
        editor draw in it too, and on the editor itself. */
    processWide,
    /** On the editor only; its children inherit it. */
    editorOnly
};

/** The frame every editor of the suite is built on: the look, installed in the constructor and
    removed in the destructor; the order badge in the title strip, refreshed from the processor's
    working order by a timer; the host's question which parameter a control stands for; and the
    screenshot key, Alt+S.

    A deliverable's editor derives from it (and from the listeners it needs), adds its controls,
    binds them with bindControlToParameter(), and ends its constructor with finishSetUp(), which
    sets the size and only then starts the timer. An editor that overrides timerCallback() calls
    EditorFrame::timerCallback() in it so the badge stays current. Message thread only. */
class EditorFrame : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    struct Settings
    {
        /** The plug-in title in the title strip; empty means the processor's name. */
        juce::String title;
        /** The deliverable's version, shown at the right of the title strip. */
        juce::String versionText;
        LookScope lookScope = LookScope::processWide;
        /** Period of the refresh timer: 33 ms, 22 ms in the dynamics editors. */
        int refreshPeriodMs = 33;
        /** Every editor but the panner's shows the order badge. */
        bool hasOrderDisplay = true;
        /** Where the badge's number comes from; empty means the working order of a
            SoundFieldProcessor (nothing for other processors). Read on the message thread. */
        std::function<int()> workingOrder;
    };

    EditorFrame (juce::AudioProcessor& processor, Settings settings);
    ~EditorFrame() override;

    /** The screenshot key: Alt+S saves the editor and counts as handled, whatever the outcome;
        every other key is left to the editor's parents and the host. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The index of the parameter a control was bound to; -1 for every other component. */
    int getControlParameterIndex (juce::Component& component) override;

    void timerCallback() override;

    /** Shows the processor's working order on the badge, repainting it only when the number
        changed. Returns whether it changed. */
    bool refreshOrderDisplay();

    OrvelLookAndFeel& getLook() noexcept { return look; }
    OrderDisplay& getOrderDisplay() noexcept { return orderDisplay; }
    const Settings& getSettings() const noexcept { return settings; }

protected:
    /** Declares that a control stands for the parameter with this ID, for the host's question. */
    void bindControlToParameter (juce::Component& control, const juce::String& parameterID);

    /** The end of every editor's constructor: tells every control about the look, then sets the
        size, then starts the refresh timer. */
    void finishSetUp (int width, int height);

    /** Draws the title strip along the bottom of the editor. */
    void drawTitleStrip (juce::Graphics& g);

    /** The start of an editor's paint(): the whole editor in the suite's grey a shade darker,
        then the title strip. */
    void drawSurface (juce::Graphics& g);

    /** Corner radius of the editors' control panels. */
    static constexpr float panelCornerSize = 8.0f;

    /** Draws the control panels at these areas as rounded rectangles in the suite's grey, each on
        the look's panel shadow: first every shadow, then every panel, so no shadow falls on a
        panel of the same call. Empty areas draw nothing. */
    void drawPanels (juce::Graphics& g, std::initializer_list<juce::Rectangle<int>> areas);

    /** Puts the badge at its place in the title strip; call from resized(). */
    void placeOrderDisplay();

private:
    Settings settings;

protected:
    // Declared before everything an editor adds, so it is destroyed after all of it.
    OrvelLookAndFeel look;
    OrderDisplay orderDisplay;

private:
    std::vector<std::pair<juce::Component*, int>> controlParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorFrame)
};

/** Index of the parameter with this ID in the processor's parameter list, or -1. */
int parameterIndexFor (const juce::AudioProcessor& processor, const juce::String& parameterID);
} // namespace vanto
