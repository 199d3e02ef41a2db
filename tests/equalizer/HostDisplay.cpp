// In its own file: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>

#include <initializer_list>

/** Makes the X display look as it does once a host has opened a window of its own: the
    window-manager protocol atoms exist. A host's toolkit interns them for its own windows; JUCE
    7.0.5 looks them up without creating them and then sets WM_PROTOCOLS on every new window
    without checking that the atom exists, which a display that never saw a window (a bare Xvfb
    with no other client) refuses with BadAtom. The connection stays open for the life of the
    process, so the server keeps the atoms (Xvfb resets when its last client leaves). */
bool internHostWindowAtoms()
{
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE",
                              "WM_CHANGE_STATE" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return true;
}
