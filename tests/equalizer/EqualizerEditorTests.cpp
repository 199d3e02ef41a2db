// The equaliser's editor without a display: layout and host parameter indices, the slider texts,
// the graph's coordinates and curves, the response curve against the analog prototypes, the band
// handles under synthetic mouse events (inside host gestures, and after a state load), and the
// analysers' life with the editor.

#include "EqualizerTestSupport.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace equalizer_test;
using Rect = juce::Rectangle<int>;

namespace
{
/** A processor with its editor, whose timer the tests run themselves. */
struct EditorRig
{
    // Declared ahead of the editor, which is built on references to this processor and its
    // parameter tree; members are destroyed in reverse order, so the processor outlives its
    // editor.
    std::unique_ptr<TonalisAudioProcessor> processor = makeProcessor();
    // Tests may reset this alone to close the editor while the processor lives on, and then call
    // open() for a new one on the same processor.
    std::unique_ptr<TonalisAudioProcessorEditor> editor;

    EditorRig() { open(); }
    ~EditorRig() { editor.reset(); }

    // Assigning over a live editor would construct the new one before destroying the old, so a
    // test that reopens resets `editor` first. The closing tick() leaves curves and handles up to
    // date before the test's first check.
    void open()
    {
        editor = std::make_unique<TonalisAudioProcessorEditor> (*processor, processor->parameters);
        editor->stopTimer();
        // The graph's own timer too: tests move the handles when they choose.
        tick();
    }

    // One pass of the timers' work, run by hand so that a test decides when a frame is taken. The
    // handles follow the parameter tree, so a test that sets a parameter and then looks at a
    // handle calls copyState() before this.
    void tick()
    {
        editor->timerCallback();
        for (auto* h : editor->graph->handles)
            h->updatePosition();
    }

    TonalisAudioProcessorEditor& e() { return *editor; }
    DragHandle& handle (int band) { return *editor->graph->handles[band]; }
    float w() { return (float) editor->graph->getWidth(); }
    float h() { return (float) editor->graph->getHeight(); }
    float value (const juce::String& id) { return get (*processor, id); }
};

/** What the host hears of parameter changes and gestures, in order. */
struct HostLog : juce::AudioProcessorListener
{
    // Entries have the form "begin 11", "change 11", "end 11"; changesInsideGestures() takes them
    // apart at the space, so the three callbacks must keep that form.
    juce::StringArray events;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.add ("change " + juce::String (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }

    /** Whether every change of a parameter lies between a begin and an end of its gesture. */
    bool changesInsideGestures() const
    {
        // Counts the gestures open per parameter, keyed by the index as text. With "begin 11",
        // "change 11", "end 11" the count goes 1, 1, 0 and passes; a "change 12" in between finds
        // 0 for its own key and fails.
        std::map<juce::String, int> open;
        for (const auto& e : events)
        {
            const auto index = e.fromFirstOccurrenceOf (" ", false, false);
            if (e.startsWith ("begin"))
                ++open[index];
            else if (e.startsWith ("end"))
                --open[index];
            else if (open[index] <= 0)
                return false;
        }
        // A gesture left open, or ended more often than begun, fails too. An empty log passes, so
        // the tests also check that the expected change arrived.
        for (const auto& [index, count] : open)
            if (count != 0)
                return false;
        return true;
    }

    // Compares whole entries, so asking for index 1 is not answered by "change 11".
    bool changed (int index) const { return events.contains ("change " + juce::String (index)); }
};

/** Synthetic mouse events on a handle, with positions given in the graph's coordinates. */
struct Mouse
{
    DragHandle& handle;
    juce::ModifierKeys mods;
    // Where the last press landed, in the graph's coordinates. press() sets it, and the later
    // drags and the release are measured from it.
    juce::Point<float> down;

    // Event positions are relative to the handle, and the handle moves during a drag, so its
    // present origin is taken off both the current and the pressed position. Pressed at x 100 with
    // the handle at 95, the event says 5; once the handle is at 135, a mouse at 160 gives 25 with
    // the press at -35, still 60 apart.
    juce::MouseEvent at (juce::Point<float> inGraph, int clicks = 1) const
    {
        const auto origin = handle.getPosition().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The last argument tells JUCE whether the mouse was dragged: an event at the pressed
        // point counts as a still click.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), inGraph - origin, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &handle, &handle, now,
                                 down - origin, now, clicks, inGraph != down);
    }

    /** Presses on the handle's centre. */
    void press (int clicks = 1)
    {
        down = handle.getBounds().toFloat().getCentre();
        handle.mouseDown (at (down, clicks));
    }
    // Offsets are totals from the press, not steps from the previous drag: dragBy (40, -30)
    // followed by dragBy (60, -44) ends 60 right and 44 up.
    void dragBy (float dx, float dy) { handle.mouseDrag (at (down + juce::Point<float> (dx, dy))); }
    void release (float dx, float dy) { handle.mouseUp (at (down + juce::Point<float> (dx, dy))); }
};

juce::String id (BandParameter kind, int band) { return TonalisAudioProcessor::parameterID (kind, band); }
} // namespace

