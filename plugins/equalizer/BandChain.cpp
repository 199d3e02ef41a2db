/*
 * Holds one filter object per band for the chain's whole life and passes the active ones to a
 * single shared pass over the buffer. prepare() has to come before setNumGroups(), because the
 * group count is limited to what the filters were prepared for.
 */
#include "BandChain.h"

namespace equalizer
{
BandChain::BandChain()
{
    for (auto& f : filters)
        f = std::make_unique<MultiSmoothSVF<float>>();
}

void BandChain::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    // A negative block size would turn into a huge unsigned number, so it becomes 0; at least one
    // channel is prepared.
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumBlockSize)),
                                        static_cast<juce::uint32> (juce::jmax (1, numChannels)) };
    for (auto& f : filters)
        f->prepare (spec);
}

void BandChain::reset()
{
    for (auto& f : filters)
        f->reset();
}

void BandChain::setNumGroups (int groups) noexcept
{
    for (auto& f : filters)
        f->numGroups = juce::jlimit (0, f->getNumPreparedGroups(), groups);
}

void BandChain::setTarget (int band, const vanto::SvfDesign& design) noexcept
{
    filters[static_cast<size_t> (band)]->setTarget (design);
}

void BandChain::process (juce::AudioBuffer<float>& buffer, const ActiveBands& active) noexcept
{
    // The active bands in one pass over the buffer, exactly as one after another.
    std::array<MultiSmoothSVF<float>*, numBands> series {};
    int count = 0;
    for (size_t b = 0; b < filters.size(); ++b)
        if (active[b])
            series[static_cast<size_t> (count++)] = filters[b].get();

    // The list is packed: with only bands 1 and 4 active it holds those two filters and count is
    // 2.
    MultiSmoothSVF<float>::processInSeries (series.data(), count, buffer);
}
} // namespace equalizer
