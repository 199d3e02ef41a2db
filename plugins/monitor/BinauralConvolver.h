#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

/** Binaural rendering of a sound field by convolution with an SH-HRTF set: each ACN channel k is
    convolved with the set's left-ear response k; the left ear is the sum of all channels, the right
    ear the same sum with the channels of negative index m negated (the harmonics that are odd from
    left to right), so one set of left-ear responses serves both ears.

    The convolution is uniformly partitioned in the frequency domain (overlap-add, transforms of
    twice the partition size) on FFTW with zero latency at any call size. Spectra are summed per ear
    group (m >= 0 and m < 0) before the inverse transforms, so a block costs one forward transform per
    channel and two inverse transforms, not one per channel.

    Two ways serve the calls, chosen by their size, with the same output:
    - Whole blocks (partitions sized for the host's block): a call transforms the part of the block
      that has arrived, and the older partitions' contributions are summed once per block. Cheapest
      for calls of a block or a good part of one, but a call of a few samples costs a whole block.
    - Short partitions (a quarter block, 32 to 64 samples), for hosts that split their blocks into
      small calls: each sample of the current short partition meets the first taps directly in the
      time domain as it arrives, and a short partition is transformed and meets the later taps once
      it is complete, so a call does work in proportion to its length. Sets longer than 64 short
      partitions are served by whole blocks only. The current short partition is kept eight
      channels side by side (a channel per vector lane), so the direct part and the short
      partitions' forward transforms run on eight channels at once; the later taps' sum comes out
      of one inverse transform per ear and short partition.
    The convolver keeps the recent input in the time domain and turns to the short partitions after
    a few small calls in a row (under a third of a block each), and back at the first block
    boundary a call covers a whole block from; the way it turns to rebuilds its spectra from that input, so the output does not change.
    The latency stays 0 either way. */
namespace binaural
{
/** -1 for the ACN channels whose harmonic index m is negative (odd from left to right), else +1. */
constexpr float rightEarSign (int acn) noexcept
{
    int degree = 0;
    while ((degree + 1) * (degree + 1) <= acn)
        ++degree;
    return acn < degree * degree + degree ? -1.0f : 1.0f;
}

/** The partition size for a host's largest block at a rate: the block rounded up to a power of two,
    at least 16, and at most the built-in set's response length there (256 samples at 44.1 and
    48 kHz, 512 at 88.2 and 96 kHz, 1024 at 192 kHz),
    beyond which longer transforms cost more than the extra partitions they save. */
int partitionSizeFor (int maxBlockSize, double sampleRate) noexcept;

/** Floats from FFTW's allocator, aligned for its SIMD code. */
struct AlignedFloats
{
    AlignedFloats() = default;
    explicit AlignedFloats (std::size_t count);

    float* get() const noexcept { return data.get(); }
    std::size_t size() const noexcept { return count; }

private:
    struct Free
    {
        void operator() (float*) const noexcept;
    };
    std::unique_ptr<float[], Free> data;
    std::size_t count = 0;
};

/** The real transforms of one size, planned once (FFTW_MEASURE, off the audio thread) and used from
    any thread: each call names its own arrays. Spectra are split into real and imaginary parts,
    bins 0 to partitionSize, each part `binStride` floats apart so every part stays aligned. */
class SpectralTransforms
{
public:
    /** The short partitions' size for small calls, for blocks of partitionSize: a quarter of it,
        from 32 to 64 samples (never more than partitionSize). Shorter ones would meet the longer
        responses that come with larger blocks (the higher rates) in too many partitions; longer
        ones would make too many taps meet the samples directly. */
    static int fineSizeFor (int partitionSize) noexcept { return juce::jmin (partitionSize, juce::jlimit (32, 64, partitionSize / 4)); }

    /** Plans transforms of 2 x partitionSize points, and of 2 x fineSizeFor (partitionSize)
        points when that is shorter; partitionSize is a power of two. */
    explicit SpectralTransforms (int partitionSize);
    ~SpectralTransforms();

