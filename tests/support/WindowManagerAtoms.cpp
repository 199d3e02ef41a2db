// Compiled into every test labelled "display" (see vanto_add_test). In its own file: Xlib's
// macros clash with JUCE's names.

#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace vanto::test
{
namespace
{
/** The connection that made the atoms, open until the process ends. */
struct AtomHolder
{
    ~AtomHolder()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

AtomHolder& holder()
{
    static AtomHolder instance;
    return instance;
}

/** Before main, so JUCE's first connection finds the atoms whatever a test does first. */
[[maybe_unused]] const bool atomsBeforeMain = internWindowManagerAtoms();
} // namespace

bool internWindowManagerAtoms()
{
    auto& h = holder();
    if (h.display == nullptr)
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return false;
        h.display = XOpenDisplay (nullptr);
        if (h.display == nullptr)
            return false;
    }

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        if (XInternAtom (h.display, name, False) == None)
            return false;
    XSync (h.display, False);
    return true;
}
} // namespace vanto::test
