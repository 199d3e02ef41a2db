// The panner's editor and its overlay window in real windows (under Xvfb): layout, painting and
// the picture of the editor, the overlay button and the overlay's geometry, close and maximise,
// the view kept in the state, the marker-colour call-out and its lifetime, and two linked
// instances moving each other's sources through their overlays.

#include "DesktopFolder.h"
#include "LinkTestSupport.h"
#include "LookTestSupport.h"
#include "PluginEditor.h"
#include "PictureFile.h"
#include "PluginWrapperScope.h"
#include "UniqueFolder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vanto;
using namespace vanto::test;

namespace
{
struct PannerEditorDisplay : ::testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (the test script runs these under Xvfb)";
        // No X error handler: an X error ends the test. The bare Xvfb holds the window-manager
        // atoms a host's session has (WindowManagerAtoms.h).
    }
};

/** One panner instance on its own link port, with its editor. */
struct Instance
{
    explicit Instance (int port) : processor (makeProcessor (port)) {}

    static std::unique_ptr<LocatrixAudioProcessor> makeProcessor (int port)
    {
        PluginWrapperScope vst3;
        return std::make_unique<LocatrixAudioProcessor> (port);
    }

    LocatrixAudioProcessorEditor& open()
    {
        editor = std::make_unique<LocatrixAudioProcessorEditor> (*processor, processor->parameters);
        return *editor;
    }

    juce::var state (const char* id) const { return processor->parameters.state[juce::Identifier (id)]; }
    float value (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    std::unique_ptr<LocatrixAudioProcessor> processor;
    std::unique_ptr<LocatrixAudioProcessorEditor> editor;
};

/** Two instances on one link port, the second made once the first is connected, as a host opens
    them. */
struct LinkedPair
{
    const int port = freeLoopbackPort();
    Instance a { port };
    std::optional<Instance> b;

    /** Makes the second instance and waits until each sees both sources; false if they did not. */
    bool linkUp()
    {
        if (! runUntil ([this] { return a.processor->interPluginCommunication.isConnectedToServer(); }))
            return false;
        b.emplace (port);
        return runUntil ([this] {
            return a.processor->linkState.getNumLinkedSources() == 2 && b->processor->linkState.getNumLinkedSources() == 2;
        });
    }
};

/** Shows a component in a window of its own while it lives. */
struct OnScreen
{
    juce::Component& component;
    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.setTopLeftPosition (600, 500);
        component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible (true);
        runMessageLoop (150);
    }
    ~OnScreen() { component.removeFromDesktop(); }
};

juce::ColourSelector* openColourSelector()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* selector = dynamic_cast<juce::ColourSelector*> (child))
                    return selector;
    return nullptr;
}

/** Whether the editor's overlay window exists and shows. */
bool overlayShown (const LocatrixAudioProcessorEditor& editor)
{
    const auto* window = editor.getOverlayWindow();
    return window != nullptr && window->isVisible();
}

struct ExposedButton : RightClickMenuTextButton
{
    using RightClickMenuTextButton::internalClickCallback;
};
} // namespace

