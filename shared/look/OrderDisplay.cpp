#include "OrderDisplay.h"

#include "OrvelLookAndFeel.h"

namespace vanto
{
OrderDisplay::OrderDisplay() = default;
OrderDisplay::~OrderDisplay() = default;

void OrderDisplay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (image.isValid())
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale (static_cast<float> (w) / static_cast<float> (image.getWidth()),
                                                              static_cast<float> (h) / static_cast<float> (image.getHeight())));

    g.setFont (font);
    g.setColour (juce::Colours::white);
    g.drawText (juce::String (order), 0, 0, w, h, juce::Justification::centred, false);
}

void OrderDisplay::resized()
{
}

void OrderDisplay::useSuiteBadge (const OrvelLookAndFeel& look)
{
    image = loadOrderBadgeImage();
    font = juce::Font (look.boldTypeface).withHeight (25.0f);
}

bool OrderDisplay::showOrder (int newOrder)
{
    if (newOrder == order)
        return false;

    order = newOrder;
    repaint();
    return true;
}

juce::Rectangle<int> OrderDisplay::boundsInEditor (int editorHeight, int logoAreaHeight)
{
    return { 10, editorHeight - logoAreaHeight + 5, 30, 30 };
}

//==================================================================================================
juce::Image createOrderBadgeImage()
{
    // A dark disc in a blue ring: the white number on top reads against the dark centre, and the
    // ring carries the accent colour into the title strip. Sized so that the ring stays about two
    // pixels wide when editors shrink the badge to 30 x 30.
    constexpr int size = 40;
    juce::Image badge (juce::Image::ARGB, size, size, true);
    juce::Graphics g (badge);

    const auto centre = juce::Point<float> (20.0f, 20.0f);
    const auto outer = juce::Rectangle<float> (39.0f, 39.0f).withCentre (centre);

    g.setColour (customBlue.darker (0.6f));
    g.fillEllipse (outer);

    g.setColour (customBlue);
    g.fillEllipse (outer.reduced (0.75f));

    const auto inner = outer.reduced (3.75f);
    g.setGradientFill (juce::ColourGradient (customGrey.darker (0.1f), centre.translated (0.0f, -14.0f),
                                             customGrey.darker (0.9f), centre.translated (0.0f, 16.0f), false));
    g.fillEllipse (inner);

    // A thin inner line in the accent, faint, for depth.
    g.setColour (customBlue.withAlpha (0.35f));
    g.drawEllipse (inner.reduced (1.5f), 1.0f);

    return badge;
}

juce::Image loadOrderBadgeImage()
{
    auto badge = createOrderBadgeImage();
    badge.multiplyAllAlphas (0.8f);
    return badge;
}
} // namespace vanto
