#pragma once

#include "Gyrex.h"
#include "HeadTracker.h"
#include "OscReader.h"
#include "ProcessorFrame.h"

#include <juce_osc/juce_osc.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The rotator: turns an Ambisonic sound field by yaw, pitch and roll, from its parameters or a
    head tracker, with optional micro head movements. Every change of the rotation fades linearly
    from the old to the new matrix over one sub-block, so automation and tracking are click-free.

    Head orientation arrives as OSC messages on a UDP port (read by the processor's own bounded
    reader on its receiver thread, which writes the angle parameters) or from an EDTracker over
    USB HID (polled by the audio thread once per sub-block). The audio thread keeps the tracker's angles in atomics and
    rotates by them directly; a message-thread timer mirrors them into the parameters for the
    host and the editor, so the audio thread never notifies parameter listeners. */
class GyrexAudioProcessor : public vanto::SoundFieldProcessor,
                            private juce::Timer
{
public:
    /** The tracker defaults to the EDTracker on the system's HID devices. */
    explicit GyrexAudioProcessor (std::unique_ptr<vanto::HeadTracker> headTracker = nullptr);
    ~GyrexAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The state type of the parameter tree and the root tag of a saved state. */
    static juce::Identifier stateType();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Sub-blocks are never shorter than this, so no "updateRate" can outrun real time. */
    static constexpr double minSubBlockSeconds = 0.001;
    /** Largest "updateRate": a block is split into at most 2^(updateRateSteps + 1) sub-blocks. */
    static constexpr int updateRateSteps = 8;
    static constexpr float microPeriodSeconds = 0.4f;
    static constexpr int defaultOscPort = 9001;

    /** How many sub-blocks a block of numSamples is split into for a given "updateRate" while the
        tracker or micro movements are active: 2^updateRate, halved until no sub-block is shorter
        than minSubBlockSeconds (at least one). */
    static int subBlockCount (float updateRate, int numSamples, double sampleRate) noexcept;

    //==============================================================================
    // OSC head tracking. Message thread: oscConnect, oscDisconnect, takeOscLog.
    //
    // Datagrams are read by vanto::osc::read on the receiver's thread: whatever their bytes,
    // each costs time linear in its size and no allocation, and anything that is not exactly
    // well-formed OSC of the shapes the rotator reads is dropped whole and counted.

    /** Binds the OSC input to a UDP port on all interfaces, without port reuse, so a port that
        another socket holds is a failure and never silently shared. Any earlier binding is dropped
        first. Ports outside 1..65535 fail before any socket call. On success the port is stored
        in the state property "oscPortNumber" and the state notes that OSC is on (oscInputOn);
        on failure it notes that it is off. */
    bool oscConnect (int port);
    /** Stops the OSC input, frees its port and notes in the state that OSC is off. */
    void oscDisconnect();
    /** The UDP port the OSC input is bound to, 0 when it is not bound. */
    int getOscBoundPort() const noexcept { return oscBoundPort.load(); }
    /** "Connected to UDP port N" for a bound port, "Disconnected" for 0. */
    static juce::String oscStatusText (int boundPort);

    /** The state property that says whether the user left OSC on. A loaded state binds its port
        only when this says on, or when the state has no such property (states saved before it
        existed, which always bound their port). */
    static const juce::Identifier oscInputOnId;

    /** A root property of the parameter tree (such as "oscPortNumber"), read under the lock that
        saving, restoring and the OSC setting's writes hold: a host may restore on a thread of its
        own while the editor reads. */
    juce::var getStateProperty (const juce::Identifier& property) const;

    static constexpr bool isValidOscPort (int port) noexcept { return port >= 1 && port <= 65535; }
    /** An angle in degrees folded into [-180, 180): 190 gives -170, 180 gives -180. */
    static float wrapDegrees (float degrees) noexcept;

    /** The angles one OSC message sets, already wrapped; empty for a message that sets none.
        "ypr" in the address (any case) with exactly three float32 arguments sets all three;
        otherwise exactly one float32 sets yaw, pitch or roll by the first of those words the
        address contains. A non-finite value makes the whole message set nothing. */
    struct OscAngles
    {
        std::optional<float> yaw, pitch, roll;
    };
    static OscAngles anglesFromOscMessage (const juce::OSCMessage& message);
    static OscAngles anglesFromOscMessage (const vanto::osc::Datagram& datagram, const vanto::osc::Message& message);

    /** Handles one datagram as the receiver thread does: reads it, applies the angles of its
        messages in order and queues them for the log, or counts it as dropped. Receiver thread
        (tests and benchmarks may call it on theirs while no port is bound). */
    void handleOscDatagram (const void* data, size_t size);

    //==============================================================================
    // The OSC message log, for the editor.

    /** A received message as the log keeps it: its address, the first arguments and the first
        bytes of their text, each cut to a fixed length when it is queued, so a queued entry has
        a fixed size whatever the datagram held. */
    struct OscLogEntry
    {
        static constexpr int maxAddressBytes = 96;
        static constexpr int maxArguments = 8;
        static constexpr int maxArgumentBytes = 40;

        struct Argument
        {
            char type = 0;
            std::uint32_t bits = 0;            // 'i', 'f', 'r'
            std::uint32_t size = 0;            // 's', 'b': the number of bytes the message held
            std::uint8_t numStored = 0;        // how many of them are kept in bytes
            std::array<char, maxArgumentBytes> bytes {};
        };

        std::array<char, maxAddressBytes> address {};
        std::uint32_t addressLength = 0;       // as received
        int numArguments = 0;                  // as received
        std::array<Argument, maxArguments> arguments {};
    };

    static constexpr int oscLogCapacity = 1024;
    /** Set by the editor while its log is shown: received messages are then queued for it. */
    std::atomic<bool> oscLogEnabled { false };
    /** Single writer (the OSC thread), single reader (the editor): at most 1023 messages wait. */
    juce::AbstractFifo oscLogFifo { oscLogCapacity };
    /** Messages offered to the log since the reader last took from it, queued or dropped. */
    std::atomic<int> oscLogPending { 0 };

    /** Hands the queued log messages to take in order and frees their slots; the count taken.
        Each message holds at most OscLogEntry::maxArguments arguments, its texts cut to their
        fixed lengths. Message thread (the editor's timer). */
    int takeOscLog (const std::function<void (const juce::OSCMessage&)>& take);
    /** The same, also handing over how many arguments each message had when it was received.
        With linesOf (the lines a message of so many arguments takes in the log) and the log's
        line limit, messages older than those that fill the log on their own are taken from the
        queue without being handed over, since the log would drop their lines at once. */
    int takeOscLogWithCounts (const std::function<void (const juce::OSCMessage&, int numArguments)>& take,
                              const std::function<int (int numArguments)>& linesOf = nullptr, int lineLimit = 0);
    /** The datagrams dropped while the log was shown since the last call, and resets the count. */
    int takeOscDropped() noexcept { return oscDroppedForLog.exchange (0); }
    /** Every datagram the OSC input dropped since the processor was made. */
    juce::uint64 getOscDroppedCount() const noexcept { return oscDropped.load(); }
    /** Every datagram the OSC input read in full since the processor was made. */
    juce::uint64 getOscAcceptedCount() const noexcept { return oscAccepted.load(); }

    /** A log entry as an OSCMessage; its address, texts and blobs are those kept. */
    static juce::OSCMessage messageFromLogEntry (const OscLogEntry& entry);
    /** Copies what the log keeps of one message into an entry; allocates nothing. */
    static void fillLogEntry (OscLogEntry& entry, const vanto::osc::Datagram& datagram, const vanto::osc::Message& message) noexcept;

    juce::AudioProcessorValueTreeState parameters;

    /** Audio thread only, except Gyrex::setTrackerResetMatrix, which the editor may call. */
    vanto::Gyrex<float> rotator;

    //==============================================================================
    // Head tracker, for the editor. Message thread.

    /** Opens the head tracker when none is connected; nothing when one is. Whether a tracker is
        connected afterwards. */
    bool connectHeadTracker();

    /** The tracker's orientation in degrees for a new zero: a fresh read when the device answers,
        otherwise the angles decoded last (on either thread). */
    void readHeadTrackerOrientation (float& yaw, float& pitch, float& roll);

    /** Writes the angles the tracker last gave the audio thread into the yaw, pitch and roll
        parameters (each only when it differs), once per new set. Message thread: a timer calls
        it every trackerMirrorIntervalMs. */
    void mirrorTrackerAnglesToParameters();
    static constexpr int trackerMirrorIntervalMs = 20;

    // Read by the editor.
    std::atomic<bool> trackerConnected { false };
    std::atomic<bool> trackerEnabled { false };
    std::atomic<bool> microActive { false };
    std::atomic<bool> updateRateTextsPending { true };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<double> lastSampleRate { 0.0 };

private:
    void timerCallback() override { mirrorTrackerAnglesToParameters(); }
    void applyOscMessage (const vanto::osc::Datagram& datagram, const vanto::osc::Message& message);
    void queueForLog (const vanto::osc::Datagram& datagram, const vanto::osc::Message& message) noexcept;
    /** After a state load: binds the OSC input to the stored port when the state leaves OSC on. */
    void rebindStoredOscPort();
    /** Stops the receiver thread and closes its socket; the state is left as it is. */
    void closeOscInput();

    /** A root property of the parameter tree, written under stateLock. */
    void setStateProperty (const juce::Identifier& property, const juce::var& value);

    /** Held while the tree is saved or replaced and while its OSC settings are written: a host may
        save on a thread of its own while the editor connects or disconnects OSC, and a tree copied
        while another thread writes it is torn. Never taken on the audio or receiver thread. */
    mutable juce::CriticalSection stateLock;

    /** The three angles as the parameters and flips give them, before micro movements. */
    void readParameterAngles (float& yaw, float& pitch, float& roll) const noexcept;
    void applyAnglesToRotator (float yaw, float pitch, float roll) noexcept;
    float nextMicroTarget (float maxDegrees) noexcept;
    float microMovementStep (float maxDegrees, int numSamples) noexcept;
    /** Polls the tracker and publishes its angles relative to the zero; yaw, pitch and roll are
        the angles to rotate by. False once the device is gone. Audio thread. */
    bool readTracker (float& yaw, float& pitch, float& roll) noexcept;
    void readTrackerAngles (float& yaw, float& pitch, float& roll) const noexcept;
    /** Whether the tracker published angles that the parameters do not show yet. */
    bool trackerAnglesAwaitMirror() const noexcept;
    static void writeAngle (juce::RangedAudioParameter& parameter, float degrees) noexcept;

    std::unique_ptr<vanto::HeadTracker> tracker;
    /** The orientation the tracker reported last, before any zero is applied. */
    std::array<std::atomic<float>, 3> lastTrackerAngles {};
    /** The angles relative to the zero that the audio thread last took from the tracker, and how
        many sets it has published; the mirror notes the last set it wrote into the parameters.
        Until then the audio thread goes on using these angles, also once the tracker stops
        driving, so the rotation never steps back to older parameter values. */
    std::array<std::atomic<float>, 3> trackerAngles {};
    std::atomic<juce::uint32> trackerAnglesPublished { 0 }, trackerAnglesMirrored { 0 };

    class OscReceiverThread;
    std::unique_ptr<OscReceiverThread> oscReceiver;
    std::atomic<int> oscBoundPort { 0 };
    /** The log's queued entries, allocated once: the queue's memory never grows. */
    std::vector<OscLogEntry> oscLogEntries;
    vanto::osc::Datagram oscDatagram; // the receiver thread's
    std::atomic<juce::uint64> oscDropped { 0 }, oscAccepted { 0 };
    std::atomic<int> oscDroppedForLog { 0 };

    int microCounter = 0;
    float microOffset = 0.0f;
    int microPeriod = 19200;
    float microSlope = 0.0f, microTarget = 0.0f, microStart = 0.0f;
    juce::Random microRandom;

    double currentSampleRate = 48000.0;

    juce::RangedAudioParameter* yawParameter = nullptr;
    juce::RangedAudioParameter* pitchParameter = nullptr;
    juce::RangedAudioParameter* rollParameter = nullptr;
    juce::RangedAudioParameter* enableConnectionParameter = nullptr;

    std::atomic<float>* enableConnection = nullptr;
    std::atomic<float>* yaw = nullptr;
    std::atomic<float>* pitch = nullptr;
    std::atomic<float>* roll = nullptr;
    std::atomic<float>* updateRate = nullptr;
    std::atomic<float>* microMovements = nullptr;
    std::atomic<float>* yawFlip = nullptr;
    std::atomic<float>* pitchFlip = nullptr;
    std::atomic<float>* rollFlip = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GyrexAudioProcessor)
};
