#pragma once

#include "ConversionStatus.h"
#include "HrtfLimits.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Turns a SOFA HRTF file into a spherical-harmonic HRTF set: for each sample rate and each order,
    (order + 1)^2 left-ear responses in ACN order, one 32-bit float WAV file per order and rate.

    Each order's responses come from virtual loudspeakers: at every direction of the order's layout the
    interpolation engine gives the left-ear response, the order's decoder maps the directions to the
    channels, and a dual-band correction keeps each channel's low band and weights its high band by a
    gain per degree (the halves of a second-order Linkwitz-Riley crossover).

    A rate at which the SOFA set's responses are too long to be played is left out (the outcome is
    still a success, with a message naming the rates left out); when that leaves no rate the
    conversion fails with Code::responsesTooLong.

    The set is written into a staging folder beside the HRTFs folder and replaces the set of that name
    by one rename only when every file was written; on any failure or cancellation the previous set
    of that name stays whole and the staging folder is removed. */
namespace SofaConversion
{
struct Options
{
    /** The rates to convert to, in this order. */
    std::vector<int> sampleRates { 44100, 48000, 88200, 96000, 192000 };
    int firstOrder = 1;
    int lastOrder = 10;
    /** Length in samples of the responses written at a rate, given the set's own length there;
        null keeps the set's length. */
    std::function<int (int sampleRate, int setLength)> outputLength;
    /** The set's name; empty takes the SOFA file's name without its extension. */
    juce::String setName;
    /** The longest response written at any rate: playback's limit unless a test lowers it. A rate
        at which the SOFA set's responses (resampled and delayed) are longer is left out and the
        outcome says so; a set too long at every rate is refused. */
    int maxResponseLength = HrtfLimits::maxResponseLength;
};

/** Asked between directions and between rates; true stops the conversion. */
using CancelCheck = std::function<bool()>;

/** Told the fraction done, 0 to 1. */
using ProgressCallback = std::function<void (float)>;

/** Converts `sofaFile` into the set folder hrtfsFolder / name. Never throws. */
ConversionStatus convert (const juce::File& sofaFile, const juce::File& hrtfsFolder, const Options& options = {},
                          const CancelCheck& shouldCancel = {}, const ProgressCallback& progress = {});

/** Removes what conversions cut short by a crash left in the staging folder beside hrtfsFolder:
    folders named as conversions name them, not links, and unchanged for a day (no conversion runs
    that long: reading a rate gives up after five minutes). Nothing else there is touched.
    Returns how many folders were removed. convert() calls it before it stages. */
int removeLeftoverStaging (const juce::File& hrtfsFolder, juce::Time now = juce::Time::getCurrentTime());

/** The crossover of the dual-band correction at `frequency` Hz and `sampleRate` Hz. */
struct Crossover
{
    float lowB0, lowB1, lowB2;    // low band numerator
    float highB0, highB1, highB2; // high band numerator
    float a1, a2;                 // shared denominator (a0 = 1)
};

Crossover crossoverFor (float frequency, double sampleRate);

/** Replaces `samples` by its low band plus `highGain` times its high band, both bands filtered from
    the same input with zero initial state. */
void applyDualBandCorrection (float* samples, int length, const Crossover& crossover, float highGain);
} // namespace SofaConversion
