// In its own file: Xlib's macros clash with JUCE's names.

#include <X11/Xlib.h>

#include <initializer_list>

/** Makes a bare X server (Xvfb without a window manager) hold the ICCCM atoms every desktop session
    has, as a window manager or any toolkit's first window creates them. JUCE 7.0.5 looks
    "WM_PROTOCOLS" and "WM_STATE" up without creating them, then sets the first on each new window
    and reads the second from it: with no such atoms on the server the requests fail with BadAtom,
    and Xlib's default handler ends the process. The connection stays open, so the server keeps the atoms while the test runs. X errors
    are not touched: any other one still ends the test. */
bool createSessionAtoms()
{
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
        if (XInternAtom (display, name, False) == None)
            return false;
    XSync (display, False);
    return true;
}
