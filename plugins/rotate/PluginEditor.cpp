/*
 * Builds the rotator's window and keeps it in step with the processor. Parameters reach the
 * controls through attachments, while state that is no parameter, such as the open OSC port, the
 * tracker connection and the block size, is polled by timerCallback. Clicks act on the processor
 * directly and then write the matching parameter through setParameter. lastPort, shownBlockSize
 * and shownSampleRate remember what is on display, so that a tick rebuilds texts when something
 * has changed. oscLogEnabled tells whether the log is open, and the constructor and destructor
 * both reset it.
 */
#include "PluginEditor.h"

#include <cmath>

namespace
{
const char* const oscHelpText = "Expected OSC message format:\n"
                                "(a) One message with 3 values: '/ypr 0. 0. 0.'\n"
                                "(b) Single values with label '/yaw 0.', '/pitch 0.', '/roll 0.'";

void setUpCaption (juce::Label& label, const juce::String& text, const juce::Font& font,
                   juce::Justification justification = juce::Justification::centred)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setEditable (false);
}
} // namespace

GyrexAudioProcessorEditor::GyrexAudioProcessorEditor (GyrexAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelRotate", "1.7.2", vanto::LookScope::processWide, 33, true, {} }),
      showWarning (&GyrexAudioProcessorEditor::showWarningBox),
      audioProcessor (p),
      valueTreeState (vts)
{
    // The three dials, full turns that start and end at the bottom, filled from the centre value.
    const std::pair<vanto::Slider_reverse*, const char*> dials[] { { &yawSlider, "yaw" }, { &pitchSlider, "pitch" },
                                                                   { &rollSlider, "roll" } };
    // Matched to dials by index, so both lists must keep the same order; the same holds for the
    // flip buttons below.
    std::unique_ptr<SliderAttachment>* dialAttachments[] { &yawAttachment, &pitchAttachment, &rollAttachment };
    for (int i = 0; i < 3; ++i)
    {
        auto& [dial, id] = dials[i];
        *dialAttachments[i] = std::make_unique<SliderAttachment> (valueTreeState, id, *dial);
        addAndMakeVisible (dial);
        dial->setSliderStyle (juce::Slider::Rotary);
        dial->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, rotate_editor::sliderTextBoxHeight);
        // Angles run clockwise from the top in radians, so pi and 3 pi both point down and the
        // middle, 2 pi, points up. The last argument lets a drag cross from one end to the other.
        dial->setRotaryParameters (juce::MathConstants<float>::pi, 3.0f * juce::MathConstants<float>::pi, false);
        dial->getProperties().set ("fromCentre", true);
        dial->setTextValueSuffix (juce::String::fromUTF8 ("\xc2\xb0"));
        bindControlToParameter (*dial, id);
    }

    setUpCaption (yawLabel, "Yaw", look.boldFont);
    setUpCaption (pitchLabel, "Pitch", look.boldFont);
    setUpCaption (rollLabel, "Roll", look.boldFont);
    for (auto* caption : { &yawLabel, &pitchLabel, &rollLabel })
        addAndMakeVisible (caption);

    // The flip buttons toggle their parameters and follow them, also under automation.
    const std::pair<juce::TextButton*, const char*> flips[] { { &yawFlipButton, "yawFlip" },
                                                              { &pitchFlipButton, "pitchFlip" },
                                                              { &rollFlipButton, "rollFlip" } };
    std::unique_ptr<ButtonAttachment>* flipAttachments[] { &yawFlipAttachment, &pitchFlipAttachment, &rollFlipAttachment };
    for (int i = 0; i < 3; ++i)
    {
        auto& [button, id] = flips[i];
        addAndMakeVisible (button);
        // The attachment follows the toggle state, which a click would otherwise leave as it was.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonOnColourId, vanto::customGrey.darker (1.0f));
        button->getProperties().set ("fullTextWidth", true);
        *flipAttachments[i] = std::make_unique<ButtonAttachment> (valueTreeState, id, *button);
        bindControlToParameter (*button, id);
    }

    addAndMakeVisible (rezeroButton);
    rezeroButton.addListener (this);
    addAndMakeVisible (trackerConnectButton);
    trackerConnectButton.addListener (this);

    addAndMakeVisible (trackerLight);
    trackerLight.setOn (audioProcessor.trackerConnected);

    // Update rate: one entry per value of "updateRate", texts from the host's block size.
    addAndMakeVisible (updateRateBox);
    addAndMakeVisible (updateRateLabel);
    setUpCaption (updateRateLabel, "Update Rate:", juce::Font (15.0f), juce::Justification::left);
    // The entries must exist before the attachment's first update, whose callback limits the id by
    // the number of items.
    refreshUpdateRateEntries();
    updateRateBox.setJustificationType (juce::Justification::centred);
    updateRateAttachment = std::make_unique<juce::ParameterAttachment> (
        *valueTreeState.getParameter ("updateRate"),
        [this] (float value) {
            // Value k is shown by id k + 1, because a combo box uses id 0 for no selection: value
            // 2 selects id 3. No notification is sent, so onChange does not write the value back.
            updateRateBox.setSelectedId (juce::jlimit (0, updateRateBox.getNumItems() - 1, juce::roundToInt (value)) + 1,
                                         juce::dontSendNotification);
        });
    updateRateAttachment->sendInitialUpdate();
    refreshUpdateRateEntries(); // now that the parameter is shown, move it off a disabled entry
    updateRateBox.onChange = [this] {
        // With nothing selected the id is 0, which stands for no value and is not written.
        if (const int id = updateRateBox.getSelectedId(); id > 0)
            updateRateAttachment->setValueAsCompleteGesture (static_cast<float> (id - 1));
    };
    bindControlToParameter (updateRateBox, "updateRate");

    addAndMakeVisible (microMovementsBox);
    addAndMakeVisible (maxAmplitudeLabel);
    setUpCaption (maxAmplitudeLabel, "Max amplitude:", juce::Font (15.0f), juce::Justification::left);
    microMovementsBox.addItem ("Off", 1);
    for (int degrees = 1; degrees <= 10; ++degrees)
        microMovementsBox.addItem (juce::String (degrees) + " deg", degrees + 1);
    // Created after the items, because the attachment spreads the parameter's range over them by
    // their count: with 11 items, "3 deg" at index 3 lies at 3/10 of the range.
    microMovementsAttachment = std::make_unique<ComboBoxAttachment> (valueTreeState, "microMovements", microMovementsBox);
    microMovementsBox.setJustificationType (juce::Justification::centred);
    bindControlToParameter (microMovementsBox, "microMovements");

    const auto headingFont = juce::Font (15.0f).withTypefaceStyle ("Bold");
    setUpCaption (headTrackerLabel, "Head Tracker", headingFont);
    setUpCaption (microHeadMovementsLabel, "Micro Head Movements", headingFont);
    addAndMakeVisible (headTrackerLabel);
    addAndMakeVisible (microHeadMovementsLabel);

    addAndMakeVisible (allowTrackerButton);
    allowTrackerAttachment = std::make_unique<ButtonAttachment> (valueTreeState, "enableConnection", allowTrackerButton);

    // The port: edited on a click, committed only by Return.
    addAndMakeVisible (portTitleLabel);
    portLabel.setEditable (true, true, true);
    portLabel.setJustificationType (juce::Justification::centred);
    portLabel.setColour (juce::Label::outlineColourId, vanto::customLightGrey); // reads as a field to type in
    addAndMakeVisible (portLabel);
    const int boundPort = audioProcessor.getOscBoundPort();
    // The field shows the port in use if there is one, otherwise the saved one if it parses;
    // failing both, its text is left alone.
    const auto storedPort = rotate_editor::parseUdpPort (audioProcessor.getStateProperty ("oscPortNumber").toString());
    if (boundPort > 0)
        portLabel.setText (juce::String (boundPort), juce::dontSendNotification);
    else if (storedPort)
        portLabel.setText (juce::String (*storedPort), juce::dontSendNotification);
    // -1 stands for no open port here and in timerCallback, which compares against it. It must be
    // set before updateConnectionStatusLabel reads it.
    lastPort = boundPort > 0 ? boundPort : -1;

    addAndMakeVisible (oscConnectButton);
    oscConnectButton.onClick = [this] { oscConnectClicked(); };
    addAndMakeVisible (clearButton);
    clearButton.onClick = [this] { clearClicked(); };

    addAndMakeVisible (statusLabel);
    updateConnectionStatusLabel();

    addAndMakeVisible (oscLogBox);
    addAndMakeVisible (showMoreButton);
    showMoreButton.onClick = [this] { showMoreClicked(); };

    setUpCaption (oscControlLabel, "OSC Control", headingFont);
    addAndMakeVisible (oscControlLabel);

    oscHelpLabel.setText (oscHelpText, juce::dontSendNotification);
    addAndMakeVisible (oscHelpLabel);
    clearButton.toFront (false); // it sits in the help text's corner and must get the clicks there

    // Every editor opens narrow with the log hidden.
    audioProcessor.oscLogEnabled = false;
    finishSetUp (collapsedWidth, editorHeight);
    // One tick by hand, so that button texts and enabled states fit the processor before the timer
    // first fires.
    timerCallback();
}

