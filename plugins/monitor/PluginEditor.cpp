#include "PluginEditor.h"

namespace
{
/** The editor's surface is the suite's grey, a shade darker; the panels are the grey itself. */
const juce::Colour surfaceColour = vanto::customGrey.darker (0.3f);
constexpr float panelCorner = 8.0f;
constexpr int rightColumnWidth = 75;
} // namespace

const juce::StringArray DuophonAudioProcessorEditor::methodItems { "Cardioid decode", "UHJ Super Stereo (IIR)",
                                                                  "UHJ Super Stereo (FIR)", "Binaural" };

DuophonAudioProcessorEditor::DuophonAudioProcessorEditor (DuophonAudioProcessor& p,
                                                          juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelMonitor", "0.1.0", vanto::LookScope::editorOnly, 33, true,
                        [&p] { return p.getWorkingOrder(); } }),
      audioProcessor (p)
{
    addAndMakeVisible (methodBox);
    methodBox.addItemList (methodItems, 1);
    methodAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (vts, "method", methodBox);
    methodBox.setEditableText (false);
    methodBox.setJustificationType (juce::Justification::centred);
    methodBox.addListener (this);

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

    sampleRateWarning.setColour (juce::Label::textColourId, juce::Colours::red);
    sampleRateWarning.setJustificationType (juce::Justification::centred);
    addChildComponent (sampleRateWarning);

    hrtfWarning.setColour (juce::Label::textColourId, juce::Colours::red);
    hrtfWarning.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x99)));
    hrtfWarning.setJustificationType (juce::Justification::centredTop);
    addChildComponent (hrtfWarning);

    finishSetUp (editorWidth, editorHeight);
    timerCallback();
}

DuophonAudioProcessorEditor::~DuophonAudioProcessorEditor()
{
    methodBox.removeListener (this);
}

juce::Rectangle<int> DuophonAudioProcessorEditor::methodPanelArea() const
{
    return { 10, 10, getWidth() - rightColumnWidth - 20, getHeight() - look.logoAreaHeight - 10 };
}

juce::Rectangle<int> DuophonAudioProcessorEditor::gainPanelArea() const
{
    return getLocalBounds()
        .withTrimmedBottom (look.logoAreaHeight)
        .removeFromRight (rightColumnWidth)
        .withTrimmedTop (10)
        .withTrimmedRight (10);
}

void DuophonAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (surfaceColour);
    drawTitleStrip (g);

    for (const auto& area : { methodPanelArea(), gainPanelArea() })
    {
        juce::Path panel;
        panel.addRoundedRectangle (area.toFloat(), panelCorner);
        look.panelShadow.drawForPath (g, panel);
        g.setColour (vanto::customGrey);
        g.fillPath (panel);
    }
}

void DuophonAudioProcessorEditor::resized()
{
    auto gainArea = gainPanelArea();
    gainLabel.setBounds (gainArea.removeFromBottom (20));
    gainSlider.setBounds (gainArea);

    auto methodArea = getLocalBounds()
                          .withTrimmedBottom (look.logoAreaHeight)
                          .withTrimmedRight (rightColumnWidth)
                          .withTrimmedLeft (15)
                          .withTrimmedRight (15)
                          .withTrimmedTop (15);
    methodBox.setBounds (methodArea.removeFromTop (35));
    sampleRateWarning.setBounds (methodArea.removeFromTop (20));
    hrtfWarning.setBounds (methodArea.removeFromTop (50));

    placeOrderDisplay();
}

void DuophonAudioProcessorEditor::timerCallback()
{
    EditorFrame::timerCallback();

    // Judged from the rate itself, so nothing is shown before the first preparation.
    const double rate = audioProcessor.preparedSampleRate.load();
    const bool rateSupported = DuophonAudioProcessor::isSupportedSampleRate (rate);
    sampleRateWarning.setVisible (! rateSupported);
    if (! rateSupported)
        sampleRateWarning.setText ("Sample rate " + juce::String (rate) + " Hz is not supported!", juce::dontSendNotification);

    const bool binauralWithoutSet = audioProcessor.methodIndex.load() == static_cast<int> (vanto::monitor::DecodingMethod::binaural)
                                    && ! audioProcessor.hrtfAvailable.load();
    hrtfWarning.setVisible (binauralWithoutSet);
    if (binauralWithoutSet)
        hrtfWarning.setText ("No HRTF set is loaded for order " + juce::String (audioProcessor.getWorkingOrder())
                                 + ". Output silenced.",
                             juce::dontSendNotification);
}

void DuophonAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    // The editor follows a new choice at once, before the next audio block.
    if (box == &methodBox)
        audioProcessor.methodIndex = methodBox.getSelectedItemIndex();
}
