// The gain-reduction view and its display drawn into images, and the compressor and gate editors
// without a window: layout, controls and parameter indices, the range menu, the range restored
// from stored state, and the caption that sits below what it is attached to.

#include "DynamicsTestSupport.h"
#include "LookTestSupport.h"
#include "PluginEditor.h"
#include "StateBlobBytes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dynamics_test;
using vanto::test::inkBounds;
using vanto::test::inkOf;

namespace
{
/** A view of the editor's size whose history the test writes itself: one sample per column. */
struct ViewRig
{
    // The rig drives the same component the editors show, but without a parent or a window, so
    // each test decides what the history holds and when it is painted.
    WaveformGainReductionVisualiser view;

    // The steps go in this order: the layout for 45 times 8 = 360 columns, then the size to match,
    // then the history opened for writing. Every later addColumns call writes within that one
    // block.
    ViewRig()
    {
        view.prepare (45.0, 8.0); // 360 columns of one sample, a ring of 370 entries
        view.setSize (360, 162);
        view.history.beginBlock();
    }

    /** Completes columns with these values: input peak, output peak, gain change in dB. */
    void addColumns (int count, float input, float output, const std::function<float (int)>& gainChangeDb)
    {
        // Each call to add hands over a single sample, and with one sample per column it completes
        // exactly one column. The callback gets the index within this call, not the position in
        // the ring, so a second addColumns starts again at 0.
        for (int i = 0; i < count; ++i)
        {
            // The output peak is passed as a factor on the input: 0.5 in and 0.5 out give 1. A
            // silent input gets the factor 0 instead of a division by zero. The dB value is
            // independent of that factor, so a test can move the white line without changing the
            // filled areas.
            const float x = input, gain = input > 0.0f ? output / input : 0.0f, db = gainChangeDb (i);
            view.history.add (&x, &gain, &db, 1);
        }
    }

    juce::Image paint()
    {
        // Painting calls the view directly and takes no samples, so the same history can be
        // painted twice with different settings and compared.
        return vanto::test::paintImage (360, 162, [this] (juce::Graphics& g) { view.paint (g); });
    }
};

// The limits are a little below full so that a slightly softened line still counts, while the
// filled areas, which are blue, do not. The alpha limit also leaves out faint white on the
// transparent image.
bool isWhite (juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
}

/** The rows of a column where the white line is drawn. */
juce::Range<int> whiteRows (const juce::Image& image, int x)
{
    // The search covers a strip one pixel wide over the full height. The end of the range is
    // exclusive: a line on the top row alone gives 0 to 1.
    const auto bounds = inkBounds (image, isWhite, { x, 0, 1, image.getHeight() });
    return { bounds.getY(), bounds.getBottom() };
}
} // namespace

// The line's height is 162 * reduction / range. At range 12, 0 dB lies at y = 0, where only the
// lower half of the line falls inside the image, and 6 dB lies at y = 81, where the line covers
// rows 80 and 81.
TEST (GainReductionView, NoReductionDrawsAlongTheTopAndSixDecibelsHalfWayAtTwelve)
{
    ViewRig rig;
    rig.addColumns (360, 0.5f, 0.5f, [] (int) { return 0.0f; });
    auto image = rig.paint();
    // A column near each edge and one in the middle show that the line spans the whole width.
    for (int x : { 5, 180, 355 })
        EXPECT_EQ (whiteRows (image, x), juce::Range<int> (0, 1)) << x;

    // Another 360 columns push every earlier one out of sight, so no trace of the flat 0 dB line
    // can remain.
    rig.addColumns (360, 0.5f, 0.5f, [] (int) { return -6.0f; });
    image = rig.paint();
    for (int x : { 5, 180, 355 })
    {
        // The bounds leave a row of softening on either side of rows 80 and 81, which must
        // themselves be white.
        const auto rows = whiteRows (image, x);
        EXPECT_GE (rows.getStart(), 79) << x;
        EXPECT_LE (rows.getEnd(), 83) << x;
        EXPECT_TRUE (isWhite (image.getPixelAt (x, 80)) && isWhite (image.getPixelAt (x, 81))) << x;
    }

    // At range 6 the same reduction reaches the bottom edge.
    rig.view.setRangeDb (6.0f);
    // No columns were added since the last picture: the range acts when the view paints, not when
    // the history is written. Now 162 * 6 / 6 = 162, and just the upper part of the line is still
    // inside.
    image = rig.paint();
    EXPECT_GE (whiteRows (image, 180).getStart(), 160);
}

