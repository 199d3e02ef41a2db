#pragma once

#include "BinauralConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/** Binaural rendering with SH-HRTF sets that change while playing.

    The audio thread only convolves. A change of set (a set chosen by name, on any other thread) or
    of order (noticed by the audio thread in the input) is a request: the renderer's own thread
    ("HrtfLoader") reads and checks the responses and transforms them, and hands them over through
    one atomic slot; the audio thread takes them at its next block and cross-fades to them over
    crossfadeSeconds. The sets it has let go go back through a lock-free queue to the loader, which
    frees them. So the audio thread never reads a file, allocates, frees, locks or waits.

    prepare puts the responses in place before the first block, so rendering never starts with
    anything but the set itself. */
class BinauralRenderer : private juce::Thread
{
public:
    static constexpr double crossfadeSeconds = 0.02;
    /** How often the loader looks for an order the audio thread asked for. */
    static constexpr int orderPollMilliseconds = 10;

    /** hrtfsFolder: the folder of the user's sets. The built-in set is chosen at first. */
    explicit BinauralRenderer (const juce::File& hrtfsFolder);
    ~BinauralRenderer() override;

    /** Sizes everything for blocks of up to maxBlockSize samples of up to maxChannels channels at
        sampleRate and puts the set's responses for `order` in place. Not while process runs. */
    void prepare (double sampleRate, int maxBlockSize, int maxChannels, int order);

    /** Forgets the input history. Not while process runs. */
    void reset() noexcept;

    /** Audio thread: renders numInputs ACN channels of a sound field of `order` into left and
        right, which may be inputs 0 and 1. A new order is asked for here and played once its set
        is ready. */
    void process (const float* const* inputs, int numInputs, int order, float* left, float* right, int numSamples) noexcept;

    /** Any thread but the audio thread: renders the set `name` from now on. */
    void useSet (const juce::String& name);
    juce::String getSetName() const;

    /** Whether the set playing is available (false while it plays silence because its responses
        were missing or unusable). The pass-through of an unsupported rate leaves it as it was. */
    bool isAvailable() const noexcept { return available.load(); }

    /** The order of the set playing, 0 before the first preparation. */
    int getPlayingOrder() const noexcept { return playingOrder.load(); }

    /** Why the set playing is unavailable; empty when it is. Not on the audio thread. */
    juce::String getProblem() const;

    /** True when no request waits: the set playing is the one last asked for (for tests and tools). */
    bool isSettled() const noexcept;

private:
    void run() override;

    using Responses = binaural::ConvolverResponses;

    /** A set's responses for the current transforms; silence when it cannot be made. Holds jobLock. */
    std::unique_ptr<Responses> makeSet (const juce::String& name, int order);
    void loadIfWanted();
    void freeReleased();
    void playing (const Responses& responses) noexcept;

    const juce::File hrtfsFolder;

    mutable std::mutex nameLock;
    juce::String setName;          // guarded by nameLock
    std::atomic<int> nameGeneration { 0 };

    mutable std::mutex problemLock;
    juce::String problem;          // guarded by problemLock

    // Held by the loader while it makes a set and by prepare while it resizes.
    std::mutex jobLock;
    std::shared_ptr<const binaural::SpectralTransforms> transforms; // guarded by jobLock
    double sampleRate = 0.0;                                          // guarded by jobLock
    bool prepared = false;                                            // guarded by jobLock

    // What the loader last made, for the order and name generation asked for.
    std::atomic<int> postedOrder { 0 }, postedGeneration { -1 };

    binaural::BinauralConvolver convolver; // the audio thread's once prepared
    int fadeSamples = 1;

    std::atomic<bool> ready { false }; // prepared without failure: process renders
    std::atomic<int> wantedOrder { 1 };
    std::atomic<Responses*> incoming { nullptr };
    std::atomic<bool> available { false };
    std::atomic<int> playingOrder { 0 };
    std::atomic<bool> crossfading { false };

    // Sets the audio thread has let go, for the loader to free.
    static constexpr int releaseCapacity = 8;
    juce::AbstractFifo releaseFifo { releaseCapacity };
    const Responses* releaseSlots[releaseCapacity] = {};

    JUCE_DECLARE_NON_COPYABLE (BinauralRenderer)
};