//==============================================================================
TEST (EqualizerEditor, LayoutAndParameterIndices)
{
    EditorRig rig;
    auto& e = rig.e();
    EXPECT_EQ (e.getWidth(), 450);
    EXPECT_EQ (e.getHeight(), 500);

    // The rows add up to the editor's size: 10 + 430 + 10 across is 450; down, the graph ends at
    // 230, the tabs run from 235 to 430, the gain row from 435 to 460, and the order display from
    // 465 to 495, 5 above the bottom edge.
    const std::pair<Rect, Rect> layout[] = {
        { e.graph->getBounds(), { 10, 10, 430, 220 } },
        { e.tabArea, { 10, 235, 430, 195 } },
        { e.tabs.getBounds(), { 10, 235, 430, 195 } },
        { e.outputGainLabel.getBounds(), { 10, 435, 50, 25 } },
        { e.outputGainSlider.getBounds(), { 60, 435, 380, 25 } },
        { e.getOrderDisplay().getBounds(), { 10, 465, 30, 30 } },
    };
    for (const auto& [seen, expected] : layout)
        EXPECT_EQ (seen, expected);

    // A page: four rows of a quarter of its height, 10 pixels in from the sides.
    auto& page = *e.tabPages[0];
    EXPECT_EQ (e.tabs.getNumTabs(), 8);
    EXPECT_EQ (e.tabs.getTabNames(), juce::StringArray ({ "1", "2", "3", "4", "5", "6", "7", "8" }));
    // `pw` is the width between the side margins. A slider starts at 100, after a 90 pixel label,
    // and is pw - 90 wide, so it ends at the page's width less 10.
    const int pw = page.getWidth() - 20, row = juce::roundToInt (0.25f * (float) page.getHeight());
    EXPECT_EQ (page.gainLabel.getBounds(), Rect (10, 0, 90, row));
    EXPECT_EQ (page.gainSlider.getBounds(), Rect (100, 0, pw - 90, row));
    EXPECT_EQ (page.freqSlider.getBounds(), Rect (100, row, pw - 90, row));
    EXPECT_EQ (page.qLabel.getBounds(), Rect (10, 2 * row, 90, row));
    // The last row is cut short to stay 10 pixels above the page's bottom. On a page 165 high a
    // row is 41, three rows take 123, and the button gets 165 - 10 - 123 = 32. Its width leaves
    // exactly the 120 pixels of the type box at its right.
    EXPECT_EQ (page.bypassButton.getBounds(), Rect (10, 3 * row, pw - 120, juce::jmin (row, page.getHeight() - 10 - 3 * row)));
    EXPECT_EQ (page.typeBox.getBounds().getWidth(), 120);
    EXPECT_EQ (page.typeBox.getRight(), page.getWidth() - 10);

    EXPECT_EQ (page.gainLabel.getText(), "Gain");
    EXPECT_EQ (page.freqLabel.getText(), "Frequency");
    EXPECT_EQ (page.qLabel.getText(), "Q");
    EXPECT_EQ (page.bypassButton.getButtonText(), "Bypass");
    EXPECT_EQ (page.typeBox.getNumItems(), 7);
    EXPECT_EQ (page.typeBox.getItemText (6), "Notch");
    EXPECT_EQ (page.typeBox.getSelectedItemIndex(), 2); // the peak filter
    EXPECT_EQ (e.outputGainLabel.getText(), "Gain");
    EXPECT_TRUE (e.outputGainSlider.getProperties().contains ("FromCentre"));
    EXPECT_TRUE (page.gainSlider.getProperties().contains ("FromCentre"));

    EXPECT_EQ (e.getControlParameterIndex (e.outputGainSlider), 0);
    // After the output gain at index 0 a band takes five indices in a row: frequency, gain, Q,
    // type, bypass. The gesture tests below work out their indices with the same formula, so a
    // change of parameter order has to be made there as well.
    for (int i = 0; i < 8; ++i)
    {
        auto& pg = *e.tabPages[i];
        EXPECT_EQ (e.getControlParameterIndex (pg.freqSlider), 1 + 5 * i);
        EXPECT_EQ (e.getControlParameterIndex (pg.gainSlider), 2 + 5 * i);
        EXPECT_EQ (e.getControlParameterIndex (pg.qSlider), 3 + 5 * i);
        EXPECT_EQ (e.getControlParameterIndex (pg.typeBox), 4 + 5 * i);
        EXPECT_EQ (e.getControlParameterIndex (pg.bypassButton), 5 + 5 * i);
    }
    // Two of the indices as plain numbers, independent of the loop's formula: 3 + 5 * 3 and 5 + 5
    // * 7.
    EXPECT_EQ (e.getControlParameterIndex (e.tabPages[3]->qSlider), 18);
    EXPECT_EQ (e.getControlParameterIndex (e.tabPages[7]->bypassButton), 40);
    // Components tied to no single parameter answer -1, a handle among them, since it edits
    // frequency, gain and Q. The casts give the braced list one element type, without which it
    // would not compile.
    for (juce::Component* c : { (juce::Component*) &e, (juce::Component*) e.graph.get(), (juce::Component*) &rig.handle (2),
                                (juce::Component*) &e.outputGainLabel, (juce::Component*) &page.qLabel,
                                (juce::Component*) &e.getOrderDisplay() })
        EXPECT_EQ (e.getControlParameterIndex (*c), -1);
}

