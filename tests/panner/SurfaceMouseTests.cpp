// The panning surface driven by mouse events, checked through the parameters and the gesture
// calls the host receives: clicks and drags in both views, Shift, Ctrl, double-click, the right
// click's view menu, and picking and moving other instances' markers on the overlay.

#include "SurfaceTestSupport.h"

using namespace vanto::test;

namespace
{
using P = juce::Point<float>;
} // namespace

// Each click is expected to set both angles at once, and the expectations are read back from the
// parameters, so they carry the parameters' snapping as well as the pixel mapping.
TEST (SurfaceMouse, ClickInTheRectangularViewMovesTheSource)
{
    struct Row
    {
        P at;
        float azimuth, elevation;
    };
    // On a 400 x 200 surface the azimuth is 180 - 0.9x and the elevation 90 - 0.9y. At (250, 66)
    // that gives -45 and 30.6, and the parameter reports 30.5 once snapped. At (400, 100) the raw
    // -180 wraps to 180, and y = -30 stops at 90.
    const Row rows[] = {
        { { 0, 100 }, 180, 0 }, { { 100, 50 }, 90, 45 }, { { 300, 200 }, -90, -90 },
        { { 400, 100 }, 180, 0 }, { { 200, -30 }, 0, 90 }, { { 250, 66 }, -45, 30.5f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.at.x << ", " << r.at.y);
        // A fresh rig for each row starts the log empty of earlier rows, which the exact gesture
        // counts below depend on.
        SurfaceRig rig (false);
        rig.click (r.at, leftButton);
        EXPECT_FLOAT_EQ (rig.processor.value ("azimuth"), r.azimuth);
        EXPECT_FLOAT_EQ (rig.processor.value ("elevation"), r.elevation);
        EXPECT_FLOAT_EQ (rig.processor.value ("width"), 0.0f);
        // The handle draws what the parameters report back, snapped to their steps.
        EXPECT_FLOAT_EQ (rig.handle().getAzimuth(), r.azimuth);
        EXPECT_FLOAT_EQ (rig.handle().getElevation(), r.elevation);
        EXPECT_TRUE (rig.log.changesInsideGestures());
        EXPECT_EQ (rig.log.count ("begin azimuth"), 1);
        EXPECT_EQ (rig.log.count ("begin elevation"), 1);
        // A plain click must not open a width gesture: a host would take it as the user touching a
        // control that never moved.
        EXPECT_EQ (rig.log.count ("begin width"), 0);
    }
}

// Only the direction from the centre (200, 100) counts here, not the distance: (100, 0) is 100 px
// left and 100 px up, so 45 degrees, although it lies about 141 px out.
TEST (SurfaceMouse, ClickInTheTopDownViewSetsAzimuthOnly)
{
    struct Row
    {
        P at;
        float azimuth;
    };
    const Row rows[] = { { { 200, 10 }, 0 }, { { 110, 100 }, 90 }, { { 290, 100 }, -90 }, { { 100, 0 }, 45 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.at.x << ", " << r.at.y);
        SurfaceRig rig (false);
        rig.surface.setView (SourcePanner::topDownView);
        // A non-zero elevation shows that the click leaves it alone; with 0 an unwanted reset
        // would go unnoticed. The log is cleared next so that nothing from the set-up counts
        // towards the "set elevation" check.
        rig.processor.set ("elevation", 30.0f);
        rig.log.clear();
        rig.click (r.at, leftButton);
        EXPECT_FLOAT_EQ (rig.processor.value ("azimuth"), r.azimuth);
        EXPECT_FLOAT_EQ (rig.processor.value ("elevation"), 30.0f);
        EXPECT_EQ (rig.log.count ("set elevation"), 0);
        EXPECT_TRUE (rig.log.changesInsideGestures());
    }

    SurfaceRig rig (false);
    rig.surface.setView (SourcePanner::topDownView);
    rig.click ({ 200, 190 }, leftButton); // straight below: the back
    EXPECT_FLOAT_EQ (std::abs (rig.processor.value ("azimuth")), 180.0f);
}

