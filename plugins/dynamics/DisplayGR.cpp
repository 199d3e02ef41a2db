/*
 * Draws a decibel scale on both sides of a gain-reduction view and lets a right click change its
 * range. A chosen menu item or a restored range becomes a Scale, and showScale() stores it, hands
 * its range to the view and repaints, which keeps labels and view in step. Painting and layout
 * work from the current size and take the inner area from the same viewArea(), so the dark backing
 * lies exactly behind the view.
 */
#include "DisplayGR.h"

#include <cmath>

namespace
{
constexpr int scaleWidth = 25;   // the label column on each side
constexpr int viewInset = 10;    // above and below the view
constexpr int labelBoxHeight = 30;

struct MenuItem
{
    const char* text;
    DisplayGR::Scale scale;
};

// In each row the step times the label count equals the range, as in 3 dB * 4 = 12 dB, so the last
// label marks the bottom edge.
constexpr std::array<MenuItem, DisplayGR::numMenuItems> menuItems { {
    { "-30 dB", { 30.0f, 6.0f, 5 } },
    { "-24 dB", { 24.0f, 6.0f, 4 } },
    { "-12 dB", { 12.0f, 3.0f, 4 } },
    { "-6 dB", { 6.0f, 2.0f, 3 } },
} };
} // namespace

DisplayGR::DisplayGR (WaveformGainReductionVisualiser& view) : visualiser (view)
{
    // Right clicks anywhere on the display, the view included, reach the display.
    setInterceptsMouseClicks (true, true);
    visualiser.setInterceptsMouseClicks (false, false);
    // The view takes the display's default range here; a restored one has to come through
    // showScale().
    visualiser.setRangeDb (rangeDb);
    addAndMakeVisible (visualiser);
}

DisplayGR::~DisplayGR()
{
    // The view belongs to the processor and outlives this display.
    removeChildComponent (&visualiser);
}

const char* DisplayGR::menuItemText (int itemId) noexcept
{
    return itemId >= 1 && itemId <= numMenuItems ? menuItems[static_cast<size_t> (itemId - 1)].text : "";
}

std::optional<DisplayGR::Scale> DisplayGR::scaleForMenuItem (int itemId) noexcept
{
    if (itemId < 1 || itemId > numMenuItems)
        return std::nullopt;
    return menuItems[static_cast<size_t> (itemId - 1)].scale;
}

juce::PopupMenu DisplayGR::createRangeMenu()
{
    juce::PopupMenu menu;
    for (int id = 1; id <= numMenuItems; ++id)
        menu.addItem (id, menuItemText (id), true, false);
    return menu;
}

DisplayGR::Scale DisplayGR::scaleForRange (float range) noexcept
{
    if (! vanto::dynamics::isAcceptedRange (range))
        range = vanto::dynamics::defaultRangeDb;

    // Ranges off the menu also get 6 dB steps: 20 dB gives 20 / 6 = 3.33, rounded to 3 labels, the
    // last reading -18. A range of 2 dB rounds to no labels below the "0".
    const float step = range == 30.0f || range == 24.0f ? 6.0f : range == 12.0f ? 3.0f : range == 6.0f ? 2.0f : 6.0f;
    return { range, step, juce::roundToInt (range / step) };
}

void DisplayGR::showScale (const Scale& scale)
{
    rangeDb = scale.rangeDb;
    labelStepDb = scale.labelStepDb;
    labelCount = scale.labelCount;
    visualiser.setRangeDb (rangeDb);
    repaint();
}

void DisplayGR::rangeMenuItemChosen (int itemId)
{
    // Only the ranges are compared, so picking the current one again leaves the view's range
    // untouched.
    if (const auto scale = scaleForMenuItem (itemId); scale && scale->rangeDb != rangeDb)
        showScale (*scale);
    repaint();
}

void DisplayGR::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    // The menu may outlive the display (the editor can close while it is open).
    createRangeMenu().showMenuAsync (juce::PopupMenu::Options(),
                                     [safe = juce::Component::SafePointer<DisplayGR> (this)] (int result) {
                                         if (safe != nullptr)
                                             safe->rangeMenuItemChosen (result);
                                     });
}

std::vector<DisplayGR::ScaleLabel> DisplayGR::scaleLabels (int width, int height, const Scale& scale)
{
    const auto boxes = [width] (int y) {
        return std::pair { juce::Rectangle<int> (0, y, scaleWidth, labelBoxHeight),
                           juce::Rectangle<int> (width - scaleWidth, y, scaleWidth, labelBoxHeight) };
    };

    std::vector<ScaleLabel> labels;
    // A box 30 high starting at -5 has its centre at 10, the top edge of the view.
    auto [left0, right0] = boxes (-5);
    labels.push_back ({ "0", left0, right0 });

    // A count of 0 would divide by zero in the spacing.
    if (scale.labelCount > 0)
    {
        const int usable = height - std::min (height, viewInset);
        // At height 200 with 4 labels, usable is 190 and the spacing 180 / 4 = 45. The last box
        // starts at 175 and centres on 190, the view's bottom edge.
        const int spacing = juce::roundToInt (static_cast<float> (usable - viewInset) / static_cast<float> (scale.labelCount));
        for (int i = 1; i <= scale.labelCount; ++i)
        {
            auto [left, right] = boxes (i * spacing - 5);
            labels.push_back ({ "-" + juce::String (static_cast<int> (scale.labelStepDb * static_cast<float> (i))), left, right });
        }
    }
    return labels;
}

juce::Rectangle<int> DisplayGR::viewArea (int width, int height)
{
    auto area = juce::Rectangle<int> (width, height);
    area.removeFromLeft (scaleWidth);
    area.removeFromBottom (viewInset);
    area.removeFromTop (viewInset);
    area.removeFromRight (scaleWidth);
    return area;
}

void DisplayGR::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    for (const auto& label : scaleLabels (getWidth(), getHeight(), getScale()))
    {
        g.drawText (label.text, label.right, juce::Justification::centred, false);
        g.drawText (label.text, label.left, juce::Justification::centred, false);
    }

    // A parent paints before its children, so this shade ends up under the view.
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x40)));
    g.fillRect (viewArea (getWidth(), getHeight()));
}

void DisplayGR::resized()
{
    visualiser.setBounds (viewArea (getWidth(), getHeight()));
}
