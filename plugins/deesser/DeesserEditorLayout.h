#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace deesser_editor
{
inline constexpr int editorWidth = 350;
/** Above the title strip. */
inline constexpr int contentHeight = 370;

/** Where everything of the de-esser's editor goes, for an editor of a given size. */
struct Layout
{
    juce::Rectangle<int> bandMeter, gainMeter;
    juce::Rectangle<int> dynamicsPanel, dynamicsHeading, monitorButton;
    juce::Rectangle<int> micPanel, micHeading;

    /** Sliders and their captions in the order Azimuth, Elevation, Focus, Frequency, Bandwidth,
        Threshold, Ratio, Attack, Release. */
    std::array<juce::Rectangle<int>, 9> sliders, captions;
};

/** Meters along the left and right edges, the dynamics panel on top (heading and Monitor switch,
    two rows of three dials), the virtual microphone's panel below it, the title strip of
    logoAreaHeight along the bottom. Every height is clipped to what is left, so a smaller editor
    loses its lower rows first. */
Layout layOut (int width, int height, int logoAreaHeight);
} // namespace deesser_editor
