#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <vector>

#include "PluginProcessor.h"

/** Where the response graph puts frequencies and levels: a logarithmic frequency axis from 20 Hz
    to 20 kHz over the width, gains of +-24 dB over the height (0 dB in the middle), and spectrum
    levels from 0 dB at the top to -80 dB at the bottom. Origin at the graph's top-left. */
namespace eqgraph
{
inline const float logMin = std::log (20.0f);
inline const float logRange = std::log (20000.0f) - std::log (20.0f);
constexpr float minFrequency = 20.0f, maxFrequency = 20000.0f;
constexpr float gainRange = 24.0f;
constexpr float spectrumRange = 80.0f;

inline float xForLogFrequency (float logFrequency, float width) { return (logFrequency - logMin) / logRange * width; }
inline float xForFrequency (float frequency, float width) { return xForLogFrequency (std::log (frequency), width); }
inline float frequencyForX (float x, float width) { return std::exp (x * logRange / width + logMin); }
inline float yForGain (float decibels, float height) { return height * 0.5f - decibels * (height * 0.5f) / gainRange; }
inline float gainForY (float y, float height) { return (1.0f - 2.0f * y / height) * gainRange; }
inline float yForSpectrum (float decibels, float height) { return -height * decibels / spectrumRange; }

/** The combined response as a curve: one point per grid frequency up to maxFrequencyShown (half
    the sample rate), in dB; the grid rises. */
void buildResponsePath (juce::Path& path, const std::vector<double>& magnitudes, const std::vector<float>& logFrequencies,
                        const std::vector<double>& frequencies, double maxFrequencyShown, float width, float height);

/** A spectrum of 1024 bins in dB as a curve, from bin 0 (placed where 1 Hz would be) up to half
    the sample rate; empty when the rate is not known (0). */
void buildSpectrumPath (juce::Path& path, const std::vector<float>& spectrumDb, double sampleRate, float width, float height);
} // namespace eqgraph

/** The handle of one band on the response graph: it sits at the band's frequency and gain, moves
    with them, and edits them by dragging; Ctrl-drag edits the band's Q (up raises it, the full
    height changes it by 24) and a double-click resets its gain to 0 dB. Every edit is one host
    gesture from mouse-down to mouse-up. Selecting a handle shows its band's tab page; the handle
    of the shown page is white.

    The handle follows the band through the processor's value mirrors, and after a state load
    (which binds the mirrors to a new tree) binds itself to them again on its next move or mouse
    press. Its edits go to the parameters themselves, outside the tree lock, since the host hears
    them within the call. Message thread only. */
class DragHandle : public juce::Component, private juce::Value::Listener
{
public:
    DragHandle (TonalisAudioProcessor& processor, juce::TabbedComponent& tabs, int band);
    ~DragHandle() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Binds the values to the processor's current mirrors of the band, unless they already are. */
    void checkValueConnection();

    /** Puts the handle where the band's frequency and gain are, in its parent's coordinates. */
    void updatePosition();

    /** Diameter in pixels. */
    static constexpr int size = 10;

    const int band;
    juce::Value freqValue, gainValue, qValue;

private:
    void valueChanged (juce::Value&) override;
    juce::RangedAudioParameter& parameter (TonalisAudioProcessor::BandParameter) const;
    void setParameterValue (TonalisAudioProcessor::BandParameter, float value);
    void beginGesture (bool forQ);
    void endGesture();

    TonalisAudioProcessor& processor;
    juce::TabbedComponent& tabs;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    /** Whether the drag under way edits Q (Ctrl held at mouse-down). */
    bool draggingQ = false;
    float qAtMouseDown = 1.0f;

    /** The parameters of the gesture under way (none, frequency and gain, or Q). */
    std::vector<juce::RangedAudioParameter*> gestureParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragHandle)
};

/** The equaliser's response graph: the frequency and gain grid, the spectra before (green) and
    after (red) the equaliser, the combined response of the active bands (blue), and one handle
    per band. The editor rebuilds the curves on its timer; the graph's own timer keeps the handles
    on their bands when parameters move without a notification. Message thread only. */
class EqGraph : public juce::Component, private juce::Timer
{
public:
    EqGraph (TonalisAudioProcessor& processor, juce::TabbedComponent& tabs);
    ~EqGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Rebuilds the three curves from the processor's response and spectrum copies. */
    void updateCurves();

    juce::OwnedArray<DragHandle> handles;
    juce::Path responsePath, prePath, postPath;

    static constexpr std::array<float, 10> lineFrequencies { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    static constexpr std::array<const char*, 10> lineLabels { "31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };
    static constexpr std::array<float, 9> gainLines { -18, -12, -6, -3, 0, 3, 6, 12, 18 };
    static constexpr std::array<float, 4> spectrumLabels { -70, -50, -30, -10 };

private:
    void timerCallback() override;

    TonalisAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqGraph)
};