// Shift and Ctrl drags are relative to the press, while a plain drag is absolute. Over the height
// of 200 px a Ctrl drag covers 180 degrees of width, so 50 px up gives 45. A Shift drag in the
// top-down view covers 90 degrees of elevation, so 100 px up also gives 45. Ctrl wins when both
// keys are held.
TEST (SurfaceMouse, DragsWithModifiers)
{
    struct Row
    {
        const char* what;
        int view;
        juce::ModifierKeys mods;
        P from, to;
        float azimuth, elevation, width;
        std::vector<std::string> gestures; // gestures opened, in order
    };
    const Row rows[] = {
        { "plain drag follows the pointer", 1, leftButton, { 200, 100 }, { 100, 50 }, 90, 45, 0,
          { "begin azimuth", "begin elevation" } },
        { "Shift in the rectangular view: a plain move, both gestures open before any change", 1, shiftLeft,
          { 200, 100 }, { 100, 50 }, 90, 45, 0, { "begin azimuth", "begin elevation" } },
        { "Shift press alone does not move the source", 1, shiftLeft, { 50, 20 }, { 50, 20 }, 0, 0, 0,
          { "begin azimuth", "begin elevation" } },
        { "Shift in the top-down view: up by H/2 raises by 45", 0, shiftLeft, { 200, 150 }, { 200, 50 }, 0, 45, 0,
          { "begin elevation" } },
        { "Shift in the top-down view: far down stops at -90", 0, shiftLeft, { 200, 10 }, { 200, 900 }, 0, -90, 0,
          { "begin elevation" } },
        { "Ctrl: up by H widens to 180", 1, ctrlLeft, { 200, 200 }, { 200, 0 }, 0, 0, 180, { "begin width" } },
        { "Ctrl: further up stays at 180", 1, ctrlLeft, { 200, 200 }, { 200, -300 }, 0, 0, 180, { "begin width" } },
        { "Ctrl in the top-down view too", 0, ctrlLeft, { 10, 100 }, { 10, 50 }, 0, 0, 45, { "begin width" } },
        { "Ctrl with Shift is a width drag", 1,
          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier
                              | juce::ModifierKeys::shiftModifier),
          { 200, 200 }, { 200, 100 }, 0, 0, 90, { "begin width" } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        SurfaceRig rig (false);
        rig.surface.setView (r.view);
        rig.press (r.from, r.mods);
        if (r.to != r.from) // JUCE sends drags only when the pointer moves
        {
            // The stop halfway makes two drag events, which catches an offset applied twice. With
            // Shift from y = 150 to 50, the first event gives 22.5 and the second must give 45;
            // adding the second's full offset to the first result would give 67.5.
            rig.dragTo ((r.from + r.to) / 2.0f);
            rig.dragTo (r.to);
        }
        rig.release (r.to);

        EXPECT_FLOAT_EQ (rig.processor.value ("azimuth"), r.azimuth);
        EXPECT_FLOAT_EQ (rig.processor.value ("elevation"), r.elevation);
        EXPECT_FLOAT_EQ (rig.processor.value ("width"), r.width);
        EXPECT_TRUE (rig.log.changesInsideGestures());

        // Entries read "begin azimuth" or "end azimuth". The rfind call at position 0 is a
        // starts-with test, and substr drops the 6 or 4 characters before the parameter's name.
        std::vector<std::string> opened;
        for (const auto& e : rig.log.events)
            if (e.rfind ("begin", 0) == 0)
                opened.push_back (e);
        EXPECT_EQ (opened, r.gestures);
        // The gestures close in the order azimuth, elevation, width.
        std::vector<std::string> closed;
        for (const auto& e : rig.log.events)
            if (e.rfind ("end", 0) == 0)
                closed.push_back (e.substr (4));
        std::vector<std::string> openedNames;
        for (const auto& e : opened)
            openedNames.push_back (e.substr (6));
        // Equal lists mean that each opened gesture is closed exactly once, and in the order of
        // opening rather than in reverse.
        EXPECT_EQ (closed, openedNames);
    }
}

// The rectangular view resets both angles, but the top-down view resets the azimuth only, as a
// click there does not set the elevation either. The width survives in both.
TEST (SurfaceMouse, DoubleClickResetsTheDirection)
{
    struct Row
    {
        int view;
        float azimuth, elevation;
    };
    for (const auto& r : { Row { 1, 0, 0 }, Row { 0, 0, 30 } })
    {
        SCOPED_TRACE (r.view == 1 ? "rectangular" : "top-down");
        SurfaceRig rig (false);
        rig.surface.setView (r.view);
        rig.processor.set ("elevation", 30.0f);
        rig.processor.set ("width", 40.0f);
        rig.log.clear();
        // The point is well off the centre, at azimuth 72 and elevation 54 in the rectangular
        // view, so a result of 0 can't come from an ordinary click there.
        rig.doubleClick ({ 120, 40 });
        EXPECT_FLOAT_EQ (rig.processor.value ("azimuth"), r.azimuth);
        EXPECT_FLOAT_EQ (rig.processor.value ("elevation"), r.elevation);
        EXPECT_FLOAT_EQ (rig.processor.value ("width"), 40.0f);
        EXPECT_TRUE (rig.log.changesInsideGestures());
    }
}

