/*
 * Plays sound through a convolver whose response set can be swapped while audio runs. A loader
 * thread builds sets and leaves the newest in `incoming`; `process` picks it up, crossfades to it
 * and returns old sets through `releaseFifo`, so that reading files and freeing sets stay off the
 * audio thread. `wantedOrder` and `nameGeneration` say what is asked for, `postedOrder` and
 * `postedGeneration` what was last delivered; a difference triggers a load. `prepare` has to
 * succeed before `process` gives anything but silence, and must not overlap it.
 */
#include "BinauralRenderer.h"

#include "HrtfSetFolders.h"
#include "HrtfSetReader.h"

#include <AmbisonicOrder.h>

BinauralRenderer::BinauralRenderer (const juce::File& folder)
    : juce::Thread ("HrtfLoader"), hrtfsFolder (folder), setName (HrtfSetFolders::builtInSetName)
{
}

BinauralRenderer::~BinauralRenderer()
{
    // A load in progress is short (one file and its transforms): wait for it.
    stopThread (-1);
    // The loader has stopped and can post nothing more, so the places that may still own a set are
    // emptied in turn.
    delete incoming.exchange (nullptr);
    convolver.setResponses (nullptr);
    while (const auto* released = convolver.takeReleased())
        delete released;
    freeReleased();
}

void BinauralRenderer::prepare (double rate, int maxBlockSize, int maxChannels, int order)
{
    // Keeps the loader out while the transforms, rate and convolver change.
    const std::lock_guard<std::mutex> job (jobLock);
    // Both flags stay false if the preparation below throws, so `process` gives silence and the
    // loader loads nothing.
    ready = false;
    prepared = false;

    // Nothing plays while preparing: whatever the audio side holds is freed here.
    delete incoming.exchange (nullptr);
    convolver.setResponses (nullptr);
    while (const auto* released = convolver.takeReleased())
        delete released;
    freeReleased();

    try
    {
        const int partition = binaural::partitionSizeFor (maxBlockSize, rate);
        if (transforms == nullptr || transforms->partitionSize != partition)
            transforms = std::make_shared<binaural::SpectralTransforms> (partition);
        sampleRate = rate;
        // Partitions are rounded up: 1000 samples at 256 per partition need 4.
        convolver.prepare (transforms, maxChannels, (HrtfSetReader::maxResponseLength + partition - 1) / partition);
        fadeSamples = juce::jmax (1, juce::roundToInt (crossfadeSeconds * rate));

        order = juce::jlimit (1, vanto::kHighestSupportedOrder, order);
        wantedOrder = order;
        const int generation = nameGeneration.load(); // before the name: a newer name is then loaded again
        auto set = makeSet (getSetName(), order);
        playing (*set);
        convolver.setResponses (set.release());
        postedOrder = order;
        postedGeneration = generation;
        prepared = true;
        // Set last, because `process` uses the convolver as soon as it sees this flag.
        ready = true;
    }
    catch (const std::exception&)
    {
        // Out of memory or no transforms: the renderer stays silent until the next preparation.
        const std::lock_guard<std::mutex> guard (problemLock);
        problem = "There is not enough memory for binaural rendering.";
    }

    if (prepared && ! isThreadRunning())
        startThread();
}

void BinauralRenderer::reset() noexcept
{
    convolver.reset();
}

std::unique_ptr<BinauralRenderer::Responses> BinauralRenderer::makeSet (const juce::String& name, int order)
{
    auto read = HrtfSetReader::read (hrtfsFolder, name, order, sampleRate);
    const int channels = read.kind == binaural::ResponseKind::available     ? (order + 1) * (order + 1)
                         : read.kind == binaural::ResponseKind::passThrough ? 1
                                                                            : 0;
    std::unique_ptr<Responses> set;
    try
    {
        set = std::make_unique<Responses> (transforms, read.responses, channels, read.kind, order);
    }
    catch (const std::bad_alloc&)
    {
        // An empty set takes its place, so callers still get a non-null pointer; if even that
        // allocation throws, the callers catch it.
        read.problem = "There is not enough memory for the HRTF set.";
        set = std::make_unique<Responses> (transforms, juce::AudioBuffer<float>(), 0, binaural::ResponseKind::unavailable, order);
    }
    const std::lock_guard<std::mutex> guard (problemLock);
    problem = read.problem;
    return set;
}

