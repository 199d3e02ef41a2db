// The delay's editor without a display: layout, the host's parameter indices, each page opening in
// the state of its parameters, the sync-factor texts, automation moving the controls, the badge and
// the warning when the delay lines could not be had.

#include "DelayTestSupport.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

using namespace delay_test;
using Rect = juce::Rectangle<int>;

namespace
{
// Holds a first-order processor and an editor for it that is never put on the desktop, so the
// tests check isVisible and isEnabled rather than isShowing.
struct EditorRig
{
    // The configure function runs before the editor exists. What it sets is therefore the state
    // the editor opens in, not a change the editor has to react to.
    explicit EditorRig (std::function<void (EchonaAudioProcessor&)> configure = {}) : processor (makeProcessor (1))
    {
        if (configure)
            configure (*processor);
        editor = std::make_unique<EchonaAudioProcessorEditor> (*processor, processor->parameters);
        editor->stopTimer(); // the tests run the timer's work themselves
    }

    // Taps count from 0 here and in the parameter IDs, while the tabs count from 1: page (1)
    // belongs to "Delay1_..." and to the tab named "2".
    DelayTabPage& page (int tap) { return *editor->tabPages[tap]; }

    std::unique_ptr<EchonaAudioProcessor> processor;
    // Declared after the processor so that it is destroyed first; the editor is built on
    // references to the processor and its parameters.
    std::unique_ptr<EchonaAudioProcessorEditor> editor;
};

/** Enablement of a page's controls, as a row of flags. */
struct Enablement
{
    // Two flags cover several controls: dials stands for yaw, pitch and roll together, and
    // dialLabels also includes the level and feedback labels.
    bool time, delayLabel, factor, sync, gain, feedback, dials, dialLabels, bypass;
    juce::String bypassText;