// Both the output peak and the gain line end up at the floor of -90 dB here, at y = 162 * 90 / 12
// = 1215, so the input area is all that can be seen.
TEST (GainReductionView, PeaksFillFromTheBottomNewestColumnsMostOpaque)
{
    ViewRig rig;
    // A full-scale input reaches the top; a silent output lies far below the view.
    rig.addColumns (360, 1.0f, 0.0f, [] (int) { return -120.0f; });
    const auto image = rig.paint();

    // Both samples are taken on row 100, inside the input area, so they can differ only by the age
    // of their columns.
    const auto blue = vanto::customBlue;
    const auto oldest = image.getPixelAt (2, 100), newest = image.getPixelAt (357, 100);
    EXPECT_GT (oldest.getAlpha(), 0x10);
    EXPECT_GT (newest.getAlpha(), oldest.getAlpha() + 0x40);
    // Opacity is set aside before comparing, since the fade may change alpha but not hue. The
    // tolerance of 8 per channel absorbs the rounding of half-transparent pixels.
    EXPECT_LE (vanto::test::channelDistance (newest.withAlpha (static_cast<juce::uint8> (255)), blue), 8);
    EXPECT_GT (image.getPixelAt (180, 3).getAlpha(), 0x30) << "the input area reaches the top";
    // The gain line of a factor of 0 lies far below: nothing white anywhere.
    EXPECT_TRUE (inkBounds (image, isWhite).isEmpty());
}

// The ring is longer than the view is wide, so the view has to start reading 360 entries behind
// the write index and wrap where needed. The ramp makes each column's position readable from its
// height.
TEST (GainReductionView, DrawsTheNewestColumnsOldestAtTheLeft)
{
    ViewRig rig;
    // Columns 0 to 359: the reduction grows from 0 to 12 dB, left to right.
    rig.addColumns (360, 0.5f, 0.5f, [] (int i) { return -12.0f * static_cast<float> (i) / 359.0f; });
    // The index names the next entry to be written. At 360 the visible entries are 0 to 359 in one
    // piece, with no wrap yet.
    ASSERT_EQ (rig.view.history.geometryForDisplay()->columnWriteIndex.load(), 360);
    auto image = rig.paint();
    // Column 180 holds 12 * 180 / 359, about 6.02 dB, which puts its line at about y = 81. Column
    // 1 is almost at 0 dB and column 358 almost at 12 dB, the top and bottom edges.
    EXPECT_LE (whiteRows (image, 1).getStart(), 2);
    EXPECT_NEAR (whiteRows (image, 180).getStart(), 81, 2);
    EXPECT_GE (whiteRows (image, 358).getEnd(), 160);

    // Ten more columns (the ring holds 370) bring the index round to 0: the last 360 entries show,
    // the ramp moved ten columns to the left and a flat 3 dB follows at the right.
    rig.addColumns (10, 0.5f, 0.5f, [] (int) { return -3.0f; });
    // 360 + 10 = 370 is the ring's length, so the index wraps. The oldest visible entry is now 10,
    // and entries 360 to 369 fill the last ten pixels.
    ASSERT_EQ (rig.view.history.geometryForDisplay()->columnWriteIndex.load(), 0);
    image = rig.paint();
    // Pixel 170 now shows what pixel 180 showed before, the 6 dB point. Pixel 355 is among the ten
    // new columns, where 3 dB lies at 162 * 3 / 12 = 40.5.
    EXPECT_NEAR (whiteRows (image, 170).getStart(), 81, 2);
    EXPECT_NEAR (whiteRows (image, 355).getStart(), 40, 2);
}

