#include <X11/Xlib.h>

/** Ignores X protocol errors, as plug-in hosts do for their plug-ins' windows. */
void tolerateXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