GyrexAudioProcessorEditor::~GyrexAudioProcessorEditor()
{
    // Stopped first, so that no tick works on an editor that is being taken apart.
    stopTimer();
    // The OSC thread stops queueing messages for a log nobody shows.
    audioProcessor.oscLogEnabled = false;
    rezeroButton.removeListener (this);
    trackerConnectButton.removeListener (this);
}

// Called through the showWarning pointer. The box is asynchronous, so the click handler goes on
// and updates the status while it is open.
void GyrexAudioProcessorEditor::showWarningBox (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

//==============================================================================
void GyrexAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { rotationPanelArea, microMovementsPanelArea, trackerPanelArea, oscLogPanelArea, oscControlPanelArea });
}

void GyrexAudioProcessorEditor::resized()
{
    // One call gives the rectangles for the controls below; the panel areas are kept because paint
    // needs them later.
    const auto l = rotate_editor::layOut (getWidth(), getHeight(), look.logoAreaHeight);

    rotationPanelArea = l.rotationPanel;
    microMovementsPanelArea = l.microMovementsPanel;
    trackerPanelArea = l.trackerPanel;
    oscControlPanelArea = l.oscControlPanel;
    oscLogPanelArea = l.oscLogPanel;

    yawSlider.setBounds (l.yawSlider);
    pitchSlider.setBounds (l.pitchSlider);
    rollSlider.setBounds (l.rollSlider);
    yawLabel.setBounds (l.yawLabel);
    pitchLabel.setBounds (l.pitchLabel);
    rollLabel.setBounds (l.rollLabel);
    yawFlipButton.setBounds (l.yawFlipButton);
    pitchFlipButton.setBounds (l.pitchFlipButton);
    rollFlipButton.setBounds (l.rollFlipButton);

    microHeadMovementsLabel.setBounds (l.microHeadMovementsLabel);
    maxAmplitudeLabel.setBounds (l.maxAmplitudeLabel);
    microMovementsBox.setBounds (l.microMovementsBox);
    updateRateLabel.setBounds (l.updateRateLabel);
    updateRateBox.setBounds (l.updateRateBox);

    headTrackerLabel.setBounds (l.headTrackerLabel);
    allowTrackerButton.setBounds (l.allowTrackerButton);
    trackerConnectButton.setBounds (l.trackerConnectButton);
    trackerLight.setBounds (l.trackerLight);
    rezeroButton.setBounds (l.rezeroButton);

    oscControlLabel.setBounds (l.oscControlLabel);
    portTitleLabel.setBounds (l.portTitleLabel);
    portLabel.setBounds (l.portLabel);
    oscConnectButton.setBounds (l.oscConnectButton);
    showMoreButton.setBounds (l.showMoreButton);
    statusLabel.setBounds (l.statusLabel);

    oscHelpLabel.setBounds (l.oscHelpLabel);
    oscLogBox.setBounds (l.oscLogBox);
    // "Clear" sits in the log panel's help area, at its top right; it goes with the log.
    clearButton.setBounds (l.oscHelpLabel.isEmpty() ? juce::Rectangle<int>()
                                                    : l.oscHelpLabel.withTrimmedLeft (l.oscHelpLabel.getWidth() - 70)
                                                          .withHeight (22));

    placeOrderDisplay();
}