TEST (GainReductionView, EntryHeightsAndTheRangesItRefuses)
{
    using V = WaveformGainReductionVisualiser;
    // Entries are linear factors. Zero and negative ones have no logarithm and take the floor of
    // -90 dB, and so does 1.0e-10, which would be -200 dB.
    EXPECT_EQ (V::dbOfEntry (1.0f), 0.0f);
    EXPECT_EQ (V::dbOfEntry (0.0f), -90.0f);
    EXPECT_EQ (V::dbOfEntry (-1.0f), -90.0f);
    EXPECT_EQ (V::dbOfEntry (1.0e-10f), -90.0f);
    EXPECT_EQ (V::yForEntry (1.0f, 162.0f, 12.0f), 0.0f);
    // The arguments are the entry, the height and the range. A factor of 0.5 is -6.0206 dB, so the
    // result is a little over half of 162. Results are not clipped to the height: the next check
    // expects 1215.
    EXPECT_NEAR (V::yForEntry (0.5f, 162.0f, 12.0f), 162.0f * 6.0206f / 12.0f, 1e-3f);
    EXPECT_NEAR (V::yForEntry (0.0f, 162.0f, 12.0f), 162.0f * 90.0f / 12.0f, 1e-3f);
    // Even this tiny range gives 162 * 90 / 1.0e-30, about 1.5e34, which still fits in a float.
    EXPECT_TRUE (std::isfinite (V::yForEntry (0.0f, 162.0f, 1.0e-30f)));

    V view;
    // A refused value leaves the view at 12 dB. NaN fails every comparison, so a guard has to ask
    // whether the range is acceptable rather than whether it is too small or too large. 90.5 lies
    // just past the upper limit.
    for (float hostile : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f, 90.5f })
    {
        view.setRangeDb (hostile);
        EXPECT_EQ (view.getRangeDb(), 12.0f) << hostile;
    }
    // The limit itself is accepted, and it equals the depth of the -90 dB floor.
    view.setRangeDb (90.0f);
    EXPECT_EQ (view.getRangeDb(), 90.0f);
}

//==================================================================================================
TEST (DisplayScale, LabelPositionsAndTextsPerRange)
{
    struct Case
    {
        // The three values are the range in dB, the step between labels in dB and the number of
        // labels after the 0 at the top. A count of 4 therefore gives five texts.
        DisplayGR::Scale scale;
        // Pixels from one label to the next: the view's 162 rows divided by the label count,
        // fraction dropped. Four labels give 40, five give 32 and three give 54.
        int spacing;
        juce::StringArray texts;
    };
    // A display of 410 x 182, as in the editor: 172 usable pixels.
    const Case cases[] = {
        { { 12.0f, 3.0f, 4 }, 40, { "0", "-3", "-6", "-9", "-12" } },
        { { 30.0f, 6.0f, 5 }, 32, { "0", "-6", "-12", "-18", "-24", "-30" } },
        { { 24.0f, 6.0f, 4 }, 40, { "0", "-6", "-12", "-18", "-24" } },
        { { 6.0f, 2.0f, 3 }, 54, { "0", "-2", "-4", "-6" } },
        { { 20.0f, 6.0f, 3 }, 54, { "0", "-6", "-12", "-18" } },
    };
    for (const auto& c : cases)
    {
        const auto labels = DisplayGR::scaleLabels (410, 182, c.scale);
        ASSERT_EQ (static_cast<int> (labels.size()), c.texts.size()) << c.scale.rangeDb;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            // The boxes are 30 high, so a top of -5 puts the first label's centre at y = 10, level
            // with the top of the view. The box itself starts above the display.
            const int y = i == 0 ? -5 : static_cast<int> (i) * c.spacing - 5;
            EXPECT_EQ (labels[i].text, c.texts[static_cast<int> (i)]);
            EXPECT_EQ (labels[i].left, juce::Rectangle<int> (0, y, 25, 30)) << c.scale.rangeDb << " " << i;
            // The right-hand labels repeat the left-hand ones in the last 25 pixels: 410 - 25 =
            // 385.
            EXPECT_EQ (labels[i].right, juce::Rectangle<int> (385, y, 25, 30)) << c.scale.rangeDb << " " << i;
        }
    }
    // At range 12 the labels sit where the view shows their levels: label i centred at 10 + 40 i.
    EXPECT_EQ (DisplayGR::scaleLabels (410, 182, { 12.0f, 3.0f, 4 })[2].left.getCentreY(), 10 + 80);
    // The view is what remains between the two label columns and the insets of 10 above and below:
    // 410 - 50 = 360 and 182 - 20 = 162.
    EXPECT_EQ (DisplayGR::viewArea (410, 182), juce::Rectangle<int> (25, 10, 360, 162));
    // Displays too small for their insets keep what is left.
    EXPECT_EQ (DisplayGR::viewArea (30, 15), juce::Rectangle<int> (25, 5, 0, 0));
    // With a count of 0 the label at the top remains, and the spacing must not be worked out by
    // dividing by that count.
    EXPECT_EQ (DisplayGR::scaleLabels (410, 182, { 1.0f, 6.0f, 0 }).size(), 1u);
}