TEST_F (PannerEditorDisplay, LayoutPaintAndPicture)
{
    Instance a (freeLoopbackPort());
    a.processor->parameters.getParameter ("azimuth")->setValueNotifyingHost (
        a.processor->parameters.getParameter ("azimuth")->convertTo0to1 (40.0f));
    a.processor->parameters.getParameter ("width")->setValueNotifyingHost (
        a.processor->parameters.getParameter ("width")->convertTo0to1 (60.0f));
    auto& editor = a.open();
    EXPECT_EQ (editor.getWidth(), 490);
    EXPECT_EQ (editor.getHeight(), 375);

    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> layout[] = {
        { editor.topPanelArea, { 10, 10, 470, 210 } },         { editor.sourcePanner.getBounds(), { 15, 20, 380, 190 } },
        { editor.elevationSlider.getBounds(), { 405, 15, 70, 180 } }, { editor.elevationLabel.getBounds(), { 405, 195, 70, 20 } },
        { editor.slidersPanelArea, { 10, 225, 390, 110 } },    { editor.azimuthSlider.getBounds(), { 15, 230, 380, 30 } },
        { editor.azimuthLabel.getBounds(), { 15, 260, 380, 20 } }, { editor.widthSlider.getBounds(), { 15, 280, 380, 30 } },
        { editor.widthLabel.getBounds(), { 15, 310, 380, 20 } }, { editor.orderPanelArea, { 405, 225, 75, 110 } },
        { editor.orderSlider.getBounds(), { 405, 225, 75, 90 } }, { editor.orderLabel.getBounds(), { 405, 315, 75, 20 } },
        { editor.overlayButton.getBounds(), { 10, 340, 40, 30 } }, { editor.overlayLogo.getBounds(), { 14, 344, 32, 22 } },
    };
    for (const auto& [seen, expected] : layout)
        EXPECT_EQ (seen, expected);

    // The host's question which parameter a control stands for.
    EXPECT_EQ (editor.getControlParameterIndex (editor.azimuthSlider), 0);
    EXPECT_EQ (editor.getControlParameterIndex (editor.elevationSlider), 1);
    EXPECT_EQ (editor.getControlParameterIndex (editor.widthSlider), 2);
    EXPECT_EQ (editor.getControlParameterIndex (editor.orderSlider), 3);
    for (juce::Component* c : { (juce::Component*) &editor.azimuthLabel, (juce::Component*) &editor.sourcePanner,
                                (juce::Component*) &editor.overlaySourcePanner, (juce::Component*) &editor.overlayButton })
        EXPECT_EQ (editor.getControlParameterIndex (*c), -1);

    EXPECT_EQ (editor.azimuthSlider.getTextValueSuffix(), juce::String::fromUTF8 ("\xc2\xb0"));
    EXPECT_TRUE (editor.azimuthSlider.getProperties().contains ("FromCentre"));
    EXPECT_FALSE (editor.widthSlider.getProperties().contains ("FromCentre"));
    EXPECT_EQ (editor.azimuthSlider.getValue(), 40.0);

    OnScreen shown (editor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (VANTO_PANNER_TEST_OUTPUT_DIR).getChildFile ("panner-editor.png");
    writePicture (image, file);

    const Probe probes[] = {
        { 5, 5, Expect::is (0xff323232) },   // the editor's surface
        { 12, 100, Expect::is (0xff424242) }, // inside the top panel, beside the surface
        { 410, 260, Expect::is (0xff424242) }, // the order panel, beside its slider's track
        { 402, 300, Expect::is (0xff323232) }, // the gap between two panels
        { 20, 30, Expect::is (0xff000000) },  // the surface's black background
        { 15, 100, Expect::is (0xff56c2ed) }, // its blue outline
        // The source at azimuth 40 (x = 190 - 40/180 * 190 = 147.8), channels 31.7 px either side.
        { 15 + 147.8f, 20 + 95, Expect::is (0xffffffff) },
        { 15 + 116.1f, 20 + 95, Expect::is (0xff56c2ed) },
        { 15 + 179.4f, 20 + 95, Expect::is (0xff56c2ed) },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (pixelMatches (image, p, 10));

    // The same editor in the top-down view, next to the first picture.
    editor.sourcePanner.handleViewMenuResult (1);
    runMessageLoop (100);
    const auto topDown = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    writePicture (topDown, file.getSiblingFile ("panner-editor-top-down.png"));
    // r = 85 around (190, 95) of the surface; the source at azimuth 40 on the circle.
    const auto at = vanto::surface::topDownPoint (40.0f, 0.0f, 380.0f, 190.0f);
    EXPECT_TRUE (pixelMatches (topDown, { 15 + at.x, 20 + at.y, Expect::is (0xffffffff) }, 10));
}

TEST_F (PannerEditorDisplay, OverlayButtonOpensAndClosesTheOverlay)
{
    Instance a (freeLoopbackPort());
    auto& editor = a.open();
    EXPECT_EQ (editor.getOverlayWindow(), nullptr) << "the window is made when it is first shown";

    editor.buttonClicked (&editor.overlayButton);
    EXPECT_TRUE (runUntil ([&] { return (bool) a.state ("overlayOpen") && overlayShown (editor); }));
    auto& window = *editor.getOverlayWindow();
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_EQ (window.getName(), "OrvelPanner Overlay");
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (100, 100));
    EXPECT_EQ (editor.overlaySourcePanner.getWidth(), 500);
    EXPECT_EQ (editor.overlaySourcePanner.getHeight(), 250);

    editor.buttonClicked (&editor.overlayButton);
    EXPECT_TRUE (runUntil ([&] { return ! (bool) a.state ("overlayOpen") && ! window.isVisible(); }));

    // Open again, then the window's own close button.
    editor.buttonClicked (&editor.overlayButton);
    ASSERT_TRUE (runUntil ([&] { return window.isVisible(); }));
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE ((bool) a.state ("overlayOpen"));
}

TEST_F (PannerEditorDisplay, OverlayGeometryMoveAndMaximise)
{
    Instance a (freeLoopbackPort());
    a.processor->updateOverlayPosition ({ 240, 180 }, false);
    a.processor->updateOverlayDimensions (320, 200, false);
    a.processor->updateOverlayVisibility (true, false);
    auto& editor = a.open();
    ASSERT_TRUE (runUntil ([&] { return overlayShown (editor) && editor.getOverlayWindow()->getScreenPosition() == juce::Point<int> (240, 180); }));
    auto& window = *editor.getOverlayWindow();
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (240, 180));
    EXPECT_EQ (editor.overlaySourcePanner.getWidth(), 320);
    EXPECT_EQ (editor.overlaySourcePanner.getHeight(), 200);

    // Moving the window is stored.
    window.setTopLeftPosition (300, 260);
    runUntil ([&] { return (int) a.state ("overlayScreenPosX") == 300 && (int) a.state ("overlayScreenPosY") == 260; });
    EXPECT_EQ ((int) a.state ("overlayScreenPosX"), 300);
    EXPECT_EQ ((int) a.state ("overlayScreenPosY"), 260);

    // Resizing the window resizes the content, which is stored.
    window.setSize (window.getWidth() + 50, window.getHeight() + 30);
    runUntil ([&] { return (int) a.state ("overlayWidth") == 370 && (int) a.state ("overlayHeight") == 230; });
    EXPECT_EQ ((int) a.state ("overlayWidth"), 370);
    EXPECT_EQ ((int) a.state ("overlayHeight"), 230);

    // Maximise fills the display's user area; the second press leaves the content 40 px smaller.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.maximiseButtonPressed();
    runUntil ([&] { return window.getScreenBounds() == userArea; });
    EXPECT_EQ (window.getScreenBounds(), userArea);
    window.maximiseButtonPressed();
    runUntil ([&] { return editor.overlaySourcePanner.getWidth() == userArea.getWidth() - 40; });
    EXPECT_EQ (editor.overlaySourcePanner.getWidth(), userArea.getWidth() - 40);
    EXPECT_EQ (editor.overlaySourcePanner.getHeight(), userArea.getHeight() - 40);
    EXPECT_EQ (window.getScreenPosition(), userArea.getPosition());

    // The smallest window a user can make.
    ASSERT_NE (window.getConstrainer(), nullptr);
    window.setBoundsConstrained ({ 300, 300, 10, 10 });
    EXPECT_EQ (window.getWidth(), 128);
    EXPECT_EQ (window.getHeight(), 128);
}

