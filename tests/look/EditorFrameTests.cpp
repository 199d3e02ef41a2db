// The editor frame: the look installed and removed, parameter indices, the badge's refresh.

#include "EditorFrameFixture.h"

#include <gtest/gtest.h>

using namespace vanto;
using namespace vanto::test;

namespace
{
// Builds editors over a FrameTestProcessor and reads back what they changed around them. The look
// tests compare addresses: the look an editor owns, the one it and its children find, and JUCE's
// default, which this helper reads. That default is shared by the whole process, so some tests
// note it before an editor opens and expect the same object after the last one closes. The other
// tests ask for parameter indices, move the badge through the processor's working order, and paint
// panels into an image to read their pixels.
const juce::LookAndFeel* defaultLook()
{
    return &juce::LookAndFeel::getDefaultLookAndFeel();
}
} // namespace

TEST (EditorFrameLook, ProcessWideAlsoInstallsOnTheEditor)
{
    FrameTestProcessor processor;
    const auto* before = defaultLook();
    {
        // The inner scope destroys the editor before the closing checks, so its destructor has
        // already given up the default when the two addresses are compared.
        FrameTestEditor editor (processor);
        EXPECT_EQ (&editor.getLookAndFeel(), &editor.getLook());
        EXPECT_EQ (&editor.gain.getLookAndFeel(), &editor.getLook());
        EXPECT_EQ (defaultLook(), &editor.getLook());
        EXPECT_EQ (editor.getLook().versionText, "9.9.9");
    }
    // Closing the only editor hands the default back to JUCE's own look.
    EXPECT_NE (defaultLook(), nullptr);
    EXPECT_EQ (defaultLook(), before);
}

TEST (EditorFrameLook, OnTheEditorOnly)
{
    FrameTestProcessor processor;
    const auto* before = defaultLook();
    FrameTestEditor editor (processor, { {}, "1.4.2", LookScope::editorOnly });
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.getLook());
    // A component without a look of its own takes the nearest parent's, and JUCE's default only
    // when no parent has one. The default is unchanged in this test, so the label can only have
    // found this look through the editor.
    EXPECT_EQ (&editor.caption.getLookAndFeel(), &editor.getLook());
    EXPECT_EQ (defaultLook(), before);
}

