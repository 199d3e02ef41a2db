#pragma once

#include "BinauralEngine.h"
#include "ConversionStatus.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Reads SOFA HRTF files (HDF5 containers) with libmysofa and turns them into validated HrirSets.

    A file is read into memory once, checked for the HDF5 signature and a size limit, and then decoded
    from memory as often as needed (once per sample rate), so every rate sees the same bytes. Everything
    read from the file is checked before it is used or copied: the dimensions, at most `maxMeasurements`
    measurements and `maxResponseLength` samples per response after resampling and delaying, a
    sampling rate in a sane range, finite source positions at a radius above 0, finite samples and
    finite, non-negative delays. Delays stored apart from the responses (Data.Delay, per receiver or
    per measurement and receiver) are handed on, scaled to the new rate, so the engine can shift the
    responses by them. */
namespace SofaReader
{
constexpr int maxMeasurements = 20000;
constexpr int maxResponseLength = 16384;
constexpr juce::int64 maxFileBytes = juce::int64 (256) << 20;

/** Reads the whole file after checking that it is a file, not too large, and starts like HDF5. */
ConversionStatus readFile (const juce::File& file, juce::MemoryBlock& bytes);

struct Options
{
    double sampleRate = 44100.0; // the rate the responses are resampled to
    bool leftReceiverOnly = false;
    /** The response length limit is checked at this rate too (the highest rate a caller will ask for),
        so a set that is too long at its last rate is refused before its first is converted. */
    double longestRate = 0.0;
};

/** Decodes bytes read by readFile into `set`, in a child process: libmysofa can crash on damaged
    files, and a crash there must not take the host down. `shouldCancel` is asked while waiting; a
    cancelled decode returns Code::cancelled. On failure `set` is left empty. */
ConversionStatus decode (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set,
                         const std::function<bool()>& shouldCancel = {});

/** readFile, then decode. */
ConversionStatus readAndDecode (const juce::File& file, const Options& options, HrirSet& set);
} // namespace SofaReader
