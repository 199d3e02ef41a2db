// In its own file: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
Display* atomHolder = nullptr;
}

/** Makes the atoms of the window-manager protocols exist on the X server, as on any desktop
    (every window manager and toolkit interns them). JUCE 7.0.5 looks them up only if they exist
    and then uses WM_PROTOCOLS (setting it on each new window) and WM_STATE (reading it back)
    regardless, so on a bare X server where no client has made them yet its first window fails
    with BadAtom. The connection stays open until
    releaseWindowManagerAtoms(): a bare server forgets its atoms when its last client leaves.
    Returns whether the server was reached. */
bool internWindowManagerAtoms()
{
    if (atomHolder == nullptr)
        atomHolder = XOpenDisplay (nullptr);
    if (atomHolder == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (atomHolder, name, False);
    XSync (atomHolder, False);
    return true;
}

void releaseWindowManagerAtoms()
{
    if (atomHolder != nullptr)
        XCloseDisplay (atomHolder);
    atomHolder = nullptr;
}
