// The de-esser's editor without a window: its layout, the controls and the parameters they stand
// for, the level meter (proportion, bar, ticks, repaints only on change), the meters and the badge
// following the processor, the look kept by one editor when another closes, and what it paints.

#include "LookTestSupport.h"
#include "PluginEditor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using Rect = juce::Rectangle<int>;
using vanto::test::Expect;

namespace
{
/** A processor with the buses it has in a host, and its editor with the timer stopped: the tests
    run the timer's work at the moments they choose. */
struct EditorRig
{
    std::unique_ptr<OrvelDeesserAudioProcessor> processor;
    std::unique_ptr<OrvelDeesserAudioProcessorEditor> editor;

    EditorRig()
    {
        {
            vanto::test::PluginWrapperScope scope (juce::AudioProcessor::wrapperType_VST3);
            processor = std::make_unique<OrvelDeesserAudioProcessor>();
        }
        editor = std::make_unique<OrvelDeesserAudioProcessorEditor> (*processor, processor->parameters);
        editor->stopTimer();
    }
    ~EditorRig() { editor.reset(); }

    OrvelDeesserAudioProcessorEditor& e() { return *editor; }
};

/** The pixels of an area that a condition holds for. */
int countPixels (const juce::Image& image, Rect area, const std::function<bool (juce::Colour)>& condition)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += condition (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool near (juce::Colour seen, juce::Colour wanted, int tolerance)
{
    return vanto::test::channelDistance (seen, wanted) < tolerance;
}

const char* const captionTexts[] = { "Azimuth", "Elevation", "Focus", "Frequency", "Bandwidth",
                                     "Threshold", "Ratio", "Attack", "Release" };
} // namespace

//==============================================================================
TEST (DeesserEditorLayout, RectanglesOfTheFullSizeEditor)
{
    const auto l = deesser_editor::layOut (350, 410, 40);
    EXPECT_EQ (l.bandMeter, Rect (10, 10, 30, 360));
    EXPECT_EQ (l.gainMeter, Rect (310, 10, 30, 360));
    EXPECT_EQ (l.dynamicsPanel, Rect (45, 10, 260, 225));
    EXPECT_EQ (l.dynamicsHeading, Rect (45, 10, 125, 20));
    EXPECT_EQ (l.monitorButton, Rect (175, 15, 125, 20));
    EXPECT_EQ (l.micPanel, Rect (45, 245, 260, 125));
    EXPECT_EQ (l.micHeading, Rect (45, 245, 260, 20));

    const Rect sliders[] = {
        { 50, 270, 83, 75 }, { 133, 270, 83, 75 }, { 216, 270, 84, 75 }, // Azimuth, Elevation, Focus
        { 50, 35, 83, 77 },  { 133, 35, 83, 77 },  { 216, 35, 83, 77 },  // Frequency, Bandwidth, Threshold
        { 50, 137, 83, 77 }, { 133, 137, 83, 77 }, { 216, 137, 83, 77 }, // Ratio, Attack, Release
    };
    const Rect captions[] = {
        { 50, 345, 83, 20 }, { 133, 345, 83, 20 }, { 216, 345, 84, 20 },
        { 50, 112, 83, 20 }, { 133, 112, 83, 20 }, { 216, 112, 83, 20 },
        { 50, 214, 83, 16 }, { 133, 214, 83, 16 }, { 216, 214, 83, 16 },
    };
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (l.sliders[i], sliders[i]) << captionTexts[i];
        EXPECT_EQ (l.captions[i], captions[i]) << captionTexts[i];
    }

    // The editor itself: 350 x 410, everything where the layout puts it, the badge in the strip.
    EditorRig rig;
    auto& e = rig.e();
    EXPECT_EQ (e.getWidth(), 350);
    EXPECT_EQ (e.getHeight(), 410);
    EXPECT_EQ (e.bandMeter.getBounds(), l.bandMeter);
    EXPECT_EQ (e.gainMeter.getBounds(), l.gainMeter);
    EXPECT_EQ (e.monitorButton.getBounds(), l.monitorButton);
    EXPECT_EQ (e.dynamicsPanelArea, l.dynamicsPanel);
    EXPECT_EQ (e.micPanelArea, l.micPanel);
    EXPECT_EQ (e.micHeading.getBounds(), l.micHeading);
    EXPECT_EQ (e.dynamicsHeading.getBounds(), l.dynamicsHeading);
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (e.sliders()[i]->getBounds(), l.sliders[i]) << captionTexts[i];
        EXPECT_EQ (e.captions[i].getBounds(), l.captions[i]) << captionTexts[i];
    }
    EXPECT_EQ (e.getOrderDisplay().getBounds(), Rect (10, 375, 30, 30));
}