TEST (OverlayDisplayChoice, TakesTheDisplayCoveredMost)
{
    using R = juce::Rectangle<int>;
    const std::vector<R> two { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 } };
    EXPECT_EQ (displayIndexForWindow (two, { 100, 100, 500, 300 }), 0);
    EXPECT_EQ (displayIndexForWindow (two, { 1800, 100, 500, 300 }), 1); // straddles, mostly on the second
    EXPECT_EQ (displayIndexForWindow (two, { 1700, 100, 400, 300 }), 0);
    EXPECT_EQ (displayIndexForWindow (two, { 1820, 0, 200, 100 }), 1);   // equal halves: the later one
    EXPECT_EQ (displayIndexForWindow (two, { 9000, 9000, 10, 10 }), 1);  // no overlap: the last
    EXPECT_EQ (displayIndexForWindow ({}, { 0, 0, 10, 10 }), -1);
}

TEST (OverlayLogoPaint, FrameAndDot)
{
    OverlayLogo logo;
    logo.setSize (32, 22);
    const auto image = paintImage (32, 22, [&] (juce::Graphics& g) { logo.paintEntireComponent (g, true); });
    // Frame (0, 3, 32, 16) at 2.5 px, dot (14.4, 7.4, 3.2, 3.2); customLightGrey.
    const juce::uint32 grey = 0xff787878;
    EXPECT_TRUE (pixelMatches (image, { 16, 3.5f, Expect::tint (grey) }, 12));
    EXPECT_TRUE (pixelMatches (image, { 0.5f, 10, Expect::tint (grey) }, 12));
    EXPECT_TRUE (pixelMatches (image, { 16, 18, Expect::tint (grey) }, 12));
    EXPECT_TRUE (pixelMatches (image, { 16, 9, Expect::tint (grey) }, 12));
    EXPECT_TRUE (pixelMatches (image, { 16, 14, Expect::clear() }));
    EXPECT_TRUE (pixelMatches (image, { 16, 1, Expect::clear() }));
}

