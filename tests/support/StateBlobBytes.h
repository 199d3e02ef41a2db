#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vanto::test
{
/** The bytes of a stored state around any text, well-formed or not: "VC2!", the count of text
    bytes (the text's own length unless another is given), the text and one zero byte. */
inline juce::MemoryBlock stateBlobAround (const juce::String& text, std::optional<int> count = std::nullopt)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356); // "VC2!" in little-endian byte order
    out.writeInt (count.value_or (static_cast<int> (text.getNumBytesAsUTF8())));
    out << text;
    out.writeByte (0);
    out.flush();
    blob.setSize (out.getDataSize());
    return blob;
}

/** What the processor stores for its host (getStateInformation). */
inline juce::MemoryBlock savedState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

/** Hands a stored state to the processor as a host restoring a session does. */
inline void loadState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

/** A stored state holding one element, after the XML declaration, as the plug-ins write it. */
inline juce::MemoryBlock stateBlobOf (const juce::String& element)
{
    return stateBlobAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + element);
}
} // namespace vanto::test