TEST (DeesserEditorLayout, ASmallerEditorLosesTheMicrophonePanelFirstThenShrinksTheRows)
{
    const struct
    {
        int height;
        int micPanelHeight, secondRowHeight;
    } cases[] { { 410, 125, 77 }, { 360, 75, 77 }, { 290, 5, 77 }, { 275, 0, 77 }, { 200, 0, 40 }, { 30, 0, 0 } };
    for (const auto& c : cases)
    {
        const auto l = deesser_editor::layOut (350, c.height, 40);
        EXPECT_EQ (l.micPanel.getHeight(), c.micPanelHeight) << c.height;
        EXPECT_EQ (l.sliders[6].getHeight(), c.secondRowHeight) << c.height;
        const Rect content (0, 0, 350, std::max (0, c.height - 40));
        for (const auto& r : l.sliders)
        {
            EXPECT_GE (r.getHeight(), 0) << c.height;
            EXPECT_TRUE (r.isEmpty() || content.contains (r)) << c.height << " " << r.toString();
        }
        EXPECT_TRUE (content.contains (l.bandMeter) || l.bandMeter.isEmpty()) << c.height;
    }
}

//==============================================================================
TEST (DeesserEditorControls, StandForTheirParametersAndAreSetUpAsDescribed)
{
    EditorRig rig;
    auto& e = rig.e();

    // The host's question: the nine sliders by their parameter's index, everything else -1.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (e.getControlParameterIndex (*e.sliders()[static_cast<size_t> (i)]), i) << captionTexts[i];
    for (juce::Component* other : std::initializer_list<juce::Component*> { &e.monitorButton, &e.gainMeter, &e.bandMeter,
                                                                             &e.getOrderDisplay(), &e.captions[0], &e })
        EXPECT_EQ (e.getControlParameterIndex (*other), -1);

    const struct
    {
        juce::Slider::SliderStyle style;
        int textBoxWidth;
        const char* suffix;
    } table[] {
        { juce::Slider::Rotary, 55, "\xc2\xb0" },           { juce::Slider::LinearVertical, 70, "\xc2\xb0" },
        { juce::Slider::RotaryVerticalDrag, 70, "%" },      { juce::Slider::RotaryVerticalDrag, 70, " Hz" },
        { juce::Slider::RotaryVerticalDrag, 70, " Oct." },  { juce::Slider::RotaryVerticalDrag, 70, " dB" },
        { juce::Slider::RotaryVerticalDrag, 70, " : 1" },   { juce::Slider::RotaryVerticalDrag, 70, " ms" },
        { juce::Slider::RotaryVerticalDrag, 70, " ms" },
    };
    for (size_t i = 0; i < 9; ++i)
    {
        auto& s = *e.sliders()[i];
        EXPECT_EQ (s.getSliderStyle(), table[i].style) << captionTexts[i];
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow) << captionTexts[i];
        EXPECT_EQ (s.getTextBoxWidth(), table[i].textBoxWidth) << captionTexts[i];
        EXPECT_EQ (s.getTextBoxHeight(), 15) << captionTexts[i];
        EXPECT_FALSE (s.isTextBoxEditable() == false) << captionTexts[i];
        EXPECT_TRUE (s.getTextValueSuffix() == juce::String::fromUTF8 (table[i].suffix)) << captionTexts[i];
        EXPECT_EQ (e.captions[i].getText(), captionTexts[i]);
        EXPECT_TRUE (e.captions[i].getJustificationType() == juce::Justification::centred);
        EXPECT_TRUE (e.captions[i].getFont() == e.getLook().labelFont) << captionTexts[i];
        EXPECT_TRUE (e.captions[i].isVisible());
    }
    EXPECT_TRUE (dynamic_cast<vanto::Slider_reverse*> (e.sliders()[0]) != nullptr);
    const auto rotary = e.azimuthSlider.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 3.0f * juce::MathConstants<float>::pi);
    EXPECT_FALSE (rotary.stopAtEnd);
    EXPECT_TRUE (vanto::hasLookProperty (e.azimuthSlider, "fromCentre"));
    EXPECT_TRUE (vanto::hasLookProperty (e.elevationSlider, "FromCentre"));
    EXPECT_EQ (e.monitorButton.getButtonText(), "Monitor");
    EXPECT_EQ (e.micHeading.getText(), "Virtual Microphone");
    EXPECT_EQ (e.dynamicsHeading.getText(), "De-esser");
    EXPECT_FALSE (e.micHeading.isShowing() || e.micHeading.getParentComponent() != nullptr);

    // Controls move their parameters and follow them.
    e.frequencySlider.setValue (7300.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.processor->parameters.getRawParameterValue ("bandCentre")->load(), 7300.0f);
    rig.processor->parameters.getParameter ("virtualMicAzimuth")->setValueNotifyingHost (0.75f); // 90 degrees
    EXPECT_DOUBLE_EQ (e.azimuthSlider.getValue(), 90.0);
    EXPECT_NEAR (e.azimuthSlider.valueToProportionOfLength (90.0), 0.25, 1.0e-9); // growing to the left
    e.monitorButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rig.processor->parameters.getRawParameterValue ("monitorBand")->load(), 1.0f);
}

