#include "GainReductionHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vanto::dynamics
{
GainReductionHistory::Geometry::Geometry (int columns, int samples)
    : numColumns (std::max (columns, 0)),
      samplesPerColumn (std::max (samples, 0)),
      length (ringLengthFor (numColumns, samplesPerColumn)),
      columnHistory (new std::atomic<float>[static_cast<size_t> (numTraces * length)])
{
    clear();
}

void GainReductionHistory::Geometry::clear() noexcept
{
    for (int i = 0; i < length; ++i)
    {
        setEntry (inputPeakTrace, i, 0.0f);
        setEntry (outputPeakTrace, i, 0.0f);
        setEntry (gainFactorTrace, i, 1.0f);
    }
    columnWriteIndex.store (0, std::memory_order_release);
}

GainReductionHistory::~GainReductionHistory()
{
    // No block runs any more: every layout left is ours.
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete active;
}

int GainReductionHistory::samplesPerColumnFor (double rate, double span, int width) noexcept
{
    if (width <= 0)
        return 0;

    const double exact = rate * span / static_cast<double> (width);
    if (! std::isfinite (exact) || exact <= 0.0)
        return 0;

    // Ties to even, as the default floating-point rounding mode does.
    return static_cast<int> (std::nearbyint (std::min (exact, static_cast<double> (maxSamplesPerColumn))));
}

bool GainReductionHistory::prepare (double rate, double span)
{
    sampleRate.store (rate);
    timeSpanSeconds.store (span);

    if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        // No block runs: the layout given up can go at once, unless the message thread takes it.
        delete retired.exchange (active, std::memory_order_acq_rel);
        adopt (next);
    }

    restartColumn();
    if (active != nullptr)
    {
        active->clear();
        columnWriteIndex = 0;
    }

    const double laidOut = laidOutSampleRate.load();
    return laidOut > 0.0 && laidOut != rate;
}

void GainReductionHistory::layOut (int width)
{
    const double rate = sampleRate.load();
    auto fresh = std::make_unique<Geometry> (width, samplesPerColumnFor (rate, timeSpanSeconds.load(), width));

    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    newest = fresh.get();
    // A layout the audio thread has not taken yet is ours again, and out of its reach.
    delete pending.exchange (fresh.release(), std::memory_order_acq_rel);
    laidOutSampleRate.store (rate);

    // The audio thread may have handed one back meanwhile; free it now so that nothing holds up
    // the adoption of this layout.
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

const GainReductionHistory::Geometry* GainReductionHistory::geometryForDisplay() noexcept
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    return newest;
}

void GainReductionHistory::adopt (Geometry* next) noexcept
{
    active = next;
    samplesPerColumn = next->samplesPerColumn;
    columnWriteIndex = next->columnWriteIndex.load (std::memory_order_relaxed);
    restartColumn();
}

void GainReductionHistory::completeColumn (float inPeak, float outPeak, float minDb) noexcept
{
    active->setEntry (inputPeakTrace, columnWriteIndex, inPeak);
    active->setEntry (outputPeakTrace, columnWriteIndex, outPeak);
    active->setEntry (gainFactorTrace, columnWriteIndex, juce::Decibels::decibelsToGain (minDb));

    // Stored already wrapped: a reader never sees the ring's length as an index.
    columnWriteIndex = columnWriteIndex + 1 == active->length ? 0 : columnWriteIndex + 1;
    active->columnWriteIndex.store (columnWriteIndex, std::memory_order_release);
}
} // namespace vanto::dynamics