TEST (DisplayScale, PaintsTheLabelsBesideTheDarkenedView)
{
    // The view is declared first so that it outlives the display that refers to it.
    WaveformGainReductionVisualiser view;
    DisplayGR display (view);
    display.setSize (410, 182);
    EXPECT_EQ (view.getBoundsInParent(), juce::Rectangle<int> (25, 10, 360, 162));

    // Calling paint directly draws the display alone, without its child view, so the image holds
    // just the darkened area and the labels.
    const auto image = vanto::test::paintImage (410, 182, [&] (juce::Graphics& g) { display.paint (g); });
    EXPECT_EQ (image.getPixelAt (200, 90).getAlpha(), 0x40);
    for (const auto& label : DisplayGR::scaleLabels (410, 182, display.getScale()))
        for (const auto& box : { label.left, label.right })
        {
            // The first box begins above the image and the last, from 155 to 185, ends below it,
            // so each is cut to the image before the search.
            const auto ink = inkBounds (image, isWhite, box.getIntersection (image.getBounds()));
            ASSERT_FALSE (ink.isEmpty()) << label.text;
            EXPECT_NEAR (ink.getCentreX(), box.getCentreX(), 3) << label.text;
            EXPECT_NEAR (ink.getCentreY(), juce::jlimit (0, 181, box.getCentreY()), 4) << label.text;
        }
    // Between two labels the scale is empty.
    EXPECT_TRUE (inkBounds (image, isWhite, { 0, 22, 25, 16 }).isEmpty());
}

TEST (DisplayScale, TheRangeMenuOffersFourRanges)
{
    const auto menu = DisplayGR::createRangeMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        // The id is compared before the text is added, so the ids must run 1, 2, 3, 4 in menu
        // order. They start at 1 because JUCE reports a dismissed menu as 0.
        EXPECT_EQ (item.itemID, texts.size() + 1);
        texts.add (item.text);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "-30 dB", "-24 dB", "-12 dB", "-6 dB" }));

    const std::pair<int, DisplayGR::Scale> mapping[] = {
        { 1, { 30.0f, 6.0f, 5 } }, { 2, { 24.0f, 6.0f, 4 } }, { 3, { 12.0f, 3.0f, 4 } }, { 4, { 6.0f, 2.0f, 3 } }
    };
    for (const auto& [id, scale] : mapping)
        EXPECT_TRUE (DisplayGR::scaleForMenuItem (id) == scale) << id;
    // Neither a dismissed menu nor an id past the last item yields a scale, which lets the caller
    // leave everything as it was.
    EXPECT_FALSE (DisplayGR::scaleForMenuItem (0).has_value());
    EXPECT_FALSE (DisplayGR::scaleForMenuItem (5).has_value());
}

TEST (DisplayScale, ChoosingARangeSetsTheScaleAndTheView)
{
    WaveformGainReductionVisualiser view;
    DisplayGR display (view);
    // The chosen item must reach both the labels and the view's own range, or the line would be
    // drawn to a different scale from the one written beside it.
    display.rangeMenuItemChosen (4);
    EXPECT_TRUE (display.getScale() == DisplayGR::Scale ({ 6.0f, 2.0f, 3 }));
    EXPECT_EQ (view.getRangeDb(), 6.0f);

    // The result 0 arrives through the same function as a real choice and must change neither the
    // scale nor the view.
    display.rangeMenuItemChosen (0); // dismissed
    EXPECT_TRUE (display.getScale() == DisplayGR::Scale ({ 6.0f, 2.0f, 3 }));
    display.rangeMenuItemChosen (1);
    EXPECT_TRUE (display.getScale() == DisplayGR::Scale ({ 30.0f, 6.0f, 5 }));
    EXPECT_EQ (view.getRangeDb(), 30.0f);
}

