/*
 * Lays out the monitor's controls and keeps them in step with the processor. The attachments tie
 * the method selector and the gain slider to their parameters, while a timer callback polls the
 * processor's atomics and state tree for the pictogram, the warnings and the binaural controls.
 * Choosing a method also writes the processor's method index directly, so the next tick already
 * shows the controls of the new method. Painting and layout take their panel rectangles from
 * shared functions or matching margins, so a change to one margin has to be carried through to the
 * others.
 */
#include "PluginEditor.h"

#include "HrtfSetFolders.h"

#include <cmath>

namespace
{
constexpr int binauralMethod = static_cast<int> (vanto::monitor::DecodingMethod::binaural);
} // namespace

// The order is the numbering of DecodingMethod: the item's index is stored as the method, so
// "Binaural" must stay at index 3.
const juce::StringArray DuophonAudioProcessorEditor::methodItems { "Cardioid decode", "UHJ Super Stereo (IIR)",
                                                                  "UHJ Super Stereo (FIR)", "Binaural" };

DuophonAudioProcessorEditor::DuophonAudioProcessorEditor (DuophonAudioProcessor& p,
                                                          juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelMonitor", "0.1.0", vanto::LookScope::editorOnly, 33, true,
                        [&p] { return p.getWorkingOrder(); } }),
      hrtfManager (p, look),
      audioProcessor (p)
{
    addAndMakeVisible (methodBox);
    addAndMakeVisible (methodImage);
    methodBox.addItemList (methodItems, 1);
    // The items must be in the box by now, because the attachment selects the parameter's current
    // choice as it is made. The listener joins only afterwards and misses that first selection.
    methodAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (vts, "method", methodBox);
    methodBox.setEditableText (false);
    methodBox.setJustificationType (juce::Justification::centred);
    methodBox.setTextWhenNothingSelected ({});
    methodBox.addListener (this);
    // Before the first audio block the processor's method may still be its initial one; the
    // editor shows the parameter's choice from the start.
    comboBoxChanged (&methodBox);

    currentHrtfLabel.setFont (juce::Font (9.0f));
    currentHrtfLabel.setJustificationType (juce::Justification::centredLeft);
    currentHrtfLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addChildComponent (currentHrtfLabel);

    gainSlider.setSliderStyle (juce::Slider::LinearVertical);
    gainSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
    gainSlider.setTextValueSuffix (" dB");
    gainSlider.getProperties().set ("FromCentre", true);
    addAndMakeVisible (gainSlider);
    gainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (vts, "gain_dB", gainSlider);
    bindControlToParameter (gainSlider, "gain_dB");

    gainLabel.setText ("Gain", juce::dontSendNotification);
    gainLabel.setFont (look.labelFont);
    gainLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (gainLabel);

    hrtfButton.onClick = [this] { hrtfManager.setVisible (true); };
    addChildComponent (hrtfButton);

    sampleRateWarning.setColour (juce::Label::textColourId, juce::Colours::red);
    sampleRateWarning.setJustificationType (juce::Justification::centred);
    addChildComponent (sampleRateWarning);

    hrtfWarning.setColour (juce::Label::textColourId, juce::Colours::red);
    hrtfWarning.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x99)));
    hrtfWarning.setJustificationType (juce::Justification::centredTop);
    addChildComponent (hrtfWarning);

    // Over everything else, the badge included, while shown.
    addChildComponent (hrtfManager);
    hrtfManager.setAlwaysOnTop (true);

    finishSetUp (editorWidth, editorHeight);
    // A first refresh by hand, so the pictogram and the hidden children are right before the first
    // tick.
    timerCallback();
}

DuophonAudioProcessorEditor::~DuophonAudioProcessorEditor()
{
    // Whatever calls back or refers to the controls is detached while they still exist.
    methodBox.removeListener (this);
    gainAttachment.reset();
    methodAttachment.reset();
}

juce::Rectangle<int> DuophonAudioProcessorEditor::methodPanelArea() const
{
    // At 375 wide this spans x 10 to 290, which leaves a gap of 10 before the gain column at 300.
    return { 10, 10, getWidth() - rightColumnWidth - 20, getHeight() - look.logoAreaHeight - 10 };
}

