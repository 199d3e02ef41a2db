#pragma once

#include "ProcessorFrame.h"
#include "StereoEncoder.h"

/** Where the overlay window of the linked instances sits, and whether it is open. */
struct OverlayProperties
{
    int x = 100, y = 100, width = 500, height = 250;
    bool open = false;
    juce::String overlayOwner { "none" };
};

/** One instance's source as the link shares it. */
struct SourceProperties
{
    juce::String uuid;
    double azimuth = 0.0, elevation = 0.0, width = 0.0;
};

/** VantoPanner: encodes a mono or stereo source into an SN3D sound field of up to the highest order,
    at azimuth, elevation and width, with gains ramped across each block. */
class LocatrixAudioProcessor : public vanto::ProcessorFrame,
                               public AmbisonicsBase,
                               public juce::AudioProcessorValueTreeState::Listener,
                               private juce::Timer
{
public:
    LocatrixAudioProcessor();
    ~LocatrixAudioProcessor() override;

    static BusesProperties createBusLayout();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Records a change of azimuth, elevation or width for the link. Runs on whichever thread
        changed the parameter (host automation arrives on the audio thread), so it only stores a
        flag; the message thread publishes the source. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Overlay values, kept in the tree's root properties and in overlayProperties alike.
    void updateOverlayPosition (juce::Point<int> position, bool broadcast);
    void updateOverlayDimensions (int width, int height, bool broadcast);
    void updateOverlayVisibility (bool open, bool broadcast);

    /** Called on the message thread whenever this instance's own source record has changed. */
    std::function<void (const SourceProperties&)> onOwnSourceChanged;

    /** Publishes a pending source change now instead of on the next timer tick. */
    void publishPendingSourceChange();

    juce::AudioProcessorValueTreeState parameters;
    StereoEncoder encoder;

    std::atomic<float>* azimuthParam = nullptr;
    std::atomic<float>* elevationParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* orderParam = nullptr;

    OverlayProperties overlayProperties;
    bool blockBroadcasts = false;
    SourceProperties ownSourceProperties;
    juce::Colour hostTrackColour { 0x00000000 };

private:
    void timerCallback() override;

    std::atomic<bool> ownSourceDirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocatrixAudioProcessor)
};

namespace vanto
{
/** The panner's layout check: a mono or stereo main input, and Ambisonic order 1 to 7 (or 64
    discrete channels) on every output bus alike - or, in REAPER with five output buses, exactly
    orders 7, 3, 3, 3, 2. Under AAX only the main output's order is checked. */
bool isPannerLayoutSupported (const juce::AudioProcessor::BusesLayout& layout, bool isReaper, bool isAax);

/** The panner's output buses for a host, carrying the highest order: none outside the VST3
    client, five of orders 7, 3, 3, 3, 2 in tenth-order mode, else four of order 3. */
BusSetSpec pannerOutputBuses (juce::AudioProcessor::WrapperType clientWrapper, const HostIdentity& host,
                              int maxDescribableOrder = kJuceMaxAmbisonicOrder);
} // namespace vanto
