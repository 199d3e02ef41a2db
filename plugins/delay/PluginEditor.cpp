/*
 * Builds the delay's window and keeps it in step with the processor. The constructor creates the
 * faders and one page per tap and ties each control to a parameter ID, so user changes travel
 * through the parameter tree and not by direct calls to the processor. Geometry comes from
 * layOut(), a pure function of the size; resized() applies it and stores the two panel rectangles
 * that paint() later draws. A timer polls the processor's flag for missing delay lines and shows
 * or hides the warning.
 */
#include "PluginEditor.h"

namespace
{
const juce::Colour warningColour { 0xffc0392b };
constexpr int margin = 10, faderWidth = 63, captionHeight = 25, sliderPanelWidth = 126;
} // namespace

// The processor settles this condition only in prepareToPlay, so freeing memory alone does not
// clear the warning; the host has to prepare the plug-in again.
const char* const EchonaAudioProcessorEditor::linesUnavailableText =
    "Not enough memory for the delay lines, so only the dry signal passes. Free some memory, "
    "then switch the plug-in off and on again (or lower the sample rate).";

EchonaAudioProcessorEditor::EchonaAudioProcessorEditor (EchonaAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelDelay", "1.2.2", vanto::LookScope::editorOnly, 33, true, {} }),
      audioProcessor (p),
      valueTreeState (vts)
{
    for (auto* fader : { &drySlider, &wetSlider })
    {
        addAndMakeVisible (fader);
        fader->setSliderStyle (juce::Slider::LinearVertical);
        fader->setTextValueSuffix (" dB");
        fader->setTextBoxStyle (juce::Slider::TextBoxBelow, false, faderWidth, captionHeight);
        fader->getProperties().set ("FromCentre", true);
    }
    addAndMakeVisible (tabs);

    const std::pair<juce::Label*, const char*> captions[] { { &dryLabel, "Dry" }, { &wetLabel, "Wet" } };
    for (const auto& [label, text] : captions)
    {
        addAndMakeVisible (label);
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (look.labelFont);
    }

    // Parameter IDs count taps from 0 while tab names count from 1: tap 2 is bound to
    // "Delay2_time" and the like, and sits under the tab "3".
    for (int tap = 0; tap < EchonaAudioProcessor::numTaps; ++tap)
    {
        auto* page = tabPages.add (new DelayTabPage (look.labelFont));
        page->attach (valueTreeState, tap);

        // The suffixes must match those in createParameterLayout() exactly, as the IDs are put
        // together from them at run time and the compiler cannot check them.
        const std::pair<juce::Component*, const char*> controls[] {
            { &page->delayTimeSlider, "_time" }, { &page->syncFactorBox, "_syncFactor" }, { &page->syncButton, "_sync" },
            { &page->gainSlider, "_dBgain" },    { &page->feedbackSlider, "_dBfeedback" }, { &page->yawSlider, "_yaw" },
            { &page->pitchSlider, "_pitch" },    { &page->rollSlider, "_roll" },           { &page->bypassButton, "_bypass" }
        };
        for (const auto& [control, suffix] : controls)
            bindControlToParameter (*control, EchonaAudioProcessor::tapParameterID (tap, suffix));

        // The false leaves ownership with tabPages; with true the tabbed component would delete
        // the page as well. The fully transparent tab colour lets the panel drawn by paint() show
        // through.
        tabs.addTab (juce::String (tap + 1), vanto::customGrey.withAlpha (0.0f), page, false);
    }

    dryAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "dryGain_dB", drySlider);
    wetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "wetGain_dB", wetSlider);
    bindControlToParameter (drySlider, "dryGain_dB");
    bindControlToParameter (wetSlider, "wetGain_dB");

    // In front of everything, at the top of the taps' panel, where it is seen first.
    linesWarning.setText (linesUnavailableText, juce::dontSendNotification);
    linesWarning.setJustificationType (juce::Justification::centred);
    linesWarning.setFont (look.labelFont);
    linesWarning.setColour (juce::Label::backgroundColourId, warningColour);
    linesWarning.setColour (juce::Label::textColourId, juce::Colours::white);
    linesWarning.setColour (juce::Label::outlineColourId, juce::Colours::white.withAlpha (0.6f));
    addChildComponent (linesWarning);
    linesWarning.setVisible (audioProcessor.delayLinesUnavailable());

    finishSetUp (editorWidth, editorHeight);
}

