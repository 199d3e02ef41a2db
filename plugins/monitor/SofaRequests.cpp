/*
 * Moves one SOFA conversion at a time through three states under a single mutex: a pending file, a
 * processing flag and a finished outcome. runPending carries a request from the first to the last,
 * and takeOutcome empties the last, after which request accepts again. The converter runs with the
 * mutex released, so the other thread can poll during a long conversion.
 */
#include "SofaRequests.h"

#include "HrtfSetFolders.h"

juce::String SofaRequests::Outcome::describe() const
{
    if (status.ok())
        return "Converted " + juce::File (sofaPath).getFileName() + " into the HRTF set " + setName + "."
               + (status.message.isNotEmpty() ? " " + status.message : juce::String());
    return status.message;
}

bool SofaRequests::request (const juce::File& sofaFile)
{
    if (sofaFile.getFullPathName().isEmpty())
        return false;
    const std::lock_guard<std::mutex> guard (lock);
    // An uncollected outcome blocks as well, because the next run would overwrite it.
    if (pending.has_value() || processing.load() || finished.has_value())
        return false;
    pending = sofaFile;
    // Otherwise the last run's final fraction would show until the converter first reports.
    progress = 0.0f;
    return true;
}

bool SofaRequests::isBusy() const noexcept
{
    // Both change together under the lock: read apart, a request taken up between the two reads
    // would look like neither.
    const std::lock_guard<std::mutex> guard (lock);
    return pending.has_value() || processing.load();
}

bool SofaRequests::withdraw()
{
    const std::lock_guard<std::mutex> guard (lock);
    const bool had = pending.has_value();
    pending.reset();
    return had;
}

std::optional<SofaRequests::Outcome> SofaRequests::takeOutcome()
{
    const std::lock_guard<std::mutex> guard (lock);
    auto outcome = std::move (finished);
    // Moving from an optional leaves it engaged; without the reset, request would go on refusing.
    finished.reset();
    return outcome;
}

bool SofaRequests::waitForOutcome (int milliseconds) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate covers an outcome that was ready before the wait, and spurious wake-ups. The
    // outcome stays in place for takeOutcome.
    return outcomeReady.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return finished.has_value(); });
}

std::optional<SofaRequests::Outcome> SofaRequests::runPending (const juce::File& hrtfsFolder,
                                                              const SofaConversion::CancelCheck& shouldExit,
                                                              const SofaConversion::Options& options)
{
    juce::File sofaFile;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! pending.has_value())
            return std::nullopt;
        sofaFile = *pending;
        processing = true; // before the request is cleared, so the panel never sees neither
        pending.reset();
    }

    Outcome outcome;
    try
    {
        outcome.sofaPath = sofaFile.getFullPathName();
        // Without a name in the options, "hall.sofa" gives the set "hall".
        const auto name = options.setName.isNotEmpty() ? options.setName : sofaFile.getFileNameWithoutExtension();
        if (HrtfSetFolders::isValidSetName (name))
            outcome.setName = name;
        outcome.status = converter (sofaFile, hrtfsFolder, options, shouldExit,
                                    [this] (float fraction) { progress = fraction; });
    }
    catch (...) // nothing may leave the worker's run loop
    {
        // The failure is published like any other outcome, so processing is still cleared below.
        outcome.status = ConversionStatus::failure (ConversionStatus::Code::internalError,
                                                    "Could not convert the SOFA file: unexpected error.");
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Copied, not moved, since the same outcome is returned to the caller.
        finished = outcome;
        processing = false;
    }
    outcomeReady.notify_all();
    return outcome;
}