TEST (DisplayScale, DestroyingTheDisplayLeavesTheView)
{
    WaveformGainReductionVisualiser view;
    {
        // The inner scope destroys the display while the view lives on, as when an editor closes
        // and its processor stays.
        DisplayGR display (view);
        EXPECT_EQ (view.getParentComponent(), &display);
        // Both flags start as true so that the false expected below must come from the view. Mouse
        // clicks have to pass through it to the display, which opens the range menu.
        bool clicks = true, childClicks = true;
        view.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
        display.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_TRUE (clicks && childClicks);
    }
    // The display does not own the view: it has to let go of it without deleting it.
    EXPECT_EQ (view.getParentComponent(), nullptr);
}

//==================================================================================================
namespace
{
template <typename P>
class DynamicsEditor : public testing::Test
{
protected:
    // The fixture owns the processor, while the tests keep their editors in local variables. The
    // editor therefore goes first, as it must, since it shows the processor's own view.
    std::unique_ptr<P> processor = makeProcessor<P>();

    std::unique_ptr<DynamicsAudioProcessorEditor> openEditor()
    {
        // createEditor hands ownership to the caller, and the pointer is null if the editor is of
        // another type.
        auto* editor = dynamic_cast<DynamicsAudioProcessorEditor*> (processor->createEditor());
        return std::unique_ptr<DynamicsAudioProcessorEditor> (editor);
    }

    // Stores a state that has the range as its sole attribute, under the processor's own tag. The
    // range is passed as text so that values such as "nan" can be stored as they stand.
    void loadRange (const juce::String& text)
    {
        const auto blob = vanto::test::stateBlobOf ("<" + P::stateType().toString() + " visualiserRange=\"" + text + "\"/>");
        processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }
};
using ProcessorTypes = testing::Types<SqueezoAudioProcessor, FloorixAudioProcessor>;
// Every typed test below runs once for each processor, so its expectations must hold for both
// editors.
TYPED_TEST_SUITE (DynamicsEditor, ProcessorTypes);

juce::Rectangle<int> knob (int k)
{
    // Five knobs of 97 pixels starting at 15 end at 15 + 5 * 97 = 500, where the right-hand column
    // begins.
    return { 15 + 97 * k, 207, 97, 90 };
}
} // namespace

TYPED_TEST (DynamicsEditor, LayoutAtTheDefaultSize)
{
    auto editor = this->openEditor();
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 590);
    EXPECT_EQ (e.getHeight(), 365);

    EXPECT_EQ (e.topPanel, juce::Rectangle<int> (10, 10, 570, 182));
    // The display takes what the two 80-pixel faders leave of the top panel: 570 - 160 = 410,
    // starting at 10 + 80 = 90.
    EXPECT_EQ (e.displayArea, juce::Rectangle<int> (90, 10, 410, 182));
    EXPECT_EQ (e.bottomPanel, juce::Rectangle<int> (10, 202, 570, 120));
    EXPECT_EQ (e.display.getBounds(), e.displayArea);
    EXPECT_EQ (this->processor->visualiser.getBoundsInParent(), juce::Rectangle<int> (25, 10, 360, 162));

    // The order is that of the parameters, so the detector switch comes last although it sits
    // beside the knobs.
    const juce::Rectangle<int> sliders[] = { { 10, 10, 80, 162 }, knob (0), knob (1), knob (2), knob (3), knob (4), { 500, 10, 80, 162 },
                                             { 500, 242, 80, 40 } };
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (e.sliders[k].getBounds(), sliders[k]) << k;

    // Each caption touches the lower edge of its control: 10 + 162 = 172 for the faders and 207 +
    // 90 = 297 for the knobs. The switch has no entry here, as its two labels are checked
    // separately.
    const juce::Rectangle<int> captions[] = { { 10, 172, 80, 20 }, { 15, 297, 97, 20 },  { 112, 297, 97, 20 }, { 209, 297, 97, 20 },
                                              { 306, 297, 97, 20 }, { 403, 297, 97, 20 }, { 500, 172, 80, 20 } };
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ (e.captions[k]->getBounds(), captions[k]) << k;
    EXPECT_EQ (e.peakLabel.getBounds(), juce::Rectangle<int> (500, 282, 80, 20));
    EXPECT_EQ (e.rmsLabel.getBounds(), juce::Rectangle<int> (500, 222, 80, 20));
    EXPECT_EQ (e.getOrderDisplay().getBounds(), juce::Rectangle<int> (10, 330, 30, 30));

    // The history has been laid out for the view: 360 columns.
    EXPECT_EQ (this->processor->visualiser.history.geometryForDisplay()->numColumns, 360);
}