// Near zero the text is more than a rounding: a gain of 0.05 and a Q of 0.1 both read "0", without
// a decimal, while 0.70711 reads "0.7". The suffix stays even on a zero.
TEST (EqualizerEditor, SliderTextsWithOneDecimal)
{
    EditorRig rig;
    auto& page = *rig.e().tabPages[0];
    EXPECT_EQ (page.freqSlider.getTextFromValue (1000.0), "1000.0 Hz");
    EXPECT_EQ (page.gainSlider.getTextFromValue (0.05), "0 dB");
    EXPECT_EQ (page.gainSlider.getTextFromValue (-3.27), "-3.3 dB");
    EXPECT_EQ (page.gainSlider.getTextFromValue (12.0), "12.0 dB");
    EXPECT_EQ (page.qSlider.getTextFromValue (0.1), "0");
    EXPECT_EQ (page.qSlider.getTextFromValue (0.70711), "0.7");

    // A slider without decimals shows whole numbers.
    Slider_1dp plain;
    // JUCE's slider takes its number of decimals from the interval, and an interval of 1 leaves
    // none.
    plain.setRange (0.0, 10.0, 1.0);
    plain.setTextValueSuffix (" x");
    EXPECT_EQ (plain.getTextFromValue (3.4), "3 x");
}

// Frequency is logarithmic over the three decades from 20 Hz to 20 kHz: x = w * log10 (f / 20) /
// 3, so 1 kHz sits at log10 (50) / 3 = 0.566324 of the width and 632.456 Hz, the geometric middle,
// at half.
TEST (EqualizerGraph, CoordinatesOfFrequenciesAndLevels)
{
    const float w = 430.0f, h = 220.0f;
    struct Row
    {
        float frequency, x;
    };
    for (const auto& r : { Row { 20.0f, 0.0f }, Row { 1000.0f, 0.566324f * w }, Row { 20000.0f, w }, Row { 632.456f, 0.5f * w } })
    {
        EXPECT_NEAR (eqgraph::xForFrequency (r.frequency, w), r.x, 1.0e-3f) << r.frequency;
        // The tolerance is a ratio of the frequency because, on a logarithmic axis, a given error
        // in x is a given ratio rather than a number of hertz.
        EXPECT_NEAR (eqgraph::frequencyForX (r.x, w), r.frequency, r.frequency * 1.0e-5f) << r.frequency;
    }

    struct Level
    {
        float decibels, y;
    };
    // Gains run from 24 dB at the top to -24 dB at the bottom: y = h * (24 - dB) / 48, so 18 dB
    // gives 6 / 48, an eighth of the height.
    for (const auto& l : { Level { 18.0f, h / 8 }, Level { -18.0f, 7 * h / 8 }, Level { 0.0f, h / 2 }, Level { 24.0f, 0.0f },
                           Level { -24.0f, h } })
    {
        EXPECT_NEAR (eqgraph::yForGain (l.decibels, h), l.y, 1.0e-4f);
        EXPECT_NEAR (eqgraph::gainForY (l.y, h), l.decibels, 1.0e-4f);
    }
    // Spectra use another scale on the same height, from 0 dB at the top to -80 dB at the bottom,
    // so -70 dB lies at seven eighths.
    for (const auto& l : { Level { -70.0f, 7 * h / 8 }, Level { -50.0f, 5 * h / 8 }, Level { -30.0f, 3 * h / 8 },
                           Level { -10.0f, h / 8 }, Level { 0.0f, 0.0f }, Level { -80.0f, h } })
        EXPECT_NEAR (eqgraph::yForSpectrum (l.decibels, h), l.y, 1.0e-4f);
}

