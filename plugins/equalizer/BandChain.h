#pragma once

#include "BandDesign.h"

#include <SmoothIIR.h>

#include <array>
#include <memory>

namespace equalizer
{
/** The equaliser's eight band filters in series over the channels of a sound field, each a
    state-variable filter (MultiSmoothSVF) that stays exact in single precision far below the
    sample rate and glides to a new design over 1024 samples without clicks or bursts.

    Groups of four channels are filtered; the owner sets how many from the working order, and
    channels above them pass untouched. A band that is not active is skipped: its state and any
    glide under way stand still until it is active again. Targets are written with setTarget()
    between two process() calls, by the thread that calls process(). */
class BandChain
{
public:
    static constexpr int numBands = 8;
    using ActiveBands = std::array<bool, numBands>;

    BandChain();

    /** Sizes every filter for numChannels channels (rounded up to groups of four) and blocks of up
        to maximumBlockSize samples, filters all of them from now on, and resets. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Clears every filter's state and takes its target over without a glide. */
    void reset();

    /** Groups of four channels filtered from the next block on, at most the prepared count. */
    void setNumGroups (int groups) noexcept;
    int getNumGroups() const noexcept { return filters[0]->numGroups; }
    int getNumPreparedGroups() const noexcept { return filters[0]->getNumPreparedGroups(); }

    /** A band's new design; the band glides to it from its next processed block. Writing the
        design it already has starts nothing. */
    void setTarget (int band, const vanto::SvfDesign& design) noexcept;

    /** Filters the buffer in place through the active bands, in band order. */
    void process (juce::AudioBuffer<float>& buffer, const ActiveBands& active) noexcept;

    MultiSmoothSVF<float>& filter (int band) noexcept { return *filters[static_cast<size_t> (band)]; }

private:
    std::array<std::unique_ptr<MultiSmoothSVF<float>>, numBands> filters;
};
} // namespace equalizer
