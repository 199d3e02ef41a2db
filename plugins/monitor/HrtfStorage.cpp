#include "HrtfStorage.h"

namespace vanto::monitor
{
juce::File userApplicationDataRoot()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative value is invalid under the XDG rule and is ignored.
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);
   #endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File hrtfSetsFolder (const juce::File& applicationDataRoot)
{
    return applicationDataRoot.getChildFile ("Corvana").getChildFile ("VantoMonitor").getChildFile ("HRTFs");
}
} // namespace vanto::monitor