TEST (EqualizerGraph, HandlesSitOnTheirBands)
{
    EditorRig rig;
    set (*rig.processor, BandParameter::frequency, 4, 1000.0f);
    set (*rig.processor, BandParameter::gain, 4, 0.0f);
    set (*rig.processor, BandParameter::frequency, 0, 20.0f);
    set (*rig.processor, BandParameter::frequency, 7, 20000.0f);
    set (*rig.processor, BandParameter::gain, 7, 12.0f);
    rig.processor->parameters.copyState(); // the tree takes the parameters' values, as JUCE's timer does
    rig.tick();

    // Bounds are whole pixels, so a centre can lie up to half a pixel from the exact coordinate;
    // hence the 0.6 tolerances below.
    const auto centre = [&] (int band) { return rig.handle (band).getBounds().toFloat().getCentre(); };
    EXPECT_NEAR (centre (4).x, 0.5663f * rig.w(), 0.6f);
    EXPECT_NEAR (centre (4).y, rig.h() / 2, 0.6f);
    EXPECT_NEAR (centre (0).x, 0.0f, 0.6f);
    EXPECT_NEAR (centre (7).x, rig.w(), 0.6f);
    // 12 dB is (24 - 12) / 48 of the way down, a quarter of the height.
    EXPECT_NEAR (centre (7).y, rig.h() / 4, 0.6f);
    EXPECT_EQ (rig.handle (4).getWidth(), 10);
}

//==============================================================================
TEST (EqualizerGraph, DragMovesFrequencyAndGainInsideOneGesture)
{
    EditorRig rig;
    HostLog host;
    // The log is declared after the rig and so destroyed before it; it must be taken off the
    // processor before the test ends, or the processor would keep a pointer to a dead listener.
    rig.processor->addListener (&host);
    const float q = rig.value (id (BandParameter::q, 2));

    Mouse mouse { rig.handle (2), {}, {} };
    mouse.press();
    // Pressing a handle also brings its band's tab to the front.
    EXPECT_EQ (rig.e().tabs.getCurrentTabIndex(), 2);
    mouse.dragBy (40.0f, -30.0f);
    mouse.dragBy (60.0f, -44.0f);
    mouse.release (60.0f, -44.0f);
    rig.processor->removeListener (&host);

    // The handle's centre went where the mouse took it; frequency and gain follow from it.
    const auto centre = rig.handle (2).getBounds().toFloat().getCentre();
    // The expected values come from the handle's own whole-pixel centre, not from the mouse, which
    // allows tight tolerances. The check after these two starts from the mouse's travel instead.
    EXPECT_NEAR (rig.value (id (BandParameter::frequency, 2)), eqgraph::frequencyForX (centre.x, rig.w()), 0.01f);
    EXPECT_NEAR (rig.value (id (BandParameter::gain, 2)), eqgraph::gainForY (centre.y, rig.h()), 0.01f);
    // 44 pixels up on a graph 220 high is 44 * 48 / 220 = 9.6 dB, counted from a band that starts
    // at 0 dB. A pixel is worth about 0.22 dB, so 0.3 allows for rounding to one.
    EXPECT_NEAR (rig.value (id (BandParameter::gain, 2)), 44.0f * 48.0f / rig.h(), 0.3f);
    EXPECT_EQ (rig.value (id (BandParameter::q, 2)), q);

    const int freqIndex = 1 + 5 * 2, gainIndex = 2 + 5 * 2;
    EXPECT_TRUE (host.changed (freqIndex));
    EXPECT_TRUE (host.changed (gainIndex));
    EXPECT_FALSE (host.changed (3 + 5 * 2));
    EXPECT_TRUE (host.changesInsideGestures()) << host.events.joinIntoString (", ");
    // The gesture must open before the first change is sent, and the frequency's opens first.
    EXPECT_EQ (host.events[0], "begin " + juce::String (freqIndex));
}

TEST (EqualizerGraph, DragBeyondTheGraphKeepsTheCentreInside)
{
    EditorRig rig;
    Mouse mouse { rig.handle (5), {}, {} };
    mouse.press();
    mouse.dragBy (2000.0f, -2000.0f);
    EXPECT_NEAR (rig.value (id (BandParameter::frequency, 5)), 20000.0f, 1.0f);
    EXPECT_NEAR (rig.value (id (BandParameter::gain, 5)), 24.0f, 0.01f);
    // The handle is 10 wide, so a centre on the right edge puts its left side at w - 5, and one on
    // the left edge puts it at -5.
    EXPECT_LE (rig.handle (5).getX(), (int) rig.w() - 5);
    // Still measured from the press, so this lands far beyond the opposite corner whatever the
    // earlier drag reached.
    mouse.dragBy (-4000.0f, 4000.0f);
    EXPECT_NEAR (rig.value (id (BandParameter::frequency, 5)), 20.0f, 0.01f);
    EXPECT_NEAR (rig.value (id (BandParameter::gain, 5)), -24.0f, 0.01f);
    EXPECT_GE (rig.handle (5).getX(), -5);
    mouse.release (-4000.0f, 4000.0f);
}

