/*
 * Keeps the label directly under the component it is attached to, whenever that component is moved
 * or resized.
 */
#include "Label_attachBelow.h"

Label_attachBelow::~Label_attachBelow() = default;

void Label_attachBelow::componentMovedOrResized (juce::Component& component, bool, bool)
{
    const auto labelFont = getLookAndFeel().getLabelFont (*this);
    setSize (component.getWidth(), juce::roundToInt (labelFont.getHeight()));
    setTopLeftPosition (component.getX(), component.getY() + component.getHeight() + gap);
}