//==============================================================================
TEST (LevelMeter, ProportionAndBar)
{
    const struct
    {
        float level, minimum;
        bool gainReduction;
        float proportion;
        juce::Rectangle<float> bar; // on a 30 x 360 meter
    } table[] {
        { 0.0f, -20.0f, true, 1.0f, { 0, 0, 30, 0 } },         // no reduction: no bar
        { -6.0f, -20.0f, true, 0.7f, { 0, 0, 30, 108 } },      // 30 % from the top
        { -20.0f, -20.0f, true, 0.0f, { 0, 0, 30, 360 } },     // the whole meter
        { -100.0f, -20.0f, true, 0.0f, { 0, 0, 30, 360 } },
        { -100.0f, -60.0f, false, 0.0f, { 0, 360, 30, 0 } },   // silence: no bar
        { -30.0f, -60.0f, false, 0.5f, { 0, 180, 30, 180 } },
        { 0.0f, -60.0f, false, 1.0f, { 0, 0, 30, 360 } },
        { 6.0f, -60.0f, false, 1.1f, { 0, -36, 30, 396 } },    // above 0 dB: past the top, clipped
        { std::numeric_limits<float>::quiet_NaN(), -60.0f, false, 0.0f, { 0, 360, 30, 0 } },
    };
    for (const auto& row : table)
    {
        const float p = LevelMeter::proportionFor (row.level, row.minimum);
        EXPECT_NEAR (p, row.proportion, 1.0e-6f) << row.level << " on " << row.minimum;
        const auto bar = LevelMeter::barFor (p, row.gainReduction, 30.0f, 360.0f);
        EXPECT_NEAR (bar.getY(), row.bar.getY(), 1.0e-3f) << row.level;
        EXPECT_NEAR (bar.getHeight(), row.bar.getHeight(), 1.0e-3f) << row.level;
        EXPECT_EQ (bar.getWidth(), 30.0f);
    }
}