TEST (EqualizerGraph, CtrlDragSetsQ)
{
    EditorRig rig;
    HostLog host;
    rig.processor->addListener (&host);
    const float frequency = rig.value (id (BandParameter::frequency, 1));

    // The modifier is held for the press as well as the drags, so the whole gesture is a Q drag.
    Mouse mouse { rig.handle (1), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), {} };
    mouse.press();
    mouse.dragBy (0.0f, -rig.h() / 2); // up by half the height: Q 1 + 12
    EXPECT_NEAR (rig.value (id (BandParameter::q, 1)), 13.0f, 1.0e-3f);
    // The full height is worth 24 of Q, counted from the value at the press: 1 + 24 = 25 is held
    // at 24, and two heights down, 1 - 48 = -47, is held at 0.1. The limit reached in one drag
    // does not shift the next.
    mouse.dragBy (0.0f, -rig.h()); // further up: at most 24
    EXPECT_NEAR (rig.value (id (BandParameter::q, 1)), 24.0f, 1.0e-3f);
    mouse.dragBy (0.0f, 2.0f * rig.h()); // down: at least 0.1
    EXPECT_NEAR (rig.value (id (BandParameter::q, 1)), 0.1f, 1.0e-4f);
    mouse.release (0.0f, 2.0f * rig.h());
    rig.processor->removeListener (&host);

    EXPECT_EQ (rig.value (id (BandParameter::frequency, 1)), frequency);
    // Band 1 has frequency, gain and Q at indices 6, 7 and 8; only the last may be heard, or a Q
    // drag would also write automation for the others.
    EXPECT_TRUE (host.changed (3 + 5));
    EXPECT_FALSE (host.changed (1 + 5));
    EXPECT_FALSE (host.changed (2 + 5));
    EXPECT_TRUE (host.changesInsideGestures()) << host.events.joinIntoString (", ");
}

TEST (EqualizerGraph, DoubleClickResetsTheGainOnly)
{
    EditorRig rig;
    set (*rig.processor, BandParameter::gain, 6, 9.5f);
    set (*rig.processor, BandParameter::q, 6, 3.0f);
    // Puts the new gain into the tree, so that the tick moves the handle to 9.5 dB before the
    // mouse is aimed at its centre.
    rig.processor->parameters.copyState();
    rig.tick();
    const float frequency = rig.value (id (BandParameter::frequency, 6));

    HostLog host;
    rig.processor->addListener (&host);
    // As JUCE delivers a double-click: down, up, down, double-click, up.
    Mouse mouse { rig.handle (6), {}, {} };
    mouse.press();
    mouse.release (0, 0);
    // The double-click arrives while this second press is still held, so the reset has to fit into
    // the gesture around it; the release then closes it. A begin or end too many would leave a
    // count other than zero in the log.
    mouse.press (2);
    rig.handle (6).mouseDoubleClick (mouse.at (mouse.down, 2));
    mouse.release (0, 0);
    rig.processor->removeListener (&host);

    EXPECT_EQ (rig.value (id (BandParameter::gain, 6)), 0.0f);
    EXPECT_EQ (rig.value (id (BandParameter::frequency, 6)), frequency);
    EXPECT_FLOAT_EQ (rig.value (id (BandParameter::q, 6)), 3.0f);
    EXPECT_TRUE (host.changed (2 + 5 * 6));
    EXPECT_TRUE (host.changesInsideGestures()) << host.events.joinIntoString (", ");

    // On its own, without a press around it, the reset is a gesture of its own.
    set (*rig.processor, BandParameter::gain, 6, -4.0f);
    rig.processor->parameters.copyState();
    // A fresh log, so that the events of the first double-click cannot answer for this one.
    HostLog alone;
    rig.processor->addListener (&alone);
    rig.handle (6).mouseDoubleClick (mouse.at (mouse.down, 2));
    rig.processor->removeListener (&alone);
    EXPECT_EQ (rig.value (id (BandParameter::gain, 6)), 0.0f);
    EXPECT_TRUE (alone.changesInsideGestures()) << alone.events.joinIntoString (", ");
}

