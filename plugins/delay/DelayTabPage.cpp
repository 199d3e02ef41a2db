/*
 * Builds, binds and lays out the controls of one delay tap, and keeps their enabled state in step
 * with the bypass and sync buttons. The constructor sets up the controls and registers the page as
 * button listener; attach then connects them to the tap's parameters, and a button that this
 * switches on calls back into followButton. That method treats the two buttons differently, so the
 * order in which they change matters. Geometry is computed by layOut from the size alone, and
 * resized merely applies it.
 */
#include "DelayTabPage.h"

#include "PluginProcessor.h"

namespace
{
constexpr int labelColumnWidth = 75;
constexpr int bypassInset = 102;
constexpr int dialLabelHeight = 15;

void setUpCaption (juce::Label& label, const juce::String& text, const juce::Font& font)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (font);
}

// Negative sizes become 0, so a page too small for its fixed margins yields empty boxes rather
// than inverted ones.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, juce::jmax (0, w), juce::jmax (0, h) };
}
} // namespace

// The position in this list is what ties a text to a parameter value, so inserting or reordering
// entries changes what a stored choice shows.
const juce::StringArray DelayTabPage::syncFactorTexts { "1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "1/5",
                                                        "1/4",  "1/3",  "1/2",  "2/3",  "3/4", "1",   "3/2",
                                                        "2",    "3",    "4",    "5",    "6",   "8" };

DelayTabPage::DelayTabPage (const juce::Font& labelFont)
{
    // Stops the build when the processor's count changes, as a prompt to update the texts. The
    // strings themselves are not counted by the compiler.
    static_assert (EchonaAudioProcessor::numSyncFactors == 20);

    // The list names its element type because the controls are of different classes, from which no
    // common pointer type could be deduced.
    for (auto* c : std::initializer_list<juce::Component*> { &delayTimeSlider, &gainSlider, &feedbackSlider, &yawSlider,
                                                             &pitchSlider, &rollSlider, &bypassButton, &syncButton,
                                                             &syncFactorBox })
        addAndMakeVisible (c);

    delayTimeSlider.setTextValueSuffix (" ms");
    for (auto* level : { &gainSlider, &feedbackSlider })
        level->setTextValueSuffix (" dB");
    for (auto* linear : { &delayTimeSlider, &gainSlider, &feedbackSlider })
        linear->setNumDecimalPlacesToDisplay (1);

    // Item IDs start at 1 because a ComboBox reserves 0 for no selection. The items must be in
    // place before attach, whose attachment spreads the parameter's range over the number of
    // items.
    syncFactorBox.addItemList (syncFactorTexts, 1);

    const std::pair<juce::Label*, const char*> captions[] { { &delayLabel, "Delay" }, { &levelLabel, "Level" },
                                                            { &feedbackLabel, "Feedback" }, { &yawLabel, "Yaw" },
                                                            { &pitchLabel, "Pitch" }, { &rollLabel, "Roll" } };
    for (const auto& [label, text] : captions)
    {
        addAndMakeVisible (label);
        setUpCaption (*label, text, labelFont);
    }

    // Full turns that start and end at the bottom, filled from the centre value.
    for (auto* dial : { &yawSlider, &pitchSlider, &rollSlider })
    {
        // Holds until attach, when the slider attachment installs the parameter's own range.
        dial->setRange (-180.0, 180.0, 1.0);
        dial->setSliderStyle (juce::Slider::Rotary);
        dial->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 12);
        // JUCE measures these angles clockwise from the top, so pi and 3 pi are both the bottom
        // and 0 degrees, halfway at 2 pi, is the top. The final false lets a drag run past the end
        // instead of stopping there.
        dial->setRotaryParameters (juce::MathConstants<float>::pi, 3.0f * juce::MathConstants<float>::pi, false);
        // The slider itself ignores this property; it is there for drawing code to look up.
        dial->getProperties().set ("fromCentre", true);
        // These two bytes are the degree sign in UTF-8, which a plain String constructor would not
        // decode.
        dial->setTextValueSuffix (juce::String::fromUTF8 ("\xc2\xb0"));
    }

    // A TextButton does not latch by default, whereas the sync ToggleButton already does.
    bypassButton.setClickingTogglesState (true);
    bypassButton.addListener (this);
    syncButton.addListener (this);

    // Sets the starting state directly: an attachment that leaves its button off triggers no
    // click, so followButton may not run at all while the page is being bound.
    syncFactorBox.setEnabled (syncButton.getToggleState());
    delayTimeSlider.setEnabled (! syncButton.getToggleState());
}

DelayTabPage::~DelayTabPage()
{
    bypassButton.removeListener (this);
    syncButton.removeListener (this);
}

