#pragma once

#include "BinauralConvolver.h"
#include "HrtfLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Reads one order of an SH-HRTF set at one sample rate and checks it before anything plays it.

    The built-in set comes from the data compiled into the plug-in; any other name is a user set, one
    folder per set inside the HRTFs folder holding name_order_rate.wav files. A user set counts as
    available only when its name is one plain folder name, its file for the order and rate exists,
    is not larger than its sample data could need, reads whole, has at least (order + 1)^2 channels,
    at most maxResponseLength samples and only finite samples; only its first (order + 1)^2 channels
    are used. Anything else is reported as unavailable with the reason, and plays as silence.

    At a rate with no sets (not 44.1, 48, 88.2, 96 or 192 kHz) every set becomes the pass-through: a
    unit response for W alone, so both ears hear the omnidirectional signal.

    Reads files: never on the audio thread. */
namespace HrtfSetReader
{
/** The longest response a user set may have, in samples (170 ms at 48 kHz, 43 ms at 192 kHz): the
    conversion's limit too. */
constexpr int maxResponseLength = HrtfLimits::maxResponseLength;

/** The largest file read: 121 channels of maxResponseLength 32-bit samples and room for the header. */
constexpr juce::int64 maxFileBytes = juce::int64 (121) * maxResponseLength * 4 + (juce::int64 (1) << 20);

/** 44100, 48000, 88200, 96000 or 192000 exactly. */
bool isSupportedSampleRate (double sampleRate) noexcept;

struct Result
{
    juce::AudioBuffer<float> responses; // (order + 1)^2 channels when available, W's unit response for the pass-through
    binaural::ResponseKind kind = binaural::ResponseKind::unavailable;
    juce::String problem;               // why the set is unavailable; empty otherwise
};

/** The responses of set `name` for `order` (1 to 10) at `sampleRate`; user sets are looked for
    in `hrtfsFolder`. Never throws. */
Result read (const juce::File& hrtfsFolder, const juce::String& name, int order, double sampleRate);
} // namespace HrtfSetReader