TEST (LevelMeter, TickTable)
{
    auto texts = [] (const std::vector<LevelMeter::Tick>& ticks) {
        juce::StringArray t;
        for (const auto& tick : ticks)
            t.add (tick.text);
        return t;
    };

    const auto sixty = LevelMeter::ticksFor (360.0f, -60.0f, 6.0f);
    ASSERT_EQ (sixty.size(), 9u); // none at the bottom edge
    for (size_t k = 0; k < sixty.size(); ++k)
        EXPECT_NEAR (sixty[k].y, 36.0f * static_cast<float> (k + 1), 1.0e-4f);
    EXPECT_EQ (texts (sixty), juce::StringArray ({ "- 6 -", "- 12 -", "- 18 -", "- 24 -", "- 30 -", "- 36 -", "- 42 -",
                                                   "- 48 -", "- 54 -" }));

    const auto twenty = LevelMeter::ticksFor (360.0f, -20.0f, 6.0f);
    ASSERT_EQ (twenty.size(), 3u);
    EXPECT_NEAR (twenty[0].y, 108.0f, 1.0e-4f);
    EXPECT_NEAR (twenty[1].y, 216.0f, 1.0e-4f);
    EXPECT_NEAR (twenty[2].y, 324.0f, 1.0e-4f);
    EXPECT_EQ (texts (twenty), juce::StringArray ({ "- 6 -", "- 12 -", "- 18 -" }));

    // No taller than one step of the scale, or no height at all: no ticks.
    EXPECT_TRUE (LevelMeter::ticksFor (5.0f, -6.0f, 6.0f).empty());
    EXPECT_TRUE (LevelMeter::ticksFor (0.0f, -60.0f, 6.0f).empty());
}

TEST (LevelMeter, RepaintsOnlyWhenTheLevelChangesAndPaintsItsParts)
{
    LevelMeter meter;
    EXPECT_TRUE (meter.isOpaque());
    EXPECT_EQ (meter.getLevel(), -60.0f);
    EXPECT_EQ (meter.getBarColour(), vanto::customBlue);
    EXPECT_EQ (meter.getTickColour(), vanto::customGrey);

    EXPECT_TRUE (meter.setLevel (-12.0f));
    EXPECT_FALSE (meter.setLevel (-12.0f));
    EXPECT_TRUE (meter.setLevel (-12.5f));
    EXPECT_TRUE (meter.setLevel (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE (meter.setLevel (std::numeric_limits<float>::quiet_NaN())); // never equal to itself
    EXPECT_EQ (meter.getLevelProportion(), 0.0f);

    // Gain-reduction mode over 20 dB at -6 dB: red bar over the top 30 %, ticks in grey.
    meter.setMinimumLevel (-20.0f);
    meter.setGainReductionMode (true);
    meter.setShowTickLabels (true);
    meter.setBarColour (juce::Colours::red.darker (0.4f));
    meter.setTickColour (vanto::customLightGrey);
    meter.setLevel (-6.0f);
    meter.setBounds (0, 0, 30, 360);
    const auto image = vanto::test::paintImage (30, 360, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 2.5f, 50.5f, Expect::is (juce::Colours::red.darker (0.4f)) }));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 2.5f, 200.5f, Expect::is (0xff171717) }));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 2.5f, 105.5f, Expect::is (juce::Colours::red.darker (0.4f)) }));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 2.5f, 110.5f, Expect::is (0xff171717) }));

    // The label of -12 dB sits around y = 216: some of its pixels are in the tick colour.
    EXPECT_GT (countPixels (image, { 0, 209, 30, 15 }, [] (juce::Colour c) { return near (c, vanto::customLightGrey, 40); }), 5);
}