TEST (OverlayButtonRouting, LeftClicksToggleRightClicksOpenTheMenu)
{
    struct Row
    {
        int modifiers;
        int clicks, menus;
    };
    using M = juce::ModifierKeys;
    const Row rows[] = {
        { M::leftButtonModifier, 1, 0 },
        { M::leftButtonModifier | M::ctrlModifier, 1, 0 }, // ctrl with the left button is a click
        { M::rightButtonModifier, 0, 1 },
        { M::ctrlModifier, 0, 1 },                          // no button, ctrl: the menu
        { 0, 0, 0 },                                        // keyboard or accessibility: neither
        { M::middleButtonModifier, 0, 0 },
    };
    for (const auto& r : rows)
    {
        ExposedButton button;
        int clicks = 0, menus = 0;
        button.onClick = [&] { ++clicks; };
        button.rightClickCallback = [&] { ++menus; };
        button.internalClickCallback (M (r.modifiers));
        EXPECT_EQ (clicks, r.clicks) << r.modifiers;
        EXPECT_EQ (menus, r.menus) << r.modifiers;
    }
    ExposedButton unset;
    unset.internalClickCallback (M (M::rightButtonModifier)); // no callback: nothing happens
}

TEST_F (PannerEditorDisplay, ViewIsKeptInTheStateAndTheOverlayStartsRectangular)
{
    Instance a (freeLoopbackPort());
    {
        auto& editor = a.open();
        EXPECT_EQ (editor.sourcePanner.getView(), SourcePanner::rectangularViewId);
        editor.sourcePanner.handleViewMenuResult (1);
        // The editor's timer stores the view; a loaded machine may take a few ticks.
        EXPECT_TRUE (runUntil ([&] { return (bool) a.state ("topDownView"); }, 5000));
        a.editor.reset();
    }
    auto& reopened = a.open();
    EXPECT_EQ (reopened.sourcePanner.getView(), SourcePanner::topDownView);
    EXPECT_EQ (reopened.sourcePanner.getHandle().rectangularView, SourcePanner::topDownView);
    EXPECT_EQ (reopened.overlaySourcePanner.getView(), SourcePanner::rectangularViewId);
}

TEST_F (PannerEditorDisplay, MarkerColourMenuAndCallOutLifetime)
{
    Instance a (freeLoopbackPort());
    auto& editor = a.open();
    std::optional<OnScreen> shown (std::in_place, editor);

    // Reset before the host gave a colour: "0", no custom colour.
    editor.handleMarkerMenuResult (2);
    EXPECT_FALSE ((bool) a.state ("hasCustomColour"));
    EXPECT_EQ (a.processor->linkState.getOwnSource().trackColour, "0");

    // Dismissed: nothing.
    editor.handleMarkerMenuResult (0);
    runMessageLoop (50);
    EXPECT_EQ (openColourSelector(), nullptr);

    // Opening the selector reports nothing; a picked colour is the marker colour at once.
    editor.handleMarkerMenuResult (1);
    runMessageLoop (100);
    auto* selector = openColourSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getName(), "Marker Colour");
    EXPECT_EQ (selector->getWidth(), 300);
    runMessageLoop (50);
    EXPECT_FALSE ((bool) a.state ("hasCustomColour"));
    selector->setCurrentColour (juce::Colour (0xff336699));
    EXPECT_TRUE (runUntil ([&] { return (bool) a.state ("hasCustomColour"); }));
    EXPECT_EQ (a.processor->getMarkerColour(), juce::Colour (0xff336699));
    EXPECT_EQ (a.processor->linkState.getOwnSource().trackColour, "ff336699");

    // The editor goes while the call-out is open: later changes must not reach it.
    juce::Component::SafePointer<juce::ColourSelector> stillThere (selector);
    shown.reset(); // the host closes the plug-in window, then deletes the editor
    a.editor.reset();
    if (auto* s = stillThere.getComponent())
        s->setCurrentColour (juce::Colour (0xff00ff00));
    runMessageLoop (100);
    EXPECT_EQ (a.processor->getMarkerColour(), juce::Colour (0xff336699));
    EXPECT_EQ (stillThere.getComponent(), nullptr); // the call-out was dismissed with the editor
}