// A VST3 host hears a change inside the call that makes it (performEdit). Some hosts wait there
// for a thread of their own, which may be saving or loading a state and so waiting for the tree
// lock: the handles must never hold that lock while the host hears them.
TEST (EqualizerGraph, TheHostHearsHandleMovesWithTheTreeLockFree)
{
    EditorRig rig;

    // Called on the thread that moves the handle, while the change is being made, and tests at
    // that moment whether another thread could take the tree lock.
    struct LockProbe : juce::AudioProcessorListener
    {
        juce::CriticalSection& lock;
        int changes = 0, heldByTheCaller = 0;
        explicit LockProbe (juce::CriticalSection& l) : lock (l) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++changes;
            bool free = false;
            // The attempt needs a thread of its own: JUCE's CriticalSection is re-entrant, so the
            // calling thread would get the lock even while holding it. tryEnter() does not wait,
            // so a held lock is counted instead of hanging the test.
            std::thread other ([&] {
                free = lock.tryEnter();
                if (free)
                    lock.exit();
            });
            // `free` is written by the other thread and may be read only after the join.
            other.join();
            if (! free)
                ++heldByTheCaller;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } probe (rig.processor->getTreeLock());
    rig.processor->addListener (&probe);

    Mouse plain { rig.handle (4), {}, {} };
    plain.press();
    plain.dragBy (30.0f, -20.0f);
    plain.release (30.0f, -20.0f);
    rig.handle (4).mouseDoubleClick (plain.at (plain.down, 2));

    Mouse ctrl { rig.handle (4), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), {} };
    ctrl.press();
    ctrl.dragBy (0.0f, -rig.h() / 4);
    ctrl.release (0.0f, -rig.h() / 4);

    rig.processor->removeListener (&probe);
    // Guards against passing because nothing was heard: the plain drag changes frequency and gain,
    // the double-click the gain, and the Ctrl drag Q, which makes at least four.
    EXPECT_GE (probe.changes, 4);
    EXPECT_EQ (probe.heldByTheCaller, 0);
}

TEST (EqualizerGraph, HandlesBindAgainAfterAStateLoad)
{
    EditorRig rig;
    auto& p = *rig.processor;
    set (p, BandParameter::frequency, 3, 3000.0f);
    set (p, BandParameter::gain, 3, -12.0f);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // Moves the band well away from the saved values, so that the positions checked after the load
    // can only come from the loaded state.
    set (p, BandParameter::frequency, 3, 200.0f);
    set (p, BandParameter::gain, 3, 6.0f);
    p.parameters.copyState();
    rig.tick();

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    // The load has replaced the tree and its mirrors, but the handle still refers to the old
    // tree's value until its next update.
    EXPECT_FALSE (rig.handle (3).freqValue.refersToSameSourceAs (p.valueMirrors[3]));

    // The next move binds the handle to the new tree and puts it on the loaded band.
    rig.tick();
    // The mirrors hold the eight frequencies first, then the eight Qs, then the eight gains: for
    // band 3 that is 3, 8 + 3 = 11 and 16 + 3 = 19.
    EXPECT_TRUE (rig.handle (3).freqValue.refersToSameSourceAs (p.valueMirrors[3]));
    EXPECT_TRUE (rig.handle (3).gainValue.refersToSameSourceAs (p.valueMirrors[16 + 3]));
    EXPECT_TRUE (rig.handle (3).qValue.refersToSameSourceAs (p.valueMirrors[8 + 3]));
    const auto centre = rig.handle (3).getBounds().toFloat().getCentre();
    EXPECT_NEAR (centre.x, eqgraph::xForFrequency (3000.0f, rig.w()), 0.6f);
    EXPECT_NEAR (centre.y, eqgraph::yForGain (-12.0f, rig.h()), 0.6f);

    // A drag now edits the loaded tree's parameters.
    Mouse mouse { rig.handle (3), {}, {} };
    mouse.press();
    mouse.dragBy (0.0f, 22.0f);
    mouse.release (0.0f, 22.0f);
    // 22 pixels down is 22 * 48 / 220 = 4.8 dB less, so about -16.8 dB.
    EXPECT_NEAR (p.parameters.getRawParameterValue (id (BandParameter::gain, 3))->load(), -12.0f - 22.0f * 48.0f / rig.h(), 0.3f);
}

