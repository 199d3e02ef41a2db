#pragma once

#include "BinauralEngine.h"
#include "ConversionStatus.h"
#include "HrtfLimits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

/** Reads SOFA HRTF files (HDF5 containers) with libmysofa and turns them into validated HrirSets.

    A file is read into memory once, checked for the HDF5 signature and a size limit, and then decoded
    from memory as often as needed (once per sample rate), so every rate sees the same bytes. Everything
    read from the file is checked before it is used or copied: the dimensions, at most `maxMeasurements`
    measurements, responses of at least `minResponseLength` samples that are not silent, and at most
    `Options::maxLength` samples per response after resampling and delaying, a sampling rate in a sane
    range, finite source positions at a radius above 0, of a type and in units the SOFA conventions
    define (positionsToDirections), directions that surround the listener (checkCoverage), finite
    samples and finite, non-negative delays. Delays stored apart from the responses (Data.Delay, per
    receiver or per measurement and receiver) are handed on, scaled to the new rate, so the engine
    can shift the responses by them. */
namespace SofaReader
{
constexpr int maxMeasurements = 20000;
/** The longest response at any rate: the longest binaural playback takes. */
constexpr int maxResponseLength = HrtfLimits::maxResponseLength;
/** The shortest response, in samples at the file's own rate, that can hold an HRTF at all. */
constexpr int minResponseLength = 8;
constexpr juce::int64 maxFileBytes = juce::int64 (256) << 20;

/** The widest gap, in degrees from its centre to the nearest measurement, that a set's directions
    may leave. Sets measured down to -40 degrees of elevation (50 degrees from the lowest point)
    pass; a single ring, one plane, or a handful of directions do not surround the listener. */
constexpr double maxUncoveredDegrees = 60.0;

using Direction = std::array<double, 3>;

/** Turns the source positions of a SOFA file (count triples as stored) into unit vectors (x front,
    y left, z up), as the position type and units say: "cartesian" in metres, or "spherical" as
    azimuth, elevation (each in degrees or radians) and a radius in metres. Types and units the
    SOFA conventions do not define, a missing type or units, positions that are not finite or at the
    centre of the head are refused with Code::unsupportedPositions or Code::invalidData. */
ConversionStatus positionsToDirections (const juce::String& type, const juce::String& units, const float* values,
                                        std::size_t count, std::vector<Direction>& directions);

/** The largest empty cap of a set of unit vectors: its centre and its angular radius in degrees
    (the angle from the centre to the nearest direction). */
struct Coverage
{
    double gapDegrees = 180.0;
    Direction centre { 0.0, 0.0, -1.0 };
};

Coverage measureCoverage (const std::vector<Direction>& directions);

/** Refuses (Code::uncoveredDirections) directions that leave a gap wider than maxUncoveredDegrees,
    saying where it is. */
ConversionStatus checkCoverage (const std::vector<Direction>& directions);

/** Refuses (Code::unusableResponses) responses shorter than minResponseLength samples, and
    measurements whose response is silent for one of the receivers given. `responses` holds
    numMeasurements x numReceivers responses of `length` samples, receiver by receiver within a
    measurement; only the first receiversChecked of each measurement are looked at. */
ConversionStatus checkResponses (const float* responses, int numMeasurements, int numReceivers, int receiversChecked,
                                 int length);

/** Reads the whole file after checking that it is a file, not too large, and starts like HDF5. */
ConversionStatus readFile (const juce::File& file, juce::MemoryBlock& bytes);

struct Options
{
    double sampleRate = 44100.0; // the rate the responses are resampled to
    bool leftReceiverOnly = false;
    /** The longest response, resampled to sampleRate and delayed, that is accepted; longer ones are
        refused with Code::responsesTooLong (the caller may go on with another rate). */
    int maxLength = maxResponseLength;
};

/** Decodes bytes read by readFile into `set`, in a child process: libmysofa can crash on damaged
    files, and a crash there must not take the host down. `shouldCancel` is asked while waiting; a
    cancelled decode returns Code::cancelled. On failure `set` is left empty. */
ConversionStatus decode (const juce::MemoryBlock& bytes, const Options& options, HrirSet& set,
                         const std::function<bool()>& shouldCancel = {});

/** readFile, then decode. */
ConversionStatus readAndDecode (const juce::File& file, const Options& options, HrirSet& set);
} // namespace SofaReader