TYPED_TEST (DynamicsEditor, ControlsAndTheirParameters)
{
    auto editor = this->openEditor();
    auto& e = *editor;
    const char* const captions[] = { "In Gain", "Threshold", "Ratio", "Knee Width", "Attack", "Release", "Out Gain" };
    const char* const suffixes[] = { " dB", " dB", " : 1", " dB", " ms", " ms", " dB" };
    using S = juce::Slider;
    const S::SliderStyle styles[] = { S::LinearVertical,     S::RotaryVerticalDrag, S::RotaryVerticalDrag, S::RotaryVerticalDrag,
                                      S::RotaryVerticalDrag, S::RotaryVerticalDrag, S::LinearVertical,     S::LinearVertical };

    for (int k = 0; k < 8; ++k)
    {
        auto& slider = e.sliders[static_cast<size_t> (k)];
        // A control's place in the array is also its parameter's index, so reordering the sliders
        // would point them at the wrong parameters.
        EXPECT_EQ (e.getControlParameterIndex (slider), k);
        EXPECT_EQ (slider.getSliderStyle(), styles[k]) << k;
        // The switch at index 7 has no caption and no text box, so it is left out here and checked
        // on its own below.
        if (k < 7)
        {
            EXPECT_EQ (e.captions[static_cast<size_t> (k)]->getText(), captions[k]);
            EXPECT_EQ (e.captions[static_cast<size_t> (k)]->getFont(), e.getLook().labelFont);
            EXPECT_EQ (e.getControlParameterIndex (*e.captions[static_cast<size_t> (k)]), -1);
            EXPECT_EQ (slider.getTextBoxPosition(), S::TextBoxBelow) << k;
            EXPECT_EQ (slider.getTextBoxWidth(), 75);
            EXPECT_EQ (slider.getTextBoxHeight(), 20);
            EXPECT_TRUE (slider.isTextBoxEditable()) << k;
            EXPECT_EQ (slider.getTextValueSuffix(), suffixes[k]);
        }
    }
    // -1 means that a component stands for no parameter. Labels, the display and the editor itself
    // must all give that answer.
    EXPECT_EQ (e.getControlParameterIndex (e.peakLabel), -1);
    EXPECT_EQ (e.getControlParameterIndex (e.display), -1);
    EXPECT_EQ (e.getControlParameterIndex (e), -1);
    EXPECT_EQ (e.getControlParameterIndex (e.sliders[3]), 3);

    // Values and texts come from the parameters.
    EXPECT_EQ (e.sliders[2].getTextFromValue (e.sliders[2].getValue()), "2.0 : 1");
    EXPECT_EQ (e.sliders[1].getValue(), -30.0);
    EXPECT_EQ (e.sliders[4].getInterval(), 0.5);

    // Faders fill from the centre; the detector switch has two positions and no text box.
    EXPECT_TRUE (e.sliders[0].getProperties().contains ("FromCentre"));
    EXPECT_TRUE (e.sliders[6].getProperties().contains ("FromCentre"));
    EXPECT_EQ (e.sliders[7].getTextBoxPosition(), S::NoTextBox);
    EXPECT_EQ (e.sliders[7].findColour (S::textBoxBackgroundColourId), juce::Colour (0xff263238));
    EXPECT_EQ (e.sliders[7].getMinimum(), 0.0);
    EXPECT_EQ (e.sliders[7].getMaximum(), 1.0);
    EXPECT_EQ (e.peakLabel.getText(), "Peak");
    EXPECT_EQ (e.rmsLabel.getText(), "RMS");

    // A move of a control reaches its parameter.
    e.sliders[2].setValue (4.0, juce::sendNotificationSync);
    // The synchronous notification has updated the parameter before setValue returns, so no
    // message loop is needed in between.
    EXPECT_FLOAT_EQ (raw (*this->processor, "ratio"), 4.0f);
}

