#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vanto
{
class OrvelLookAndFeel;

/** The badge in the title strip that shows the Ambisonic order being processed: an image with the
    order number drawn over it in white. Editors write `order` from their timer and repaint. */
class OrderDisplay : public juce::Component
{
public:
    OrderDisplay();
    ~OrderDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Gives the badge what every editor gives it: the suite's badge image at 80 % alpha and the
        display typeface's bold face at height 25. */
    void useSuiteBadge (const OrvelLookAndFeel& look);

    /** Shows a new order; repaints only when it differs from the one shown. Returns whether it did. */
    bool showOrder (int newOrder);

    juce::Image image;
    int order = 1;
    juce::Font font { 14.0f };

    /** Where editors place the badge: 30 x 30 pixels, 5 pixels below the top of the title strip. */
    static juce::Rectangle<int> boundsInEditor (int editorHeight, int logoAreaHeight);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrderDisplay)
};

/** The suite's order badge as drawn: 40 x 40 pixels with alpha, in the palette. */
juce::Image createOrderBadgeImage();

/** The badge as editors show it: a private copy with every alpha multiplied by 0.8. Each call
    makes its own pixels, so opening another editor never fades a badge that is already shown. */
juce::Image loadOrderBadgeImage();
} // namespace vanto
