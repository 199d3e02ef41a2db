#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vanto
{
/** The processor state as the host stores it: "VC2!", a 32-bit little-endian count of text bytes,
    the parameter tree as one line of UTF-8 XML, one zero byte. */
namespace StateBlob
{
    inline constexpr juce::uint32 magic = 0x21324356; // "VC2!" in little-endian byte order

    /** The deepest element nesting a state may have; parameter trees are a root and its PARAMs. */
    inline constexpr int maxNestingDepth = 8;

    // Bounds far above any state of the suite (the largest holds well under a hundred elements of
    // at most a few dozen attributes in a few kilobytes), so that a crafted state cannot make a
    // later save take minutes: writing an element checks each attribute against the earlier ones.
    /** The most bytes of XML text a state may have. */
    inline constexpr int maxTextBytes = 1 << 20;
    /** The most elements, the root included. */
    inline constexpr int maxElements = 4096;
    /** The most attributes one element may have. */
    inline constexpr int maxAttributesPerElement = 256;

    /** Writes a tree as a blob, replacing what dest held. */
    void write (const juce::ValueTree& tree, juce::MemoryBlock& dest);

    /** Writes the parameter tree with every parameter's current value flushed into it. */
    void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& dest);

    /** Parses a blob's XML, or returns null when the blob is malformed: too short, another magic,
        a count of 0 or less, text that is not valid UTF-8, or text that is not one element in the
        plain XML the writer produces (an optional XML declaration, elements with quoted
        attributes, the five named character references and numeric ones, white space between
        elements; no comments, declarations, processing instructions, CDATA or text), or that
        exceeds maxTextBytes, maxElements, maxAttributesPerElement or maxNestingDepth. Nothing is
        built before the whole text has passed these checks. */
    std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

    /** Reads a blob into a tree, or nothing when it does not parse or its root tag is not
        stateType (letter case aside). The tree keeps the tag as spelled in the blob. */
    std::optional<juce::ValueTree> read (const void* data, int sizeInBytes, const juce::Identifier& stateType);

    /** Replaces every PARAM value of a loaded tree that is not a finite number by the parameter's
        current value, so no parameter ever takes a non-finite value from stored state, and adds
        a PARAM with the current value for every parameter the tree lacks, so it keeps its value,
        at the place the parameter tree's order by ID gives it among the tree's PARAMs. */
    void sanitiseParameterValues (juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameters);

    struct LoadResult
    {
        std::unique_ptr<juce::XmlElement> element; // what was parsed, null when nothing could be
        bool replaced = false;                     // whether the tree was replaced
    };

    /** Reads a blob and, when its root tag is the tree's type (letter case aside), replaces the
        parameter tree with it under the tree's lock. */
    LoadResult load (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
} // namespace StateBlob

/** Whether text is a plain finite decimal number, as the parameter tree writes values (read by
    parseNumber, so the same under every locale). */
bool isFiniteNumberText (const juce::String& text);
} // namespace vanto