//==============================================================================
TEST (EqualizerGraph, ResponseIsTheProductOfTheActiveBands)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay (48000.0, 512);
    setBand (p, 0, FilterType::lowShelf, 120.0f, 0.7f, 6.0f);
    setBand (p, 2, FilterType::peak, 1500.0f, 2.5f, -9.0f);
    setBand (p, 5, FilterType::highPass, 40.0f, 0.9f, 0.0f);
    setBand (p, 7, FilterType::lowPass, 12000.0f, 1.2f, 0.0f, true); // bypassed: adds nothing
    // The remaining bands are bypassed, which leaves bands 0, 2 and 5 as the only factors of the
    // product.
    for (int b : { 1, 3, 4, 6 })
        set (p, BandParameter::bypass, b, 1.0f);
    rig.tick();

    for (size_t i = 0; i < p.gridFrequencies.size(); ++i)
    {
        const double f = p.gridFrequencies[i];
        double expected = 1.0;
        for (int b : { 0, 2, 5 })
        {
            // Settings are read back from the processor, because a parameter may round the value
            // it was given to its own step.
            const auto band = p.readBandSettings (b);
            const auto proto = prototypeFor (band.type, band.q, equalizer::gainFactorFromDecibels (band.gainDecibels));
            // The reference evaluates the analog prototype at the warped frequency, which is where
            // the bilinear transform places `f`. It needs no digital coefficients and so does not
            // share their rounding.
            expected *= prototypeMagnitude (proto, warpedFrequency (f, band.frequency, 48000.0));
        }
        // The designs' single-precision coefficients move the response a little near 20 Hz.
        ASSERT_NEAR (p.responseMagnitudes[i], expected, 3.0e-3 * expected + 1.0e-6) << f << " Hz";
    }

    // The curve: a point per grid frequency, from a new sub-path at the left edge (no line from
    // the corner), on the dB of the product.
    const auto& path = rig.e().graph->responsePath;
    juce::Path::Iterator it (path);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
    EXPECT_NEAR (it.x1, 0.0f, 1.0e-4f);
    EXPECT_NEAR (it.y1, eqgraph::yForGain (juce::Decibels::gainToDecibels ((float) p.responseMagnitudes[0]), rig.h()), 1.0e-3f);
    int points = 1;
    // next() returns false at the end without touching the coordinates, so after the loop `it`
    // still holds the last point, which the check of the right edge relies on.
    while (it.next())
    {
        EXPECT_EQ (it.elementType, juce::Path::Iterator::lineTo);
        ++points;
    }
    EXPECT_EQ (points, 200);
    EXPECT_NEAR (it.x1, rig.w(), 1.0e-2f);
}

TEST (EqualizerGraph, CurvesStopAtHalfTheSampleRate)
{
    EditorRig rig;
    auto& p = *rig.processor;

    // Before the host gives a rate the spectra are not drawn; the response at the design rate is.
    ASSERT_EQ (p.getSampleRate(), 0.0);
    rig.tick();
    EXPECT_TRUE (rig.e().graph->prePath.isEmpty());
    EXPECT_TRUE (rig.e().graph->postPath.isEmpty());
    EXPECT_FALSE (rig.e().graph->responsePath.isEmpty());

    // At 32 kHz: the response up to 16 kHz, the spectra's bins 0 to 512.
    p.setRateAndBufferSizeDetails (32000.0, 512);
    p.prepareToPlay (32000.0, 512);
    // A shelf just below half the rate keeps the response away from 1 there, so the entries of
    // exactly 1.0 above 16 kHz are not merely a flat curve.
    setBand (p, 4, FilterType::highShelf, 15000.0f, 0.7f, 6.0f);
    rig.tick();
    const auto& f = p.gridFrequencies;
    // upper_bound finds the first grid frequency above 16 kHz in the ascending grid; its index is
    // the number of points to draw, and a point at exactly 16 kHz would be included.
    const auto shown = (int) (std::upper_bound (f.begin(), f.end(), 16000.0) - f.begin());
    for (size_t i = (size_t) shown; i < f.size(); ++i)
        EXPECT_EQ (p.responseMagnitudes[i], 1.0);

    // Walks a curve, checks that it is a single unbroken line, and hands back its last point and,
    // through `count`, its number of points. An empty path gives 0 and the origin.
    auto lastPoint = [] (const juce::Path& path, int& count) {
        juce::Path::Iterator it (path);
        count = 0;
        juce::Point<float> last;
        bool first = true;
        while (it.next())
        {
            EXPECT_EQ (it.elementType, first ? juce::Path::Iterator::startNewSubPath : juce::Path::Iterator::lineTo);
            first = false;
            last = { it.x1, it.y1 };
            ++count;
        }
        return last;
    };
    int count = 0;
    // `count` is filled by the call in this line, so its check has to come after it; the same
    // holds for the spectrum below.
    EXPECT_NEAR (lastPoint (rig.e().graph->responsePath, count).x, eqgraph::xForFrequency ((float) f[(size_t) shown - 1], rig.w()), 1.0e-3f);
    EXPECT_EQ (count, shown);
    EXPECT_NEAR (lastPoint (rig.e().graph->prePath, count).x, eqgraph::xForFrequency (16000.0f, rig.w()), 1.0e-2f);
    // Bins 0 to 512 inclusive, the last of them at half the sample rate.
    EXPECT_EQ (count, 513);
}

