/*
 * Cuts the editor's area into rectangles for meters, panels, headings, sliders and captions.
 * layOut keeps one shrinking rectangle: each removeFrom call takes a strip and leaves the rest to
 * the next call, so changing the order of the calls changes the layout. placeRow then fills three
 * consecutive slider and caption slots, starting at the index it is given.
 */
#include "DeesserEditorLayout.h"

namespace deesser_editor
{
namespace
{
constexpr int margin = 10;
constexpr int meterWidth = 35;
constexpr int meterGap = 5;
constexpr int inset = 5;
constexpr int headingHeight = 20;
constexpr int captionHeight = 20;
constexpr int dynamicsPanelHeight = 225;
constexpr int panelGap = 10;
constexpr int micPanelHeight = 125;

/** Three columns across an area; the last takes the rest when lastTakesRest. */
std::array<juce::Rectangle<int>, 3> columns (juce::Rectangle<int> area, bool lastTakesRest)
{
    // The division drops the remainder: a width of 250 gives columns of 83, and a last column that
    // takes the rest gets 84. The braces evaluate from left to right, so the columns come off in
    // order.
    const int w = area.getWidth() / 3;
    return { area.removeFromLeft (w), area.removeFromLeft (w), lastTakesRest ? area : area.removeFromLeft (w) };
}

/** One row of three sliders over their captions. */
void placeRow (juce::Rectangle<int> sliderRow, juce::Rectangle<int> captionRow, bool lastTakesRest, Layout& l, int first)
{
    const auto s = columns (sliderRow, lastTakesRest);
    const auto c = columns (captionRow, lastTakesRest);
    for (size_t k = 0; k < 3; ++k)
    {
        l.sliders[static_cast<size_t> (first) + k] = s[k];
        l.captions[static_cast<size_t> (first) + k] = c[k];
    }
}
} // namespace

Layout layOut (int width, int height, int logoAreaHeight)
{
    Layout l;
    auto r = juce::Rectangle<int> (width, height).withTrimmedTop (margin).reduced (margin, 0).withTrimmedBottom (logoAreaHeight);

    l.bandMeter = r.removeFromLeft (meterWidth).withTrimmedRight (meterGap);
    l.gainMeter = r.removeFromRight (meterWidth).withTrimmedLeft (meterGap);

    // The de-esser's dynamics: the heading and the Monitor switch share the first line.
    l.dynamicsPanel = r.removeFromTop (dynamicsPanelHeight);
    auto dynamics = l.dynamicsPanel.reduced (inset);
    auto headingLine = dynamics.removeFromTop (headingHeight);
    // The shift by -inset undoes the panel's inset, which puts the heading in the panel's corner
    // while the switch stays inside.
    l.dynamicsHeading = headingLine.removeFromLeft (headingLine.getWidth() / 2).translated (-inset, -inset);
    l.monitorButton = headingLine;

    // At full height 195 pixels remain under the heading, so a slider row gets 97.5 - 20, cut to
    // 77. A very low panel would make this negative, hence the floor at 0.
    const int sliderHeight = juce::jmax (0, static_cast<int> (0.5f * static_cast<float> (dynamics.getHeight()) - captionHeight));
    auto sliders1 = dynamics.removeFromTop (sliderHeight);
    auto captions1 = dynamics.removeFromTop (captionHeight);
    dynamics.removeFromTop (inset);
    auto sliders2 = dynamics.removeFromTop (sliderHeight);
    auto captions2 = dynamics.removeFromTop (captionHeight);
    placeRow (sliders1, captions1, false, l, 3); // Frequency, Bandwidth, Threshold
    placeRow (sliders2, captions2, false, l, 6); // Ratio, Attack, Release

    // The virtual microphone.
    r.removeFromTop (panelGap);
    l.micPanel = r.removeFromTop (micPanelHeight);
    auto mic = l.micPanel;
    l.micHeading = mic.removeFromTop (headingHeight);
    mic = mic.reduced (inset);
    auto micSliders = mic.removeFromTop (juce::jmax (0, mic.getHeight() - captionHeight));
    placeRow (micSliders, mic.removeFromTop (captionHeight), true, l, 0); // Azimuth, Elevation, Focus
    return l;
}
} // namespace deesser_editor
