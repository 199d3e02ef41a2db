#pragma once

#include "InterPluginConnection.h"
#include "LinkState.h"
#include "ProcessorFrame.h"
#include "StereoEncoder.h"

namespace vanto
{
/** Holds JUCE's message thread while an object is torn down on another thread, members and later
    base classes included, so that no message-thread callback (a link message, a timer) runs in
    the middle of it. Make it the first base class and call holdMessageThread() first thing in the
    destructor: bases go in reverse order, so this one lets go last. On the message thread itself,
    or without a message manager, it holds nothing. */
class MessageThreadHeldDuringTeardown
{
protected:
    MessageThreadHeldDuringTeardown() = default;
    ~MessageThreadHeldDuringTeardown() = default;

    void holdMessageThread();

private:
    std::unique_ptr<juce::MessageManagerLock> held;
};
} // namespace vanto

/** VantoPanner: encodes a mono or stereo source into an SN3D sound field of up to the highest order,
    at azimuth, elevation and width, with gains ramped across each block.

    Threads. Hosts construct, save, load and destroy an instance on threads of their own (JUCE's
    Linux VST3 client runs its message thread apart from them until an editor opens); automation
    arrives on any thread, audio on the audio thread. The link's data (linkState) belongs to the
    message thread: what other threads cause (a parameter change, a load, the track's name) is
    handed over and applied there by the timer. The parameter tree is read and written by our
    code only under stateLock, which the host's save and load take too, and teardown holds the
    message thread from the destructor's first line to the last member. */
class LocatrixAudioProcessor : private vanto::MessageThreadHeldDuringTeardown,
                               public vanto::ProcessorFrame,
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

    /** Any thread; serialised with loads and with every other use of the parameter tree. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Any thread. The overlay and marker-colour steps run on the message thread: at once when
        called there, otherwise on the next timer tick. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Records a change of azimuth, elevation or width for the link. Runs on whichever thread
        changed the parameter (host automation arrives on the audio thread), so it only stores a
        flag; the message thread publishes the source. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The operations below are the link's and the editor's: message thread only (see LinkState);
    // from any other thread they do nothing.

    /** Overlay values, kept in the tree's root properties and in linkState alike; with broadcast
        set they are shared on the link. */
    void updateOverlayPosition (juce::Point<int> position, bool broadcast);
    void updateOverlayDimensions (int width, int height, bool broadcast);
    void updateOverlayVisibility (bool open, bool broadcast);

    /** Applies a record from the link to the listed record with the same uuid (none: dropped).
        When the record is this instance's own, it moves this instance's parameters, each in its
        own gesture. */
    void updateSourceProperties (const SourceProperties& record);

    /** The host's track name and colour: shared as this instance's source. Any thread. */
    void updateTrackProperties (const TrackProperties& properties) override;

    /** The custom marker colour once one was chosen, else the host's track colour. */
    juce::Colour getMarkerColour() const;
    /** Makes a colour this instance's marker colour and shares it. */
    void setCustomMarkerColour (juce::Colour colour);
    /** Goes back to the host's track colour and shares it. */
    void resetMarkerColour();
    /** Asks the server for the overlay when it is free. Changes nothing locally. */
    void attemptOverlayOwnership();

    /** Whether the panning surface shows its top-down view, kept with the state. Message thread. */
    bool isTopDownView() const;
    void setTopDownView (bool topDown);

    /** Called on the message thread whenever this instance's own source record has changed. */
    std::function<void (const SourceProperties&)> onOwnSourceChanged;

    /** Publishes a pending source change now instead of on the next timer tick. Message thread. */
    void publishPendingSourceChange();

    juce::AudioProcessorValueTreeState parameters;
    StereoEncoder encoder;

    std::atomic<float>* const azimuthParam;
    std::atomic<float>* const elevationParam;
    std::atomic<float>* const widthParam;
    std::atomic<float>* const orderParam;

    /** This instance's end of the link; its uuid is the own source's. */
    InterPluginCommunication interPluginCommunication;
    /** What this instance knows of the link; message thread only. */
    LinkState linkState;

private:
    void timerCallback() override;
    void applyLoadedOverlayAndColour (const juce::XmlElement& element);
    void shareOverlay();
    void shareOwnSource();
    void applyTrackProperties (const juce::String& name, juce::Colour colour);
    juce::var getStateProperty (const juce::Identifier& id) const;
    void setStateProperty (const juce::Identifier& id, const juce::var& value);

    /** Held by our every read and write of the parameter tree, and by the host's save and load. */
    juce::CriticalSection stateLock;

    std::atomic<bool> ownSourceDirty { false };
    std::atomic<bool> linkStartPending { false };
    // A state loaded on another thread leaves its overlay and colour steps to the message thread
    // (guarded by stateLock).
    std::unique_ptr<juce::XmlElement> pendingLoadedState;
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
