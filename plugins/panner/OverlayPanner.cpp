/*
 * Draws the overlay's logo and runs its floating window, which reports to the processor when it is
 * moved, closed or asked to maximise. The logo is painted by one function for both the component
 * and the window icon. The window is built hidden and the close button only hides it again, so the
 * same object can be shown later.
 */
#include "OverlayPanner.h"

#include "Palette.h"
#include "PluginProcessor.h"

//==================================================================================================
OverlayLogo::OverlayLogo() = default;
OverlayLogo::~OverlayLogo() = default;

void OverlayLogo::drawLogo (juce::Graphics& g, float w, float h)
{
    // The frame is half as high as it is wide: at 32 by 32 it is 16 high and starts at y = 8, with
    // a 3.2-wide dot centred on (16, 16).
    const float s = w / 2.0f;
    g.setColour (vanto::customLightGrey);
    g.drawRect (juce::Rectangle<float> (0.0f, (h - s) / 2.0f, w, s), 2.5f);
    g.fillEllipse (0.45f * w, (h - s) / 2.0f + 0.2f * h, 0.1f * w, 0.1f * w);
}

void OverlayLogo::paint (juce::Graphics& g)
{
    drawLogo (g, static_cast<float> (getWidth()), static_cast<float> (getHeight()));
}

void OverlayLogo::resized() {}

juce::Image OverlayLogo::iconImage (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // The logo's outline is drawn for a 32-pixel icon; scaled up it keeps its proportions.
    const float scale = static_cast<float> (size) / 32.0f;
    // For size 512 the scale is 16, so the 2.5-wide outline becomes 40 pixels; drawn directly at
    // 512 it would stay 2.5.
    g.addTransform (juce::AffineTransform::scale (scale));
    drawLogo (g, 32.0f, 32.0f);
    return image;
}

//==================================================================================================
int displayIndexForWindow (const std::vector<juce::Rectangle<int>>& displayTotalAreas, juce::Rectangle<int> window)
{
    int best = -1;
    // Starting below 0 lets an overlap of 0 count, so a window outside all displays still gets an
    // index; -1 comes back only for an empty list.
    juce::int64 bestArea = -1;
    for (size_t i = 0; i < displayTotalAreas.size(); ++i)
    {
        const auto overlap = displayTotalAreas[i].getIntersection (window);
        const auto area = static_cast<juce::int64> (overlap.getWidth()) * overlap.getHeight();
        // On a tie the later display wins: 400 by 600 pixels on each of two displays gives index
        // 1.
        if (area >= bestArea)
        {
            best = static_cast<int> (i);
            bestArea = area;
        }
    }
    return best;
}

//==================================================================================================
OverlayPanner::OverlayPanner (LocatrixAudioProcessor& p)
    : juce::DocumentWindow ("OrvelPanner Overlay", juce::Colour (0x00ffffff),
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true),
      processor (p)
{
    setUsingNativeTitleBar (false);
    setTitleBarButtonsRequired (juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true);
    setAlwaysOnTop (true);
    setVisible (false);
    setResizable (true, true);
    setResizeLimits (128, 128, 32768, 32768);
    addToDesktop();
    setColour (juce::DocumentWindow::textColourId, juce::Colours::black);

    const auto icon = OverlayLogo::iconImage (512);
    setIcon (icon);
    // The peer exists only because addToDesktop() ran above. It needs the icon separately, as the
    // window's own setIcon() serves the title bar JUCE draws.
    if (auto* peer = getPeer())
        peer->setIcon (icon);
}

OverlayPanner::~OverlayPanner() = default;

void OverlayPanner::moved()
{
    juce::ResizableWindow::moved();
    processor.updateOverlayPosition (getScreenPosition(), true);
}

void OverlayPanner::closeButtonPressed()
{
    setVisible (false);
    processor.updateOverlayVisibility (false, true);
}

void OverlayPanner::maximiseButtonPressed()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    std::vector<juce::Rectangle<int>> totals;
    for (const auto& d : displays)
        totals.push_back (d.totalArea);

    // The total areas decide which display is meant; the user area, without taskbar or menu bar,
    // is what the window then fills.
    const int index = displayIndexForWindow (totals, getScreenBounds());
    if (index < 0)
        return;

    const auto userArea = displays.getReference (index).userArea;
    // A second press finds the window already filling the area and asks the processor for 40 less
    // each way, so 1920 by 1040 becomes 1880 by 1000.
    if (getScreenBounds() == userArea)
        processor.updateOverlayDimensions (getWidth() - 40, getHeight() - 40, true);
    else
        setBounds (userArea);
}
