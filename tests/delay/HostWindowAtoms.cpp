// A plug-in's editor opens inside a host whose own windows have made the X server know the
// window-manager atoms (WM_PROTOCOLS and its protocols). A bare X server without a window manager
// knows none of them until some client interns them, and JUCE 7.0.5 then sets the WM_PROTOCOLS
// property of every window it creates with atom 0, which X answers with a BadAtom error that
// Xlib's default handler turns into the end of the process. This test process plays the host's
// part: before main, it interns those atoms on a connection of its own that stays open (so the
// server does not reset and forget them). No X error handler is installed: any other error
// still ends the test.
//
// In its own file: Xlib's macros clash with JUCE's names.

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
struct HostWindowAtoms
{
    HostWindowAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~HostWindowAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

const HostWindowAtoms hostWindowAtoms;
} // namespace