TYPED_TEST (DynamicsEditor, TheRangeRestoredFromStateGoesThroughTheGuard)
{
    struct Case
    {
        const char* stored;
        DisplayGR::Scale scale;
    };
    // The label count is the range divided by the step, rounded down: 20 / 6 gives 3 labels, the
    // last at -18. Ranges of 12 and 6 have finer steps of 3 and 2. Zero, negative, non-numeric and
    // huge values fall back to the 12 dB scale.
    const Case cases[] = {
        { "30", { 30.0f, 6.0f, 5 } }, { "24", { 24.0f, 6.0f, 4 } }, { "12", { 12.0f, 3.0f, 4 } }, { "6", { 6.0f, 2.0f, 3 } },
        { "18", { 18.0f, 6.0f, 3 } }, { "20", { 20.0f, 6.0f, 3 } }, { "0", { 12.0f, 3.0f, 4 } }, { "-5", { 12.0f, 3.0f, 4 } },
        { "nan", { 12.0f, 3.0f, 4 } }, { "1e9", { 12.0f, 3.0f, 4 } },
    };
    for (const auto& c : cases)
    {
        // The state is loaded before the editor exists, so the range is picked up as the editor
        // opens. Each pass closes its editor before the next one takes over the processor's view.
        this->loadRange (c.stored);
        auto editor = this->openEditor();
        EXPECT_TRUE (editor->display.getScale() == c.scale) << c.stored << ": " << editor->display.rangeDb << " / "
                                                            << editor->display.labelStepDb << " / " << editor->display.labelCount;
        // The view must receive the guarded range, not the stored one, to agree with the labels.
        EXPECT_EQ (this->processor->visualiser.getRangeDb(), c.scale.rangeDb) << c.stored;
    }

    // The guard itself, for whatever reaches it.
    for (float hostile : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f, std::numeric_limits<float>::infinity() })
        EXPECT_TRUE (DisplayGR::scaleForRange (hostile) == DisplayGR::Scale ({ 12.0f, 3.0f, 4 })) << hostile;
    // 90 is the largest range accepted here, and it gets 90 / 6 = 15 labels.
    EXPECT_TRUE (DisplayGR::scaleForRange (90.0f) == DisplayGR::Scale ({ 90.0f, 6.0f, 15 }));
}

TYPED_TEST (DynamicsEditor, TheChosenRangeReachesTheStateOnTheNextTick)
{
    auto editor = this->openEditor();
    editor->display.rangeMenuItemChosen (4); // "-6 dB"
    // The menu changes the display alone. The processor's stored range follows when the timer
    // callback runs, which the test calls by hand because no message loop is running.
    EXPECT_EQ (this->processor->getVisualiserRange(), 12.0f);
    editor->timerCallback();
    EXPECT_EQ (this->processor->getVisualiserRange(), 6.0f);

    // A state loaded meanwhile keeps its range and the display shows it; the range shown before
    // the load can be picked again.
    this->loadRange ("24");
    // The display still shows 6 dB while the processor now holds 24. This tick has to carry the
    // range from the state to the display, as the other direction would undo the load.
    editor->timerCallback();
    EXPECT_EQ (this->processor->getVisualiserRange(), 24.0f);
    EXPECT_TRUE (editor->display.getScale() == DisplayGR::Scale ({ 24.0f, 6.0f, 4 }));
    EXPECT_EQ (this->processor->visualiser.getRangeDb(), 24.0f);
    editor->display.rangeMenuItemChosen (4);
    editor->timerCallback();
    EXPECT_EQ (this->processor->getVisualiserRange(), 6.0f);
    editor->display.rangeMenuItemChosen (1);
    editor->timerCallback();
    EXPECT_EQ (this->processor->getVisualiserRange(), 30.0f);

    // A later editor opens with it, and the history carries on: the same layout.
    const auto* layout = this->processor->visualiser.history.geometryForDisplay();
    // The first editor has to be gone before the next one opens, because both show the same view.
    editor.reset();
    EXPECT_EQ (this->processor->visualiser.getParentComponent(), nullptr);
    editor = this->openEditor();
    EXPECT_TRUE (editor->display.getScale() == DisplayGR::Scale ({ 30.0f, 6.0f, 5 }));
    // Comparing the pointers shows that the history was not laid out again: the view gets the same
    // width of 360, so the recorded columns survive the change of editor.
    EXPECT_EQ (this->processor->visualiser.history.geometryForDisplay(), layout);
}

