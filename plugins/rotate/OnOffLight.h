#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A round status lamp: a black disc with a black ring when off, filled with the suite's blue
    when on. The disc's diameter is 80 % of the shorter side, centred in the component. */
class OnOffLight : public juce::Component
{
public:
    OnOffLight();
    ~OnOffLight() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The square the disc is drawn in, for a lamp of the given size (not rounded). */
    static juce::Rectangle<float> discArea (float width, float height) noexcept;

    /** Lights or darkens the lamp; repaints only when that changes it. */
    void setOn (bool shouldBeOn);

    /** Whether the lamp is lit. */
    bool isOn = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnOffLight)
};
