#pragma once

#include "DeesserEditorLayout.h"
#include "EditorFrame.h"
#include "LevelMeter.h"
#include "PluginProcessor.h"
#include "Slider_reverse.h"

#include <array>
#include <memory>

/** The de-esser's editor: the dynamics (band frequency and width, threshold, ratio, attack and
    release) with the Monitor switch in the upper panel, the virtual microphone (azimuth, elevation,
    focus) in the lower one, the detector band's level on a meter at the left and the de-essing
    gain on a meter at the right, the order badge and the title strip.

    The timer brings the meters and the badge up to date with the processor every 33 ms; each
    repaints only when its value changed. Message thread only. */
class OrvelDeesserAudioProcessorEditor : public vanto::EditorFrame
{
public:
    OrvelDeesserAudioProcessorEditor (OrvelDeesserAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~OrvelDeesserAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Shows the processor's band level and gain on the meters, in dB with -100 for silence.
        Returns how many of the two meters changed (and repainted). */
    int refreshMeters();

    /** A linear level in dB, -100 for 0, for values below 10^-5 and for values that are not numbers. */
    static float levelInDb (float linear) noexcept;

    static constexpr const char* versionText = "1.2.2";

    //==============================================================================
    // The controls, public so tests can reach them. Sliders in the order of their parameters.
    vanto::Slider_reverse azimuthSlider;
    juce::Slider elevationSlider, focusSlider, frequencySlider, bandwidthSlider, thresholdSlider, ratioSlider,
        attackSlider, releaseSlider;
    std::array<juce::Label, 9> captions;
    juce::ToggleButton monitorButton { "Monitor" };

    /** Not shown as components: paint draws their texts in their bounds. */
    juce::Label micHeading { {}, "Virtual Microphone" }, dynamicsHeading { {}, "De-esser" };
    juce::Rectangle<int> micPanelArea, dynamicsPanelArea;

    LevelMeter gainMeter, bandMeter;

    /** The nine sliders in the order of their parameters. */
    std::array<juce::Slider*, 9> sliders() noexcept;

private:
    OrvelDeesserAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    // Declared after the controls, so each attachment goes before the control it binds.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 9> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> monitorAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDeesserAudioProcessorEditor)
};