    /** The transforms of the short partitions (fineSizeFor this partition size). */
    const SpectralTransforms& fine() const noexcept { return fineTransforms != nullptr ? *fineTransforms : *this; }

    const int partitionSize, fftSize, numBins, binStride;

    /** fftSize samples to numBins bins: the real parts at spectrum, the imaginary parts binStride
        floats further on (FFTW's plans hold that distance). */
    void forward (const float* time, float* spectrum) const noexcept;
    /** numBins bins, laid out as forward writes them, to fftSize samples, unscaled; overwrites the bins. */
    void inverse (float* spectrum, float* time) const noexcept;

    /** The same as forward, faster: FFTW's transform to interleaved bins (its vectorised one) into
        `scratch` (2 x binStride floats, aligned as spectra are), then split. */
    void forward (const float* time, float* scratch, float* spectrum) const noexcept;

private:
    SpectralTransforms (int partitionSize, bool withFine);
    void destroyPlans() noexcept;

    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    void* interleavedPlan = nullptr;
    std::unique_ptr<SpectralTransforms> fineTransforms;

    JUCE_DECLARE_NON_COPYABLE (SpectralTransforms)
};

/** What a set of responses stands for: responses that were found and checked, the silence of a set
    that is not available, or the W-only pass-through used at a sample rate without sets. */
enum class ResponseKind
{
    available,
    unavailable,
    passThrough
};

/** A set's responses in the convolver's form: per channel, the spectra of its partitions, scaled so
    the inverse transform needs no scaling, and for sets of up to maxFinePartitions short partitions
    also the spectra of those and the first taps as they are. Made off the audio thread,
    read by it. */
class ConvolverResponses
{
public:
    /** The first numChannels channels of `responses`, split into partitions. numChannels 0 makes
        a silent set. */
    ConvolverResponses (std::shared_ptr<const SpectralTransforms> transforms, const juce::AudioBuffer<float>& responses,
                        int numChannels, ResponseKind kind, int order);

    /** Longer sets are served by whole blocks only: short partitions would cost more there. */
    static constexpr int maxFinePartitions = 64;

    const std::shared_ptr<const SpectralTransforms> transforms;
    const int numChannels;
    const int numPartitions;
    const int numFinePartitions; // 0 when the set is too long for short partitions
    const ResponseKind kind;
    const int order; // the order the set was made for

    const float* re (int channel, int partition) const noexcept { return spectrum (channel, partition); }
    const float* im (int channel, int partition) const noexcept
    {
        return spectrum (channel, partition) + transforms->binStride;
    }

    const float* fineRe (int channel, int partition) const noexcept { return fineSpectrum (channel, partition); }
    const float* fineIm (int channel, int partition) const noexcept
    {
        return fineSpectrum (channel, partition) + transforms->fine().binStride;
    }
    /** The first fine().partitionSize taps of eight channels from group * 8 on, side by side: row d
        holds tap d of each (zero for the channels the set lacks), eight rows of zeros before tap 0
        and after the last. */
    const float* laneHead (int group) const noexcept
    {
        return laneHeads.get() + (static_cast<std::size_t> (group) * static_cast<std::size_t> (laneRows (*transforms)) + 8) * 8;
    }
    static int laneRows (const SpectralTransforms& t) noexcept { return t.fine().partitionSize + 16; }

private:
    const float* spectrum (int channel, int partition) const noexcept
    {
        return spectra.get()
               + (static_cast<std::size_t> (channel) * static_cast<std::size_t> (numPartitions) + static_cast<std::size_t> (partition))
                     * 2 * static_cast<std::size_t> (transforms->binStride);
    }
    const float* fineSpectrum (int channel, int partition) const noexcept
    {
        return fineSpectra.get()
               + (static_cast<std::size_t> (channel) * static_cast<std::size_t> (numFinePartitions) + static_cast<std::size_t> (partition))
                     * 2 * static_cast<std::size_t> (transforms->fine().binStride);
    }

