/*
 * Forks an Xvfb for the tests and, over plain Xlib, makes a host window and counts windows.
 * PrivateXServer learns its display number through a pipe and keeps the process id so that its
 * destructor can end the server. The window code is never handed that name: it connects to
 * whatever DISPLAY holds, so the variable must name the private server before a HostXWindow is
 * made or windows are counted. Each of these opens and closes a connection of its own.
 */
#include "HostXWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vanto::test
{
PrivateXServer::PrivateXServer()
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    // Prepared before the fork: the child only calls what is safe between fork and exec.
    const std::string fdText = std::to_string (fds[1]);
    const char* const argv[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr };
    const int parent = (int) ::getpid();

    pid = (int) ::fork();
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM); // gone with the test, however it ends
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child checks for a new parent.
        if ((int) ::getppid() != parent)
            ::_exit (1);
        ::close (fds[0]);
        const int devNull = ::open ("/dev/null", O_WRONLY);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
        ::execvp ("Xvfb", const_cast<char* const*> (argv));
        ::_exit (127);
    }
    ::close (fds[1]);
    if (pid < 0)
    {
        ::close (fds[0]);
        return;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    // Reads "42\n" byte by byte into "42". A server that dies early ends the loop at once through
    // end of file, since the parent has closed its own write end.
    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll (&p, 1, 10000) <= 0)
            break;
        char c = 0;
        if (::read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close (fds[0]);
    if (! number.empty())
        name = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    // After a failed pipe or fork pid is -1, and kill with -1 would signal every process the user
    // may signal.
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
}

struct HostXWindow::Native
{
    Display* display = nullptr;
    Window window = 0;
};

HostXWindow::HostXWindow (int width, int height) : native (std::make_unique<Native>())
{
    native->display = XOpenDisplay (nullptr);
    if (native->display == nullptr)
        return;

    auto* d = native->display;
    native->window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    // What every top-level application window says to a window manager.
    Atom deleteWindow = XInternAtom (d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols (d, native->window, &deleteWindow, 1);
    // Called for its side effect: False creates the atom if it is missing, and no window manager
    // has done so here.
    XInternAtom (d, "WM_STATE", False);
    XStoreName (d, native->window, "host");
    XMapWindow (d, native->window);
    // Waits until the server has handled the requests, so other connections can already see the
    // window.
    XSync (d, False);
}

HostXWindow::~HostXWindow()
{
    if (native->display != nullptr)
    {
        if (native->window != 0)
            XDestroyWindow (native->display, native->window);
        XCloseDisplay (native->display);
    }
}

bool HostXWindow::isOpen() const { return native->window != 0; }

void* HostXWindow::handle() const { return reinterpret_cast<void*> (native->window); }

int HostXWindow::countChildren() const
{
    if (native->window == 0)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (native->display, native->window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree (children);
    return (int) count;
}

int countTopLevelWindows()
{
    Display* d = XOpenDisplay (nullptr);
    // -1 tells a failed connection from a desktop with 0 windows.
    if (d == nullptr)
        return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count);
    int windows = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Toolkits keep input-only helper windows (JUCE one for its messages): no windows to see.
        XWindowAttributes attributes;
        if (XGetWindowAttributes (d, children[i], &attributes) != 0 && attributes.c_class == InputOutput)
            ++windows;
    }
    if (children != nullptr)
        XFree (children);
    XCloseDisplay (d);
    return windows;
}
} // namespace vanto::test
