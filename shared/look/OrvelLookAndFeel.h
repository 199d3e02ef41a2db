#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vanto
{
/** The look of every editor of the suite: a dark grey surface, a light blue accent, light grey and
    near-white text and the embedded display typeface.

    Drawing variants are chosen per component by named properties whose presence alone counts
    (the value is never read): "StandardLinear", "StandardRotary", "FromCentre", "fromCentre" and
    "forWidth" on sliders, "fullTextWidth" on text buttons. A component that sets none gets the
    suite's own drawing.

    Message thread only. Editors own one instance by value and read the public members directly. */
class OrvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvelLookAndFeel();
    ~OrvelLookAndFeel() override;

    //==============================================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void createTabButtonShape (juce::TabBarButton&, juce::Path&, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape (juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool isMouseOver,
                             bool isMouseDown) override;

    //==============================================================================================
    /** Draws the title strip along the bottom of `area` (an editor passes its whole bounds): the
        version line at the right, the maker's name ending in the middle and the plug-in's title
        starting there. The version text is `versionText`; isBeta prefixes it with "beta ". */
    void drawLogoArea (juce::Graphics&, juce::Rectangle<int> area, juce::String title, bool isBeta);

    //==============================================================================================
    juce::Typeface::Ptr regularTypeface; // embedded display typeface, regular
    juce::Typeface::Ptr boldTypeface;    // embedded display typeface, bold
    juce::Typeface::Ptr currentTypeface; // the one normalFont is made from
    juce::Font normalFont { 14.0f };     // display typeface, height 36: the maker's name and titles
    juce::Font boldFont { 15.0f, juce::Font::bold }; // default sans-serif, bold, 15: control captions
    int logoAreaHeight = 40;             // height of the title strip along an editor's bottom edge
    juce::DropShadow panelShadow;        // drawn under the editors' rounded panels

    // The same two fonts under the names some editors use for them.
    juce::Font& titleFont = normalFont;
    juce::Font& labelFont = boldFont;

    /** The deliverable's version, drawn by drawLogoArea. The look is compiled once for the whole
        suite, so the editor that owns the look tells it which version to show. */
    juce::String versionText;

    /** The maker's short name at the left of the title strip. */
    static constexpr const char* makerName = "Corvana";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLookAndFeel)
};

/** Whether a component carries a drawing-variant property, whatever its value. */
inline bool hasLookProperty (const juce::Component& c, const char* name)
{
    return c.getProperties().contains (juce::Identifier (name));
}
} // namespace vanto
