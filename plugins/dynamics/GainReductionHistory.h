#pragma once

#include "GainKernels.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <memory>

namespace vanto::dynamics
{
/** What a dynamics processor did over the last seconds, one entry per pixel column of the view
    that shows it: the peak of channel 0 before the processor's gain, its peak after the gain, and
    the smallest gain factor without make-up (1 = no reduction).

    Three threads meet here. The audio thread adds one sample at a time and completes an entry
    every samplesPerColumn samples; the message thread lays the history out for the view's width
    and reads the entries to paint them; prepare() runs from prepareToPlay, while no block runs.

    A layout is a Geometry: the column length, the ring of entries and its write index. The
    message thread builds a new one and hands it over through an atomic pointer; the audio thread
    adopts it at the start of its next block and hands the old one back through a second atomic
    pointer, which the message thread frees. Neither side ever waits for the other, and no storage
    is freed while the audio thread can still write it. Entries and the write index are atomics:
    a paint may show a column the audio thread is completing, never a torn value. */
class GainReductionHistory
{
public:
    enum Trace
    {
        inputPeakTrace = 0,
        outputPeakTrace = 1,
        gainFactorTrace = 2,
        numTraces = 3
    };

    /** Entries the ring holds beyond the view's columns. */
    static constexpr int spareEntries = 10;

    /** One layout of the history. Its fields never change; its entries and index do. */
    struct Geometry
    {
        Geometry (int numColumns, int samplesPerColumn);

        /** The width of the view it was laid out for. */
        const int numColumns;
        /** Samples folded into one entry; 0 when the view has no width (nothing is recorded). */
        const int samplesPerColumn;
        /** Entries per trace: never fewer than the view's columns plus spareEntries, whatever the
            sample rate, so a paint always finds a full view's worth. */
        const int length;

        /** The entry the next completed column goes to, 0 <= index < length. The newest complete
            entry is the one before it. */
        std::atomic<int> columnWriteIndex { 0 };

        float entry (int trace, int index) const noexcept
        {
            return columnHistory[static_cast<size_t> (trace * length + index)].load (std::memory_order_relaxed);
        }

        void setEntry (int trace, int index, float value) noexcept
        {
            columnHistory[static_cast<size_t> (trace * length + index)].store (value, std::memory_order_relaxed);
        }

        /** No input, no output, no reduction; the index back to 0. */
        void clear() noexcept;

    private:
        std::unique_ptr<std::atomic<float>[]> columnHistory;
    };

    GainReductionHistory() = default;
    ~GainReductionHistory();

    /** Longest column, so that a view a pixel wide at an absurd rate still gets a ring of sane size. */
    static constexpr int maxSamplesPerColumn = 1 << 22;

    /** Column length for a view width: sampleRate x timeSpanSeconds / width, rounded to the
        nearest integer with ties to even, at most maxSamplesPerColumn; 0 for a width of 0 or below. */
    static int samplesPerColumnFor (double sampleRate, double timeSpanSeconds, int width) noexcept;
    static int ringLengthFor (int width, int samplesPerColumn) noexcept
    {
        return std::max (samplesPerColumn, std::max (width, 0)) + spareEntries;
    }

    //==============================================================================================
    // While no block is processed (prepareToPlay).

    /** Takes the rate and span the next layout computes its columns from, adopts a layout that is
        waiting and starts the history afresh: counters, trackers and entries. Returns whether the
        history is laid out for another sample rate than this one (it then needs a new layout). */
    bool prepare (double sampleRate, double timeSpanSeconds);

    //==============================================================================================
    // Message thread.

    /** Lays the history out for a view of this width with the rate and span prepare() gave (until
        then 44.1 kHz and 8 s), starting it afresh. Allocates; the audio thread takes the layout
        over at the start of its next block. */
    void layOut (int width);

    /** The newest layout, for painting; null before the first layOut(). Also frees a layout the
        audio thread has handed back. Stays valid until the next layOut(). */
    const Geometry* geometryForDisplay() noexcept;

    double getSampleRate() const noexcept { return sampleRate.load(); }
    double getTimeSpanSeconds() const noexcept { return timeSpanSeconds.load(); }

    //==============================================================================================
    // Audio thread.

    /** Adopts a layout the message thread made since the last block, if any. Call at the start of
        every block, before add(). */
    void beginBlock() noexcept
    {
        if (pending.load (std::memory_order_acquire) == nullptr || retired.load (std::memory_order_acquire) != nullptr)
            return;

        if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
        {
            retired.store (active, std::memory_order_release);
            adopt (next);
        }
    }

    /** Whether add() records anything: a layout with columns has been adopted. Nothing is counted
        while no column is set up. */
    bool isRecording() const noexcept { return samplesPerColumn > 0; }

    /** A run of samples: channel 0 as it arrived, the input gain, the gain applied to each sample
        (the input gain included) and the gain change in dB without make-up. Only while
        isRecording(). The peaks and the smallest gain change of each stretch up to a column's end
        are taken on whole vectors. */
    void add (const kernels::GainKernels& k, const float* input, float inputGain, const float* gains,
              const float* gainChangesDb, int numSamples) noexcept
    {
        if (samplesPerColumn <= 0)
            return;
        int done = 0;
        while (done < numSamples)
        {
            const int stretch = std::min (numSamples - done, samplesPerColumn - columnSampleCount);
            k.peaks (input + done, inputGain, gains + done, gainChangesDb + done, stretch, inputPeak, outputPeak,
                     minGainChangeDb);
            columnSampleCount += stretch;
            done += stretch;
            if (columnSampleCount == samplesPerColumn)
            {
                completeColumn (inputPeak, outputPeak, minGainChangeDb);
                restartColumn();
            }
        }
    }

    /** add() of a run whose input gain is 1: gains are the gains applied to input. */
    void add (const float* input, const float* gains, const float* gainChangesDb, int numSamples) noexcept
    {
        add (kernels::gainKernels(), input, 1.0f, gains, gainChangesDb, numSamples);
    }

    /** Audio-thread state, readable by tests between blocks. */
    int getColumnSampleCount() const noexcept { return columnSampleCount; }
    int getSamplesPerColumn() const noexcept { return samplesPerColumn; }

private:
    void adopt (Geometry* next) noexcept;
    void completeColumn (float inPeak, float outPeak, float minDb) noexcept;
    void restartColumn() noexcept
    {
        columnSampleCount = 0;
        inputPeak = outputPeak = 0.0f;
        minGainChangeDb = std::numeric_limits<float>::max();
    }

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> timeSpanSeconds { 8.0 };
    /** The rate the newest layout was computed from; 0 before the first layout. */
    std::atomic<double> laidOutSampleRate { 0.0 };

    /** Message thread to audio thread: the layout to adopt. Whoever takes a pointer out owns it. */
    std::atomic<Geometry*> pending { nullptr };
    /** Audio thread to message thread: the layout the audio thread stopped using. */
    std::atomic<Geometry*> retired { nullptr };
    /** Message thread: the layout last made, shown by paint (pending or in use). */
    Geometry* newest = nullptr;

    // Audio thread.
    Geometry* active = nullptr;
    int samplesPerColumn = 0;
    int columnSampleCount = 0;
    int columnWriteIndex = 0;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    /** The smallest gain change of the column, in dB; the entry holds its factor 10^(dB / 20),
        which is the smallest factor of the column since the conversion only ever rises. */
    float minGainChangeDb = std::numeric_limits<float>::max();

    JUCE_DECLARE_NON_COPYABLE (GainReductionHistory)
};
} // namespace vanto::dynamics
