/*
 * Replays a queue of HID reads in place of real hardware. The test, the backend and each device it
 * opens share one FakeHidScript, so queued reads survive a close and reopen, and the counters can
 * be read after the device is gone. Nothing here locks, so the script must not be changed while
 * another thread is reading.
 */
#pragma once

// A scripted HID backend: the test sets the device list and the reads each opened device returns.

#include "HidTracker.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace rotate_test
{
/** What one read of the fake device returns: report bytes, "none queued" (0) or "gone" (-1). */
struct ScriptedRead
{
    std::vector<std::uint8_t> bytes;
    int result = 0; // used when bytes is empty: 0 or -1

    // A report without bytes reads as none queued, since empty bytes select the result, 0 here.
    static ScriptedRead report (std::vector<std::uint8_t> b) { return { std::move (b), 0 }; }
    static ScriptedRead noneQueued() { return { {}, 0 }; }
    // Covers a single read: after it the queue goes on, and an empty queue gives 0, not -1.
    static ScriptedRead unplugged() { return { {}, -1 }; }
};

struct FakeHidScript
{
    std::vector<vanto::HidDeviceInfo> devices;
    bool openFails = false;
    std::deque<ScriptedRead> reads; // once empty, every read finds nothing queued
    // opens also counts failed attempts, while closes counts destroyed devices: one failure, then
    // one device opened and dropped, give 2 and 1.
    int opens = 0, closes = 0, readCalls = 0;
    std::uint16_t openedVendor = 0, openedProduct = 0;
    std::size_t lastMaxLength = 0;
};

class FakeHidDevice final : public vanto::HidDevice
{
public:
    explicit FakeHidDevice (std::shared_ptr<FakeHidScript> s) : script (std::move (s)) {}
    ~FakeHidDevice() override { ++script->closes; }

    int readNonBlocking (std::uint8_t* buffer, std::size_t maxLength) noexcept override
    {
        ++script->readCalls;
        script->lastMaxLength = maxLength;
        if (script->reads.empty())
            return 0;
        auto next = std::move (script->reads.front());
        script->reads.pop_front();
        if (next.bytes.empty())
            return next.result;
        // A report longer than the buffer is cut: 70 bytes into 64 return 64, and the other 6 are
        // lost.
        const auto n = std::min (next.bytes.size(), maxLength);
        std::copy_n (next.bytes.begin(), n, buffer);
        return static_cast<int> (n);
    }

private:
    std::shared_ptr<FakeHidScript> script;
};

class FakeHidBackend final : public vanto::HidBackend
{
public:
    explicit FakeHidBackend (std::shared_ptr<FakeHidScript> s) : script (std::move (s)) {}

    std::vector<vanto::HidDeviceInfo> enumerate() override { return script->devices; }

    std::unique_ptr<vanto::HidDevice> open (std::uint16_t vendorId, std::uint16_t productId) override
    {
        ++script->opens;
        // The ids are recorded but not checked against devices, so an unlisted one opens too.
        script->openedVendor = vendorId;
        script->openedProduct = productId;
        if (script->openFails)
            return nullptr;
        return std::make_unique<FakeHidDevice> (script);
    }

private:
    std::shared_ptr<FakeHidScript> script;
};

inline vanto::HidDeviceInfo hidDevice (std::uint16_t vendor, std::uint16_t product, const wchar_t* name)
{
    vanto::HidDeviceInfo info;
    info.vendorId = vendor;
    info.productId = product;
    // A null name leaves productString untouched, while an empty one still sets the flag.
    info.hasProductString = name != nullptr;
    if (name != nullptr)
        info.productString = name;
    return info;
}
} // namespace rotate_test
