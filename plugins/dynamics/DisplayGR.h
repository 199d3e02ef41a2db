#pragma once

#include "WaveformGainReductionVisualiser.h"

#include <array>
#include <optional>
#include <vector>

/** The frame around the gain-reduction view in the editor: a decibel scale on both sides, a dark
    inner area under the view, and a right-click menu that chooses the view's range (-30, -24, -12
    or -6 dB at the bottom edge).

    It shows the processor's view as its only child without owning it: destroying the display
    leaves the view and its history with the processor. Message thread only. */
class DisplayGR : public juce::Component
{
public:
    explicit DisplayGR (WaveformGainReductionVisualiser& view);
    ~DisplayGR() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** What the scale shows: the range from the top to the bottom of the view, and the labels
        below the "0" on each side, labelStepDb apart. */
    struct Scale
    {
        float rangeDb = 12.0f;
        float labelStepDb = 3.0f;
        int labelCount = 4;

        bool operator== (const Scale& o) const noexcept
        {
            return rangeDb == o.rangeDb && labelStepDb == o.labelStepDb && labelCount == o.labelCount;
        }
    };

    /** The range menu's items in order: their texts and scales. Item ids count from 1. */
    static constexpr int numMenuItems = 4;
    static const char* menuItemText (int itemId) noexcept;
    /** The scale of a menu item; nothing for a dismissed menu (0) or any other id. */
    static std::optional<Scale> scaleForMenuItem (int itemId) noexcept;
    static juce::PopupMenu createRangeMenu();

    /** The scale for a range restored from stored state: steps of 6 dB for 30 and 24, 3 for 12, 2
        for 6 and 6 for anything else, as many labels as fit the range (rounded). A range outside
        (0, 90] is taken as 12, so the scale always has a sane number of labels. */
    static Scale scaleForRange (float rangeDb) noexcept;

    /** Shows a scale: the labels, the view's range, a repaint. */
    void showScale (const Scale& scale);
    Scale getScale() const noexcept { return { rangeDb, labelStepDb, labelCount }; }

    /** What choosing a menu item does (0: the menu was dismissed): a new range when the item's
        differs from the one shown, and a repaint in every case. */
    void rangeMenuItemChosen (int itemId);

    /** One label of the scale, drawn centred in both boxes. */
    struct ScaleLabel
    {
        juce::String text;
        juce::Rectangle<int> left, right;
    };
    /** The "0" at the top and labelCount labels below it, for a display of this size. */
    static std::vector<ScaleLabel> scaleLabels (int width, int height, const Scale& scale);

    /** Where the view lies in a display of this size: 25 pixels in on the left and right, 10 at
        the top and bottom. */
    static juce::Rectangle<int> viewArea (int width, int height);

    float rangeDb = 12.0f;
    float labelStepDb = 3.0f;
    int labelCount = 4;

private:
    WaveformGainReductionVisualiser& visualiser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayGR)
};