    AlignedFloats spectra, fineSpectra, laneHeads;
};

/** The convolution engine: runs on the audio thread without allocating, locking or waiting once
    prepared. It renders with one set and can cross-fade to another: the new set's convolution
    starts at a block boundary from the same input history (so it sounds from its first sample as if
    it had always been in use), and the two outputs are mixed with a linear ramp. */
class BinauralConvolver
{
public:
    /** Sizes everything for up to maxChannels inputs and responses of up to maxPartitions
        partitions of the transforms' partition size. Not on the audio thread. */
    void prepare (std::shared_ptr<const SpectralTransforms> transforms, int maxChannels, int maxPartitions);

    /** Forgets the input history and the outputs in flight; keeps the responses. */
    void reset() noexcept;

    /** Renders with `responses` from now on, without a cross-fade, and forgets any fade in progress
        (its sets are released). Not while process runs. */
    void setResponses (const ConvolverResponses* responses) noexcept;

    /** Audio thread: cross-fades to `next` over fadeLength samples, starting at the next block
        boundary. False, and nothing changes, while a fade is pending or running, while a released
        set has not been taken, or when `next` is not made for these transforms or holds more
        partitions than prepared. */
    bool startCrossfade (const ConvolverResponses* next, int fadeLength) noexcept;

    /** A set the convolver no longer uses (the one a finished fade left, or one setResponses
        replaced), once; null when there is none. The caller frees it, off the audio thread. */
    const ConvolverResponses* takeReleased() noexcept;
    bool hasReleased() const noexcept { return numReleased > 0; }

    bool isCrossfading() const noexcept { return pending != nullptr || fading; }
    const ConvolverResponses* currentResponses() const noexcept { return streams[live].responses; }

    /** Channels convolved in the last block (the inputs given, up to the responses' channels). */
    int activeChannelCount() const noexcept { return activeChannels; }

    /** Convolves numInputs input channels (ACN order; channels the responses lack are ignored, and
        responses the inputs lack count as silent input) into left and right, numSamples each.
        Any numSamples. left and right may be inputs 0 and 1 (rendering in place): each stretch of
        the inputs is read before the same stretch of the outputs is written. */
    void process (const float* const* inputs, int numInputs, float* left, float* right, int numSamples) noexcept;

    int getPartitionSize() const noexcept { return transforms != nullptr ? transforms->partitionSize : 0; }

    /** Forward transforms of the input run so far, all channels together: the bulk of the work,
        counted (for tests) to show that a call's work follows its length. */
    std::uint64_t inputTransformCount() const noexcept { return inputTransforms; }

    /** False makes the convolver use its portable code where it would use AVX2 and FMA (for
        tests, which compare both with the same references). After prepare. */
    void allowWideVectors (bool allowed) noexcept;

    /** True while calls are served by short partitions (for tests and benchmarks). */
    bool isUsingShortPartitions() const noexcept { return mode == Mode::fine; }

    /** Small calls in a row after which the short partitions serve them. */
    static constexpr int smallCallsToTurn = 4;

private:
    enum class Mode
    {
        block,
        fine
    };

    struct Stream
    {
        const ConvolverResponses* responses = nullptr;
        AlignedFloats tail;    // per ear group: re, im of the older partitions' sum for this block
        AlignedFloats overlap; // per ear: the second half of the last full block's output
        AlignedFloats fineTail;     // short partitions: per ear group, re, im of the older partitions' sum
        AlignedFloats fineIncoming; // short partitions: per ear, what earlier input gives this partition
        // Single-sample calls: per group of eight channels, each output's sum so far of the short
        // block's first `settled` samples meeting the first taps (kept for the outputs to come).
        AlignedFloats settledSums;
        int settled = 0;
    };