//==============================================================================
void GyrexAudioProcessorEditor::timerCallback()
{
    EditorFrame::timerCallback();

    if (audioProcessor.oscLogEnabled)
        drainOscLog();

    const int boundPort = audioProcessor.getOscBoundPort();
    const bool oscActive = boundPort > 0;
    oscConnectButton.setButtonText (oscActive ? "Disconnect" : "Connect");
    // Polling also catches a port opened or closed other than by oscConnectClicked, which sets
    // lastPort itself. The label is rewritten just on a change.
    if (lastPort != (oscActive ? boundPort : -1))
    {
        lastPort = oscActive ? boundPort : -1;
        updateConnectionStatusLabel();
    }

    // These four flags decide the states below, and each tick overrides what a click handler set
    // in between.
    const auto states = rotate_editor::controlStates (audioProcessor.trackerEnabled, oscActive, audioProcessor.microActive,
                                                      audioProcessor.trackerConnected);
    trackerLight.setOn (states.lampOn);
    for (auto* dial : { &yawSlider, &pitchSlider, &rollSlider })
        dial->setEnabled (states.dialsEnabled);
    rezeroButton.setEnabled (states.rezeroEnabled);
    updateRateBox.setEnabled (states.updateRateEnabled);
    microMovementsBox.setEnabled (states.microMovementsEnabled);
    trackerConnectButton.setEnabled (states.trackerConnectEnabled);

    // exchange comes first so that the request is cleared in any case; behind a comparison that is
    // already true it would be skipped and cause a second refresh on the next tick.
    if (audioProcessor.updateRateTextsPending.exchange (false) || shownBlockSize != audioProcessor.lastBlockSize
        || shownSampleRate != audioProcessor.lastSampleRate)
        refreshUpdateRateEntries();
}

