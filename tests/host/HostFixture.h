/*
 * Turns a built bundle's folder and product name into file paths and readable test names.
 */
#pragma once

#include "BuiltBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace vanto::test
{
inline juce::File bundleFile (const BuiltBundle& b)
{
    return juce::File (b.folder).getChildFile (juce::String (b.productName) + ".vst3");
}

inline juce::File bundleLibrary (const BuiltBundle& b)
{
    return bundleFile (b).getChildFile ("Contents/x86_64-linux").getChildFile (juce::String (b.productName) + ".so");
}

// GoogleTest calls this to show a failing parameter by name rather than as raw bytes.
inline void PrintTo (const BuiltBundle& b, std::ostream* os)
{
    *os << b.productName;
}

// GoogleTest requires these suffixes to be unique, non-empty and made of letters, digits or
// underscores, so product names must be too.
inline std::string bundleName (const testing::TestParamInfo<BuiltBundle>& info)
{
    return info.param.productName;
}
} // namespace vanto::test
