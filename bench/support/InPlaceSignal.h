#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace vanto::bench
{
/** The buffer a filter benchmark processes in place, again and again. Filters with gain (or the
    intermediate sets of a glide) carry the level away over many passes, so every `refreshPeriod`
    passes, outside the timed region, the buffer is restored from a fresh copy and the caller
    resets its filters (their state would carry the level on), long before the level could leave
    the normal range. */
struct InPlaceSignal
{
    static constexpr int refreshPeriod = 64;

    InPlaceSignal (int channels, int samples) : fresh (channels, samples), buffer (channels, samples)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                fresh.setSample (c, i, dist (rng));
        buffer.makeCopyOf (fresh);
    }

    template <typename ResetFilters>
    void refreshIfDue (benchmark::State& state, ResetFilters&& resetFilters)
    {
        if (++passes < refreshPeriod)
            return;
        state.PauseTiming();
        buffer.makeCopyOf (fresh, true);
        resetFilters();
        passes = 0;
        state.ResumeTiming();
    }

    /** Sets the item count to channel-samples, and refuses a run whose signal left the normal
        range (infinities, NaN or denormals would time something other than the filter). */
    void finish (benchmark::State& state) const
    {
        state.SetItemsProcessed (state.iterations() * buffer.getNumChannels() * buffer.getNumSamples());

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = buffer.findMinMax (c, 0, buffer.getNumSamples());
            const auto peak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
            if (! std::isfinite (peak) || peak < 1.0e-20f)
            {
                state.SkipWithError (("the signal left the normal range: " + std::to_string (peak)).c_str());
                return;
            }
        }
    }

    juce::AudioBuffer<float> fresh, buffer;
    int passes = 0;
};
} // namespace vanto::bench
