/*
 * Draws a round lamp whose state is one flag: setOn changes it and asks for a repaint, and paint
 * works the disc out from the current size, so resizing needs no stored layout.
 */
#include "OnOffLight.h"

#include "Palette.h"

OnOffLight::OnOffLight() = default;
OnOffLight::~OnOffLight() = default;

juce::Rectangle<float> OnOffLight::discArea (float width, float height) noexcept
{
    // For 50 by 30, d is 24 and the square starts at (13, 3).
    const float d = 0.8f * juce::jmin (width, height);
    return { (width - d) * 0.5f, (height - d) * 0.5f, d, d };
}

void OnOffLight::paint (juce::Graphics& g)
{
    const auto disc = discArea (static_cast<float> (getWidth()), static_cast<float> (getHeight()));

    g.setColour (juce::Colours::black);
    g.fillEllipse (disc);

    g.setColour (isOn ? vanto::customBlue : vanto::customBlue.withAlpha (0.0f));
    g.fillEllipse (disc);

    // Drawn last, so that the ring covers the edge of the fill.
    g.setColour (juce::Colours::black);
    g.drawEllipse (disc, 2.0f);
}

void OnOffLight::resized() {}

void OnOffLight::setOn (bool shouldBeOn)
{
    if (isOn == shouldBeOn)
        return;
    isOn = shouldBeOn;
    repaint();
}