    // Compares field by field; a field added to the struct has to be added here and to PrintTo, or
    // a difference in it goes unnoticed.
    bool operator== (const Enablement& o) const
    {
        return time == o.time && delayLabel == o.delayLabel && factor == o.factor && sync == o.sync && gain == o.gain
            && feedback == o.feedback && dials == o.dials && dialLabels == o.dialLabels && bypass == o.bypass
            && bypassText == o.bypassText;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Enablement. Without it a failed comparison would not name the flags.
void PrintTo (const Enablement& e, std::ostream* os)
{
    *os << "time " << e.time << ", delay label " << e.delayLabel << ", factor " << e.factor << ", sync " << e.sync
        << ", gain " << e.gain << ", feedback " << e.feedback << ", dials " << e.dials << ", dial labels "
        << e.dialLabels << ", bypass " << e.bypass << " \"" << e.bypassText << "\"";
}

// Reads the flags from the live controls and fails the running test if the three dials disagree,
// since one flag could not describe them.
Enablement enablementOf (DelayTabPage& p)
{
    const bool dials = p.yawSlider.isEnabled() && p.pitchSlider.isEnabled() && p.rollSlider.isEnabled();
    const bool anyDial = p.yawSlider.isEnabled() || p.pitchSlider.isEnabled() || p.rollSlider.isEnabled();
    // With all three dials alike, "all enabled" equals "any enabled"; a mixed state makes the two
    // differ.
    EXPECT_EQ (dials, anyDial);
    const bool labels = p.levelLabel.isEnabled() && p.feedbackLabel.isEnabled() && p.yawLabel.isEnabled()
                     && p.pitchLabel.isEnabled() && p.rollLabel.isEnabled();
    // The values fill the struct by position. Nine of them are bools, so two in the wrong order
    // would still compile.
    return { p.delayTimeSlider.isEnabled(), p.delayLabel.isEnabled(), p.syncFactorBox.isEnabled(), p.syncButton.isEnabled(),
             p.gainSlider.isEnabled(), p.feedbackSlider.isEnabled(), dials, labels, p.bypassButton.isEnabled(),
             p.bypassButton.getButtonText() };
}
} // namespace

//==============================================================================
TEST (DelayEditorLayout, PanelsFadersTabsAndPages)
{
    EditorRig rig;
    auto& e = *rig.editor;
    EXPECT_EQ (e.getWidth(), 475);
    EXPECT_EQ (e.getHeight(), 370);
    // The panels share the 475 pixels with margins of 10: 10 + 126 + 10 + 319 + 10. Each fader
    // takes half of its panel, 63 pixels, and the badge sits in the strip below the panels.
    EXPECT_EQ (e.sliderPanelArea, Rect (10, 10, 126, 320));
    EXPECT_EQ (e.tabPanelArea, Rect (146, 10, 319, 320));
    EXPECT_EQ (e.drySlider.getBounds(), Rect (10, 20, 63, 275));
    EXPECT_EQ (e.dryLabel.getBounds(), Rect (10, 295, 63, 25));
    EXPECT_EQ (e.wetSlider.getBounds(), Rect (73, 20, 63, 275));
    EXPECT_EQ (e.wetLabel.getBounds(), Rect (73, 295, 63, 25));
    EXPECT_EQ (e.tabs.getBounds(), Rect (156, 20, 299, 300));
    EXPECT_EQ (e.getOrderDisplay().getBounds(), Rect (10, 335, 30, 30));

    // A page as the tabs show it, and the page layout on its own.
    auto& page = rig.page (0);
    // The size of a page depends on the room the tab bar leaves, so the expected bounds are worked
    // out from the actual size. The page is laid out in rows of an eighth of its height, rounded
    // down.
    const int w = page.getWidth(), h = page.getHeight(), c = h / 8;
    // A page the tabs never gave a size would make the formulas below meaningless, so the test
    // stops here.
    ASSERT_GT (w, 250);
    ASSERT_GT (h, 200);
    EXPECT_EQ (page.syncFactorBox.getBounds(), Rect (w - w / 4, 0, w / 4, c));
    EXPECT_EQ (page.syncButton.getBounds(), Rect (0, 0, w - w / 4, c));
    EXPECT_EQ (page.delayLabel.getBounds(), Rect (0, c, 75, c));
    EXPECT_EQ (page.delayTimeSlider.getBounds(), Rect (75, c, w - 75, c));
    EXPECT_EQ (page.feedbackSlider.getBounds(), Rect (75, 3 * c, w - 75, c));
    // The dials start below four rows and leave one row for the bypass button and 15 pixels for
    // their labels. At a height of 240 that is 240 - 5 * 30 - 15 = 75.
    EXPECT_EQ (page.rollSlider.getBounds(), Rect (2 * (w / 3), 4 * c, w / 3, h - 5 * c - 15));
    EXPECT_EQ (page.pitchLabel.getBounds(), Rect (w / 3, h - c - 15, w / 3, 15));
    EXPECT_EQ (page.bypassButton.getBounds(), Rect (102, h - c + 4, w - 204, c - 8));

    // The same layout in plain numbers: rows of 240 / 8 = 30, a quarter of the width is 75 and a
    // third is 100. The bypass button keeps 102 pixels free on each side, which leaves 300 - 204 =
    // 96.
    const auto l = DelayTabPage::layOut (300, 240);
    EXPECT_EQ (l.syncFactorBox, Rect (225, 0, 75, 30));
    EXPECT_EQ (l.levelLabel, Rect (0, 60, 75, 30));
    EXPECT_EQ (l.gainSlider, Rect (75, 60, 225, 30));
    EXPECT_EQ (l.yawSlider, Rect (0, 120, 100, 75));
    EXPECT_EQ (l.rollLabel, Rect (200, 195, 100, 15));
    EXPECT_EQ (l.bypassButton, Rect (102, 214, 96, 22));

    // Too small for its margins: no negative sizes.
    const auto tiny = DelayTabPage::layOut (100, 16);
    // At 100 by 16 a row is 2 pixels high. The plain formulas would give the button a width of 100
    // - 204 = -104 and the dials a height of 16 - 10 - 15 = -9.
    for (const auto& r : { tiny.bypassButton, tiny.yawSlider, tiny.delayTimeSlider })
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }
    // Smaller than the fader panel alone is in the normal layout, 126 by 320.
    const auto small = EchonaAudioProcessorEditor::layOut (100, 60, 40);
    for (const auto& r : { small.drySlider, small.tabs, small.tabPanel })
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }
}

