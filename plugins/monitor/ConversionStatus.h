#pragma once

#include <juce_core/juce_core.h>

/** The outcome of opening a SOFA file or converting it into an SH-HRTF set: a code that callers
    branch on and a sentence the HRTF panel shows as it stands. */
struct ConversionStatus
{
    enum class Code
    {
        ok,
        cancelled,        // the worker was asked to stop; nothing was changed
        fileNotFound,     // no such file, or a folder
        unreadable,       // the file could not be read
        tooLarge,         // the file, its measurements or its responses exceed the limits
        notSofa,          // not a SOFA (HDF5) file, or libmysofa refused it
        invalidData,      // the file opened but holds values that cannot be used
        flatDirections,   // the measurement directions lie in one plane: no hull
        invalidSetName,   // the name cannot be a folder of its own
        writeFailed,      // a folder or file of the new set could not be written
        responsesTooLong, // the responses are longer than can be played, at every rate asked for
        unsupportedPositions, // source positions of a type or in units the SOFA conventions do not define
        unusableResponses,    // responses that are silent or too short to hold an HRTF
        uncoveredDirections,  // the measurement directions leave part of the sphere without a measurement
        outOfMemory,
        internalError
    };

    Code code = Code::ok;
    juce::String message;

    bool ok() const noexcept { return code == Code::ok; }

    static ConversionStatus success() { return {}; }
    static ConversionStatus failure (Code c, const juce::String& text) { return { c, text }; }
};
