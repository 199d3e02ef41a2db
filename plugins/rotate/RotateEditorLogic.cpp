/*
 * Works out what the rotator's editor shows as plain functions: values go in, rectangles, texts
 * and flags come out, and no state is kept between calls. The update rate choice takes two steps:
 * updateRateEntries builds the list for the current block size and sample rate, then
 * updateRateIdToShow picks from that same list the id to select. The other functions stand alone;
 * the port check and the status text defer to static helpers of the processor, so both sides share
 * one rule.
 */
#include "RotateEditorLogic.h"

#include "NumberParsing.h"
#include "PluginProcessor.h"

#include <cmath>

namespace rotate_editor
{
// Slices panels off the window in order: each removeFrom call shrinks the rectangle it is called
// on, so reordering the calls moves everything after them. A slice is cut to what is left, so a
// small window gives empty rectangles, not negative ones.
Layout layOut (int width, int height, int titleStripHeight)
{
    Layout l;
    auto area = juce::Rectangle<int> (0, 0, width, height);
    area.removeFromBottom (titleStripHeight);
    auto left = area.removeFromLeft (collapsedWidth);

    // The log column: what lies right of the left column, 3 in from it and 10 from the edge.
    auto right = area;
    right.removeFromLeft (3);
    right.removeFromRight (10);
    right.removeFromTop (10);
    l.oscLogPanel = right;
    auto logInside = right.reduced (5);
    l.oscHelpLabel = logInside.removeFromTop (juce::jmin (70, logInside.getHeight()));
    l.oscLogBox = logInside;

    left.removeFromTop (10);
    left.removeFromLeft (10);
    left.removeFromRight (10);
    l.rotationPanel = left.removeFromTop (125);
    left.removeFromTop (5);
    l.microMovementsPanel = left.removeFromTop (80);
    left.removeFromTop (5);
    l.trackerPanel = left.removeFromTop (75);
    left.removeFromTop (5);
    // Takes the rest of the column. The fixed parts above use 305 pixels and the OSC rows need 95,
    // so the last row is full only with 400 pixels above the title strip.
    l.oscControlPanel = left;

    // Rotation: three dials over their captions, each with its flip button on the knob.
    auto rotation = l.rotationPanel;
    auto dials = rotation.removeFromTop (100);
    auto captions = rotation.removeFromBottom (25);
    // Integer division: up to two pixels at the right end stay unused.
    const int column = l.rotationPanel.getWidth() / 3;
    juce::Rectangle<int>* dialSlots[] { &l.yawSlider, &l.pitchSlider, &l.rollSlider };
    juce::Rectangle<int>* captionSlots[] { &l.yawLabel, &l.pitchLabel, &l.rollLabel };
    juce::Rectangle<int>* flipSlots[] { &l.yawFlipButton, &l.pitchFlipButton, &l.rollFlipButton };
    for (int i = 0; i < 3; ++i)
    {
        const auto dial = dials.removeFromLeft (column);
        *dialSlots[i] = dial;
        *captionSlots[i] = captions.removeFromLeft (column);
        const int cx = dial.getX() + dial.getWidth() / 2;
        // Centres on the knob alone, leaving out the text box at the bottom of the slider.
        const int cy = dial.getY() + (dial.getHeight() - sliderTextBoxHeight) / 2;
        *flipSlots[i] = { cx - 12, cy - 12, 25, 25 };
    }

    // A row of a caption (or left button) and a box (or right button) 100 wide at its right end.
    const auto splitRow = [] (juce::Rectangle<int> row, juce::Rectangle<int>& leftPart, juce::Rectangle<int>& rightPart) {
        rightPart = row.removeFromRight (100);
        leftPart = row;
    };

    auto micro = l.microMovementsPanel.reduced (5, 0);
    l.microHeadMovementsLabel = micro.removeFromTop (20);
    splitRow (micro.removeFromTop (25), l.maxAmplitudeLabel, l.microMovementsBox);
    micro.removeFromTop (5);
    splitRow (micro.removeFromTop (25), l.updateRateLabel, l.updateRateBox);

    auto tracker = l.trackerPanel.reduced (5, 0);
    l.headTrackerLabel = tracker.removeFromTop (20);
    l.allowTrackerButton = tracker.removeFromTop (20);
    tracker.removeFromTop (5);
    auto trackerRow = tracker.removeFromTop (25);
    l.trackerConnectButton = trackerRow.removeFromLeft (100);
    l.rezeroButton = trackerRow.removeFromRight (100);
    l.trackerLight = trackerRow;

    auto osc = l.oscControlPanel.reduced (5, 0);
    l.oscControlLabel = osc.removeFromTop (20);
    auto portRow = osc.removeFromTop (25);
    // The right part is taken first, so in a narrow row the port keeps its width and the title
    // shrinks.
    l.portLabel = portRow.removeFromRight (100);
    l.portTitleLabel = portRow.removeFromLeft (150);
    auto buttonRow = osc.removeFromTop (25);
    l.showMoreButton = buttonRow.removeFromRight (100);
    l.oscConnectButton = buttonRow.removeFromLeft (100);
    l.statusLabel = osc.removeFromTop (25);

    l.orderDisplay = { 10, height - titleStripHeight + 5, 30, 30 };
    return l;
}

//==============================================================================
std::vector<UpdateRateEntry> updateRateEntries (int blockSize, double sampleRate, int maxExponent)
{
    // The index of an entry is its exponent k, so pieces that are too short still get a disabled
    // entry. With 512 samples at 48000 Hz, k = 3 gives 1.3 ms, while k = 4 gives 0.67 ms and shows
    // "--". Exactly 1 ms is disabled too.
    std::vector<UpdateRateEntry> entries;
    for (int k = 0; k <= maxExponent; ++k)
    {
        // One sub-block's length in milliseconds when a host block is split into 2^k pieces.
        const float d = std::exp2 (static_cast<float> (-k)) * static_cast<float> (blockSize) * 1000.0f
                        / static_cast<float> (sampleRate);
        if (blockSize > 0 && sampleRate > 0.0 && std::isfinite (d) && d > 1.0f)
            entries.push_back ({ juce::String (d, 1) + " ms", true });
        else
            entries.push_back ({ "--", false });
    }
    return entries;
}

int updateRateIdToShow (const std::vector<UpdateRateEntry>& entries, float parameterValue)
{
    const int count = static_cast<int> (entries.size());
    // Ids are the index plus one, and 0 means no entry is enabled. A non-finite value counts as
    // exponent 0.
    const int own = std::isfinite (parameterValue) ? juce::jlimit (0, count - 1, juce::roundToInt (parameterValue)) : 0;
    if (count > 0 && entries[static_cast<size_t> (own)].enabled)
        return own + 1;

    // Falls back to the finest split still enabled: with 512 samples at 48000 Hz, a value of 5
    // gives id 4.
    int lastEnabled = 0;
    for (int i = 0; i < count; ++i)
        if (entries[static_cast<size_t> (i)].enabled)
            lastEnabled = i + 1;
    return lastEnabled;
}

//==============================================================================
std::optional<int> parseUdpPort (const juce::String& text)
{
    vanto::NumberRules typed;
    typed.integerOnly = true;
    typed.leadingNumberOnly = true;
    const auto value = vanto::parseNumber (text, typed);
    // The range is tested before the cast, since converting a floating-point value that does not
    // fit an int is undefined.
    if (! value || *value < 1.0 || *value > 65535.0 || ! GyrexAudioProcessor::isValidOscPort (static_cast<int> (*value)))
        return std::nullopt;
    return static_cast<int> (*value);
}

StatusLine oscStatusLine (int boundPort)
{
    return { "Status: " + GyrexAudioProcessor::oscStatusText (boundPort),
             boundPort > 0 ? juce::Colours::green : juce::Colours::red };
}

ControlStates controlStates (bool tracking, bool oscActive, bool microActive, bool trackerConnected)
{
    // Either source takes over the angles, so both flags count alike here; micro movements alone
    // leave the first and fourth results true.
    const bool driven = tracking || oscActive;
    // The values are matched by position, so their order must follow the ControlStates
    // declaration.
    return { ! driven, tracking, driven || microActive, ! driven, ! trackerConnected, tracking };
}

} // namespace rotate_editor
