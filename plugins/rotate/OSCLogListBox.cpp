/*
 * Formats received OSC messages as text lines and shows them in a bounded, scrolling list.
 * addMessage and addDroppedDatagrams store their lines through addLine, trim the oldest with
 * dropOldestBeyondLimits, then schedule handleAsyncUpdate, so many additions in one message-loop
 * round cost one list update. logLines and totalBytes belong together: code that adds or removes a
 * line must adjust the byte count too.
 */
#include "OSCLogListBox.h"

#include "TextChecks.h"

namespace
{
juce::String argumentLine (const juce::String& typeName, const juce::String& value)
{
    // The lead-in has 6 characters and the padded name 12, so values line up from column 18.
    return "    - " + typeName.paddedRight (' ', 12) + value;
}
} // namespace

juce::String formatOscBlob (const juce::MemoryBlock& blob)
{
    if (blob.isEmpty())
        return {};

    if (vanto::isWellFormedUtf8 (blob.getData(), blob.getSize()))
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()), static_cast<int> (blob.getSize()));

    // Only as many bytes as can show in a stored line; the rest is left out.
    const auto shown = juce::jmin (blob.getSize(), static_cast<size_t> (OSCLogListBox::maxLineLength / 3));
    // A byte takes two digits and a space, so 170 bytes make 509 characters; with the 18 in front
    // and "(hex) " the line has 533, and addLine cuts it and marks the cut.
    return "(hex) " + juce::String::toHexString (blob.getData(), static_cast<int> (shown), 1);
}

juce::String formatOscArgumentLine (const juce::OSCArgument& argument)
{
    if (argument.isFloat32())
        return argumentLine ("float32", juce::String (argument.getFloat32()));
    if (argument.isInt32())
        return argumentLine ("int32", juce::String (argument.getInt32()));
    if (argument.isString())
    {
        // Cut before it is joined into the line: no longer than a stored line may be.
        const auto& text = argument.getString();
        return argumentLine ("string", text.length() > OSCLogListBox::maxLineLength ? text.substring (0, OSCLogListBox::maxLineLength) : text);
    }
    if (argument.isBlob())
        return argumentLine ("blob", formatOscBlob (argument.getBlob()));
    return argumentLine ("(unknown)", {});
}

juce::StringArray formatOscLogLines (const juce::OSCMessage& message, int numArguments)
{
    const int count = numArguments >= 0 ? numArguments : message.size();
    // With 20 arguments received and the first 8 kept in the message, 8 lines follow the heading
    // and the last says 12 more: 10 lines, the number oscLogLinesFor (20) gives. The two must stay
    // in step.
    const int shown = juce::jmin (message.size(), count, maxLoggedArguments);

    juce::StringArray lines;
    lines.add ("- osc message, address = '" + message.getAddressPattern().toString() + "', " + juce::String (count)
               + " argument(s)");
    for (int i = 0; i < shown; ++i)
        lines.add (formatOscArgumentLine (message[i]));
    if (count > shown)
        lines.add ("    ... " + juce::String (count - shown) + " more argument(s)");
    return lines;
}

juce::String formatOscDroppedLine (int count)
{
    return "- " + juce::String (count) + " datagram(s) dropped: not OSC this input reads";
}

//==============================================================================
OSCLogListBox::OSCLogListBox (int maximumLines) : juce::ListBox ({}, nullptr), maxLines (juce::jmax (1, maximumLines))
{
    setModel (this);
}

OSCLogListBox::~OSCLogListBox()
{
    logLines.clear();
    cancelPendingUpdate();
    // The model is this same object, so the list must let go of it before the base classes are
    // destroyed.
    setModel (nullptr);
}

void OSCLogListBox::addLine (const juce::String& line)
{
    if (line.length() > maxLineLength)
        logLines.add (line.substring (0, maxLineLength - 3) + "...");
    else
        logLines.add (line);
    totalBytes += logLines[logLines.size() - 1].getNumBytesAsUTF8();
}

void OSCLogListBox::dropOldestBeyondLimits()
{
    int excess = juce::jmax (0, logLines.size() - maxLines);
    for (int i = 0; i < excess; ++i)
        totalBytes -= logLines[i].getNumBytesAsUTF8();
    // Lines then go while the bytes are over the limit, but the newest one stays. They are counted
    // here and removed in one go below.
    while (totalBytes > maxTotalBytes && excess < logLines.size() - 1)
        totalBytes -= logLines[excess++].getNumBytesAsUTF8();
    if (excess > 0)
        logLines.removeRange (0, excess);
}

void OSCLogListBox::addMessage (const juce::OSCMessage& message, int numArguments)
{
    for (const auto& line : formatOscLogLines (message, numArguments))
        addLine (line);
    dropOldestBeyondLimits();
    triggerAsyncUpdate();
}

void OSCLogListBox::addDroppedDatagrams (int count)
{
    addLine (formatOscDroppedLine (count));
    dropOldestBeyondLimits();
    triggerAsyncUpdate();
}

void OSCLogListBox::clearLog()
{
    logLines.clear();
    totalBytes = 0;
    triggerAsyncUpdate();
}

int OSCLogListBox::getNumRows()
{
    return logLines.size();
}

void OSCLogListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // Lines may be dropped before the list has heard of it, so a row it still knows can be past
    // the end.
    if (! juce::isPositiveAndBelow (row, logLines.size()))
        return;

    g.setColour (juce::Colours::white);
    g.drawText (logLines[row], 4, 0, juce::jmax (width - 8, 0), juce::jmax (height, 0),
                juce::Justification::centredLeft, true);
}

void OSCLogListBox::handleAsyncUpdate()
{
    // The list must learn the new row count before it can scroll to the last row. The repaint is
    // needed because a full log keeps its count while its texts move up.
    updateContent();
    if (logLines.size() > 0)
        scrollToEnsureRowIsOnscreen (logLines.size() - 1);
    repaint();
}
