#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vanto
{
/** Resolves the system font family the title strip's version line asks for, "Arial".

    JUCE matches family names exactly on Linux and ignores fontconfig's aliases, so a missing
    "Arial" would fall back to whatever face happens to come first, with wrong metrics. The
    resolution takes "Arial" where it is installed, else Liberation Sans (metric-compatible with
    Arial), else the default sans-serif face. */
juce::String chooseVersionLineFamily (const juce::StringArray& installedFamilies);

/** The version line's font: the resolved family, style "Regular", height 15. The family is looked
    up among this system's fonts once per process. */
juce::Font versionLineFont();
} // namespace vanto