TYPED_TEST (DynamicsEditor, TheOrderBadgeFollowsTheWorkingOrder)
{
    auto editor = this->openEditor();
    // The buffer has 16 channels but only nine carry noise. An order n takes (n + 1) squared
    // channels, so nine mean order 2, and the badge has to follow the signal rather than the
    // channel count.
    this->processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> b (16, 256);
    b.clear();
    fillNoise (b, 0, 9, 0.5f, 4); // second order
    juce::MidiBuffer midi;
    this->processor->processBlock (b, midi);
    // The badge is brought up to date by the timer callback, not by processBlock.
    editor->timerCallback();
    EXPECT_EQ (editor->getOrderDisplay().order, 2);
}

TEST (GateEditor, TheInGainCaptionSitsWhereTheCompressorsDoes)
{
    auto compressor = makeProcessor<SqueezoAudioProcessor>();
    auto gate = makeProcessor<FloorixAudioProcessor>();
    // The editors are declared after both processors and are therefore destroyed before them.
    std::unique_ptr<juce::AudioProcessorEditor> c (compressor->createEditor()), g (gate->createEditor());
    auto& ce = dynamic_cast<DynamicsAudioProcessorEditor&> (*c);
    auto& ge = dynamic_cast<DynamicsAudioProcessorEditor&> (*g);

    // The two captions differ in type, yet the gate's must land in the same place. It is attached
    // to nothing, so its bounds come from the editor's layout rather than from following the
    // fader.
    EXPECT_NE (dynamic_cast<Label_attachBelow*> (ge.captions[0].get()), nullptr);
    EXPECT_EQ (dynamic_cast<Label_attachBelow*> (ce.captions[0].get()), nullptr);
    EXPECT_EQ (ge.captions[0]->getBounds(), ce.captions[0]->getBounds());
    EXPECT_EQ (ge.captions[0]->getText(), "In Gain");
    EXPECT_EQ (ge.captions[0]->getParentComponent(), &ge);
    EXPECT_EQ (ge.captions[0]->getAttachedComponent(), nullptr);

    EXPECT_EQ (ce.getSettings().title, "OrvelCompressor");
    EXPECT_EQ (ge.getSettings().title, "OrvelGate");
    EXPECT_EQ (ge.getSettings().versionText, "1.3.0");
    EXPECT_EQ (ge.getSettings().refreshPeriodMs, 22);
}

TEST (GateEditor, AnAttachedCaptionSitsBelowItsComponent)
{
    juce::Component parent, target;
    Label_attachBelow caption ({}, "In Gain");
    parent.addAndMakeVisible (target);
    parent.addAndMakeVisible (caption);
    target.setBounds (10, 10, 80, 200);
    // The second argument says the caption is not to the left. A plain JUCE label would then sit
    // above its component, and this class places it below instead.
    caption.attachToComponent (&target, false);

    const int fontHeight = juce::roundToInt (caption.getLookAndFeel().getLabelFont (caption).getHeight());
    // The caption starts 5 pixels under the component, at 10 + 200 + 5 = 215, and takes over its x
    // and width.
    EXPECT_EQ (caption.getBounds(), juce::Rectangle<int> (10, 215, 80, fontHeight));

    // It follows the component.
    target.setBounds (40, 30, 120, 50);
    // Moving and resizing the target is enough to place the caption again: 30 + 50 + 5 = 85, with
    // the new width of 120.
    EXPECT_EQ (caption.getBounds(), juce::Rectangle<int> (40, 85, 120, fontHeight));

    // One line of the label's font, rounded.
    caption.setFont (juce::Font (22.6f));
    // The move makes the caption work out its bounds again, now with the new font: the top is 0 +
    // 50 + 5 = 55 and the height of 22.6 rounds to 23.
    target.setTopLeftPosition (0, 0);
    EXPECT_EQ (caption.getBounds(), juce::Rectangle<int> (0, 55, 120, 23));
}