TEST (EditorFrameLook, ControlsMadeBeforeTheLookReachedThemTakeItsColours)
{
    // The sliders are members, built before the editor-only look is installed on the editor.
    FrameTestProcessor processor;
    FrameTestEditor editor (processor, { {}, "1.4.2", LookScope::editorOnly });

    // A slider's text box is a child Label that gets its colours set on it when it is made. One
    // made under the default look would keep the old colours unless the slider is told that its
    // look changed.
    juce::Label* textBox = nullptr;
    for (auto* child : editor.gain.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            textBox = label;
    // Stops the test here when no label was found, because the next lines dereference it.
    ASSERT_NE (textBox, nullptr);
    // These are the look's colours for a slider's text box. The top byte is alpha, so the outline
    // is a fully transparent grey.
    EXPECT_EQ (textBox->findColour (juce::Label::outlineColourId).getARGB(), 0x00424242u);
    EXPECT_EQ (textBox->findColour (juce::Label::textColourId).getARGB(), 0xffe4e4e4u);
}

TEST (EditorFrameLook, ClosingOneEditorNeverStripsAnotherOne)
{
    // The editors are held by unique_ptr so that they can be closed in a chosen order, not just in
    // reverse order of creation.
    FrameTestProcessor processorA, processorB, processorC;
    const auto* jucesOwn = defaultLook();

    // Closing the newest editor: the default passes to the newest one still open.
    auto a = std::make_unique<FrameTestEditor> (processorA);
    auto b = std::make_unique<FrameTestEditor> (processorB);
    EXPECT_EQ (defaultLook(), &b->getLook());
    b.reset();
    EXPECT_EQ (&a->getLookAndFeel(), &a->getLook());
    EXPECT_EQ (&a->gain.getLookAndFeel(), &a->getLook());
    EXPECT_EQ (defaultLook(), &a->getLook());

    // Closing an older editor leaves the default with the newest.
    auto c = std::make_unique<FrameTestEditor> (processorC);
    // c opened while a's look was the default. If an editor simply put back the default it had
    // found, closing a would give JUCE's look the default under c, and closing c would then bring
    // back a's destroyed look.
    a.reset();
    EXPECT_EQ (defaultLook(), &c->getLook());
    EXPECT_EQ (&c->getLookAndFeel(), &c->getLook());

    c.reset();
    EXPECT_EQ (defaultLook(), jucesOwn);
}

TEST (EditorFrameLook, AnEditorOnlyLookDoesNotDisturbTheDefault)
{
    FrameTestProcessor processorA, processorB;
    auto wide = std::make_unique<FrameTestEditor> (processorA);
    {
        // This editor is newer than the wide one, yet it must not take the default while open, nor
        // reset it when its scope ends.
        FrameTestEditor local (processorB, { {}, "1.2.2", LookScope::editorOnly });
        EXPECT_EQ (defaultLook(), &wide->getLook());
    }
    EXPECT_EQ (defaultLook(), &wide->getLook());
}

//==================================================================================================
TEST (EditorFrameParameters, IndexPerControl)
{
    FrameTestProcessor processor;
    FrameTestEditor editor (processor);

    // The indices are positions in the processor's parameters, azimuth 0 and gain 1. A component
    // without a parameter gives -1, and so does the editor itself.
    const struct
    {
        const char* name;
        juce::Component* component;
        int index;
    } cases[] {
        { "gain slider", &editor.gain, 1 },
        { "azimuth slider", &editor.azimuth, 0 },
        { "label", &editor.caption, -1 },
        { "button without parameter", &editor.button, -1 },
        { "order badge", &editor.getOrderDisplay(), -1 },
        { "the editor itself", &editor, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (editor.getControlParameterIndex (*c.component), c.index);
    }

    // The lookup by ID must agree with the slider's index above, and an unknown ID gives -1 as
    // well.
    EXPECT_EQ (parameterIndexFor (processor, "gain_dB"), 1);
    EXPECT_EQ (parameterIndexFor (processor, "nothing"), -1);
}

//==================================================================================================
TEST (EditorFrameRefresh, BadgeFollowsTheWorkingOrderAndChangesOnlyOnChange)
{
    FrameTestProcessor processor;
    FrameTestEditor editor (processor);
    EXPECT_EQ (editor.getOrderDisplay().order, 1);

    // A repeated value reports no change: 1 to 7 is true, 7 to 7 false. Zero counts as an ordinary
    // order, so 10 to 0 is a change too.
    const struct
    {
        int workingOrder;
        bool changes;
    } ticks[] { { 7, true }, { 7, false }, { 3, true }, { 3, false }, { 10, true }, { 0, true }, { 0, false } };

    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.workingOrder);
        processor.setWorkingOrder (t.workingOrder);
        EXPECT_EQ (editor.refreshOrderDisplay(), t.changes);
        EXPECT_EQ (editor.getOrderDisplay().order, t.workingOrder);
    }

    // The timer's tick does the same.
    processor.setWorkingOrder (5);
    // JUCE timers fire from the message loop, so the test calls the tick itself and does not wait
    // for one.
    editor.timerCallback();
    EXPECT_EQ (editor.getOrderDisplay().order, 5);
}