//==============================================================================
TEST (DeesserEditorTimer, MetersFollowTheProcessorsLevelsAndTheBadgeItsOrder)
{
    EditorRig rig;
    auto& e = rig.e();
    auto& p = *rig.processor;

    // Before the first tick: an empty band meter, an empty gain bar (0 dB), the badge at 1.
    EXPECT_EQ (e.bandMeter.getLevelProportion(), 0.0f);
    EXPECT_EQ (e.gainMeter.getLevel(), 0.0f);
    EXPECT_EQ (e.gainMeter.getLevelProportion(), 1.0f);
    EXPECT_EQ (e.getOrderDisplay().order, 1);
    EXPECT_EQ (e.gainMeter.getMinimumLevel(), -20.0f);
    EXPECT_EQ (e.bandMeter.getMinimumLevel(), -60.0f);
    EXPECT_TRUE (e.gainMeter.isGainReductionMode());
    EXPECT_FALSE (e.bandMeter.isGainReductionMode());
    EXPECT_TRUE (e.gainMeter.getShowTickLabels() && e.bandMeter.getShowTickLabels());
    EXPECT_EQ (e.gainMeter.getBarColour(), juce::Colour (0xffb60000));
    EXPECT_EQ (e.bandMeter.getBarColour(), juce::Colour (0xff005b00));
    EXPECT_EQ (e.gainMeter.getTickColour(), vanto::customLightGrey);

    // Gain 0.5: about -6 dB, a bar of 30 % from the top; band level 0: -100 dB, no bar.
    p.gainLevel = 0.5f;
    p.bandLevel = 0.0f;
    EXPECT_EQ (e.refreshMeters(), 2);
    EXPECT_NEAR (e.gainMeter.getLevel(), -6.0206f, 1.0e-3f);
    EXPECT_NEAR (1.0f - e.gainMeter.getLevelProportion(), 0.301f, 1.0e-3f);
    EXPECT_EQ (e.bandMeter.getLevel(), -100.0f);
    EXPECT_EQ (e.bandMeter.getLevelProportion(), 0.0f);

    // Unchanged levels: nothing repaints. A new band level repaints that meter only.
    EXPECT_EQ (e.refreshMeters(), 0);
    p.bandLevel = 0.1f;
    EXPECT_EQ (e.refreshMeters(), 1);
    EXPECT_NEAR (e.bandMeter.getLevel(), -20.0f, 1.0e-4f);

    // Levels below the floor or not numbers read -100 dB.
    for (float bad : { 1.0e-7f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (OrvelDeesserAudioProcessorEditor::levelInDb (bad), -100.0f) << bad;

    // The badge takes the working order on the next tick and repaints once.
    e.timerCallback();
    EXPECT_EQ (e.getOrderDisplay().order, 7);
    juce::AudioBuffer<float> third (64, 256);
    third.clear();
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 256; ++i)
            third.setSample (ch, i, 0.1f * std::sin (0.07f * static_cast<float> (i + ch)));
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    p.processBlock (third, midi);
    ASSERT_EQ (p.getWorkingOrder(), 3);
    EXPECT_TRUE (e.refreshOrderDisplay());
    EXPECT_EQ (e.getOrderDisplay().order, 3);
    EXPECT_FALSE (e.refreshOrderDisplay());
}

TEST (DeesserEditorLook, EachEditorKeepsItsLookWhenAnotherCloses)
{
    EditorRig first;
    {
        EditorRig second;
        EXPECT_EQ (&first.e().getLookAndFeel(), &first.e().getLook());
        EXPECT_EQ (&second.e().getLookAndFeel(), &second.e().getLook());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second.e().getLook());
        EXPECT_EQ (&second.e().frequencySlider.getLookAndFeel(), &second.e().getLook());
    }
    EXPECT_EQ (&first.e().getLookAndFeel(), &first.e().getLook());
    EXPECT_EQ (&first.e().frequencySlider.getLookAndFeel(), &first.e().getLook());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.e().getLook());
}

TEST (DeesserEditorPaint, SurfacePanelsHeadingsAndTitleStrip)
{
    EditorRig rig;
    auto& e = rig.e();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    // The surface a shade darker than the panels; inside the panels the panel grey.
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 42.5f, 240.5f, Expect::is (0xff323232) }, 10));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 300.5f, 240.0f, Expect::is (0xff323232) }, 12));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 180.5f, 238.5f, Expect::is (0xff323232) }, 12));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 302.5f, 130.5f, Expect::is (vanto::customGrey) }));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 302.5f, 300.5f, Expect::is (vanto::customGrey) }));

    // White heading text in both heading boxes.
    const auto white = [] (juce::Colour c) { return c.getBrightness() > 0.9f; };
    EXPECT_GT (countPixels (image, { 50, 245, 200, 20 }, white), 40);
    EXPECT_GT (countPixels (image, { 50, 10, 120, 20 }, white), 20);

    // The meters: the band meter's background at its bottom, the gain meter empty at 0 dB.
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 12.5f, 365.5f, Expect::is (0xff171717) }));
    EXPECT_TRUE (vanto::test::pixelMatches (image, { 312.5f, 12.5f, Expect::is (0xff171717) }));

    // The title strip: the maker's name in blue left of the middle.
    EXPECT_GT (countPixels (image, { 40, 375, 135, 35 }, [] (juce::Colour c) { return near (c, vanto::customBlue, 30); }), 50);
}
