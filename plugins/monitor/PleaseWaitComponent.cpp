#include "PleaseWaitComponent.h"

#include "Palette.h"

#include <cmath>

namespace
{
constexpr float corner = 4.0f;
constexpr float outlineThickness = 4.0f;
constexpr float fontHeight = 16.0f;
} // namespace

PleaseWaitComponent::PleaseWaitComponent()
{
    // Clicks on the box go nowhere: the controls under it wait for the conversion.
    setInterceptsMouseClicks (true, false);
}

PleaseWaitComponent::~PleaseWaitComponent() = default;

void PleaseWaitComponent::setProgress (float fractionDone)
{
    const int percent = std::isfinite (fractionDone) ? juce::roundToInt (juce::jlimit (0.0f, 1.0f, fractionDone) * 100.0f) : 0;
    if (percent == percentDone)
        return;
    percentDone = percent;
    repaint();
}

juce::String PleaseWaitComponent::progressText() const
{
    return juce::String (percentDone) + " %";
}

void PleaseWaitComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (vanto::customGrey);
    g.fillRoundedRectangle (area, corner);
    g.setColour (vanto::customBlue);
    g.drawRoundedRectangle (area.reduced (outlineThickness / 2.0f), corner, outlineThickness);

    // The message in the upper half, the progress in the lower, each on one line.
    g.setFont (fontHeight);
    auto text = getLocalBounds().reduced (static_cast<int> (outlineThickness) + 2);
    const auto upper = text.removeFromTop (text.getHeight() / 2);
    g.drawText (juce::String (message).trimEnd(), upper, juce::Justification::centredBottom, true);
    g.drawText (progressText(), text, juce::Justification::centredTop, true);
}
