/*
 * Builds the de-esser's window, ties its controls to the parameters and shows the processor's two
 * levels. The constructor configures the meters, then walks controlSpecs, sliders() and captions
 * with one shared index; resized uses the same index for the layout's rectangles. These lists must
 * therefore keep the same order. On each timer tick, refreshMeters reads the linear levels,
 * converts them to dB and passes them to the meters, while paint draws the panels from the areas
 * that resized stored.
 */
#include "PluginEditor.h"

namespace
{
// What the constructor needs to set up one slider; the parameterID must name a parameter in the
// value tree state.
struct ControlSpec
{
    const char* caption;
    const char* parameterID;
    juce::Slider::SliderStyle style;
    int textBoxWidth;
    const char* suffix; // UTF-8
};

// In the order of the parameters, which is also the order of the host's parameter indices.
const ControlSpec controlSpecs[] = {
    { "Azimuth", "virtualMicAzimuth", juce::Slider::Rotary, 55, "\xc2\xb0" },
    { "Elevation", "virtualMicElevation", juce::Slider::LinearVertical, 70, "\xc2\xb0" },
    { "Focus", "virtualMicFocus", juce::Slider::RotaryVerticalDrag, 70, "%" },
    { "Frequency", "bandCentre", juce::Slider::RotaryVerticalDrag, 70, " Hz" },
    { "Bandwidth", "bandWidth", juce::Slider::RotaryVerticalDrag, 70, " Oct." },
    { "Threshold", "threshold", juce::Slider::RotaryVerticalDrag, 70, " dB" },
    { "Ratio", "ratio", juce::Slider::RotaryVerticalDrag, 70, " : 1" },
    { "Attack", "attackTime", juce::Slider::RotaryVerticalDrag, 70, " ms" },
    { "Release", "releaseTime", juce::Slider::RotaryVerticalDrag, 70, " ms" },
};

constexpr int textBoxHeight = 15;
} // namespace

OrvelDeesserAudioProcessorEditor::OrvelDeesserAudioProcessorEditor (OrvelDeesserAudioProcessor& p,
                                                                    juce::AudioProcessorValueTreeState& vts)
    : EditorFrame (p, { "OrvelDeesser", versionText, vanto::LookScope::processWide, 33, true, {} }),
      audioProcessor (p),
      valueTreeState (vts)
{
    // The gain hangs from the top over 20 dB; the band level rises from the bottom over 60 dB.
    addAndMakeVisible (gainMeter);
    gainMeter.setGainReductionMode (true);
    gainMeter.setShowTickLabels (true);
    gainMeter.setMinimumLevel (-20.0f);
    // A new meter has a proportion of 0, which in gain-reduction mode draws a full bar. 0 dB makes
    // the proportion 1, so the meter shows no reduction before the first timer tick.
    gainMeter.setLevel (0.0f);
    gainMeter.setBarColour (juce::Colours::red.darker (0.4f));
    gainMeter.setTickColour (vanto::customLightGrey);

    addAndMakeVisible (bandMeter);
    bandMeter.setShowTickLabels (true);
    // This equals the meter's own default, so the call returns early; it states the scale next to
    // that of the gain meter.
    bandMeter.setMinimumLevel (-60.0f);
    bandMeter.setBarColour (juce::Colours::green.darker (0.4f));
    bandMeter.setTickColour (vanto::customLightGrey);

    const auto all = sliders();
    for (size_t i = 0; i < all.size(); ++i)
    {
        // The loop length comes from sliders(), not from this table. A slider added there without
        // a row here would read past the end of controlSpecs.
        const auto& spec = controlSpecs[i];
        auto& slider = *all[i];
        auto& caption = captions[i];
        addAndMakeVisible (slider);
        addAndMakeVisible (caption);
        caption.setText (spec.caption, juce::dontSendNotification);
        caption.setFont (look.labelFont);
        caption.setJustificationType (juce::Justification::centred);

        // The attachment gives the slider the parameter's range and current value, then carries
        // changes both ways for as long as it lives.
        sliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            valueTreeState, spec.parameterID, slider);
        slider.setSliderStyle (spec.style);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, spec.textBoxWidth, textBoxHeight);
        // Some suffixes hold bytes outside ASCII, which the plain juce::String constructor does
        // not accept, hence the explicit UTF-8 conversion.
        slider.setTextValueSuffix (juce::String::fromUTF8 (spec.suffix));
        bindControlToParameter (slider, spec.parameterID);
    }

    // The azimuth is a full turn that starts and ends at the bottom, growing to the left, filled
    // from the front; the elevation fills from the horizon.
    azimuthSlider.setRotaryParameters (juce::MathConstants<float>::pi, 3.0f * juce::MathConstants<float>::pi, false);
    // Property names are case-sensitive, so this key and the one set on the elevation slider are
    // two different properties.
    azimuthSlider.getProperties().set ("fromCentre", true);
    elevationSlider.getProperties().set ("FromCentre", true);

    monitorAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState,
                                                                                              "monitorBand", monitorButton);
    monitorButton.setButtonText ("Monitor");
    addAndMakeVisible (monitorButton);

    // The height adds the look's logo strip to the content; resized hands the same logoAreaHeight
    // to layOut, so the two must stay in step.
    finishSetUp (deesser_editor::editorWidth, deesser_editor::contentHeight + look.logoAreaHeight);
}