TEST_F (PannerEditorDisplay, MarkerMenuAnsweredAfterTheEditorWentIsIgnored)
{
    Instance a (freeLoopbackPort());
    std::function<void (int)> pending;
    auto& editor = a.open();
    editor.showMenu = [&] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
        EXPECT_EQ (menu.getNumItems(), 2);
        pending = std::move (onResult);
    };
    editor.overlayButton.rightClickCallback();
    ASSERT_TRUE (pending);
    a.editor.reset();
    pending (1);
    runMessageLoop (50);
    EXPECT_EQ (openColourSelector(), nullptr);
}

TEST_F (PannerEditorDisplay, TwoLinkedInstancesMoveEachOtherThroughTheOverlay)
{
    LinkedPair pair;
    ASSERT_TRUE (pair.linkUp());
    auto& a = pair.a;
    auto& b = *pair.b;

    a.processor->updateOverlayVisibility (true, false);
    auto& editorA = a.open();
    auto& editorB = b.open();
    runMessageLoop (300);

    // One of the two owns the overlay; its window shows, the other's stays hidden.
    ASSERT_TRUE (runUntil ([&] { return a.processor->linkState.getOverlay().overlayOwner != "none"; }));
    const bool aOwns = a.processor->linkState.getOverlay().overlayOwner == a.processor->interPluginCommunication.connectUuid;
    auto& owner = aOwns ? editorA : editorB;
    auto& other = aOwns ? b : a;
    auto& ownerInstance = aOwns ? a : b;
    EXPECT_TRUE (overlayShown (owner) || ! (bool) ownerInstance.state ("overlayOpen"));

    // The owner's own source moves away from the front, where the other instance's source stays;
    // a drag from the front on the owner's overlay then picks and moves the other one.
    auto& surface = owner.overlaySourcePanner;
    auto& ownParams = ownerInstance.processor->parameters;
    ownParams.getParameter ("azimuth")->setValueNotifyingHost (ownParams.getParameter ("azimuth")->convertTo0to1 (120.0f));
    runMessageLoop (200);

    const auto W = (float) surface.getWidth(), H = (float) surface.getHeight();
    const juce::Point<float> from (W / 2.0f, H / 2.0f), to = from + juce::Point<float> (-W / 4.0f, -50.0f);
    auto& handle = surface.getHandle();
    auto event = [&] (juce::Point<float> at) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0, 0, 0, 0, &handle,
                                 &handle, now, from, now, 1, at != from);
    };
    handle.mouseDown (event (from));
    EXPECT_EQ (handle.getSelectedUuid(), other.processor->interPluginCommunication.connectUuid);
    handle.mouseDrag (event (to));
    handle.mouseUp (event (to));

    // 50 px up on a 250 px high surface: 180 * 50 / 250 = 36 degrees.
    const float expectedElevation = 180.0f * 50.0f / H;
    EXPECT_TRUE (runUntil ([&] { return other.value ("azimuth") == 90.0f && other.value ("elevation") == expectedElevation; }))
        << other.value ("azimuth") << ", " << other.value ("elevation");
    EXPECT_FLOAT_EQ (ownerInstance.value ("azimuth"), 120.0f);
}

