#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vanto
{
/** What the suite needs to know about the host it runs in. */
struct HostIdentity
{
    bool isReaper = false;
    int majorVersion = 0; // 0 when it cannot be read
    /** Steinberg's Cubase or Nuendo, any version; only the monitor's bus set and layout check
        read it. */
    bool isCubaseOrNuendo = false;

    bool operator== (const HostIdentity& o) const noexcept
    {
        return isReaper == o.isReaper && majorVersion == o.majorVersion && isCubaseOrNuendo == o.isCubaseOrNuendo;
    }
};

/** Leading decimal digits of a version text as a number ("7.27" -> 7, "" or "v7" -> 0).
    Long digit runs saturate instead of overflowing. */
int majorFromVersionText (const juce::String& versionText);

/** The application bundle of a host executable: three folder levels above it, as a macOS
    application keeps its executable two folders deep inside the bundle. */
juce::File bundleOf (const juce::File& hostExecutable);

/** Whether a host executable is REAPER, judged by its file name. */
bool executableLooksLikeReaper (const juce::File& hostExecutable);

/** Identity of the host this process runs in. Computed once per process and cached, so the bus
    set and the highest order that depend on it can never disagree. */
const HostIdentity& hostIdentity();

/** Replaces the process's host identity for as long as it lives; for tests only. */
class ScopedHostIdentityOverride
{
public:
    explicit ScopedHostIdentityOverride (HostIdentity identity);
    ~ScopedHostIdentityOverride();

    ScopedHostIdentityOverride (const ScopedHostIdentityOverride&) = delete;
    ScopedHostIdentityOverride& operator= (const ScopedHostIdentityOverride&) = delete;

private:
    const HostIdentity* previous;
    HostIdentity identity;
};
} // namespace vanto