TEST (EditorFrameRefresh, TimerAndBadgePlacement)
{
    FrameTestProcessor processor;
    {
        FrameTestEditor editor (processor);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 350, 410));
        EXPECT_TRUE (editor.isTimerRunning());
        EXPECT_EQ (editor.getTimerInterval(), 33);
        EXPECT_EQ (editor.getOrderDisplay().getParentComponent(), &editor);
        // The editor is 410 high and the badge ends at 375 + 30 = 405, which leaves 5 pixels below
        // it.
        EXPECT_EQ (editor.getOrderDisplay().getBounds(), juce::Rectangle<int> (10, 375, 30, 30));
        EXPECT_TRUE (editor.getOrderDisplay().image.isValid());
    }
    {
        // The fourth setting is the timer interval in milliseconds: 22 gives about 45 ticks a
        // second, 33 about 30.
        FrameTestEditor dynamics (processor, { {}, "1.3.0", LookScope::processWide, 22 });
        EXPECT_EQ (dynamics.getTimerInterval(), 22);
    }
}

TEST (EditorFrameRefresh, EditorWithoutBadgeOrOrderSource)
{
    FrameTestProcessor processor;
    FrameTestEditor noBadge (processor, { {}, "1.3.0", LookScope::processWide, 33, false });
    // The badge object still exists without a badge on show, so it can be asked for, but it has no
    // parent. A new working order then counts as no change.
    EXPECT_EQ (noBadge.getOrderDisplay().getParentComponent(), nullptr);
    processor.setWorkingOrder (4);
    EXPECT_FALSE (noBadge.refreshOrderDisplay());

    // A custom source replaces the processor's working order.
    int order = 2;
    // The lambda reads order by reference, so order is declared before the editor that calls it.
    // The processor still says 4, so a badge showing 2 can only have come from this source.
    FrameTestEditor custom (processor, { {}, "1.5.3", LookScope::editorOnly, 33, true, [&order] { return order; } });
    EXPECT_TRUE (custom.refreshOrderDisplay());
    EXPECT_EQ (custom.getOrderDisplay().order, 2);
}

TEST (EditorFrameTitle, StripUsesTheProcessorsNameByDefault)
{
    FrameTestProcessor processor;
    FrameTestEditor named (processor);
    // An empty title in the settings is filled in from the processor's name; a given one, as
    // below, is kept.
    EXPECT_EQ (named.getSettings().title, "OrvelFrameTest");

    FrameTestEditor titled (processor, { "OrvelMonitor", "1.5.3", LookScope::editorOnly });
    EXPECT_EQ (titled.getSettings().title, "OrvelMonitor");
}

// The control panels: the grey on its shadow over the darker surface, every shadow before every
// panel, so a neighbour's shadow never lies on a panel; an empty area draws nothing.
TEST (EditorFramePanels, ShadowsFirstThenPanels)
{
    struct PanelEditor : FrameTestEditor
    {
        using FrameTestEditor::FrameTestEditor;
        void paint (juce::Graphics& g) override
        {
            drawSurface (g);
            drawPanels (g, { left, right, {} });
        }
        // The left panel covers x 20 to 119 and the right one starts at 124. The gap is only 4
        // pixels, so the right panel's shadow would darken the left panel's last columns if each
        // panel were drawn straight after its own shadow.
        juce::Rectangle<int> left { 20, 20, 100, 100 }, right { 124, 20, 100, 100 };
    };

    FrameTestProcessor processor;
    PanelEditor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        // The Graphics ends with this scope, so that all drawing has reached the image before its
        // pixels are read.
        juce::Graphics g (image);
        editor.paint (g);
    }

    const auto surface = customGrey.darker (0.3f);
    EXPECT_EQ (image.getPixelAt (70, 70), customGrey);
    EXPECT_EQ (image.getPixelAt (174, 70), customGrey);
    for (int x = 110; x < 120; ++x)
        EXPECT_EQ (image.getPixelAt (x, 70), customGrey) << "x " << x << ": the right panel's shadow lies on the left panel";
    // The panel's bottom edge is at 120, so y 125 lies just below it. Only the brightness is
    // compared, as the exact shade depends on the blur.
    EXPECT_LT (image.getPixelAt (70, 125).getBrightness(), surface.getBrightness()) << "the shadow under a panel";
    EXPECT_EQ (image.getPixelAt (300, 250), surface);
}
