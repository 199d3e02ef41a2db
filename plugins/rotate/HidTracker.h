#pragma once

#include "HeadTracker.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace vanto
{
//==============================================================================
/** One HID device as an enumeration lists it. */
struct HidDeviceInfo
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool hasProductString = false;
    std::wstring productString;
};

/** An open HID device. Closing happens in the destructor. */
class HidDevice
{
public:
    virtual ~HidDevice() = default;

    /** Reads the next input report without waiting: its length, 0 when none arrived since the
        last read, -1 when the device is gone. Never writes more than maxLength bytes. A device
        may keep only its newest report; reading until 0 always ends at the newest. */
    virtual int readNonBlocking (std::uint8_t* buffer, std::size_t maxLength) noexcept = 0;
};

/** The few HID services the head tracker needs, so that tests can script them. */
class HidBackend
{
public:
    virtual ~HidBackend() = default;

    /** Every HID device present now. */
    virtual std::vector<HidDeviceInfo> enumerate() = 0;

    /** Opens the first device with these IDs, with reads that never wait; null on failure. */
    virtual std::unique_ptr<HidDevice> open (std::uint16_t vendorId, std::uint16_t productId) = 0;
};

/** The real backend on hidapi (hidraw on Linux). hidapi has one state per process, so it is
    initialised by the first live backend and shut down by the last one, never under another
    instance that still uses it. An open device queues its reports in memory from a thread of its
    own, so reading one (on the audio thread) makes no system call. */
class HidapiBackend final : public HidBackend
{
public:
    HidapiBackend();
    ~HidapiBackend() override;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (std::uint16_t vendorId, std::uint16_t productId) override;

    /** How many backends hold hidapi's process state now. */
    static int liveCount();

private:
    bool initialised = false;
};

/** The newest input report of a device, handed from the device's reader thread to the thread
    that polls it: one writer, one reader, no lock, no allocation, no waiting (three slots that
    the two sides swap). The writer merges each report into the one before it (a short report
    overwrites only the bytes it carries), so the reader takes the device's latest bytes whole,
    however many reports arrived since it last looked, and never an older one. */
class LatestHidReport
{
public:
    static constexpr std::size_t maxReportLength = 256;

    /** Writer: a new report of the first min(length, maxReportLength) bytes; nothing for length 0 or less. */
    void publish (const std::uint8_t* bytes, int length) noexcept;
    /** Writer: the device is gone. */
    void markGone() noexcept { gone = true; }

    /** Reader: when a report arrived since the last take, the newest merged report's length
        (copied, cut at maxLength); else 0, or -1 when the device is gone. */
    int take (std::uint8_t* buffer, std::size_t maxLength) noexcept;

private:
    struct Slot
    {
        std::array<std::uint8_t, maxReportLength> bytes {};
        int length = 0;
    };
    static constexpr int slotMask = 3, freshFlag = 4;

    std::array<Slot, 3> slots {};
    /** The slot between the two sides, with freshFlag while it holds a report not yet taken. */
    std::atomic<int> between { 1 };
    int writing = 0, reading = 2; // each side's own slot
    Slot merged;                  // the writer's running report
    std::atomic<bool> gone { false };
};

//==============================================================================
/** The orientation in degrees that an EDTracker report carries. */
struct EdTrackerAngles
{
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
};

/** One raw 16-bit field of the report in degrees: 0 .. 65535 spans one turn, taken to
    [-180, 180] and negated, so the angle falls as the raw value grows. */
float edTrackerFieldToDegrees (std::uint16_t raw) noexcept;

/** Decodes bytes 1..6 of a report of at least seven bytes: yaw, pitch, roll as little-endian
    unsigned 16-bit fields. Byte 0 (the report ID) is not used. */
EdTrackerAngles decodeEdTrackerReport (const std::uint8_t* report) noexcept;

//==============================================================================
/** Finds an EDTracker among the HID devices, opens it and decodes its reports.
    Not locked: callers make sure that its calls never overlap (see EdHeadTracker). */
class hid_juce
{
public:
    static constexpr std::size_t reportSize = 256;
    /** At most this many reads per call, so no device can hold the caller. */
    static constexpr int maxReadsPerCall = 1024;

    explicit hid_juce (HidBackend& backend, juce::String productName = "EDTracker");
    ~hid_juce();

    /** Enumerates the devices and opens the last one whose product string contains the product
        name; true when a device is open. Reports failures on the standard output stream. */
    bool startEdTracker();

    /** Reads every report that arrived since the last call, without waiting, and decodes the
        newest: 0 when the angles hold an orientation, -1 when no device is open or it is gone.
        So the angles never lag behind the head, however fast the device reports or however
        long nobody asked. No allocation. */
    int getEdTrackerOrientation() noexcept;

    bool isOpen() const noexcept { return device != nullptr; }

    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    int lastReadLength = 0;
    std::uint16_t vendorId = 0, productId = 0;
    bool deviceFound = false;
    juce::String matchedProduct;

private:
    HidBackend& backend;
    std::unique_ptr<HidDevice> device;
    juce::String productName;
    /** The newest report: a short report overwrites only the bytes it carries, the others keep
        those of the last longer report. */
    std::array<std::uint8_t, reportSize> report {};
    std::array<std::uint8_t, reportSize> incoming {};

    JUCE_DECLARE_NON_COPYABLE (hid_juce)
};

//==============================================================================
/** The EDTracker as the processor's head tracker. One lock guards the device: the message
    thread takes it to open or read, the audio thread only tries it and skips the poll when the
    message thread holds it, so the device is never closed or reopened under a read. */
class EdHeadTracker final : public HeadTracker
{
public:
    /** Uses the real hidapi backend. */
    EdHeadTracker();
    /** Uses the given backend (tests). */
    explicit EdHeadTracker (std::unique_ptr<HidBackend> backend);
    ~EdHeadTracker() override;

    bool start() override;
    int readOrientation (float& yaw, float& pitch, float& roll) noexcept override;

private:
    std::unique_ptr<HidBackend> backend;
    std::mutex deviceLock;
    hid_juce reader;
};
} // namespace vanto
