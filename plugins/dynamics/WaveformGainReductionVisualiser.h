#pragma once

#include "GainReductionHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The scrolling view of the last seconds of a dynamics processor, one column per pixel: the peak
    of channel 0 before the gain (a filled area), after the gain (a filled area with an outline)
    and the smallest gain factor without make-up (a white line). 0 dB lies at the top edge and
    -rangeDb at the bottom.

    The processor owns it, so the history runs on while no editor is open; an editor shows it as a
    child without owning it. It repaints itself on every refresh of the display it is on. Message
    thread, except `history`, whose own comments say which thread does what. */
class WaveformGainReductionVisualiser : public juce::Component, private juce::AsyncUpdater
{
public:
    WaveformGainReductionVisualiser();
    ~WaveformGainReductionVisualiser() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** From prepareToPlay: the sample rate and span the columns are computed from. The history
        starts afresh; when the rate differs from the one the view was laid out for, the view is
        laid out again on the message thread, so a column keeps covering span / width seconds. */
    void prepare (double sampleRate, double timeSpanSeconds);

    /** Decibels from the top to the bottom of the view. A range that is not a finite number in
        (0, 90] is refused and leaves the range as it was. */
    void setRangeDb (float newRangeDb);
    float getRangeDb() const noexcept { return rangeDb; }

    /** Where the view draws a value: dB(v) = max(20 log10 v, -90) (-90 for v <= 0), at
        y = -height x dB(v) / rangeDb. Far outside the view (only tiny ranges get there) y stops at
        16 heights above or below it, which keeps the paths within what the renderer handles. */
    static float dbOfEntry (float value) noexcept;
    static float yForEntry (float value, float height, float rangeDb) noexcept;

    vanto::dynamics::GainReductionHistory history;

private:
    void handleAsyncUpdate() override;

    float rangeDb = 12.0f;
    juce::VBlankAttachment repaintHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformGainReductionVisualiser)
};

namespace vanto::dynamics
{
/** The display ranges this suite accepts, from state or anywhere else: a finite number in (0, 90]. */
inline bool isAcceptedRange (float rangeDb) noexcept
{
    return std::isfinite (rangeDb) && rangeDb > 0.0f && rangeDb <= 90.0f;
}

inline constexpr float defaultRangeDb = 12.0f;

/** A range read from stored state: accepted as it is, anything else gives the default. */
inline float acceptedRangeOrDefault (double rangeDb) noexcept
{
    const auto range = static_cast<float> (std::isfinite (rangeDb) ? juce::jlimit (-1.0e6, 1.0e6, rangeDb) : rangeDb);
    return isAcceptedRange (range) ? range : defaultRangeDb;
}
} // namespace vanto::dynamics
