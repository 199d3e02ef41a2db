#pragma once

#include "EditorFrame.h"

class SkeletonAudioProcessor;

/** The skeleton effect's editor, in the suite's look: one panel with the gain dial and a line on
    the sound field being processed, the title strip with the order badge along the bottom. */
class SkeletonEditor : public vanto::EditorFrame
{
public:
    explicit SkeletonEditor (SkeletonAudioProcessor& processor);
    ~SkeletonEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int editorWidth = 420;
    static constexpr int editorHeight = 320;

    juce::Slider gainDial;
    juce::Label gainCaption;
    juce::Label soundFieldLine;

private:
    juce::Rectangle<int> panelBounds() const;
    void drawRangeEnds (juce::Graphics&) const;
    void showSoundField (int order);

    SkeletonAudioProcessor& skeleton;
    int shownOrder = -1;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkeletonEditor)
};
