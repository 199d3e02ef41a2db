#include "HostIdentity.h"

#include <atomic>
#include <limits>

namespace vanto
{
int majorFromVersionText (const juce::String& versionText)
{
    const auto digits = versionText.initialSectionContainingOnly ("0123456789");
    long long value = 0;
    for (auto c : digits)
    {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int> (value);
}

juce::File bundleOf (const juce::File& hostExecutable)
{
    return hostExecutable.getChildFile ("../../..");
}

bool executableLooksLikeReaper (const juce::File& hostExecutable)
{
    return hostExecutable.getFileName().containsIgnoreCase ("reaper");
}

namespace
{
HostIdentity detectHostIdentity()
{
    const auto exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    HostIdentity id;
   #if JUCE_MAC || JUCE_WINDOWS
    const juce::PluginHostType host;
    id.isReaper = host.isReaper();
    id.isCubaseOrNuendo = host.isCubase() || host.isNuendo();
   #else
    // JUCE's host detection does not recognise REAPER on Linux. Cubase and Nuendo do not run there.
    id.isReaper = executableLooksLikeReaper (exe);
   #endif

    // The version of the host's application bundle. JUCE reads bundle versions only on macOS;
    // elsewhere the text is empty and the version is 0.
    id.majorVersion = majorFromVersionText (bundleOf (exe).getVersion());
    return id;
}

std::atomic<const HostIdentity*> overrideIdentity { nullptr };
} // namespace

const HostIdentity& hostIdentity()
{
    if (auto* o = overrideIdentity.load())
        return *o;

    static const HostIdentity detected = detectHostIdentity();
    return detected;
}

ScopedHostIdentityOverride::ScopedHostIdentityOverride (HostIdentity id)
    : previous (overrideIdentity.load()), identity (id)
{
    overrideIdentity.store (&identity);
}

ScopedHostIdentityOverride::~ScopedHostIdentityOverride()
{
    overrideIdentity.store (previous);
}
} // namespace vanto
