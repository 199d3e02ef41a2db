#pragma once

#include <Palette.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A vertical bar meter over a scale from minimumLevel dB at the bottom to 0 dB at the top, with
    optional tick labels every tickSpacing dB. In gain-reduction mode the bar hangs from the top
    down to the level, so a gain of 0 dB shows no bar and a deep reduction a long one.

    Passive: its owner hands it a level in dB (setLevel) and it repaints only when the level
    changed. Opaque. Message thread only. */
class LevelMeter : public juce::Component
{
public:
    LevelMeter();
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    /** Shows a level in dB; repaints only when it differs from the one shown (a level that is not a
        number always counts as different and shows as the bottom of the scale). Returns whether it
        repainted. */
    bool setLevel (float levelDb);

    /** The bottom of the scale in dB (below 0); set before the first level. */
    void setMinimumLevel (float levelDb);

    void setBarColour (juce::Colour colour);
    void setTickColour (juce::Colour colour);
    void setShowTickLabels (bool show);
    void setGainReductionMode (bool gainReduction);

    float getLevel() const noexcept { return level; }
    float getLevelProportion() const noexcept { return levelProportion; }
    float getMinimumLevel() const noexcept { return minimumLevel; }
    juce::Colour getBarColour() const noexcept { return barColour; }
    juce::Colour getTickColour() const noexcept { return tickColour; }
    bool getShowTickLabels() const noexcept { return showTickLabels; }
    bool isGainReductionMode() const noexcept { return gainReductionMode; }

    /** The share of the height a level fills: max(0, (level - minimum) / |minimum|); 1 at 0 dB, more
        above it. A level that is not a number fills nothing. */
    static float proportionFor (float levelDb, float minimumDb) noexcept;

    /** The bar for a proportion on a meter of this size: from the top down to the level in
        gain-reduction mode, from the bottom up otherwise. */
    static juce::Rectangle<float> barFor (float proportion, bool gainReduction, float width, float height) noexcept;

    /** A tick label and the height at which it is centred, counted from the top. */
    struct Tick
    {
        float y;
        juce::String text;
    };

    /** The ticks of a scale on a meter of this height: one every tickSpacing dB from the top, none
        at or below the bottom edge, labelled "- N -" for the level -N dB. */
    static std::vector<Tick> ticksFor (float height, float minimumDb, float tickSpacingDb);

    /** The background: black brightened by 0.1. */
    static juce::Colour backgroundColour() { return juce::Colours::black.brighter (0.1f); }

private:
    float minimumLevel = -60.0f;
    float level = minimumLevel;
    float levelProportion = 0.0f;
    juce::Colour barColour = vanto::customBlue;
    juce::Colour tickColour = vanto::customGrey;
    float tickSpacing = 6.0f;
    bool showTickLabels = false;
    bool gainReductionMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
