/*
 * Builds the editor that the compressor and the gate share; the deriving editors at the end supply
 * only a title and the label for the input gain. One table row per parameter drives the
 * constructor, which dresses, attaches and binds the slider of the same index. layOutEditor()
 * turns a size into rectangles without touching a component, resized() hands them out, and paint()
 * draws the panels kept from it. From then on the timer reconciles the display's range with the
 * processor's.
 */
#include "PluginEditor.h"

namespace
{
constexpr const char* versionText = "1.3.0";

// One row per slider. Row k goes with sliders[k] and parameterIDs[k], so a row can only move
// together with its parameter.
struct SliderSetUp
{
    const char* caption; // null: no caption
    juce::Slider::SliderStyle style;
    const char* suffix;
};

// In the parameter order.
const SliderSetUp sliderSetUps[] = {
    { "In Gain", juce::Slider::LinearVertical, " dB" },
    { "Threshold", juce::Slider::RotaryVerticalDrag, " dB" },
    { "Ratio", juce::Slider::RotaryVerticalDrag, " : 1" },
    { "Knee Width", juce::Slider::RotaryVerticalDrag, " dB" },
    { "Attack", juce::Slider::RotaryVerticalDrag, " ms" },
    { "Release", juce::Slider::RotaryVerticalDrag, " ms" },
    { "Out Gain", juce::Slider::LinearVertical, " dB" },
    { nullptr, juce::Slider::LinearVertical, "" },
};
// Rows of the table above that need their own treatment; these indices have to follow if the table
// is reordered.
constexpr int inputGainSlider = 0, makeUpGainSlider = 6, levelDetectSlider = 7;

void setUpCaption (juce::Label& label, const juce::String& text, const juce::Font& font)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false);
}
} // namespace

namespace vanto::dynamics
{
// Each removeFrom call cuts a strip off what is left, so the order of the calls decides the
// result. A strip larger than the rest takes just the rest, so a tiny editor gives empty areas,
// not negative ones.
EditorLayout layOutEditor (int width, int height)
{
    EditorLayout l;
    auto area = juce::Rectangle<int> (width, height);
    area.removeFromLeft (10);
    area.removeFromRight (10);
    area.removeFromTop (10);

    // Upper panel: a fader with its caption on each side, the display between them.
    l.topPanel = area.removeFromTop (juce::roundToInt (static_cast<double> (height) * 0.5));
    // A copy is cut up, since paint() needs the whole panel.
    auto top = l.topPanel;
    for (const auto& [slider, fromLeft] : { std::pair { inputGainSlider, true }, std::pair { makeUpGainSlider, false } })
    {
        auto column = fromLeft ? top.removeFromLeft (80) : top.removeFromRight (80);
        l.captions[static_cast<size_t> (slider)] = column.removeFromBottom (20);
        l.sliders[static_cast<size_t> (slider)] = column;
    }
    // At an editor width of 590 the panel is 570 wide and the two faders take 160, which leaves
    // the display 410.
    l.displayArea = top;

    // Lower panel: the detector switch at the right, five knobs in a row.
    area.removeFromTop (10);
    l.bottomPanel = area.removeFromTop (120);
    auto bottom = l.bottomPanel;
    auto detector = bottom.removeFromRight (80);
    detector.removeFromBottom (20);
    detector.removeFromTop (20);
    // Of the strip's 120 pixels, 20 stay free at each end and each label takes 20, so the switch
    // is 40 high. RMS goes at the top, where a vertical slider has its maximum.
    l.peakLabel = detector.removeFromBottom (20);
    l.rmsLabel = detector.removeFromTop (20);
    l.sliders[levelDetectSlider] = detector;

    bottom.removeFromLeft (5);
    bottom.removeFromTop (5);
    bottom.removeFromBottom (5);
    auto knobCaptions = bottom.removeFromBottom (20);
    // At a width of 590 the row has 570 - 80 - 5 = 485 pixels, so a knob gets 97. A remainder of
    // up to 4 pixels stays empty at the right.
    const int knobWidth = bottom.getWidth() / 5;
    for (size_t k = 1; k <= 5; ++k)
    {
        l.sliders[k] = bottom.removeFromLeft (knobWidth);
        l.captions[k] = knobCaptions.removeFromLeft (knobWidth);
    }
    return l;
}
} // namespace vanto::dynamics

