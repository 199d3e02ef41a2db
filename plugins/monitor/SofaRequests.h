#pragma once

#include "SofaConversion.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

/** The hand-over between the HRTF panel (message thread) and the processor's SOFA worker thread.

    The panel asks for a conversion with `request`, which refuses while one is pending or running (so
    the path the worker reads cannot change under it), and wakes the worker. The worker calls
    `runPending` from its loop: it takes the request, converts with the worker's exit flag as the
    cancel check, and leaves the outcome for the panel, which collects it once with `takeOutcome`.
    Meanwhile the panel can show `isProcessing` (its wait box) and `getProgress`. */
class SofaRequests
{
public:
    struct Outcome
    {
        juce::String sofaPath; // the file that was converted
        juce::String setName;  // the set it became; empty when the file's name cannot name a set
        ConversionStatus status;

        /** A line for the panel: what became of the file. */
        juce::String describe() const;
    };

    /** Message thread: asks for `sofaFile` to be converted. False, and nothing changes, while a
        request is pending or a conversion runs, or while an outcome has not been collected. */
    bool request (const juce::File& sofaFile);

    /** A request is pending or a conversion runs: the panel disables its load button. */
    bool isBusy() const noexcept;

    /** A conversion runs: the panel shows its wait box. */
    bool isProcessing() const noexcept { return processing.load(); }

    /** The fraction of the running conversion done, 0 to 1. */
    float getProgress() const noexcept { return progress.load(); }

    /** Message thread: takes back a request the worker has not started on (for instance when the
        worker could not be started); false when there was none. */
    bool withdraw();

    /** Message thread: the outcome of the last conversion, once. */
    std::optional<Outcome> takeOutcome();

    /** Waits up to `milliseconds` for an outcome to be ready (for tools and tests; the panel polls). */
    bool waitForOutcome (int milliseconds) const;

    /** Worker thread: runs the pending request, if there is one, converting into `hrtfsFolder`;
        `shouldExit` is asked between directions and rates. Returns the outcome it left for the panel,
        or nothing when no request was pending. Never throws. */
    std::optional<Outcome> runPending (const juce::File& hrtfsFolder, const SofaConversion::CancelCheck& shouldExit,
                                       const SofaConversion::Options& options = {});

    using Converter = std::function<ConversionStatus (const juce::File& sofaFile, const juce::File& hrtfsFolder,
                                                      const SofaConversion::Options&,
                                                      const SofaConversion::CancelCheck&,
                                                      const SofaConversion::ProgressCallback&)>;

    /** What runPending converts with: the SOFA conversion. Tests put a stand-in here before the
        first request; it is not changed while a worker runs. */
    Converter converter = &SofaConversion::convert;

private:
    mutable std::mutex lock;
    mutable std::condition_variable outcomeReady;
    std::optional<juce::File> pending;   // guarded by lock
    std::optional<Outcome> finished;     // guarded by lock
    std::atomic<bool> processing { false };
    std::atomic<float> progress { 0.0f };
};