void DelayTabPage::attach (juce::AudioProcessorValueTreeState& parameters, int tap)
{
    using Slider = juce::AudioProcessorValueTreeState::SliderAttachment;
    using Button = juce::AudioProcessorValueTreeState::ButtonAttachment;
    // Joins the tap number and a suffix into a parameter ID, so the pages of different taps share
    // this code.
    const auto id = [tap] (const char* suffix) { return EchonaAudioProcessor::tapParameterID (tap, suffix); };

    delayTimeAttachment = std::make_unique<Slider> (parameters, id ("_time"), delayTimeSlider);
    gainAttachment = std::make_unique<Slider> (parameters, id ("_dBgain"), gainSlider);
    feedbackAttachment = std::make_unique<Slider> (parameters, id ("_dBfeedback"), feedbackSlider);
    yawAttachment = std::make_unique<Slider> (parameters, id ("_yaw"), yawSlider);
    pitchAttachment = std::make_unique<Slider> (parameters, id ("_pitch"), pitchSlider);
    rollAttachment = std::make_unique<Slider> (parameters, id ("_roll"), rollSlider);

    // Each attachment that switches its button on runs buttonClicked: bypass first, then sync.
    bypassAttachment = std::make_unique<Button> (parameters, id ("_bypass"), bypassButton);
    // With both parameters on, the bypass click first disables the time slider and the factor box
    // while sync still reads off; this click then enables the box. Binding in the reverse order
    // would leave the box disabled.
    syncAttachment = std::make_unique<Button> (parameters, id ("_sync"), syncButton);
    syncFactorAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        parameters, id ("_syncFactor"), syncFactorBox);
}

void DelayTabPage::buttonClicked (juce::Button* button)
{
    followButton (*button);
}

void DelayTabPage::followButton (const juce::Button& changed)
{
    // The button has already changed when its listener is called, so this reads the new state.
    const bool synced = syncButton.getToggleState();
    if (&changed == &syncButton)
    {
        // The sync switch drives the time controls alone, whatever the bypass.
        syncFactorBox.setEnabled (synced);
        delayTimeSlider.setEnabled (! synced);
        return;
    }

    // The toggled-on state means bypassed. This branch recomputes the time controls from both
    // buttons, so leaving bypass enables just the one that sync selects.
    const bool active = ! bypassButton.getToggleState();
    delayTimeSlider.setEnabled (active && ! synced);
    delayLabel.setEnabled (active && ! synced);
    syncFactorBox.setEnabled (active && synced);
    for (auto* c : std::initializer_list<juce::Component*> { &gainSlider, &feedbackSlider, &yawSlider, &pitchSlider,
                                                             &rollSlider, &syncButton, &levelLabel, &feedbackLabel,
                                                             &yawLabel, &pitchLabel, &rollLabel })
        c->setEnabled (active);
    // The text names the current state, not what a click would do.
    bypassButton.setButtonText (active ? "Active" : "Bypassed");
}

DelayTabPage::Layout DelayTabPage::layOut (int w, int h)
{
    // A page of 400 x 320 gives rows of 40: sync at the top, sliders at y 40, 80 and 120, dials
    // from 160 to 265, their labels down to 280, and the bypass button from 284 to 316.
    const int c = h / 8;
    Layout l;
    // The switch takes w - w / 4 rather than three quarters, so the two always meet exactly: a
    // width of 403 splits into 303 and 100.
    l.syncFactorBox = box (w - w / 4, 0, w / 4, c);
    l.syncButton = box (0, 0, w - w / 4, c);

    juce::Rectangle<int>* labels[] { &l.delayLabel, &l.levelLabel, &l.feedbackLabel };
    juce::Rectangle<int>* sliders[] { &l.delayTimeSlider, &l.gainSlider, &l.feedbackSlider };
    for (int row = 1; row <= 3; ++row)
    {
        *labels[row - 1] = box (0, row * c, labelColumnWidth, c);
        *sliders[row - 1] = box (labelColumnWidth, row * c, w - labelColumnWidth, c);
    }

    juce::Rectangle<int>* dials[] { &l.yawSlider, &l.pitchSlider, &l.rollSlider };
    juce::Rectangle<int>* dialLabels[] { &l.yawLabel, &l.pitchLabel, &l.rollLabel };
    // Dial height is measured back from the bottom, so the pixels lost in h / 8 go to the dials: a
    // height of 327 makes them 112 high instead of 105. The remainder of w / 3, at most two
    // pixels, stays free on the right.
    for (int column = 0; column < 3; ++column)
    {
        *dials[column] = box (column * (w / 3), 4 * c, w / 3, h - 5 * c - dialLabelHeight);
        *dialLabels[column] = box (column * (w / 3), h - c - dialLabelHeight, w / 3, dialLabelHeight);
    }

    // Leaves 4 pixels above and below; at widths of 204 or less the two insets use up the page and
    // the button gets no width.
    l.bypassButton = box (bypassInset, h - c + 4, w - 2 * bypassInset, c - 8);
    return l;
}

void DelayTabPage::resized()
{
    // layOut is static and touches no component, so the geometry can be computed without a page.
    const auto l = layOut (getWidth(), getHeight());
    syncButton.setBounds (l.syncButton);
    syncFactorBox.setBounds (l.syncFactorBox);
    delayLabel.setBounds (l.delayLabel);
    levelLabel.setBounds (l.levelLabel);
    feedbackLabel.setBounds (l.feedbackLabel);
    delayTimeSlider.setBounds (l.delayTimeSlider);
    gainSlider.setBounds (l.gainSlider);
    feedbackSlider.setBounds (l.feedbackSlider);
    yawSlider.setBounds (l.yawSlider);
    pitchSlider.setBounds (l.pitchSlider);
    rollSlider.setBounds (l.rollSlider);
    yawLabel.setBounds (l.yawLabel);
    pitchLabel.setBounds (l.pitchLabel);
    rollLabel.setBounds (l.rollLabel);
    bypassButton.setBounds (l.bypassButton);
}
