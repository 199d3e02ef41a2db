#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vanto
{
// The suite's five colours. Every editor and the look itself draw with these; derived shades are
// computed from them where they are used.
inline const juce::Colour customBaseGrey { 0xff424242 };
inline const juce::Colour customGrey { 0xff424242 };
inline const juce::Colour customBlue { 0xff56c2ed };
inline const juce::Colour customLightGrey { 0xff787878 };
inline const juce::Colour customBrightGrey { 0xffe4e4e4 };
} // namespace vanto
