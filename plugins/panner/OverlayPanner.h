#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LocatrixAudioProcessor;

/** The overlay window's icon and the picture on the editor's overlay button: a frame with a dot
    in its upper half. */
class OverlayLogo : public juce::Component
{
public:
    OverlayLogo();
    ~OverlayLogo() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Draws the logo into an area of w x h pixels at its top-left corner. */
    static void drawLogo (juce::Graphics&, float w, float h);
    /** The logo as a square image, for the window's icon. */
    static juce::Image iconImage (int size);
};

/** The index of the display a window belongs to: the one whose total area overlaps it most; on
    equal overlaps the later display, so with no overlap at all the last one. -1 when there are
    no displays. */
int displayIndexForWindow (const std::vector<juce::Rectangle<int>>& displayTotalAreas, juce::Rectangle<int> window);

/** The always-on-top, see-through window that shows the sources of every linked instance. It
    belongs to an editor and lives as long as it; the editor places it, sizes its content and
    decides whether it shows. Moving it, closing it and maximising it are stored in the instance's
    state and shared on the link. Message thread only. */
class OverlayPanner : public juce::DocumentWindow
{
public:
    explicit OverlayPanner (LocatrixAudioProcessor& processor);
    ~OverlayPanner() override;

    void moved() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;

private:
    LocatrixAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanner)
};
