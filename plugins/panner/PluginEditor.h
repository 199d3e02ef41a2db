#pragma once

#include "EditorFrame.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include "OverlayPanner.h"
#include "PluginProcessor.h"
#include "Slider_reverse.h"
#include "SourcePanner.h"

#include <functional>
#include <memory>
#include <vector>

/** A text button that tells a left click from a right (or Ctrl) click: the left click is the
    ordinary click, the other one calls rightClickCallback. */
class RightClickMenuTextButton : public juce::TextButton
{
public:
    ~RightClickMenuTextButton() override;

    std::function<void()> rightClickCallback;

protected:
    void internalClickCallback (const juce::ModifierKeys& modifiers) override;
};

/** The panning surface's view of a panner instance: the processor's link state read as plain
    records, and moves of other instances' sources shared on the link. */
class ProcessorPannerContext : public PannerContext
{
public:
    explicit ProcessorPannerContext (LocatrixAudioProcessor& processor);

    juce::String getOwnUuid() const override;
    juce::String getOwnTrackName() const override;
    juce::Colour getMarkerColour() const override;
    std::vector<PannedSource> getLinkedSources() const override;
    bool moveLinkedSource (const juce::String& uuid, double azimuth, double elevation) override;
    void overlaySurfaceResized (int width, int height) override;

private:
    LocatrixAudioProcessor& processor;
};

/** VantoPanner's editor: the panning surface, the azimuth, elevation, width and order sliders,
    the overlay button with its marker-colour menu, and the overlay window of this instance, kept
    in step with the link state. Message thread only. */
class LocatrixAudioProcessorEditor : public vanto::EditorFrame,
                                     public juce::Button::Listener,
                                     public juce::Value::Listener,
                                     public juce::ChangeListener
{
public:
    LocatrixAudioProcessorEditor (LocatrixAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~LocatrixAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void valueChanged (juce::Value&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Shows the overlay window while "overlayOpen" is set and this instance owns the overlay or
        nobody does, making the window the first time; hides it otherwise. */
    void tryMakeOverlayVisible();

    /** The overlay window, or null until it was first shown. */
    OverlayPanner* getOverlayWindow() const noexcept { return overlayWindow.get(); }

    /** Moves the window and sizes its content as the instance's overlay values say, then applies
        the visibility rule and asks for the overlay while it is free. */
    void applyOverlayState();

    /** What the marker-colour menu's result does: 1 opens the colour selector, 2 goes back to the
        host's track colour, anything else nothing. */
    void handleMarkerMenuResult (int result);

    /** Shows a menu and hands its result on later; JUCE's asynchronous pop-up by default. */
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;

    static constexpr int editorWidth = 490;
    static constexpr int editorHeight = 375;

    LocatrixAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

private:
    ProcessorPannerContext pannerContext;

public:
    vanto::Slider_reverse azimuthSlider;
    juce::Label azimuthLabel;
    juce::Slider elevationSlider;
    juce::Label elevationLabel;
    juce::Slider widthSlider;
    juce::Label widthLabel;
    juce::Slider orderSlider;
    juce::Label orderLabel;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> azimuthAttachment, elevationAttachment, widthAttachment, orderAttachment;

public:
    juce::Rectangle<int> orderPanelArea, slidersPanelArea, topPanelArea;

    SourcePanner sourcePanner;
    SourcePanner overlaySourcePanner;
    RightClickMenuTextButton overlayButton;
    OverlayLogo overlayLogo;

private:
    void createOverlayWindow();
    void showMarkerMenu();
    void closeColourSelector();

    juce::Value numLinkedSourcesValue;

    /** The overlay values and sources last shown; the link keeps them as plain data, so the timer
        compares them with the processor's to learn of changes. */
    OverlayProperties shownOverlay;
    bool overlayShownOnce = false;
    std::vector<PannedSource> shownSources;

    /** Made when the overlay is first shown; declared after its content, so it goes first. */
    std::unique_ptr<OverlayPanner> overlayWindow;

    juce::Component::SafePointer<juce::ColourSelector> colourSelector;
    juce::Component::SafePointer<juce::CallOutBox> colourCallOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocatrixAudioProcessorEditor)
};
