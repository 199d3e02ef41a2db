/*
 * Builds the controls of one band and ties each to its parameter, after which values pass both
 * ways through the attachments with no further code here. The constructor sets the controls up
 * first and makes the attachments last, since these load the current parameter values into them.
 * Layout is left to resized().
 */
#include "EqTabPage.h"

#include "PluginProcessor.h"

// The index in this list is the type's parameter value, 0 to 6, so Peak/cut is 2; a new entry also
// needs the parameter's range widened.
const juce::StringArray EqTabPage::typeNames { "Low shelf", "High pass", "Peak/cut", "Low pass",
                                               "High shelf", "Band pass", "Notch" };

EqTabPage::EqTabPage (juce::AudioProcessorValueTreeState& parameters, int band)
{
    using BandParameter = TonalisAudioProcessor::BandParameter;
    setLookAndFeel (&look);

    for (auto* c : std::initializer_list<juce::Component*> { &gainSlider, &freqSlider, &qSlider, &bypassButton, &typeBox })
        addAndMakeVisible (c);

    for (auto* slider : { &gainSlider, &freqSlider, &qSlider })
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 75, 20);
    gainSlider.setTextValueSuffix (" dB");
    gainSlider.getProperties().set ("FromCentre", true);
    freqSlider.setTextValueSuffix (" Hz");

    // Item IDs start at 1 because JUCE keeps 0 for no selection. The list must be filled before
    // typeAttachment is made, which selects an item from the parameter's value.
    typeBox.addItemList (typeNames, 1);

    for (auto [label, text] : { std::pair { &gainLabel, "Gain" }, { &freqLabel, "Frequency" }, { &qLabel, "Q" } })
    {
        addAndMakeVisible (label);
        label->setFont (look.labelFont);
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
    }

    auto id = [band] (BandParameter p) { return TonalisAudioProcessor::parameterID (p, band); };
    using Attachments = juce::AudioProcessorValueTreeState;
    gainAttachment = std::make_unique<Attachments::SliderAttachment> (parameters, id (BandParameter::gain), gainSlider);
    freqAttachment = std::make_unique<Attachments::SliderAttachment> (parameters, id (BandParameter::frequency), freqSlider);
    qAttachment = std::make_unique<Attachments::SliderAttachment> (parameters, id (BandParameter::q), qSlider);
    bypassAttachment = std::make_unique<Attachments::ButtonAttachment> (parameters, id (BandParameter::bypass), bypassButton);
    typeAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameters, id (BandParameter::type), typeBox);
}

EqTabPage::~EqTabPage()
{
    setLookAndFeel (nullptr);
}

void EqTabPage::resized()
{
    // Four rows of a quarter of the height each, 10 pixels in from the sides, the last 10 pixels
    // of the height left free.
    const int x = 10, w = getWidth() - 20;
    const int label = juce::jmin (labelWidth, w);
    const int row = juce::roundToInt (0.25f * static_cast<float> (getHeight()));
    auto area = juce::Rectangle<int> (x, 0, w, getHeight() - 10);

    // Takes the next row off the top, so the calls run in screen order. At a height of 160 the
    // first three rows are 40 high and the last gets the remaining 30.
    auto place = [&] (juce::Component& left, juce::Component& right, int leftWidth) {
        auto r = area.removeFromTop (row);
        left.setBounds (r.removeFromLeft (leftWidth));
        right.setBounds (r);
    };
    place (gainLabel, gainSlider, label);
    place (freqLabel, freqSlider, label);
    place (qLabel, qSlider, label);
    place (bypassButton, typeBox, w - typeBoxWidth);
}
