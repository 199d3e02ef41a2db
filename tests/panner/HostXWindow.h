#pragma once

#include <memory>
#include <string>

namespace vanto::test
{
/** An X server of the test's own (Xvfb), without a window manager and with nothing any earlier
    client left on it: plain Xvfb as headless CI runs it. It ends with this object, or with the
    process that made it. */
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    bool isRunning() const { return ! name.empty(); }
    /** The display to connect to, such as ":42". */
    const std::string& displayName() const { return name; }

private:
    int pid = -1;
    std::string name;
};

/** A top-level X window made with plain Xlib on its own connection, as a toolkit host makes the
    window it embeds a plug-in's editor in: it says which window-manager protocols it speaks, and
    its toolkit has asked for the window-manager state atom. Kept apart from JUCE's headers, whose
    names Xlib's macros clash with. */
class HostXWindow
{
public:
    HostXWindow (int width, int height);
    ~HostXWindow();

    bool isOpen() const;
    /** The native window handle, for juce::Component::addToDesktop. */
    void* handle() const;
    /** How many windows were made inside this one. */
    int countChildren() const;

private:
    struct Native;
    std::unique_ptr<Native> native;
};

/** The windows on the desktop (shown or not) as a fresh connection sees them: the root window's
    children that can show something, not the input-only helpers toolkits keep. */
int countTopLevelWindows();
} // namespace vanto::test