TEST (DelayEditor, ParameterIndexOfEveryControl)
{
    EditorRig rig;
    auto& e = *rig.editor;
    EXPECT_EQ (e.getControlParameterIndex (e.drySlider), 0);
    EXPECT_EQ (e.getControlParameterIndex (e.wetSlider), 1);
    for (int i = 0; i < 5; ++i)
    {
        auto& p = rig.page (i);
        // Listed in the order of the tap's parameters, because the position k goes into the
        // expected index.
        juce::Component* controls[] { &p.delayTimeSlider, &p.syncFactorBox, &p.syncButton, &p.gainSlider, &p.feedbackSlider,
                                      &p.yawSlider, &p.pitchSlider, &p.rollSlider, &p.bypassButton };
        for (int k = 0; k < 9; ++k)
        {
            const int index = e.getControlParameterIndex (*controls[k]);
            // Dry and wet gain come first, then nine parameters for each tap.
            EXPECT_EQ (index, 2 + 9 * i + k) << "tap " << i << ", control " << k;
            EXPECT_EQ (rig.processor->getParameters()[index]->getName (100).isNotEmpty(), true);
        }
        // Labels and the page itself control no parameter, which is reported as -1.
        for (auto* other : std::initializer_list<juce::Component*> { &p, &p.delayLabel, &p.levelLabel, &p.feedbackLabel,
                                                                     &p.yawLabel, &p.pitchLabel, &p.rollLabel })
            EXPECT_EQ (e.getControlParameterIndex (*other), -1);
    }
    // Written out as numbers to pin the formula: 2 + 9 * 1 + 6 = 17 for the pitch of tap 1, and 2
    // + 9 * 4 + 8 = 46 for the last bypass.
    EXPECT_EQ (e.getControlParameterIndex (rig.page (1).pitchSlider), 17);
    EXPECT_EQ (e.getControlParameterIndex (rig.page (4).bypassButton), 46);
    for (auto* other : std::initializer_list<juce::Component*> { &e, &e.dryLabel, &e.wetLabel, &e.tabs, &e.getOrderDisplay(),
                                                                 &e.linesWarning })
        EXPECT_EQ (e.getControlParameterIndex (*other), -1);
}

