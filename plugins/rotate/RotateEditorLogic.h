#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** The arithmetic of the rotator's editor, free of components so that it can be checked from
    tables: the layout, the update-rate entries, the port text, the status line, which controls
    the tracker and OSC leave to the user. */
namespace rotate_editor
{
constexpr int editorHeight = 440;
constexpr int collapsedWidth = 300; // without the log; also the width of the left column
constexpr int oscLogWidth = 400;    // what showing the log adds
constexpr int sliderTextBoxHeight = 12;

/** Where every control and panel of the editor goes. */
struct Layout
{
    juce::Rectangle<int> rotationPanel, yawSlider, pitchSlider, rollSlider, yawLabel, pitchLabel, rollLabel,
        yawFlipButton, pitchFlipButton, rollFlipButton;
    juce::Rectangle<int> microMovementsPanel, microHeadMovementsLabel, maxAmplitudeLabel, microMovementsBox,
        updateRateLabel, updateRateBox;
    juce::Rectangle<int> trackerPanel, headTrackerLabel, allowTrackerButton, trackerConnectButton, trackerLight,
        rezeroButton;
    juce::Rectangle<int> oscControlPanel, oscControlLabel, portTitleLabel, portLabel, oscConnectButton,
        showMoreButton, statusLabel;
    juce::Rectangle<int> oscLogPanel, oscHelpLabel, oscLogBox;
    juce::Rectangle<int> orderDisplay;
};

/** The layout for an editor of width x height with a title strip of the given height along the
    bottom: four panels in the left column of collapsedWidth, the log panel in what is left to the
    right of it (nothing at the collapsed width). */
Layout layOut (int width, int height, int titleStripHeight);

//==============================================================================
/** One entry of the update-rate box: the length of a sub-block, or "--" when it would be 1 ms or
    shorter (the processor never splits a block that finely). */
struct UpdateRateEntry
{
    juce::String text;
    bool enabled = false;
};

/** The entries for the exponents 0 .. maxExponent (one per value of "updateRate", entry id =
    value + 1): entry k is a host block split into 2^k sub-blocks. Without a known block size and
    sample rate every entry is "--". */
std::vector<UpdateRateEntry> updateRateEntries (int blockSize, double sampleRate, int maxExponent);

/** The entry id the box should show for a parameter value: the value's own entry when it is
    enabled, else the last enabled entry (and the parameter must follow it), else none (0). */
int updateRateIdToShow (const std::vector<UpdateRateEntry>& entries, float parameterValue);

//==============================================================================
/** The UDP port a typed text names: leading white space, an optional sign and the digits up to the
    first other character, as a C program would read a number; empty unless that is 1 .. 65535.
    Long digit runs never overflow: anything past 65535 is out of range. */
std::optional<int> parseUdpPort (const juce::String& text);

/** The OSC status line for the port the input is bound to (0 when not bound). */
struct StatusLine
{
    juce::String text;
    juce::Colour colour;
};
StatusLine oscStatusLine (int boundPort);

//==============================================================================
/** Which controls are left to the user while the head tracker or OSC drive the angles. */
struct ControlStates
{
    bool dialsEnabled, rezeroEnabled, updateRateEnabled, microMovementsEnabled, trackerConnectEnabled, lampOn;
};
ControlStates controlStates (bool tracking, bool oscActive, bool microActive, bool trackerConnected);
} // namespace rotate_editor
