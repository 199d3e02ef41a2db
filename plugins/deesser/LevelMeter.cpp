/*
 * Converts a level in dB into a bar and a column of tick labels. setLevel and setMinimumLevel both
 * pass the level through proportionFor and cache the result, so paint only combines stored state
 * with the static helpers barFor and ticksFor. Those helpers depend on nothing but their
 * arguments.
 */
#include "LevelMeter.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    // An opaque component must cover its whole area itself; the fillAll at the start of paint does
    // that.
    setOpaque (true);
}

LevelMeter::~LevelMeter()
{
    setLookAndFeel (nullptr);
}

float LevelMeter::proportionFor (float levelDb, float minimumDb) noexcept
{
    // With a minimum of -60, a level of -15 gives 45 / 60 = 0.75. There is no upper limit: +6
    // gives 1.1.
    const float p = (levelDb - minimumDb) / std::abs (minimumDb);
    return p > 0.0f ? p : 0.0f; // NaN fills nothing
}

juce::Rectangle<float> LevelMeter::barFor (float proportion, bool gainReduction, float width, float height) noexcept
{
    // At a proportion of 0.7 the bar covers the top 0.3 of the height. The clamp keeps levels
    // above 0 dB from giving a negative height.
    if (gainReduction)
        return { 0.0f, 0.0f, width, juce::jmax (0.0f, 1.0f - proportion) * height };
    return { 0.0f, height - proportion * height, width, proportion * height };
}

std::vector<LevelMeter::Tick> LevelMeter::ticksFor (float height, float minimumDb, float tickSpacingDb)
{
    std::vector<Tick> ticks;
    const float spacing = height / std::abs (minimumDb) * tickSpacingDb;
    // A spacing of 0 would keep y at 0 and the loop below would never end. The negated comparisons
    // also turn away NaN.
    if (! (spacing > 0.0f) || ! (height > spacing))
        return ticks;

    for (int k = 1;; ++k)
    {
        // Multiplying by k avoids the rounding that repeated adding would build up. Height 200,
        // minimum -20 and 6 dB steps give ticks at 60, 120 and 180.
        const float y = static_cast<float> (k) * spacing;
        if (! (y < height))
            break;
        ticks.push_back ({ y, "- " + juce::String (static_cast<double> (k) * tickSpacingDb) + " -" });
    }
    return ticks;
}

bool LevelMeter::setLevel (float levelDb)
{
    if (levelDb == level)
        return false;

    level = levelDb;
    levelProportion = proportionFor (level, minimumLevel);
    repaint();
    return true;
}

void LevelMeter::setMinimumLevel (float levelDb)
{
    // Only negative minimums pass, so the divisions by |minimum| never meet 0; NaN is refused too.
    if (levelDb == minimumLevel || ! (levelDb < 0.0f))
        return;
    minimumLevel = levelDb;
    levelProportion = proportionFor (level, minimumLevel);
}

void LevelMeter::setBarColour (juce::Colour colour)
{
    if (colour != barColour)
    {
        barColour = colour;
        repaint();
    }
}

void LevelMeter::setTickColour (juce::Colour colour)
{
    if (colour != tickColour)
    {
        tickColour = colour;
        repaint();
    }
}

void LevelMeter::setShowTickLabels (bool show)
{
    showTickLabels = show;
    repaint();
}

void LevelMeter::setGainReductionMode (bool gainReduction)
{
    gainReductionMode = gainReduction;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    g.fillAll (backgroundColour());

    g.setColour (barColour);
    g.fillRect (barFor (levelProportion, gainReductionMode, width, height));

    if (! showTickLabels)
        return;

    g.setColour (tickColour);
    g.setFont (11.0f);
    for (const auto& tick : ticksFor (height, minimumLevel, tickSpacing))
        g.drawText (tick.text, juce::Rectangle<int> (0, static_cast<int> (tick.y) - 7, getWidth(), 15),
                    juce::Justification::centred, true);
}