OrvelDeesserAudioProcessorEditor::~OrvelDeesserAudioProcessorEditor()
{
    // Ends the callbacks before the meters they update are destroyed.
    stopTimer();
}

// The pointers refer to members and are valid only while the editor lives. Changing the order here
// means changing controlSpecs and the layout's slider and caption arrays too.
std::array<juce::Slider*, 9> OrvelDeesserAudioProcessorEditor::sliders() noexcept
{
    return { &azimuthSlider, &elevationSlider, &focusSlider, &frequencySlider, &bandwidthSlider,
             &thresholdSlider, &ratioSlider, &attackSlider, &releaseSlider };
}

//==============================================================================
float OrvelDeesserAudioProcessorEditor::levelInDb (float linear) noexcept
{
    // gainToDecibels returns the -100 floor for inputs that are not above 0, NaN included. A gain
    // of 0.5 gives about -6 dB, which fills roughly the top 30 percent of the 20 dB gain meter.
    return juce::Decibels::gainToDecibels (linear, -100.0f);
}

// Both meters are updated in separate statements, so a change in the first never skips the second.
// The two loads are independent and need not belong to the same block.
int OrvelDeesserAudioProcessorEditor::refreshMeters()
{
    int changed = 0;
    changed += gainMeter.setLevel (levelInDb (audioProcessor.gainLevel.load())) ? 1 : 0;
    changed += bandMeter.setLevel (levelInDb (audioProcessor.bandLevel.load())) ? 1 : 0;
    return changed;
}

// This replaces the frame's own callback, so without the base call the order badge would stop
// updating.
void OrvelDeesserAudioProcessorEditor::timerCallback()
{
    refreshMeters();
    EditorFrame::timerCallback(); // the order badge
}

//==============================================================================
void OrvelDeesserAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Order matters: the surface goes down first, the panels over it and the headings on top.
    // Child components are drawn after this method returns.
    drawSurface (g);
    drawPanels (g, { micPanelArea, dynamicsPanelArea });

    g.setColour (juce::Colours::white);
    g.setFont (look.titleFont.withHeight (20.0f));
    for (const auto* heading : { &micHeading, &dynamicsHeading })
        g.drawText (heading->getText(), heading->getBounds().translated (5, 0), juce::Justification::topLeft, true);
}

// Derives every rectangle from the current size in one call. The panel areas and heading bounds
// are only stored here, for paint to use.
void OrvelDeesserAudioProcessorEditor::resized()
{
    const auto l = deesser_editor::layOut (getWidth(), getHeight(), look.logoAreaHeight);

    bandMeter.setBounds (l.bandMeter);
    gainMeter.setBounds (l.gainMeter);
    dynamicsPanelArea = l.dynamicsPanel;
    dynamicsHeading.setBounds (l.dynamicsHeading);
    monitorButton.setBounds (l.monitorButton);
    micPanelArea = l.micPanel;
    micHeading.setBounds (l.micHeading);

    const auto all = sliders();
    for (size_t i = 0; i < all.size(); ++i)
    {
        // Slider and caption i take rectangle i, so the layout has to list them in the order of
        // sliders().
        all[i]->setBounds (l.sliders[i]);
        captions[i].setBounds (l.captions[i]);
    }

    placeOrderDisplay();
}
