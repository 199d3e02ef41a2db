#pragma once

/** Limits shared by the SOFA conversion and binaural playback, so a set that converts also plays. */
namespace HrtfLimits
{
/** The longest response of an SH-HRTF set in samples, at every rate (186 ms at 44.1 kHz, 43 ms at
    192 kHz): the longest the renderer plays, and so the longest a conversion writes. A SOFA set
    whose responses (resampled and delayed) are longer at some rate is not converted for that rate. */
inline constexpr int maxResponseLength = 8192;
} // namespace HrtfLimits