TEST (SurfaceMouse, RightClickOffersTheViewMenuInTheEditorOnly)
{
    SurfaceRig rig (false);
    int menusShown = 0;
    std::function<void (int)> pending;
    rig.surface.showMenu = [&] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
        ++menusShown;
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        // One joined string checks the number of items, their order, ids and texts together. The
        // ids start at 1 because JUCE reports a dismissed menu as 0, so they differ from the view
        // numbers: item 1 selects view 0 and item 2 selects view 1.
        EXPECT_EQ (items.joinIntoString ("|"), "1 Top-down view|2 Rectangular view");
        pending = std::move (onResult);
    };

    rig.click ({ 30, 30 }, rightButton);
    ASSERT_EQ (menusShown, 1);
    EXPECT_TRUE (rig.log.events.empty()); // a right click moves nothing
    pending (1);
    EXPECT_EQ (rig.surface.getView(), SourcePanner::topDownView);
    // The handle keeps its own view value, which has to follow the surface's, or the markers would
    // be placed by one mapping over the other view's grid.
    EXPECT_EQ (rig.handle().rectangularView, SourcePanner::topDownView);
    pending (0); // dismissed: nothing
    EXPECT_EQ (rig.surface.getView(), SourcePanner::topDownView);
    pending (2);
    EXPECT_EQ (rig.surface.getView(), SourcePanner::rectangularViewId);

    // Shift or Ctrl with the right button are not the menu.
    rig.click ({ 30, 30 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (menusShown, 1);

    // The overlay's surface has no menu.
    SurfaceRig overlay (true);
    // The same counter is used again, so a menu opened here would raise it above 1.
    overlay.surface.showMenu = [&] (const juce::PopupMenu&, std::function<void (int)>) { ++menusShown; };
    overlay.click ({ 30, 30 }, rightButton);
    EXPECT_EQ (menusShown, 1);
}

TEST (SurfaceMouse, ViewMenuAnsweredAfterTheSurfaceWentIsIgnored)
{
    // The callback is declared outside the block so that it outlives the rig, whose destruction at
    // the closing brace takes the surface with it.
    std::function<void (int)> pending;
    {
        SurfaceRig rig (false);
        rig.surface.showMenu = [&] (const juce::PopupMenu&, std::function<void (int)> onResult) { pending = std::move (onResult); };
        rig.click ({ 30, 30 }, rightButton);
    }
    // Calling an empty std::function throws, so this first makes sure that the right click did
    // hand over a callback.
    ASSERT_TRUE (pending);
    pending (1); // must not reach the destroyed surface
}

TEST (SurfaceMouse, OverlayPicksTheLastMarkerWithinReach)
{
    struct Row
    {
        const char* what;
        P press;
        juce::String picked;
    };
    // Markers: a at (100, 100), b at (105, 100), own (from the parameters) at (300, 150).
    const Row rows[] = {
        { "13 px right of b", { 118, 100 }, uuidOf ('b') },
        { "14 px right of b", { 119, 100 }, {} },
        { "between a and b: the later one", { 102, 100 }, uuidOf ('b') },
        { "only a in reach", { 88, 100 }, uuidOf ('a') },
        { "the own marker", { 300, 160 }, FakeContext().ownUuid },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        SurfaceRig rig (true);
        // These angles put the own marker at (300, 150). Its record in the list below says 0, 0,
        // which would be (200, 100), so the last row passes only if the parameters are used.
        rig.processor.set ("azimuth", -90.0f);
        rig.processor.set ("elevation", -45.0f);
        rig.context.sources = { { uuidOf ('a'), 90, 0, 0, "A", "0" },
                                { uuidOf ('b'), 85.5f, 0, 0, "B", "0" },
                                { rig.context.ownUuid, 0, 0, 0, "", "0" } };
        rig.press (r.press, leftButton);
        EXPECT_EQ (rig.handle().getSelectedUuid(), r.picked);
        rig.release (r.press);
        // The selection lasts only as long as the button is held.
        EXPECT_TRUE (rig.handle().getSelectedUuid().isEmpty());
    }
}

TEST (SurfaceMouse, OverlayDragMovesAnotherInstanceNotThisOne)
{
    SurfaceRig rig (true);
    rig.context.sources = { { uuidOf ('a'), 90, 0, 20, "A", "0" }, { rig.context.ownUuid, 0, 0, 0, "", "0" } };
    rig.log.clear();

    // Press 3 px off marker a at (100, 100), drag by (+100, -50): a goes to (200, 50).
    rig.press ({ 103, 101 }, leftButton);
    rig.dragTo ({ 153, 76 });
    rig.dragTo ({ 203, 51 });
    rig.release ({ 203, 51 });

    ASSERT_FALSE (rig.context.moves.empty());
    EXPECT_EQ (rig.context.moves.back().uuid, uuidOf ('a'));
    EXPECT_DOUBLE_EQ (rig.context.moves.back().azimuth, 0.0);
    EXPECT_DOUBLE_EQ (rig.context.moves.back().elevation, 45.0);
    EXPECT_FLOAT_EQ (rig.context.sources[0].width, 20.0f); // its width stays

    // This instance's parameters never changed; its own gestures opened and closed empty.
    EXPECT_EQ (rig.log.count ("set azimuth") + rig.log.count ("set elevation") + rig.log.count ("set width"), 0);
    EXPECT_TRUE (rig.log.changesInsideGestures());

    // Dragging the own marker on the overlay moves this instance's parameters instead.
    rig.press ({ 200, 100 }, leftButton);
    rig.dragTo ({ 300, 150 });
    rig.release ({ 300, 150 });
    EXPECT_FLOAT_EQ (rig.processor.value ("azimuth"), -90.0f);
    EXPECT_FLOAT_EQ (rig.processor.value ("elevation"), -45.0f);
    EXPECT_TRUE (rig.log.changesInsideGestures());
}

// A drag has to follow its marker by uuid. An index kept from the press would point at b as soon
// as a is removed.
TEST (SurfaceMouse, OverlayDragEndsWhenTheInstanceLeaves)
{
    SurfaceRig rig (true);
    rig.context.sources = { { uuidOf ('a'), 90, 0, 0, "A", "0" }, { uuidOf ('b'), -90, 0, 0, "B", "0" } };

    rig.press ({ 100, 100 }, leftButton);
    rig.dragTo ({ 110, 100 });
    // The press alone sends no move and the first drag sends one, which is the count that must
    // still stand at the end.
    ASSERT_EQ (rig.context.moves.size(), 1u);

    // a leaves; b now sits where a was in the list. The drag must not move b.
    rig.context.remove (uuidOf ('a'));
    rig.dragTo ({ 120, 100 });
    rig.dragTo ({ 130, 100 });
    rig.release ({ 130, 100 });
    EXPECT_EQ (rig.context.moves.size(), 1u);
    EXPECT_FLOAT_EQ (rig.context.sources[0].azimuth, -90.0f);
}

// The press lands exactly on a's marker, so only the modifiers or the button can be the reason for
// ignoring it. Not even an empty gesture may open, unlike with a plain press on another instance's
// marker.
TEST (SurfaceMouse, OverlayIgnoresShiftCtrlAndRightPresses)
{
    for (const auto& mods : { shiftLeft, ctrlLeft, rightButton })
    {
        SurfaceRig rig (true);
        rig.context.sources = { { uuidOf ('a'), 90, 0, 0, "A", "0" } };
        rig.press ({ 100, 100 }, mods);
        rig.dragTo ({ 200, 50 });
        rig.release ({ 200, 50 });
        EXPECT_TRUE (rig.log.events.empty());
        EXPECT_TRUE (rig.context.moves.empty());
    }
}

// Mapping and drag arithmetic scale by the width or height, where a zero size would give an
// infinity or NaN. The sizes, views and modifiers are combined so that each kind of drag meets
// each empty size.
TEST (SurfaceMouse, EmptySurfaceNeverSetsNaN)
{
    for (const auto& size : { juce::Point<int> (0, 0), { 0, 100 }, { 100, 0 } })
        for (int view : { 1, 0 })
            for (const auto& mods : { leftButton, shiftLeft, ctrlLeft })
            {
                SurfaceRig rig (false, size.x, size.y);
                rig.surface.setView (view);
                rig.press ({ 0, 0 }, mods);
                rig.dragTo ({ 5, -40 });
                rig.release ({ 5, -40 });
                for (const char* id : { "azimuth", "elevation", "width" })
                    EXPECT_TRUE (std::isfinite (rig.processor.value (id))) << id;
                // The handle's angles are checked apart from the parameters because they are what
                // gets drawn.
                EXPECT_TRUE (std::isfinite (rig.handle().getAzimuth()));
                EXPECT_TRUE (std::isfinite (rig.handle().getElevation()));
                EXPECT_TRUE (std::isfinite (rig.handle().getWidthDegrees()));
                EXPECT_TRUE (rig.log.changesInsideGestures());
            }
}

TEST (SurfaceMouse, OverlaySurfaceReportsItsSize)
{
    SurfaceRig rig (true, 500, 250);
    // The first size is reported while the rig is being set up, before any explicit resize. The
    // assertion also guards back(), which is undefined on an empty vector.
    ASSERT_FALSE (rig.context.resizes.empty());
    EXPECT_EQ (rig.context.resizes.back(), juce::Point<int> (500, 250));
    rig.surface.setSize (320, 180);
    EXPECT_EQ (rig.context.resizes.back(), juce::Point<int> (320, 180));

    // The editor's surface reports nothing, even though it is given the same size.
    SurfaceRig editorRig (false, 500, 250);
    EXPECT_TRUE (editorRig.context.resizes.empty());
}
