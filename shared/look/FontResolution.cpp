/*
 * Picks the version line's font family in order of preference and keeps it in a function-local
 * static, so fonts installed later go unnoticed until a restart.
 */
#include "FontResolution.h"

namespace vanto
{
juce::String chooseVersionLineFamily (const juce::StringArray& installedFamilies)
{
    for (const auto* family : { "Arial", "Liberation Sans" })
        if (installedFamilies.contains (family))
            return family;

    return juce::Font::getDefaultSansSerifFontName();
}

juce::Font versionLineFont()
{
    static const juce::String family = chooseVersionLineFamily (juce::Font::findAllTypefaceNames());
    return juce::Font (family, "Regular", 15.0f);
}
} // namespace vanto
