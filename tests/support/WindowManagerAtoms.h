#pragma once

namespace vanto::test
{
/** Makes the X server of $DISPLAY hold the atoms of the window-manager protocols (ICCCM's
    WM_PROTOCOLS, WM_STATE and their kin, and the EWMH state and type atoms), as every desktop
    session does: a window manager or any toolkit's first window creates them, and a plug-in's
    host has made windows before it opens an editor. A bare X server (plain Xvfb, no window
    manager) has none of them until a client interns them. JUCE 7.0.5 only looks them up, then
    sets WM_PROTOCOLS on each new window and reads WM_STATE back regardless: on a bare server its
    first window fails with BadAtom, which Xlib's default handler turns into the end of the
    process.

    Every test labelled "display" compiles WindowManagerAtoms.cpp, which calls this before main,
    so the atoms exist before JUCE opens its own connection. No X error handler is installed: any
    other X error still ends the test, as it would end a host whose handler is strict. The
    connection that made the atoms stays open while the process lives, since a server that loses
    its last client forgets them.

    Calling it again is cheap. Returns whether the server was reached and holds the atoms (false
    without a display). Kept apart from JUCE's headers, whose names Xlib's macros clash with. */
bool internWindowManagerAtoms();
} // namespace vanto::test