TEST (DelayEditor, PagesOpenInTheStateOfTheirParameters)
{
    struct Row
    {
        bool bypassed, synced;
        Enablement expected;
    };
    // Sync swaps the time slider for the factor box, and bypass turns off everything but its own
    // button. With both on, the factor box is enabled again while the label beside the time slider
    // stays off.
    const Row rows[] = {
        { false, false, { true, true, false, true, true, true, true, true, true, "Active" } },
        { false, true, { false, true, true, true, true, true, true, true, true, "Active" } },
        { true, false, { false, false, false, false, false, false, false, false, true, "Bypassed" } },
        // The sync switch drives the time controls whatever the bypass, and it is attached last.
        { true, true, { false, false, true, false, false, false, false, false, true, "Bypassed" } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "bypassed " << r.bypassed << ", synced " << r.synced);
        // Both switches are set in every row, also to 0, because tap 2 starts out bypassed in a
        // new instance.
        EditorRig rig ([&] (EchonaAudioProcessor& p) {
            setTap (p, 2, "_bypass", r.bypassed ? 1.0f : 0.0f);
            setTap (p, 2, "_sync", r.synced ? 1.0f : 0.0f);
        });
        EXPECT_EQ (enablementOf (rig.page (2)), r.expected);
        EXPECT_EQ (rig.page (2).bypassButton.getToggleState(), r.bypassed);
        EXPECT_EQ (rig.page (2).syncButton.getToggleState(), r.synced);
    }

    // A new instance: tap 1 active, the others bypassed.
    EditorRig fresh;
    EXPECT_EQ (fresh.page (0).bypassButton.getButtonText(), "Active");
    EXPECT_TRUE (fresh.page (0).gainSlider.isEnabled());
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_EQ (fresh.page (i).bypassButton.getButtonText(), "Bypassed") << i;
        EXPECT_FALSE (fresh.page (i).gainSlider.isEnabled()) << i;
    }
    EXPECT_EQ (fresh.editor->tabs.getNumTabs(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (fresh.editor->tabs.getTabNames()[i], juce::String (i + 1));
    EXPECT_EQ (fresh.editor->tabs.getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
}

TEST (DelayEditor, TheSyncFactorBoxShowsTwentyFactors)
{
    EditorRig rig;
    auto& box = rig.page (3).syncFactorBox;
    // The position in this list is the value of the parameter, so the order matters as much as the
    // texts.
    const juce::StringArray expected { "1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "1/5", "1/4", "1/3", "1/2",
                                       "2/3",  "3/4",  "1",    "3/2",  "2",   "3",   "4",   "5",   "6",   "8" };
    // Stops the test on a wrong count, before the items are compared one by one.
    ASSERT_EQ (box.getNumItems(), 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ (box.getItemText (k), expected[k]) << k;
    EXPECT_EQ (box.getSelectedItemIndex(), 4); // the default, 1/8 beat

    for (int k : { 0, 7, 19 })
    {
        // The plain value 0 to 19 goes in, and the box has to select the item at that index: both
        // ends and one in between.
        setTap (*rig.processor, 3, "_syncFactor", static_cast<float> (k));
        EXPECT_EQ (box.getSelectedItemIndex(), k);
    }
    // The synchronous notification lets the attachment write the parameter within this call, so it
    // can be read on the next line. Index 12 is the factor "1".
    box.setSelectedItemIndex (12, juce::sendNotificationSync);
    EXPECT_EQ (get (*rig.processor, "Delay3_syncFactor"), 12.0f);
}

TEST (DelayEditor, AutomationMovesTheControls)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& p = *rig.processor;
    // No message loop runs before the checks: JUCE's attachments update their control at once when
    // the parameter changes on the message thread.
    set (p, "dryGain_dB", -12.5f);
    set (p, "wetGain_dB", 6.0f);
    // Tap 1 is still bypassed at this point, so its controls have to follow even while they are
    // disabled.
    setTap (p, 1, "_time", 333.5f);
    setTap (p, 1, "_dBgain", -3.2f);
    setTap (p, 1, "_dBfeedback", -20.0f);
    setTap (p, 1, "_yaw", 45.0f);
    setTap (p, 1, "_pitch", -90.0f);
    setTap (p, 1, "_roll", 180.0f);
    EXPECT_EQ (e.drySlider.getValue(), -12.5);
    EXPECT_EQ (e.wetSlider.getValue(), 6.0);
    auto& page = rig.page (1);
    EXPECT_EQ (page.delayTimeSlider.getValue(), 333.5);
    // -3.2 has no exact binary form and passes through float and double on its way, so it is
    // compared as float. The other values here are exact.
    EXPECT_FLOAT_EQ (static_cast<float> (page.gainSlider.getValue()), -3.2f);
    EXPECT_EQ (page.feedbackSlider.getValue(), -20.0);
    EXPECT_EQ (page.yawSlider.getValue(), 45.0);
    EXPECT_EQ (page.pitchSlider.getValue(), -90.0);
    EXPECT_EQ (page.rollSlider.getValue(), 180.0);
    EXPECT_EQ (page.delayTimeSlider.getTextFromValue (page.delayTimeSlider.getValue()), "333.5 ms");
    // The two bytes are the degree sign in UTF-8; a plain char literal passed to juce::String
    // should hold ASCII only.
    EXPECT_EQ (page.yawSlider.getTextFromValue (45.0), juce::String::fromUTF8 ("45\xc2\xb0"));

    // The buttons follow, and the page with them.
    setTap (p, 1, "_bypass", 0.0f);
    EXPECT_FALSE (page.bypassButton.getToggleState());
    EXPECT_EQ (page.bypassButton.getButtonText(), "Active");
    EXPECT_TRUE (page.gainSlider.isEnabled());
    setTap (p, 1, "_sync", 1.0f);
    EXPECT_TRUE (page.syncButton.getToggleState());
    EXPECT_FALSE (page.delayTimeSlider.isEnabled());
    EXPECT_TRUE (page.syncFactorBox.isEnabled());

    // With sync on, the time slider follows the time the processor publishes.
    FakePlayHead head;
    head.bpm = 120.0;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (4, 256);
    block.clear();
    // The tempo is taken from the play head during processing, so a block has to run before there
    // is a synced time to publish.
    process (p, block);
    p.publishTapTimes();
    // The factor is still the default 1/8 beat, and a beat at 120 per minute lasts 500 ms: 500 / 8
    // = 62.5.
    EXPECT_EQ (page.delayTimeSlider.getValue(), 62.5);
    // The play head is declared after the rig and is destroyed before it, so the processor must
    // let go of the pointer first.
    p.setPlayHead (nullptr);

    // A click on the page's own sync button: the time slider again, the factor box off.
    page.syncButton.triggerClick();
    // triggerClick only posts a message; the click takes effect once the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (get (p, "Delay1_sync"), 0.0f);
    EXPECT_TRUE (page.delayTimeSlider.isEnabled());
    EXPECT_FALSE (page.syncFactorBox.isEnabled());
}

TEST (DelayEditor, TheBadgeFollowsTheWorkingOrder)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay (8000.0, 256);
    juce::AudioBuffer<float> block (4, 256);
    block.clear();
    for (int i = 0; i < 256; ++i)
        block.setSample (0, i, 0.5f);
    process (p, block);
    // Stands in for the stopped timer: the badge takes up the working order on a tick, not during
    // processing.
    rig.editor->timerCallback();
    EXPECT_EQ (rig.editor->getOrderDisplay().order, p.getWorkingOrder());
    // Checked against a number as well, since the badge and the processor could agree on a wrong
    // order. Only channel 0 carries a signal, and the order is still 1.
    EXPECT_EQ (rig.editor->getOrderDisplay().order, 1);
}

TEST (DelayEditor, SaysSoWhenTheDelayLinesCouldNotBeHad)
{
    EditorRig rig ([] (EchonaAudioProcessor& p) {
        // The limit has to be in place before prepareToPlay, which is where the delay lines are
        // requested.
        p.lineMemoryLimitBytes = 4096;
        p.prepareToPlay (48000.0, 512);
    });
    auto& e = *rig.editor;
    // No tick has run yet, so the editor has to find the missing lines while it is being built.
    EXPECT_TRUE (e.linesWarning.isVisible());
    EXPECT_EQ (e.linesWarning.getText(), EchonaAudioProcessorEditor::linesUnavailableText);
    // The warning starts at the top left corner of the tab panel and is as wide as it, but covers
    // only 76 of its 320 pixels in height.
    EXPECT_EQ (e.linesWarning.getBounds(), Rect (146, 10, 319, 76));
    // JUCE paints later children over earlier ones, so the last index keeps the warning above the
    // tabs.
    EXPECT_EQ (e.getIndexOfChildComponent (&e.linesWarning), e.getNumChildComponents() - 1); // in front

    // Memory again at the next preparation: the warning goes with the next tick.
    rig.processor->lineMemoryLimitBytes = std::numeric_limits<std::size_t>::max();
    rig.processor->prepareToPlay (48000.0, 512);
    e.timerCallback();
    EXPECT_FALSE (e.linesWarning.isVisible());
    // The other direction: the lines are lost while the editor is already open, and the next tick
    // has to bring the warning back.
    rig.processor->lineMemoryLimitBytes = 4096;
    rig.processor->prepareToPlay (48000.0, 512);
    e.timerCallback();
    EXPECT_TRUE (e.linesWarning.isVisible());
}