DynamicsAudioProcessorEditor::DynamicsAudioProcessorEditor (DynamicsAudioProcessor& p, juce::AudioProcessorValueTreeState& vts,
                                                            const juce::String& title, std::unique_ptr<juce::Label> inputGainCaption)
    : EditorFrame (p, { title, versionText, vanto::LookScope::processWide, 22, true, {} }),
      display (p.visualiser),
      dynamicsProcessor (p)
{
    // The captions must exist before the loop below and resized() dereference them.
    captions[inputGainSlider] = std::move (inputGainCaption);
    for (size_t k = 1; k < captions.size(); ++k)
        captions[k] = std::make_unique<juce::Label>();

    for (size_t k = 0; k < sliders.size(); ++k)
    {
        const auto& setUp = sliderSetUps[k];
        const auto* id = DynamicsAudioProcessor::parameterIDs[k];
        auto& slider = sliders[k];

        // The null caption of the last row also keeps k = 7 away from captions, which has seven
        // entries.
        if (setUp.caption != nullptr)
        {
            setUpCaption (*captions[k], setUp.caption, look.labelFont);
            addAndMakeVisible (*captions[k]);
        }

        // The attachment takes range and value from the parameter, then carries changes both ways.
        attachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (vts, id, slider);
        addAndMakeVisible (slider);
        slider.setSliderStyle (setUp.style);
        if (static_cast<int> (k) == levelDetectSlider)
        {
            slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff263238));
        }
        else
        {
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);
            slider.setTextValueSuffix (setUp.suffix);
        }
        if (static_cast<int> (k) == inputGainSlider || static_cast<int> (k) == makeUpGainSlider)
            slider.getProperties().set ("FromCentre", true);

        bindControlToParameter (slider, id);
    }

    setUpCaption (peakLabel, "Peak", look.labelFont);
    setUpCaption (rmsLabel, "RMS", look.labelFont);
    addAndMakeVisible (peakLabel);
    addAndMakeVisible (rmsLabel);

    addAndMakeVisible (display);
    // The range the stored state holds, through the same guard as the processor's.
    display.showScale (DisplayGR::scaleForRange (dynamicsProcessor.getVisualiserRange()));
    // Set here so that the first tick does not mistake the stored range for a newly loaded one.
    agreedRangeDb = dynamicsProcessor.getVisualiserRange();

    finishSetUp (defaultWidth, defaultHeight);
}

DynamicsAudioProcessorEditor::~DynamicsAudioProcessorEditor()
{
    // No tick may come once the display and the other members that timerCallback() uses are being
    // destroyed.
    stopTimer();
}

void DynamicsAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawSurface (g);
    drawPanels (g, { topPanel, bottomPanel });
}

void DynamicsAudioProcessorEditor::resized()
{
    const auto l = vanto::dynamics::layOutEditor (getWidth(), getHeight());
    topPanel = l.topPanel;
    displayArea = l.displayArea;
    bottomPanel = l.bottomPanel;

    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k].setBounds (l.sliders[k]);
    for (size_t k = 0; k < captions.size(); ++k)
        captions[k]->setBounds (l.captions[k]);
    peakLabel.setBounds (l.peakLabel);
    rmsLabel.setBounds (l.rmsLabel);
    display.setBounds (displayArea);
    placeOrderDisplay();
}

void DynamicsAudioProcessorEditor::timerCallback()
{
    EditorFrame::timerCallback();

    // A state loaded since the last tick brings its range to the display; otherwise a range the
    // user picked since then is stored.
    const float stored = dynamicsProcessor.getVisualiserRange();
    // The stored range is tested first, so if both sides changed since the last tick, the loaded
    // state wins over the user's pick.
    if (stored != agreedRangeDb)
        display.showScale (DisplayGR::scaleForRange (stored));
    else if (display.rangeDb != agreedRangeDb)
        dynamicsProcessor.setVisualiserRange (display.rangeDb);
    // Read back, not copied from the display, because setVisualiserRange() ignores a range that is
    // not accepted.
    agreedRangeDb = dynamicsProcessor.getVisualiserRange();
}

//==================================================================================================
SqueezoAudioProcessorEditor::SqueezoAudioProcessorEditor (SqueezoAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : DynamicsAudioProcessorEditor (p, vts, "OrvelCompressor", std::make_unique<juce::Label>())
{
}

FloorixAudioProcessorEditor::FloorixAudioProcessorEditor (FloorixAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : DynamicsAudioProcessorEditor (p, vts, "OrvelGate", std::make_unique<Label_attachBelow>())
{
}