juce::Rectangle<int> DuophonAudioProcessorEditor::gainPanelArea() const
{
    // The right margin is cut from inside the column: at 375 wide the column is x 300 to 375 and
    // the panel 300 to 365.
    return getLocalBounds()
        .withTrimmedBottom (look.logoAreaHeight)
        .removeFromRight (rightColumnWidth)
        .withTrimmedTop (10)
        .withTrimmedRight (10);
}

void DuophonAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { methodPanelArea(), gainPanelArea() });
}

void DuophonAudioProcessorEditor::resized()
{
    auto gainArea = gainPanelArea();
    gainLabel.setBounds (gainArea.removeFromBottom (20));
    gainSlider.setBounds (gainArea);

    // Stays 5 inside the painted method panel: x 15 to 285 at 375 wide, from y 15.
    auto methodArea = getLocalBounds()
                          .withTrimmedBottom (look.logoAreaHeight)
                          .withTrimmedRight (rightColumnWidth)
                          .reduced (15, 0)
                          .withTrimmedTop (15);
    methodBox.setBounds (methodArea.removeFromTop (35));
    methodImage.setBounds (methodArea);

    // The warnings lie over the top of the pictogram.
    sampleRateWarning.setBounds (methodImage.getBounds().withHeight (20));
    hrtfWarning.setBounds (sampleRateWarning.getBounds().translated (0, 20).withHeight (50));

    const auto image = methodImage.getBounds();
    hrtfButton.setBounds (image.getRight() - 50, image.getBottom() - 30, 50, 25);
    // Runs the full width, beneath the button, which was added later and so stays in front and
    // takes the clicks.
    currentHrtfLabel.setBounds (image.getX(), image.getBottom() - 22, image.getWidth(), 20);

    placeOrderDisplay();
    hrtfManager.setBounds (getLocalBounds());
}

void DuophonAudioProcessorEditor::timerCallback()
{
    EditorFrame::timerCallback();

    // The pictogram follows the parameter, the rest the method the processor runs.
    const float methodValue = audioProcessor.parameters.getRawParameterValue ("method")->load();
    // Converting a non-finite float to int is undefined, so such a value becomes -1, which is no
    // method's number.
    const int shownMethod = std::isfinite (methodValue) ? static_cast<int> (methodValue) : -1;
    if (shownMethod != methodImage.shownMethod)
    {
        methodImage.shownMethod = shownMethod;
        methodImage.repaint();
    }

    const bool isBinaural = audioProcessor.methodIndex.load() == binauralMethod;
    hrtfButton.setVisible (isBinaural);
    currentHrtfLabel.setVisible (isBinaural);
    if (isBinaural)
    {
        const auto current = audioProcessor.getStateProperty (DuophonAudioProcessor::propertyCurrentHRTF);
        currentHrtfLabel.setText ("Current HRTF: \n" + HrtfSetFolders::displayNameFor (current.toString()),
                                  juce::dontSendNotification);
    }

    // Judged from the rate itself, so nothing is shown before the first preparation.
    const double rate = audioProcessor.preparedSampleRate.load();
    // The prepared rate starts at 44100, a supported one, whereas the processor's
    // sampleRateSupported flag starts false and would raise the warning at once.
    const bool rateSupported = DuophonAudioProcessor::isSupportedSampleRate (rate);
    sampleRateWarning.setVisible (! rateSupported);
    if (! rateSupported)
        sampleRateWarning.setText ("Sample rate " + juce::String (rate) + " Hz is not supported!", juce::dontSendNotification);

    // The flag is refreshed only by preparation and binaural rendering, so under another method it
    // may be out of date and is ignored.
    const bool binauralWithoutSet = isBinaural && ! audioProcessor.hrtfAvailable.load();
    hrtfWarning.setVisible (binauralWithoutSet);
    if (binauralWithoutSet)
        hrtfWarning.setText ("HRTF is not available for order " + juce::String (audioProcessor.getWorkingOrder())
                                 + ". Output silenced. Please reload .sofa file to generate HRTF.",
                             juce::dontSendNotification);
}

// The attachment sets the parameter; the index stored here is only a preview, which the next
// processBlock() or reset() overwrites from the parameter. With nothing selected it is -1, which
// counts as not binaural.
void DuophonAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    // The editor follows a new choice at once, before the next audio block.
    if (box == &methodBox)
        audioProcessor.methodIndex = methodBox.getSelectedItemIndex();
}
