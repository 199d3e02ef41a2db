#pragma once

#include "EditorFrame.h"
#include "OSCLogListBox.h"
#include "OnOffLight.h"
#include "PluginProcessor.h"
#include "RotateEditorLogic.h"
#include "Slider_reverse.h"

#include <functional>
#include <memory>

/** The rotator's editor: yaw, pitch and roll dials with their flip buttons; the micro head
    movements and the update rate; the head tracker's switch, Connect, lamp and Rezero; the OSC
    port, Connect / Disconnect, the status line and, in the wide state, the OSC message log.

    While the head tracker or an OSC connection drives the angles, the dials and the micro
    movements are disabled; the processor writes the driven angles into the parameters, so the
    dials move by themselves. The OSC connection counts as active while the processor's OSC input
    is really bound to a port. Message thread only. */
class GyrexAudioProcessorEditor : public vanto::EditorFrame, private juce::Button::Listener
{
public:
    GyrexAudioProcessorEditor (GyrexAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~GyrexAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Writes the OSC status line from the port the OSC input is bound to. */
    void updateConnectionStatusLabel();

    /** Shows a warning to the user: a title and a message. The default opens an asynchronous
        warning box with an "OK" button; tests put their own here. */
    using WarningFunction = std::function<void (const juce::String& title, const juce::String& message)>;
    WarningFunction showWarning;
    static void showWarningBox (const juce::String& title, const juce::String& message);

    static constexpr int editorHeight = rotate_editor::editorHeight;
    static constexpr int collapsedWidth = rotate_editor::collapsedWidth;
    static constexpr int oscLogWidth = rotate_editor::oscLogWidth;

    //==============================================================================
    // The controls, in the order they are laid out; public so tests can drive them.
    vanto::Slider_reverse yawSlider, pitchSlider, rollSlider;
    juce::Label yawLabel, pitchLabel, rollLabel;
    juce::TextButton yawFlipButton { "+/-" }, pitchFlipButton { "+/-" }, rollFlipButton { "+/-" };

    juce::Label microHeadMovementsLabel, maxAmplitudeLabel, updateRateLabel;
    juce::ComboBox microMovementsBox, updateRateBox;

    juce::Label headTrackerLabel;
    juce::ToggleButton allowTrackerButton { "Allow Tracker Connection" };
    juce::TextButton trackerConnectButton { "Connect" }, rezeroButton { "Rezero" };
    OnOffLight trackerLight;

    juce::Label oscControlLabel, portTitleLabel { {}, "UDP Port Number: " }, portLabel { {}, "9001" };
    juce::TextButton oscConnectButton { "Connect" }, showMoreButton { "Show More" }, clearButton { "Clear" };
    juce::Label statusLabel;

    juce::Label oscHelpLabel;
    OSCLogListBox oscLogBox;

    /** The UDP port the OSC input is bound to as the editor last saw it; -1 = none. */
    int lastPort = -1;

    juce::Rectangle<int> rotationPanelArea, microMovementsPanelArea, trackerPanelArea, oscControlPanelArea,
        oscLogPanelArea;

    //==============================================================================
    /** The click of the OSC Connect / Disconnect button. */
    void oscConnectClicked();
    /** The click of "Show More" / "Show Less": shows or hides the log. */
    void showMoreClicked();
    /** The click of "Clear": empties the log. */
    void clearClicked();

private:
    void buttonClicked (juce::Button*) override;
    void connectTracker();
    void rezeroTracker();
    void drainOscLog();
    void refreshUpdateRateEntries();
    void setParameter (const juce::String& id, float value);

    GyrexAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    /** The block size and sample rate the update-rate texts were written for. */
    int shownBlockSize = -1;
    double shownSampleRate = -1.0;

    // Declared after the controls, so each attachment goes before the control it binds.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> yawAttachment, pitchAttachment, rollAttachment;
    std::unique_ptr<ButtonAttachment> yawFlipAttachment, pitchFlipAttachment, rollFlipAttachment;
    std::unique_ptr<ComboBoxAttachment> microMovementsAttachment;
    std::unique_ptr<ButtonAttachment> allowTrackerAttachment;
    /** Entry id k + 1 stands for the "updateRate" value k, one to one. */
    std::unique_ptr<juce::ParameterAttachment> updateRateAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyrexAudioProcessorEditor)
};
