#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iosfwd>
#include <memory>

namespace vanto
{
/** The folder on the desktop the screenshot key saves into. */
inline constexpr const char* screenshotFolderName = "PluginScreenshots";

/** Alt+S: the Alt modifier and no other flag, the key 's' in either case. */
bool isScreenshotKey (const juce::KeyPress& key);

/** Opens the stream an image is written to; empty means a plain file stream. Tests put streams
    here that fail part-way. */
using ScreenshotStreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** Saves the component at 2, 4 and 8 times its size as PNG files named pluginName followed by
    "_2.png", "_4.png" and "_8.png" in `folder`, creating the folder when it is missing.

    Each image goes to a hidden temporary file beside its target first; the targets are replaced
    only after all three were written completely, so a failed save never leaves an empty or cut-off
    image behind nor destroys the previous screenshots. Each saved file is reported on `log`
    ("Screenshot saved at double resolution to: " and the full path, then the quadruple and
    eight-times lines); any failure is reported as "Failed to save screenshot.". One scale is
    rendered and written at a time to keep the memory of the large snapshots down.

    Returns whether all three files were saved. Message thread only. */
bool saveScreenshots (juce::Component& component, const juce::String& pluginName, const juce::File& folder,
                      std::ostream& log, const ScreenshotStreamOpener& openStream = {});

/** The screenshot key of every editor: on Alt+S saves the editor into "PluginScreenshots" on the
    desktop (see desktopFolder()), reporting on the standard error stream, and returns true whatever
    the outcome; returns false for every other key, so it travels on to the editor's parents and
    the host. */
bool handleScreenshotKey (const juce::KeyPress& key, juce::Component& editor, const juce::String& pluginName);
} // namespace vanto