EchonaAudioProcessorEditor::~EchonaAudioProcessorEditor()
{
    // The callback uses linesWarning, so the timer stops before the members are destroyed.
    stopTimer();
}

//==============================================================================
EchonaAudioProcessorEditor::Layout EchonaAudioProcessorEditor::layOut (int w, int h, int titleStripHeight)
{
    const int above = h - titleStripHeight; // the height above the title strip
    // The 30 is three margins: the column starts two margins down and ends one margin above the
    // title strip. With h = 370 and a strip of 50, above is 320 and the column runs from 20 to
    // 310.
    const int faderColumn = above - 30;
    // In a very low window the caption takes what height there is and the fader shrinks to 0.
    const int caption = juce::jmin (faderColumn, captionHeight);
    const int panelWidth = juce::jmin (w - 2 * margin, sliderPanelWidth);
    // Sizes are clamped at 0, so a window smaller than the margins gives empty rectangles, not
    // negative ones.
    const auto box = [] (int x, int y, int bw, int bh) { return juce::Rectangle<int> (x, y, juce::jmax (0, bw), juce::jmax (0, bh)); };

    Layout l;
    l.sliderPanel = box (margin, margin, panelWidth, above - margin);
    l.drySlider = box (margin, 2 * margin, faderWidth, faderColumn - caption);
    l.dryLabel = box (margin, 2 * margin + faderColumn - caption, faderWidth, caption);
    l.wetSlider = l.drySlider.withX (margin + faderWidth);
    l.wetLabel = l.dryLabel.withX (margin + faderWidth);
    // At w = 475 the panel starts at 146 and is 319 wide, ending one margin from the right edge;
    // the tabs sit a further margin inside it.
    l.tabPanel = box (2 * margin + sliderPanelWidth, margin, w - 3 * margin - sliderPanelWidth, above - margin);
    l.tabs = box (3 * margin + sliderPanelWidth, 2 * margin, w - 5 * margin - sliderPanelWidth, faderColumn);
    // Over the top of the taps' panel, which cannot work without lines; the faders stay usable.
    l.linesWarning = l.tabPanel.withHeight (juce::jmin (l.tabPanel.getHeight(), 76));
    return l;
}

void EchonaAudioProcessorEditor::resized()
{
    const auto l = layOut (getWidth(), getHeight(), look.logoAreaHeight);
    sliderPanelArea = l.sliderPanel;
    tabPanelArea = l.tabPanel;
    drySlider.setBounds (l.drySlider);
    dryLabel.setBounds (l.dryLabel);
    wetSlider.setBounds (l.wetSlider);
    wetLabel.setBounds (l.wetLabel);
    tabs.setBounds (l.tabs);
    linesWarning.setBounds (l.linesWarning);
    placeOrderDisplay();
}

void EchonaAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { sliderPanelArea, tabPanelArea });
}

void EchonaAudioProcessorEditor::timerCallback()
{
    // This override replaces the frame's callback, so the frame's own periodic work runs only
    // through this call.
    EditorFrame::timerCallback();
    const bool unavailable = audioProcessor.delayLinesUnavailable();
    // Acting only on a change keeps toFront from reordering the children at every tick. Its false
    // argument leaves the keyboard focus where it is.
    if (linesWarning.isVisible() != unavailable)
    {
        linesWarning.setVisible (unavailable);
        if (unavailable)
            linesWarning.toFront (false);
    }
}