void GyrexAudioProcessorEditor::refreshUpdateRateEntries()
{
    // Remembered at once, since timerCallback compares them to decide whether to come back here.
    shownBlockSize = audioProcessor.lastBlockSize;
    shownSampleRate = audioProcessor.lastSampleRate;
    const auto entries = rotate_editor::updateRateEntries (shownBlockSize, shownSampleRate,
                                                           GyrexAudioProcessor::updateRateSteps + 1);

    // Later calls change the texts in place, so ids and the selection survive a new block size.
    const bool firstTime = updateRateBox.getNumItems() == 0;
    for (size_t k = 0; k < entries.size(); ++k)
    {
        const int id = static_cast<int> (k) + 1;
        if (firstTime)
            updateRateBox.addItem (entries[k].text, id);
        else
            updateRateBox.changeItemText (id, entries[k].text);
        updateRateBox.setItemEnabled (id, entries[k].enabled);
    }

    // The constructor's first call comes before the attachment exists and just fills the box.
    if (updateRateAttachment == nullptr)
        return;

    // A value whose split became 1 ms or shorter moves to the finest split still offered.
    const float value = valueTreeState.getRawParameterValue ("updateRate")->load();
    const int id = rotate_editor::updateRateIdToShow (entries, value);
    // The parameter is written just when the id stands for another value, so a plain refresh makes
    // no host gesture: with value 5, id 6 writes nothing and id 5 writes 4.
    if (id > 0 && id - 1 != juce::roundToInt (value))
        updateRateAttachment->setValueAsCompleteGesture (static_cast<float> (id - 1));
    updateRateBox.setSelectedId (id, juce::dontSendNotification);
}

// Moves what the processor has queued into the list, then adds a line for dropped datagrams if
// there were some. oscLogLinesFor must agree with the number of lines addMessage really adds, or
// the processor would work with a wrong count.
void GyrexAudioProcessorEditor::drainOscLog()
{
    // Messages whose lines the log would drop at once are not formatted at all.
    audioProcessor.takeOscLogWithCounts (
        [this] (const juce::OSCMessage& message, int numArguments) { oscLogBox.addMessage (message, numArguments); },
        [] (int numArguments) { return oscLogLinesFor (numArguments); }, oscLogBox.getMaxLines());
    if (const int dropped = audioProcessor.takeOscDropped(); dropped > 0)
        oscLogBox.addDroppedDatagrams (dropped);
}