TEST_F (PannerEditorDisplay, OverlayPictureWithThreeLinkedSources)
{
    const int port = freeLoopbackPort();
    std::vector<std::unique_ptr<Instance>> instances;
    const struct
    {
        const char* track;
        juce::uint32 colour;
        float azimuth, elevation, width;
    } tracks[] = { { "Lead vocal", 0xffe0503c, 30.0f, 10.0f, 40.0f },
                   { "Strings", 0xff9b59d0, -100.0f, 35.0f, 90.0f },
                   { "Room mics", 0xff4fc36a, 165.0f, -30.0f, 50.0f } };
    for (const auto& t : tracks)
    {
        instances.push_back (std::make_unique<Instance> (port));
        auto& p = *instances.back()->processor;
        ASSERT_TRUE (runUntil ([&] { return p.interPluginCommunication.isConnectedToServer(); }));
        p.updateTrackProperties ({ t.track, juce::Colour (t.colour) });
        for (const auto& [id, v] : { std::pair<const char*, float> { "azimuth", t.azimuth },
                                     { "elevation", t.elevation }, { "width", t.width } })
            p.parameters.getParameter (id)->setValueNotifyingHost (p.parameters.getParameter (id)->convertTo0to1 (v));
    }
    ASSERT_TRUE (runUntil ([&] {
        for (auto& i : instances)
            if (i->processor->linkState.getNumLinkedSources() != 3)
                return false;
        return true;
    }));
    runMessageLoop (300); // the sources' positions travel the link

    auto& first = *instances.front();
    first.processor->updateOverlayVisibility (true, false);
    auto& editor = first.open();
    ASSERT_TRUE (runUntil ([&] { return overlayShown (editor); }));
    runMessageLoop (200);

    auto& window = *editor.getOverlayWindow();
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    writePicture (image, juce::File (VANTO_PANNER_TEST_OUTPUT_DIR).getChildFile ("panner-overlay.png"));

    // Every source's channels in its own colour, where the rectangular mapping puts them.
    const auto content = editor.overlaySourcePanner.getBounds();
    const auto W = (float) content.getWidth(), H = (float) content.getHeight();
    for (const auto& t : tracks)
    {
        const auto p = vanto::surface::rectangularPoint (t.azimuth, t.elevation, W, H);
        const auto xs = vanto::surface::channelXs (p.x, t.width, W);
        for (float x : { xs.left, xs.right })
            EXPECT_TRUE (pixelMatches (image, { (float) content.getX() + x, (float) content.getY() + p.y,
                                                Expect::is (t.colour) }, 16))
                << t.track;
    }
}

TEST_F (PannerEditorDisplay, ClosingTheOwnersEditorPassesTheOverlayOn)
{
    LinkedPair pair;
    ASSERT_TRUE (pair.linkUp());
    auto& a = pair.a;
    auto& b = *pair.b;

    a.processor->updateOverlayVisibility (true, false);
    b.processor->updateOverlayVisibility (true, false);
    a.open();
    const auto uuidA = a.processor->interPluginCommunication.connectUuid;
    ASSERT_TRUE (runUntil ([&] { return b.processor->linkState.getOverlay().overlayOwner == uuidA; }))
        << "a: " << a.processor->linkState.getOverlay().overlayOwner << " b: " << b.processor->linkState.getOverlay().overlayOwner
        << " uuidA " << uuidA << " b " << b.processor->interPluginCommunication.connectUuid;
    auto& editorB = b.open();
    runMessageLoop (200);
    EXPECT_TRUE (overlayShown (*a.editor));
    EXPECT_FALSE (overlayShown (editorB)); // another instance owns it

    // A's editor closes: the overlay becomes free, B asks for it, gets it and shows its window.
    a.editor.reset();
    const auto uuidB = b.processor->interPluginCommunication.connectUuid;
    EXPECT_TRUE (runUntil ([&] { return b.processor->linkState.getOverlay().overlayOwner == uuidB; }));
    EXPECT_TRUE (runUntil ([&] { return overlayShown (editorB); }));
}

TEST_F (PannerEditorDisplay, AltSSavesThreePicturesNamedAfterThePlugIn)
{
    const ScopedUniqueFolder desktopHolder ("vanto-desktop");
    const auto desktop = desktopHolder.folder;
    const ScopedDesktopFolderOverride redirect (desktop);

    Instance a (freeLoopbackPort());
    auto& editor = a.open();
    {
        CapturedStandardError captured;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0)));
    }
    for (int scale : { 2, 4, 8 })
    {
        const auto file = desktop.getChildFile ("PluginScreenshots").getChildFile ("OrvelPanner_" + juce::String (scale) + ".png");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 490 * scale) << file.getFullPathName();
        EXPECT_EQ (image.getHeight(), 375 * scale);
    }
}

TEST_F (PannerEditorDisplay, TheProcessorCreatesThisEditor)
{
    LocatrixAudioProcessor p { freeLoopbackPort() };
    EXPECT_TRUE (p.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_NE (dynamic_cast<LocatrixAudioProcessorEditor*> (editor.get()), nullptr);
}