//==============================================================================
TEST (EqualizerEditor, AnalysersLiveWithTheEditor)
{
    EditorRig rig;
    auto& p = *rig.processor;
    // A host makes both calls: this one stores the rate that getSampleRate() returns, and calling
    // prepareToPlay() directly does not.
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p.analyserEnabled);
    EXPECT_NEAR (p.preAnalyser.getSmoothingFactor(), 0.101175f, 1.0e-6f);

    std::mt19937 rng (5);
    juce::AudioBuffer<float> buffer (64, 512);
    for (int block = 0; block < 40; ++block)
    {
        fillWithNoise (buffer, rng);
        process (p, buffer);
        // Ticking after each block lets the editor collect a frame whenever one is complete.
        rig.tick();
    }
    // Kept to show later that closing and reopening the editor leaves the processor's copy
    // untouched.
    const float level = p.preSpectrum[200];
    EXPECT_GT (level, -60.0f);
    EXPECT_GT (p.postSpectrum[200], -60.0f);
    EXPECT_FALSE (rig.e().graph->prePath.isEmpty());

    // Closed: nothing is fed. The copies stay for the next editor until a new frame arrives,
    // and its smoothing starts again from -100 dB.
    rig.editor.reset();
    EXPECT_FALSE (p.analyserEnabled);
    fillWithNoise (buffer, rng);
    // Three blocks are enough for a frame, as the same number further down shows with an editor
    // open, so finding none ready means that the analyser was not fed.
    process (p, buffer);
    process (p, buffer);
    process (p, buffer);
    EXPECT_FALSE (p.preAnalyser.isFrameReady());

    rig.open();
    // Exact equality: open() has already ticked once, but with no new frame to take, the old copy
    // must stay as it was.
    EXPECT_EQ (p.preSpectrum[200], level);
    for (int block = 0; block < 3; ++block)
    {
        fillWithNoise (buffer, rng);
        process (p, buffer);
    }
    rig.tick(); // the first new frame: one step of the average from -100 dB
    const float alpha = p.preAnalyser.getSmoothingFactor();
    // With a factor near 0.101, one step from -100 dB towards even a 0 dB level reaches only about
    // -89.9; with 1 dB of margin the limit is -88.9. An average carried over from before the
    // close, above -60 dB, would fail.
    EXPECT_LT (p.preSpectrum[200], -100.0f * (1.0f - alpha) + alpha * 0.0f + 1.0f);
    // Above the starting value, so a new frame really was taken in.
    EXPECT_GT (p.preSpectrum[200], -100.0f);
}

TEST (EqualizerEditor, BadgeFollowsTheWorkingOrder)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (64, 512);
    std::mt19937 rng (8);
    fillWithNoise (buffer, rng);
    // Leaves noise in channels 0 to 15 only. An ambisonic field of order n has (n + 1)² channels,
    // so 16 of them make order 3.
    for (int ch = 16; ch < 64; ++ch)
        buffer.clear (ch, 0, 512);
    process (p, buffer);
    ASSERT_EQ (p.getWorkingOrder(), 3);
    rig.tick();
    EXPECT_EQ (rig.e().getOrderDisplay().order, 3);
}

//==============================================================================
// The audio thread processes and moves parameters while the editor's timer designs the response,
// draws the analysers and the handles are dragged: nothing either side shares is written by both.
TEST (EqualizerEditor, AudioThreadAndEditorRunTogether)
{
    EditorRig rig;
    auto& p = *rig.processor;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // Starts true and is only ever lowered by the audio thread, so one bad block is remembered to
    // the end.
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        // The generator belongs to this thread alone; standard random engines must not be shared
        // between threads without a lock.
        std::mt19937 rng (31);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (64, 256);
        while (! stop)
        {
            // Random type and bypass changes keep bands 5 and 6 moving from one design to another
            // while the editor reads the same parameters and the loop below drags their handles
            // too.
            p.parameters.getParameter (id (BandParameter::type, 5))->setValueNotifyingHost (unit (rng));
            p.parameters.getParameter (id (BandParameter::bypass, 6))->setValueNotifyingHost (unit (rng));
            fillWithNoise (buffer, rng, 0.1f);
            process (p, buffer);
            for (int ch = 0; ch < 64; ++ch)
                if (! std::isfinite (buffer.getMagnitude (ch, 0, 256)))
                    finite = false;
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        // The rounds go through the eight handles in turn, so in 60 rounds each is dragged at
        // least seven times.
        Mouse mouse { rig.handle (round % 8), {}, {} };
        mouse.press();
        mouse.dragBy (3.0f, -2.0f);
        mouse.release (3.0f, -2.0f);
        rig.tick();
        // Gives the audio thread time to run blocks between the editor's rounds.
        juce::Thread::sleep (2);
    }
    stop = true;
    // The flag has to be set first, or the join would never return. The join must come before the
    // rig is destroyed, as the thread uses its processor, and before anything that could leave the
    // test early: destroying a thread still running ends the program.
    audio.join();
    EXPECT_TRUE (finite);
    EXPECT_FALSE (rig.e().graph->postPath.isEmpty());
}
