#pragma once

#include "AmbisonicOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace vanto
{
/** A level in decibels as JUCE's conversion gives it, converted again only when the level
    changes: the audio thread reads levels every block, and they rarely move. */
template <typename T>
struct DecibelGain
{
    T of (float decibels) noexcept
    {
        if (! (decibels == lastDecibels))
        {
            lastDecibels = decibels;
            gain = juce::Decibels::decibelsToGain (static_cast<T> (decibels));
        }
        return gain;
    }

    float lastDecibels = std::numeric_limits<float>::quiet_NaN();
    T gain = 0;
};

/** One tap's multichannel feedback delay line: whole-sample delays of up to ten seconds over the
    channels of an Ambisonic order, every channel sharing one write position and one delay.

    For each sample x of a processed channel, with y the line's value delaySamples ago (x itself
    when the delay is 0):
        line <- x + y * feedback,   output = x * dryCoefficient + y * (wetCoefficient * gain).
    Feedback and gain come from feedbackDb and gainDb as JUCE's decibel conversion gives them.

    The line is allocated and every page of it written in prepareToPlay, so processing never
    allocates or faults a page in. reset() is constant time: it forgets what the line holds by
    position rather than by clearing it, so it is safe wherever a host calls it.

    Not thread-safe: one thread processes, and prepareToPlay and reset are never called while it
    does. */
template <typename T>
class Echona
{
public:
    /** The longest delay a line holds. */
    static constexpr float maxDelayMs = 10000.0f;

    /** Samples per channel of a line for a sample rate and block size: ten seconds and one block;
        nothing when the rate is not a positive finite number or the length does not fit an int. */
    static std::optional<int> lineLengthFor (double sampleRate, int blockSize) noexcept
    {
        if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
            return std::nullopt;
        const double length = static_cast<double> (juce::jmax (1, blockSize)) + std::ceil (maxDelayMs * sampleRate * 0.001);
        if (length > static_cast<double> (std::numeric_limits<int>::max() - 1))
            return std::nullopt;
        return static_cast<int> (length);
    }

    /** Bytes of a line for an order at a sample rate and block size; nothing when it cannot be built. */
    static std::optional<std::size_t> lineBytesFor (double sampleRate, int blockSize, int order) noexcept
    {
        const auto length = lineLengthFor (sampleRate, blockSize);
        if (! length)
            return std::nullopt;
        return static_cast<std::size_t> (*length) * static_cast<std::size_t> (numChannelsForOrder (juce::jmax (0, order)))
             * sizeof (T);
    }

    /** Makes the line for channels up to `order` (at most 10) at this rate and block size, writes
        every sample of it once, then resets. Keeps the memory of an earlier line of the same size.
        Returns false, holding no line, when the memory cannot be had: process() then does nothing.
        The echoes of an earlier line are lost either way. Message thread. */
    bool prepareToPlay (double sampleRate, int blockSize, int order)
    {
        order = juce::jlimit (0, kHighestSupportedOrder, order);
        const auto length = lineLengthFor (sampleRate, blockSize);
        if (! length)
        {
            release();
            return false;
        }

        lineSampleRate = sampleRate;
        wetCoefficient = juce::Decibels::decibelsToGain (T (0));
        dryCoefficient = 0;

        const int channels = numChannelsForOrder (order);
        const auto samples = static_cast<std::size_t> (*length) * static_cast<std::size_t> (channels);
        if (storage == nullptr || samples != storageSamples)
        {
            release();
            storage.reset (new (std::nothrow) T[samples]);
            if (storage == nullptr)
                return false;
            storageSamples = samples;
        }

        // Writing every sample commits every page now, off the audio thread.
        std::memset (storage.get(), 0, samples * sizeof (T));
        numLineChannels = channels;
        lineLength = *length;
        dirtyChannels = 0;
        reset();
        return true;
    }

    /** Frees the line; process() does nothing until the next prepareToPlay. */
    void release() noexcept
    {
        storage.reset();
        storageSamples = 0;
        numLineChannels = 0;
        lineLength = 0;
        dirtyChannels = 0;
        writePos = readPos = 0;
    }

    bool isPrepared() const noexcept { return storage != nullptr; }
    int getLineLength() const noexcept { return lineLength; }
    int getNumLineChannels() const noexcept { return numLineChannels; }

    /** Sets the delay: ms (kept within 0 .. maxDelayMs; a value that is not finite is ignored)
        turned into whole samples at the line's rate, truncated towards zero. */
    void setDelayMs (float ms) noexcept
    {
        if (! std::isfinite (ms))
            return;
        delayMs = juce::jlimit (0.0f, maxDelayMs, ms);
        delaySamples = static_cast<int> (static_cast<double> (delayMs) * lineSampleRate / 1000.0);
        if (lineLength > 0)
            delaySamples = juce::jmin (delaySamples, lineLength - 1);
        readPos = readIndexFor (writePos);
    }

    /** Empties the line and moves its positions to 0, in constant time: what the line held counts
        as silence from now on. */
    void reset() noexcept
    {
        writePos = 0;
        readPos = readIndexFor (0);
        wholeLineWritten = false;
        // Channels that hold sound and are not processed are overwritten with silence as the
        // positions move on, over one whole lap.
        zeroFrom = 0;
        zeroedSamples = 0;
    }

    /** One block: reads numSamples samples of the channels below numChannelsForOrder(lineOrder)
        from input and writes the tap's output to the same channels of output; other output
        channels are not touched. Input and output must be different buffers. With lineOrder -1
        or no samples nothing happens and the positions stay. */
    void process (const juce::AudioBuffer<T>& input, juce::AudioBuffer<T>& output, int numSamples) noexcept
    {
        const int channels = juce::jmin (processedChannels(), input.getNumChannels(), output.getNumChannels());
        numSamples = juce::jmin (numSamples, input.getNumSamples(), output.getNumSamples());
        process (input.getArrayOfReadPointers(), output.getArrayOfWritePointers(), channels, numSamples);
    }

    /** The same on channel pointers: `channels` channels (at most those of lineOrder and of the
        line) from the samples the pointers point at. With `accumulate` the tap's output is added
        to what the output channels hold (output + the tap's output, each sample) instead of
        written there. Input and output must not overlap. */
    void process (const T* const* input, T* const* output, int channels, int numSamples, bool accumulate = false) noexcept
    {
        if (accumulate)
            processInto (channels, numSamples, [=] (int ch) { return AddTo { input[ch], output[ch] }; });
        else
            processInto (channels, numSamples, [=] (int ch) { return WriteTo { input[ch], output[ch] }; });
    }

    /** The same, finishing a mix in the same pass: the input is read from io, and io receives
        io * dry + (sum + the tap's output) * wet, each sample, or without a sum (null)
        io * dry + the tap's output * wet. So a mixer whose last tap is this line needs no pass of
        its own over its output. */
    void processAndMix (T* const* io, const T* const* sum, int channels, int numSamples, T dry, T wet) noexcept
    {
        if (sum != nullptr)
            processInto (channels, numSamples, [=] (int ch) { return MixWith { io[ch], sum[ch], dry, wet }; });
        else
            processInto (channels, numSamples, [=] (int ch) { return MixAlone { io[ch], dry, wet }; });
    }

    /** Channels one block processes: those of lineOrder, at least one, at most the line's. */
    int processedChannels() const noexcept
    {
        return lineOrder < 0 ? 0 : juce::jmin (numLineChannels, juce::jmax (1, numChannelsForOrder (lineOrder)));
    }

    //==============================================================================
    int delaySamples = 0;            // the delay in whole samples
    int writePos = 0;                // next sample written, shared by every channel
    int readPos = 0;                 // writePos - delaySamples, plus the line length when negative
    double lineSampleRate = 44100.0; // turns milliseconds into samples
    float delayMs = 0.0f;
    float gainDb = -6.0f;            // the tap's output level
    float feedbackDb = -6.0f;
    T dryCoefficient = 1;            // share of the undelayed input in the output
    T wetCoefficient = 1;            // factor on the delayed signal in the output
    int lineOrder = 1;               // the channels of this order are processed

private:
    // Where a run takes its input samples x from and where the tap's output v = x * dry + y * wet
    // goes, from sample t of the run on.
    struct WriteTo
    {
        const T* x;
        T* out;
        T input (int t) const noexcept { return x[t]; }
        void put (int t, T, T v) const noexcept { out[t] = v; }
        WriteTo from (int t) const noexcept { return { x + t, out + t }; }
    };
    struct AddTo
    {
        const T* x;
        T* out;
        T input (int t) const noexcept { return x[t]; }
        void put (int t, T, T v) const noexcept { out[t] = out[t] + v; }
        AddTo from (int t) const noexcept { return { x + t, out + t }; }
    };
    struct MixWith
    {
        T* io;
        const T* sum;
        T dry, wet;
        T input (int t) const noexcept { return io[t]; }
        void put (int t, T x, T v) const noexcept { io[t] = x * dry + (sum[t] + v) * wet; }
        MixWith from (int t) const noexcept { return { io + t, sum + t, dry, wet }; }
    };
    struct MixAlone
    {
        T* io;
        T dry, wet;
        T input (int t) const noexcept { return io[t]; }
        void put (int t, T x, T v) const noexcept { io[t] = x * dry + v * wet; }
        MixAlone from (int t) const noexcept { return { io + t, dry, wet }; }
    };

    // Where a run takes the delayed sample y from: the line, silence (a part of the line not
    // written since the reset) or, without a delay, the input itself.
    struct FromLine
    {
        const T* delayed;
        T at (int t, T) const noexcept { return delayed[t]; }
    };
    struct Silence
    {
        T at (int, T) const noexcept { return T (0); }
    };
    struct Undelayed
    {
        T at (int, T x) const noexcept { return x; }
    };

    /** The block on every processed channel, each sending its output where sinkFor (ch) says. */
    template <typename SinkFor>
    void processInto (int channels, int numSamples, SinkFor&& sinkFor) noexcept
    {
        if (storage == nullptr || lineOrder < 0 || numSamples <= 0)
            return;

        channels = juce::jmin (channels, processedChannels());
        const T feedback = feedbackGain.of (feedbackDb);
        const T wetGain = wetCoefficient * outputGain.of (gainDb);
        const T dry = dryCoefficient;

        for (int ch = 0; ch < channels; ++ch)
            processChannel (sinkFor (ch), lineChannel (ch), numSamples, feedback, dry, wetGain);

        silenceUnprocessedChannels (channels, numSamples);
        dirtyChannels = juce::jmax (dirtyChannels, channels);

        const auto end = static_cast<juce::int64> (writePos) + numSamples;
        wholeLineWritten = wholeLineWritten || end >= lineLength;
        writePos = static_cast<int> (end % lineLength);
        readPos = readIndexFor (writePos);
    }

    int readIndexFor (int position) const noexcept
    {
        const int r = position - delaySamples;
        return r < 0 ? r + lineLength : r;
    }

    T* lineChannel (int ch) const noexcept { return storage.get() + static_cast<std::size_t> (ch) * static_cast<std::size_t> (lineLength); }

    /** Delays shorter than this read in the same run what it wrote. */
    static constexpr int shortDelaySamples = 16;

    /** One channel, in runs where neither position wraps and, unless the delay is short, no
        sample reads what the run writes: plain loops the compiler vectorises. */
    template <typename Sink>
    void processChannel (const Sink& sink, T* line, int numSamples, T feedback, T dry, T wetGain) const noexcept
    {
        const int delay = delaySamples;
        int w = writePos;
        bool lapDone = wholeLineWritten;

        for (int done = 0; done < numSamples;)
        {
            int r = w - delay;
            const bool readBehind = r >= 0;
            if (! readBehind)
                r += lineLength;

            // A run stops where its reads would meet its writes, so that it vectorises; under
            // shortDelaySamples those runs would be a few samples long, and a run rather goes on
            // reading, in order, what it wrote a few samples before.
            int run = juce::jmin (numSamples - done, lineLength - w, lineLength - r);
            if (delay >= shortDelaySamples)
                run = juce::jmin (run, delay, lineLength - delay);

            const auto runSink = sink.from (done);
            if (delay == 0)
                runLine (Undelayed {}, runSink, line + w, run, feedback, dry, wetGain);
            else if (readBehind || lapDone)
                runLine (FromLine { line + r }, runSink, line + w, run, feedback, dry, wetGain);
            else
                runLine (Silence {}, runSink, line + w, run, feedback, dry, wetGain); // not written since the reset

            done += run;
            w += run;
            if (w == lineLength)
            {
                w = 0;
                lapDone = true;
            }
        }
    }

    /** One run: y the delayed sample of input x, line <- x + y * feedback (0 where that is not
        finite), and the tap's output x * dry + y * wetGain to the sink, sample after sample. No
        pointer is declared apart from the others: where the delayed samples overlap those written
        (delays under shortDelaySamples) the samples are computed in order, and the compiler
        vectorises the loop where they do not. */
    template <typename Delayed, typename Sink>
    static void runLine (Delayed delayed, Sink sink, T* lineOut, int n, T feedback, T dry, T wetGain) noexcept
    {
        for (int t = 0; t < n; ++t)
        {
            const T x = sink.input (t);
            const T y = delayed.at (t, x);
            // What is not finite never enters the line: it would come round again on every lap.
            const T fedBack = x + y * feedback;
            lineOut[t] = std::abs (fedBack) <= std::numeric_limits<T>::max() ? fedBack : T (0);
            sink.put (t, x, x * dry + y * wetGain);
        }
    }

    /** Channels above those processed that may still hold sound (after the order fell, or from
        before a reset) are overwritten with silence where the block writes, until a whole lap is
        silent. So the line always holds, at every position, what was written there last in time:
        a channel that is processed again later never replays sound from laps ago. */
    void silenceUnprocessedChannels (int processed, int numSamples) noexcept
    {
        if (processed < zeroFrom)
            zeroedSamples = 0; // channels that just stopped: their lap starts now
        zeroFrom = processed;

        if (dirtyChannels <= processed)
            return;

        for (int ch = processed; ch < dirtyChannels; ++ch)
        {
            T* line = lineChannel (ch);
            const int first = juce::jmin (numSamples, lineLength - writePos);
            std::memset (line + writePos, 0, static_cast<std::size_t> (first) * sizeof (T));
            if (numSamples > first)
                std::memset (line, 0, static_cast<std::size_t> (juce::jmin (numSamples - first, lineLength)) * sizeof (T));
        }

        zeroedSamples += juce::jmin (numSamples, lineLength);
        if (zeroedSamples >= lineLength)
            dirtyChannels = processed;
    }

    DecibelGain<T> feedbackGain, outputGain;

    std::unique_ptr<T[]> storage; // channel after channel, lineLength samples each
    std::size_t storageSamples = 0;
    int numLineChannels = 0;
    int lineLength = 0;
    bool wholeLineWritten = false; // every position written since the last reset
    int dirtyChannels = 0;         // channels at or above this hold silence everywhere
    int zeroFrom = 0;              // channels processed by the last block
    int zeroedSamples = 0;         // samples silenced in a row above the processed channels
};
} // namespace vanto