    float* history (int channel, int slot) const noexcept;
    float* recent (int channel) const noexcept;
    float* laneBlock (int group) const noexcept;
    /** Channel c's lane of its group's rows: sample i of the short block at [8 i]. */
    float* laneSamples (int channel) const noexcept;
    void keepFineBlock (int channels) noexcept;
    void record (const float* const* inputs, int numInputs, int offset, int count) noexcept;
    void activate (int newActiveChannels) noexcept;
    int wantedChannels (int numInputs) const noexcept;
    void beginBlock (int numInputs) noexcept;
    void endBlock() noexcept;
    void primeOverlap (Stream& stream) noexcept;
    void accumulate (const Stream& stream, int firstPartition, int slotOffset, float* sums) const noexcept;
    void renderStream (Stream& stream, int start, int count, bool blockComplete, float* left, float* right) noexcept;
    void processBlockWise (const float* const* inputs, int numInputs, int offset, int count, float* left, float* right) noexcept;
    void release (const ConvolverResponses* responses) noexcept;

    bool servesShort (const ConvolverResponses* responses) const noexcept;
    bool shortPartitionsServe() const noexcept;
    void turnToShortPartitions (int numInputs) noexcept;
    void turnToBlocks() noexcept;
    float* fineHistory (int channel, juce::int64 block) const noexcept;
    /** The spectrum of a short block, from the ring. */
    void transformFineBlock (int channel, juce::int64 block) noexcept;
    void transformFineBlocks (int channels, juce::int64 block) noexcept;
    void accumulateFine (const Stream& stream, int firstPartition, int age, float* sums) const noexcept;
    void fineBeginBlock (int numInputs) noexcept;
    void fineIncoming (Stream& stream) noexcept;
    void renderFine (Stream& stream, int start, int count, float* left, float* right) noexcept;
    void processFine (const float* const* inputs, int numInputs, int offset, int count, float* left, float* right) noexcept;
    void mix (int count, float* left, float* right) noexcept;

    std::shared_ptr<const SpectralTransforms> transforms;
    int maxChannels = 0, depth = 0;
    AlignedFloats inputBlocks;   // per channel: the samples of the current block so far
    AlignedFloats spectra;       // per channel and slot: re, im of one block's input
    std::vector<int> validPast;  // per channel: slots before the current one that hold its input
    std::vector<unsigned char> negated; // per channel: 1 where the right ear takes it negated
    bool wideVectors = false;           // the processor has AVX2 and FMA
    static constexpr int maxGroups = 16; // of eight channels: up to order 10 (121 channels)
    AlignedFloats frame, sums, leftTime, rightTime, streamOut, scratch;

    // The recent input of every channel in the time domain (a ring of historyLength samples, zero
    // before a channel took part), from which either way rebuilds its spectra.
    AlignedFloats timeHistory;
    int historyLength = 0, historyStride = 0;
    juce::int64 clock = 0; // samples since the last reset
    Mode mode = Mode::block;
    int smallCalls = 0;
    std::uint64_t inputTransforms = 0;

    // The short partitions' spectra of the input: per channel, a ring of fineDepth blocks.
    int fineDepth = 0;
    AlignedFloats fineSpectra;
    std::vector<int> fineValidPast; // per channel: complete short blocks before the current one held
    bool fineHistoryReady = false;  // rebuilt up to the last block: the next block start adds nothing
    AlignedFloats fineFrame, fineSums, fineLeftTime, fineRightTime, directSums;
    // The current short block's samples so far, eight channels side by side (row m: sample m of
    // each), zero beyond them and for eight rows beyond the block; and each lane's right-ear sign.
    AlignedFloats laneBlocks, laneSigns;
    AlignedFloats fineTwiddles; // cos, then sin, of 2 pi t / fine().fftSize for t from 0 to fftSize

    Stream streams[2];
    int live = 0;
    int current = 0;      // the ring slot of the current block
    int position = 0;     // samples of the current block so far
    int activeChannels = 0;

    const ConvolverResponses* pending = nullptr;
    int pendingFadeLength = 0;
    bool fading = false;
    int fadeLength = 0, fadePosition = 0;
    static constexpr int maxReleased = 4;
    const ConvolverResponses* released[maxReleased] = {};
    int numReleased = 0;
};
} // namespace binaural
