#pragma once

#include "InterPluginConnection.h"
#include "ProcessorFrame.h"
#include "StereoEncoder.h"

/** VantoPanner: encodes a mono or stereo source into an SN3D sound field of up to the highest order,
    at azimuth, elevation and width, with gains ramped across each block. */
class LocatrixAudioProcessor : public vanto::ProcessorFrame,
                               public AmbisonicsBase,
                               public juce::AudioProcessorValueTreeState::Listener,
                               private juce::Timer
{
public:
    /** linkPort: the loopback port the link uses (the default for every real instance; tests
        give each their own). */
    explicit LocatrixAudioProcessor (int linkPort = vanto::link::defaultPort);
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

    // Overlay values, kept in the tree's root properties and in overlayProperties alike; with
    // broadcast set they are shared on the link (from the message thread; a call on another
    // thread is shared on the next timer tick).
    void updateOverlayPosition (juce::Point<int> position, bool broadcast);
    void updateOverlayDimensions (int width, int height, bool broadcast);
    void updateOverlayVisibility (bool open, bool broadcast);

    /** Applies a record from the link to the listed record with the same uuid (none: dropped).
        When the record is this instance's own, it moves this instance's parameters, each in its
        own gesture. Message thread. */
    void updateSourceProperties (const SourceProperties& record);

    /** The host's track name and colour: shared as this instance's source. */
    void updateTrackProperties (const TrackProperties& properties) override;

    /** The custom marker colour once one was chosen, else the host's track colour. */
    juce::Colour getMarkerColour() const;
    /** Makes a colour this instance's marker colour and shares it. */
    void setCustomMarkerColour (juce::Colour colour);
    /** Asks the server for the overlay when it is free. Changes nothing locally. */
    void attemptOverlayOwnership();

    // The list of linked sources, kept by the link's client reader (message thread).
    void addLinkedSource (const juce::String& uuid);
    void removeLinkedSource (const juce::String& uuid);
    void forgetLinkedSources();
    SourceProperties* findLinkedSource (const juce::String& uuid) const;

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

    /** This instance's end of the link; its uuid is the own source's. */
    InterPluginCommunication interPluginCommunication;

    // The shared link state; it belongs to the message thread.
    OverlayProperties overlayProperties;
    /** While set nothing is broadcast or relayed (an editor sets it while it builds itself). */
    std::atomic<bool> blockBroadcasts { false };
    SourceProperties ownSourceProperties;
    /** One record per instance on the link, this one included, in order of announcement. */
    juce::OwnedArray<SourceProperties> linkedSources;
    /** The number of records, for listeners. */
    juce::Value numLinkedSources { juce::var (0) };
    juce::Colour hostTrackColour { 0x00000000 };

private:
    void timerCallback() override;
    void applyLoadedOverlayAndColour (const juce::XmlElement& element);
    void shareOverlay();
    void applyTrackProperties (const juce::String& name, juce::Colour colour);
    bool isMessageThread() const;

    std::atomic<bool> ownSourceDirty { false };
    // Link work asked for on another thread, done by the timer on the message thread.
    std::atomic<bool> overlayBroadcastPending { false };
    std::atomic<bool> linkStartPending { false };
    // A state loaded on another thread leaves its overlay and colour steps to the message thread.
    std::unique_ptr<juce::XmlElement> pendingLoadedState;
    juce::SpinLock pendingLoadedStateLock;
    std::atomic<bool> trackPropertiesPending { false };
    juce::SpinLock pendingTrackLock;
    juce::String pendingTrackName;
    juce::Colour pendingTrackColour;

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
