#include "OSCLogListBox.h"

#include "TextChecks.h"

namespace
{
juce::String argumentLine (const juce::String& typeName, const juce::String& value)
{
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
    return "(hex) " + juce::String::toHexString (blob.getData(), static_cast<int> (shown), 1);
}

juce::String formatOscArgumentLine (const juce::OSCArgument& argument)
{
    if (argument.isFloat32())
        return argumentLine ("float32", juce::String (argument.getFloat32()));
    if (argument.isInt32())
        return argumentLine ("int32", juce::String (argument.getInt32()));
    if (argument.isString())
        return argumentLine ("string", argument.getString());
    if (argument.isBlob())
        return argumentLine ("blob", formatOscBlob (argument.getBlob()));
    return argumentLine ("(unknown)", {});
}

juce::StringArray formatOscLogLines (const juce::OSCMessage& message)
{
    juce::StringArray lines;
    lines.add ("- osc message, address = '" + message.getAddressPattern().toString() + "', "
               + juce::String (message.size()) + " argument(s)");
    for (const auto& argument : message)
        lines.add (formatOscArgumentLine (argument));
    return lines;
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
    setModel (nullptr);
}

void OSCLogListBox::addLine (const juce::String& line)
{
    if (line.length() > maxLineLength)
        logLines.add (line.substring (0, maxLineLength - 3) + "...");
    else
        logLines.add (line);
}

void OSCLogListBox::addMessage (const juce::OSCMessage& message)
{
    for (const auto& line : formatOscLogLines (message))
        addLine (line);

    const int excess = logLines.size() - maxLines;
    if (excess > 0)
        logLines.removeRange (0, excess);

    triggerAsyncUpdate();
}

void OSCLogListBox::clearLog()
{
    logLines.clear();
    triggerAsyncUpdate();
}

int OSCLogListBox::getNumRows()
{
    return logLines.size();
}

void OSCLogListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, logLines.size()))
        return;

    g.setColour (juce::Colours::white);
    g.drawText (logLines[row], 4, 0, juce::jmax (width - 8, 0), juce::jmax (height, 0),
                juce::Justification::centredLeft, true);
}

void OSCLogListBox::handleAsyncUpdate()
{
    updateContent();
    if (logLines.size() > 0)
        scrollToEnsureRowIsOnscreen (logLines.size() - 1);
    repaint();
}
