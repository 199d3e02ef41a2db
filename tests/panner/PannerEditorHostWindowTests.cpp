// The panner's editor on a display without a window manager (plain Xvfb, the usual headless CI),
// with Xlib's default error handler, which ends the process on any X error as many hosts' handlers
// do: no lenient handler hides a fault here. Each case runs in a fresh process on an X server of
// its own, so no window or atom that another test made can mask what this one does.

#include "HostXWindow.h"
#include "LinkTestSupport.h"
#include "PluginEditor.h"
#include "PluginWrapperScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace vanto::test;

namespace
{
/** Ends the process with a code and a reason, the way a death test reports back. */
[[noreturn]] void finish (int code, const char* reason)
{
    std::fprintf (stderr, "%s\n", reason);
    std::fflush (stderr);
    std::_Exit (code);
}

std::unique_ptr<LocatrixAudioProcessor> makeProcessor()
{
    PluginWrapperScope vst3;
    return std::make_unique<LocatrixAudioProcessor> (freeLoopbackPort());
}

bool overlayShown (const LocatrixAudioProcessorEditor& editor)
{
    const auto* window = editor.getOverlayWindow();
    return window != nullptr && window->isVisible();
}

/** A host asks for the editor (as a VST3 host's createView does) before it has a window to put it
    in; nothing reaches the display yet. */
void hostCreatesTheEditor()
{
    PrivateXServer server;
    if (! server.isRunning())
        finish (2, "no X server of its own could be started");
    ::setenv ("DISPLAY", server.displayName().c_str(), 1);
    const int topLevelBefore = countTopLevelWindows();

    auto processor = makeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    if (editor == nullptr)
        finish (3, "no editor");
    runMessageLoop (300);
    if (countTopLevelWindows() != topLevelBefore)
        finish (4, "asking for the editor made a window on the desktop");

    editor.reset();
    processor.reset();
    runMessageLoop (50);
    finish (0, "ok");
}

/** A toolkit host embeds the editor in its window, then the user opens the overlay. */
void hostEmbedsTheEditorAndTheUserOpensTheOverlay()
{
    PrivateXServer server;
    if (! server.isRunning())
        finish (2, "no X server of its own could be started");
    ::setenv ("DISPLAY", server.displayName().c_str(), 1);

    HostXWindow host (LocatrixAudioProcessorEditor::editorWidth, LocatrixAudioProcessorEditor::editorHeight);
    if (! host.isOpen())
        finish (3, "no host window");
    const int topLevelBefore = countTopLevelWindows();

    auto processor = makeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* panner = dynamic_cast<LocatrixAudioProcessorEditor*> (editor.get());
    if (panner == nullptr)
        finish (3, "no editor");
    editor->setVisible (true);
    editor->addToDesktop (0, host.handle());
    runMessageLoop (300);
    if (editor->getPeer() == nullptr || host.countChildren() != 1)
        finish (4, "the editor is not in the host's window");
    if (countTopLevelWindows() != topLevelBefore)
        finish (5, "opening the editor made a window of its own on the desktop");

    // The overlay's window is made when it is first shown.
    panner->buttonClicked (&panner->overlayButton);
    if (! runUntil ([&] { return overlayShown (*panner); }))
        finish (6, "the overlay did not show");
    runMessageLoop (200);
    if (countTopLevelWindows() != topLevelBefore + 1)
        finish (7, "the overlay is not one window on the desktop");

    editor.reset();
    processor.reset();
    runMessageLoop (50);
    finish (0, "ok");
}
} // namespace

TEST (PannerEditorWithoutWindowManager, OpeningTheEditorKeepsTheHostAlive)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs Xvfb (the test script runs these under it)";

    // Each case in a fresh copy of this program, so its first window is the first on its display.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (hostCreatesTheEditor(), testing::ExitedWithCode (0), "ok");
    EXPECT_EXIT (hostEmbedsTheEditorAndTheUserOpensTheOverlay(), testing::ExitedWithCode (0), "ok");
}
