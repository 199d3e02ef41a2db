#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A line pictogram of the decoding method, in the suite's blue over whatever lies behind it (it
    fills no background): a circle with a pair of equal circles touching at its centre for the
    stereo decode, two nested wedges pointing up labelled "IIR" or "FIR" for the UHJ methods, and
    a pair of headphones for the binaural method.

    Passive: the editor sets shownMethod and repaints it. Message thread only. */
class MethodImageDraw : public juce::Component
{
public:
    MethodImageDraw();
    ~MethodImageDraw() override;

    void paint (juce::Graphics&) override;

    /** The method to draw, numbered as the "method" parameter counts them (0 stereo, 1 UHJ with IIR
        filters, 2 UHJ with FIR filters, 3 binaural); any other value draws nothing. Nothing is
        drawn until the editor sets it. */
    int shownMethod = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MethodImageDraw)
};
