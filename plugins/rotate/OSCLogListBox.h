#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <cstddef>

/** The lines one received OSC message adds to the log: a line naming its address and argument
    count, then one indented line per argument with its type and value, for at most
    maxLoggedArguments arguments; more are summed up in one last line. numArguments is how many
    the message had when it was received (the message given may hold only the first ones); -1
    for the message's own count. */
juce::StringArray formatOscLogLines (const juce::OSCMessage& message, int numArguments = -1);

/** The most arguments the log shows of one message. */
constexpr int maxLoggedArguments = 8;

/** How many lines formatOscLogLines gives for a message of so many arguments. */
constexpr int oscLogLinesFor (int numArguments) noexcept
{
    return 1 + (numArguments < maxLoggedArguments ? numArguments : maxLoggedArguments) + (numArguments > maxLoggedArguments ? 1 : 0);
}

/** The log line that counts the datagrams dropped since the last one was shown. */
juce::String formatOscDroppedLine (int count);

/** The log line of one OSC argument: four spaces, "- ", the type name padded to 12 characters and
    the value. Types other than float32, int32, string and blob show as "(unknown)" with no value. */
juce::String formatOscArgumentLine (const juce::OSCArgument& argument);

/** A blob's bytes as text when they are well-formed UTF-8 without NUL characters, otherwise as
    "(hex)" followed by the bytes in hexadecimal. Blobs come from the network and may hold anything,
    so they are never decoded before they are checked. */
juce::String formatOscBlob (const juce::MemoryBlock& blob);

/** The OSC message log: one line per received message and per argument, newest at the bottom.
    It keeps at most maxLines lines and at most maxTotalBytes bytes of their text, dropping the
    oldest, so a flood of messages cannot grow it without bound. The list scrolls to the newest
    line whenever lines are added.
    Message thread only. */
class OSCLogListBox : public juce::ListBox, private juce::ListBoxModel, private juce::AsyncUpdater
{
public:
    static constexpr int defaultMaxLines = 4096;
    /** Longer lines are shortened when they are stored; the visible column holds far fewer. */
    static constexpr int maxLineLength = 512;
    /** The most bytes (UTF-8) the kept lines may hold together. */
    static constexpr size_t maxTotalBytes = 1u << 20;

    explicit OSCLogListBox (int maxLines = defaultMaxLines);
    ~OSCLogListBox() override;

    /** Appends the lines of one message and schedules an update of the list. numArguments as
        for formatOscLogLines. */
    void addMessage (const juce::OSCMessage& message, int numArguments = -1);
    /** Appends the line that counts dropped datagrams. */
    void addDroppedDatagrams (int count);
    /** Empties the log and schedules an update of the list. */
    void clearLog();

    const juce::StringArray& getLines() const noexcept { return logLines; }
    int getMaxLines() const noexcept { return maxLines; }
    /** The bytes (UTF-8) of the kept lines together. */
    size_t getTotalBytes() const noexcept { return totalBytes; }

    /** Brings the list up to date now instead of on the next message-loop round (tests). */
    void updateNow() { handleUpdateNowIfNeeded(); }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

private:
    void handleAsyncUpdate() override;
    void addLine (const juce::String& line);
    void dropOldestBeyondLimits();

    juce::StringArray logLines;
    size_t totalBytes = 0;
    const int maxLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCLogListBox)
};