void BinauralRenderer::playing (const Responses& responses) noexcept
{
    // A pass-through set leaves `available` at its earlier value.
    if (responses.kind != binaural::ResponseKind::passThrough)
        available = responses.kind == binaural::ResponseKind::available;
    playingOrder = responses.order;
}

void BinauralRenderer::run()
{
    while (! threadShouldExit())
    {
        // Wakes early when `useSet` notifies; a changed order is noticed by polling, since
        // `process` just stores it.
        wait (orderPollMilliseconds);
        try
        {
            loadIfWanted();
        }
        catch (...) // nothing may leave the thread; the next poll tries again
        {
        }
    }
}

void BinauralRenderer::loadIfWanted()
{
    const std::lock_guard<std::mutex> job (jobLock);
    freeReleased();
    if (! prepared)
        return;

    // Both wishes are read before the slow load, so a change made meanwhile still differs from the
    // posted values and triggers another load.
    const int order = wantedOrder.load();
    const int generation = nameGeneration.load();
    if (order == postedOrder.load() && generation == postedGeneration.load())
        return;

    auto set = makeSet (getSetName(), order);
    // A set the audio thread has not taken yet is replaced by the newer one.
    delete incoming.exchange (set.release());
    // Recorded after the set is posted; a throw in `makeSet` skips this, so the next poll retries.
    postedOrder = order;
    postedGeneration = generation;
}

// Reading end of the queue. Callers hold `jobLock` or have stopped the loader, so there is one
// reader at a time.
void BinauralRenderer::freeReleased()
{
    const auto scope = releaseFifo.read (releaseFifo.getNumReady());
    scope.forEach ([this] (int index) {
        delete releaseSlots[index];
        releaseSlots[index] = nullptr;
    });
}

void BinauralRenderer::process (const float* const* inputs, int numInputs, int order, float* left, float* right,
                                int numSamples) noexcept
{
    if (! ready.load())
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return;
    }

    order = juce::jlimit (1, vanto::kHighestSupportedOrder, order);
    if (order != wantedOrder.load (std::memory_order_relaxed))
        wantedOrder.store (order, std::memory_order_relaxed);

    // A new set starts only when the last one let go is on its way to the loader and there is
    // room to hand this one back should the convolver refuse it.
    if (! convolver.isCrossfading() && ! convolver.hasReleased() && releaseFifo.getFreeSpace() > 0
        && incoming.load (std::memory_order_relaxed) != nullptr)
    {
        if (auto* next = incoming.exchange (nullptr, std::memory_order_acq_rel))
        {
            // A refused set is queued for the loader to delete instead of being freed on the audio
            // thread.
            if (convolver.startCrossfade (next, fadeSamples))
                playing (*next);
            else
                releaseFifo.write (1).forEach ([this, next] (int index) { releaseSlots[index] = next; });
        }
    }

    convolver.process (inputs, numInputs, left, right, numSamples);

    // If the queue is full, the set stays with the convolver until a later block.
    while (convolver.hasReleased() && releaseFifo.getFreeSpace() > 0)
    {
        const auto* released = convolver.takeReleased();
        releaseFifo.write (1).forEach ([this, released] (int index) { releaseSlots[index] = released; });
    }
    crossfading = convolver.isCrossfading();
}

void BinauralRenderer::useSet (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> guard (nameLock);
        setName = name;
    }
    // Raised after the name is stored, so a loader that sees the new number also finds the new
    // name.
    ++nameGeneration;
    notify();
}

juce::String BinauralRenderer::getSetName() const
{
    const std::lock_guard<std::mutex> guard (nameLock);
    return setName;
}

juce::String BinauralRenderer::getProblem() const
{
    const std::lock_guard<std::mutex> guard (problemLock);
    return problem;
}

bool BinauralRenderer::isSettled() const noexcept
{
    // Matching marks alone do not suffice: a posted set may still be waiting or fading in.
    return incoming.load() == nullptr && ! crossfading.load() && postedOrder.load() == wantedOrder.load()
           && postedGeneration.load() == nameGeneration.load();
}
