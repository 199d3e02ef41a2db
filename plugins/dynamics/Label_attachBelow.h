#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label that, attached to a component (juce::Label::attachToComponent), sits below it rather
    than above or beside it: as wide as the component, one line of its font high, 5 pixels under
    the component's bottom edge. Unattached it keeps the bounds it is given. */
class Label_attachBelow : public juce::Label
{
public:
    using juce::Label::Label;
    ~Label_attachBelow() override;

    /** The gap between the component's bottom edge and the label. */
    static constexpr int gap = 5;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Label_attachBelow)
};