//==============================================================================
void GyrexAudioProcessorEditor::setParameter (const juce::String& id, float value)
{
    // Writes a plain value as one complete gesture, which lets a host record it as automation.
    // setValueNotifyingHost takes the normalised range, hence the conversion; id must name a
    // parameter of the tree.
    auto* parameter = valueTreeState.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

void GyrexAudioProcessorEditor::updateConnectionStatusLabel()
{
    // lastPort is -1 with no open port, which is passed on as 0.
    const auto line = rotate_editor::oscStatusLine (lastPort > 0 ? lastPort : 0);
    statusLabel.setText (line.text, juce::dontSendNotification);
    statusLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    statusLabel.setColour (juce::Label::textColourId, line.colour);
    statusLabel.setJustificationType (juce::Justification::centredRight);
}

// Closes an open port or tries to open the typed one. The processor is asked for the state instead
// of lastPort, which may be a tick old. The "oscConnect" parameter is set to 1 after a successful
// connection and to 0 on the other three paths, and the status label is refreshed on all of them.
void GyrexAudioProcessorEditor::oscConnectClicked()
{
    if (audioProcessor.getOscBoundPort() > 0)
    {
        audioProcessor.oscDisconnect();
        setParameter ("oscConnect", 0.0f);
        lastPort = -1;
        oscConnectButton.setButtonText ("Connect");
    }
    else if (const auto port = rotate_editor::parseUdpPort (portLabel.getText()); ! port)
    {
        setParameter ("oscConnect", 0.0f);
        showWarning ("Invalid port number", "Error: you have entered an invalid UDP port number.");
    }
    else if (audioProcessor.oscConnect (*port))
    {
        // port was declared in the condition above and is still in scope; this branch is reached
        // when it holds a number. Setting lastPort here keeps the next tick from seeing a change.
        lastPort = *port;
        oscConnectButton.setButtonText ("Disconnect");
        setParameter ("oscConnect", 1.0f);
    }
    else
    {
        setParameter ("oscConnect", 0.0f);
        showWarning ("OSC Connection error", "Error: could not connect to port " + juce::String (*port));
    }

    updateConnectionStatusLabel();
}

// oscLogEnabled doubles as the record of whether the log is open, so it must change together with
// the width and the button text. setSize leads to resized, which lays the window out for the new
// width.
void GyrexAudioProcessorEditor::showMoreClicked()
{
    if (audioProcessor.oscLogEnabled)
    {
        setSize (collapsedWidth, editorHeight);
        showMoreButton.setButtonText ("Show More");
        // Emptied on closing, so that the log starts blank when it is opened again.
        oscLogBox.clearLog();
        audioProcessor.oscLogEnabled = false;
        audioProcessor.takeOscDropped(); // counted for a log that is now gone
    }
    else
    {
        setSize (collapsedWidth + oscLogWidth, editorHeight);
        showMoreButton.setButtonText ("Show Less");
        audioProcessor.oscLogEnabled = true;
    }
}

void GyrexAudioProcessorEditor::clearClicked()
{
    // Empties just the list; messages still queued in the processor come with the next tick.
    oscLogBox.clearLog();
}

//==============================================================================
void GyrexAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // These two buttons report through the listener interface, while the OSC connect, clear and
    // show-more buttons use onClick.
    if (button == &trackerConnectButton)
        connectTracker();
    else if (button == &rezeroButton)
        rezeroTracker();
}

void GyrexAudioProcessorEditor::connectTracker()
{
    if (audioProcessor.trackerConnected)
        return;

    // Set before connecting. The parameter is also attached to allowTrackerButton, so that button
    // switches on as well, and it stays on here if the connection fails.
    setParameter ("enableConnection", 1.0f);
    if (audioProcessor.connectHeadTracker())
        rezeroButton.setEnabled (true); // the next tick sets it from the tracker state again
}

void GyrexAudioProcessorEditor::rezeroTracker()
{
    // The button's enabled state can be a tick old, so the connection is checked again before the
    // orientation is read.
    if (! audioProcessor.trackerConnected)
        return;

    // One reading at the moment of the click is made into the matrix that the rotator takes as its
    // new tracker reset.
    float yaw = 0, pitch = 0, roll = 0;
    audioProcessor.readHeadTrackerOrientation (yaw, pitch, roll);
    audioProcessor.rotator.setTrackerResetMatrix (vanto::Gyrex<float>::trackerZeroMatrix (yaw, pitch, roll));
}
