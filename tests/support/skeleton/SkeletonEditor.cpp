/*
 * Builds and draws a one-panel editor: a captioned rotary dial for the gain_dB parameter and a
 * line of text on the order being processed. The constructor fills in the controls and attaches
 * the dial to the processor's parameter tree. Both resized and paint start from panelBounds, so
 * the controls stay aligned with the panel drawn behind them. From then on timerCallback polls the
 * processor's working order and refreshes the text.
 */
#include "SkeletonEditor.h"

#include "LookGeometry.h"
#include "SkeletonProcessor.h"

namespace
{
/** Panels are a shade darker than the editor's surface. */
const juce::Colour panelColour = vanto::customGrey.darker (0.3f);
constexpr float panelCorner = 8.0f;
// Used both to size the dial's text box and to leave that box out when drawRangeEnds works out the
// arc, so the two agree.
constexpr int dialTextBoxHeight = 20;
} // namespace

SkeletonEditor::SkeletonEditor (SkeletonAudioProcessor& p)
    : EditorFrame (p, { p.getName(), "0.1.0", vanto::LookScope::processWide, 33, true, {} }), skeleton (p)
{
    gainCaption.setText ("GAIN", juce::dontSendNotification);
    gainCaption.setFont (look.labelFont);
    gainCaption.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (gainCaption);

    gainDial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    gainDial.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, dialTextBoxHeight);
    gainDial.setTextValueSuffix (" dB");
    addAndMakeVisible (gainDial);
    // The attachment gives the dial the parameter's range, -60 to 12, which drawRangeEnds reads
    // back. The class declares it after gainDial, so it is destroyed before the slider it refers
    // to.
    gainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (skeleton.parameters,
                                                                                               "gain_dB", gainDial);
    bindControlToParameter (gainDial, "gain_dB");

    soundFieldLine.setFont (look.normalFont.withHeight (16.0f));
    soundFieldLine.setColour (juce::Label::textColourId, vanto::customLightGrey);
    soundFieldLine.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (soundFieldLine);
    showSoundField (skeleton.getWorkingOrder());

    finishSetUp (editorWidth, editorHeight);
}

SkeletonEditor::~SkeletonEditor() = default;

juce::Rectangle<int> SkeletonEditor::panelBounds() const
{
    return getLocalBounds().withTrimmedBottom (look.logoAreaHeight).reduced (15);
}

void SkeletonEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (vanto::customGrey.brighter (0.08f), 0.0f,
                                                       vanto::customGrey.darker (0.12f), static_cast<float> (getHeight())));
    g.fillAll();

    const auto panel = panelBounds().toFloat();
    juce::Path panelShape;
    panelShape.addRoundedRectangle (panel, panelCorner);
    // Drawn before the fill, so the panel covers the part of the shadow that falls inside it.
    look.panelShadow.drawForPath (g, panelShape);
    g.setColour (panelColour);
    g.fillPath (panelShape);

    // A hairline under the caption, as on the suite's other panels.
    g.setColour (vanto::customLightGrey.withAlpha (0.5f));
    const auto captionBottom = static_cast<float> (gainCaption.getBottom());
    g.drawHorizontalLine (juce::roundToInt (captionBottom), panel.getX() + 20.0f, panel.getRight() - 20.0f);

    drawRangeEnds (g);
    drawTitleStrip (g);
}

void SkeletonEditor::drawRangeEnds (juce::Graphics& g) const
{
    // The range's two ends, written just outside the ends of the dial's arc.
    const auto area = gainDial.getBounds().withTrimmedBottom (dialTextBoxHeight);
    const auto params = gainDial.getRotaryParameters();
    const auto dial = vanto::rotaryDial (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0.0f,
                                         params.startAngleRadians, params.endAngleRadians);

    g.setFont (look.labelFont.withHeight (12.0f));
    g.setColour (vanto::customLightGrey);
    const auto range = gainDial.getRange();
    const std::pair<float, double> ends[] { { params.startAngleRadians, range.getStart() },
                                            { params.endAngleRadians, range.getEnd() } };
    for (const auto& [angle, value] : ends)
    {
        // Each text is centred 16 pixels beyond the dial's radius, then moved down by 6. For the
        // range -60 to 12 they read "-60" and "+12": the number brings its own minus, but a plus
        // has to be added.
        const auto at = dial.centre.getPointOnCircumference (dial.radius + 16.0f, angle);
        const auto text = (value > 0 ? "+" : "") + juce::String (juce::roundToInt (value));
        g.drawText (text, juce::Rectangle<float> (40.0f, 14.0f).withCentre (at.translated (0.0f, 6.0f)),
                    juce::Justification::centred, false);
    }
}

void SkeletonEditor::resized()
{
    // The caption and the bottom line are cut off first and the dial gets the height that is left.
    // At an editor width of 420 the panel is 390 wide and this inner area 370, so the dial is held
    // to 170.
    auto panel = panelBounds().reduced (10);
    gainCaption.setBounds (panel.removeFromTop (26));
    panel.removeFromTop (6);
    soundFieldLine.setBounds (panel.removeFromBottom (22));
    gainDial.setBounds (panel.withSizeKeepingCentre (juce::jmin (panel.getWidth(), 170), panel.getHeight()));

    placeOrderDisplay();
}

void SkeletonEditor::timerCallback()
{
    EditorFrame::timerCallback();
    showSoundField (skeleton.getWorkingOrder());
}

void SkeletonEditor::showSoundField (int order)
{
    // As shownOrder starts at -1, the constructor's call sets the text for order 0 or above; later
    // timer calls leave the label alone until the order changes.
    if (order == shownOrder)
        return;

    shownOrder = order;
    const auto channels = vanto::numChannelsForOrder (order);
    soundFieldLine.setText ("Order " + juce::String (order) + juce::String::fromUTF8 (" \xc2\xb7 ")
                                + juce::String (channels) + (channels == 1 ? " channel" : " channels"),
                            juce::dontSendNotification);
}
