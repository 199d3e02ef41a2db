#include "HidTracker.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>

namespace vanto
{
//==============================================================================
namespace
{
/** hidapi's process state: initialised by the first live backend, shut down by the last. */
std::mutex hidapiUsersLock;
int hidapiUsers = 0;

/** An open hidraw device. A thread of its own waits for the device's input reports and keeps
    the newest in memory, so a read never touches the device: no system call on the caller's
    thread, no lock, no allocation, and never a stale report after the caller paused. */
class HidapiDevice final : public HidDevice
{
public:
    explicit HidapiDevice (hid_device* d) : handle (d), reader ([this] { readReports(); }) {}

    ~HidapiDevice() override
    {
        stopping = true;
        reader.join(); // the reader waits at most one timeout before it sees the flag
        hid_close (handle);
    }

    int readNonBlocking (std::uint8_t* buffer, std::size_t maxLength) noexcept override
    {
        return reports.take (buffer, maxLength);
    }

private:
    static constexpr int readTimeoutMs = 50;

    void readReports()
    {
        std::array<std::uint8_t, LatestHidReport::maxReportLength> incoming {};
        while (! stopping.load())
        {
            const int n = hid_read_timeout (handle, incoming.data(), incoming.size(), readTimeoutMs);
            if (n < 0)
            {
                reports.markGone(); // unplugged, or the device failed
                return;
            }
            reports.publish (incoming.data(), n);
        }
    }

    hid_device* handle;
    LatestHidReport reports;
    std::atomic<bool> stopping { false };
    std::thread reader; // last: starts once everything it uses exists
};
} // namespace

HidapiBackend::HidapiBackend()
{
    const std::lock_guard<std::mutex> lock (hidapiUsersLock);
    if (hidapiUsers > 0 || hid_init() == 0)
    {
        ++hidapiUsers;
        initialised = true;
    }
}

HidapiBackend::~HidapiBackend()
{
    const std::lock_guard<std::mutex> lock (hidapiUsersLock);
    if (initialised && --hidapiUsers == 0)
        hid_exit();
}

int HidapiBackend::liveCount()
{
    const std::lock_guard<std::mutex> lock (hidapiUsersLock);
    return hidapiUsers;
}

std::vector<HidDeviceInfo> HidapiBackend::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    if (! initialised)
        return devices;

    hid_device_info* list = hid_enumerate (0, 0);
    for (auto* d = list; d != nullptr; d = d->next)
    {
        HidDeviceInfo info;
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.hasProductString = d->product_string != nullptr;
        if (info.hasProductString)
            info.productString = d->product_string;
        devices.push_back (std::move (info));
    }
    hid_free_enumeration (list);
    return devices;
}

std::unique_ptr<HidDevice> HidapiBackend::open (std::uint16_t vendorId, std::uint16_t productId)
{
    if (! initialised)
        return nullptr;

    hid_device* handle = hid_open (vendorId, productId, nullptr);
    if (handle == nullptr)
        return nullptr;
    // Blocking mode with a timeout: only the device's own reader thread waits on it.
    hid_set_nonblocking (handle, 0);
    try
    {
        return std::make_unique<HidapiDevice> (handle);
    }
    catch (...) // no thread or memory for the reader: the device is not left open
    {
        hid_close (handle);
        return nullptr;
    }
}

//==============================================================================
void LatestHidReport::publish (const std::uint8_t* bytes, int length) noexcept
{
    if (length <= 0)
        return;
    const auto n = std::min (static_cast<std::size_t> (length), maxReportLength);
    std::copy_n (bytes, n, merged.bytes.begin());
    merged.length = std::max (merged.length, static_cast<int> (n));

    slots[static_cast<std::size_t> (writing)] = merged;
    writing = between.exchange (writing | freshFlag, std::memory_order_acq_rel) & slotMask;
}

int LatestHidReport::take (std::uint8_t* buffer, std::size_t maxLength) noexcept
{
    // Read the flag before looking for a report, so a report published just before the device
    // went is still delivered.
    const bool wasGone = gone.load();
    if ((between.load (std::memory_order_acquire) & freshFlag) == 0)
        return wasGone ? -1 : 0;

    reading = between.exchange (reading, std::memory_order_acq_rel) & slotMask;
    const auto& slot = slots[static_cast<std::size_t> (reading)];
    const auto n = std::min (static_cast<std::size_t> (slot.length), maxLength);
    std::copy_n (slot.bytes.begin(), n, buffer);
    return static_cast<int> (n);
}

//==============================================================================
float edTrackerFieldToDegrees (std::uint16_t raw) noexcept
{
    float a = static_cast<float> (raw) / 65535.0f * 360.0f;
    if (a > 180.0f)
        a = -360.0f + a;
    return -a;
}

EdTrackerAngles decodeEdTrackerReport (const std::uint8_t* report) noexcept
{
    const auto field = [report] (int offset) {
        return static_cast<std::uint16_t> (report[offset] | (report[offset + 1] << 8));
    };
    return { edTrackerFieldToDegrees (field (1)), edTrackerFieldToDegrees (field (3)), edTrackerFieldToDegrees (field (5)) };
}

//==============================================================================
hid_juce::hid_juce (HidBackend& b, juce::String name) : backend (b), productName (std::move (name)) {}

hid_juce::~hid_juce() = default;

bool hid_juce::startEdTracker()
{
    for (const auto& info : backend.enumerate())
    {
        if (! info.hasProductString)
            continue;

        // The product string as 8-bit text: the low byte of each wide character.
        std::string narrow;
        narrow.reserve (info.productString.size());
        for (const wchar_t c : info.productString)
            narrow.push_back (static_cast<char> (static_cast<unsigned char> (static_cast<unsigned int> (c) & 0xffu)));
        const auto text = juce::String (juce::CharPointer_ASCII (narrow.c_str()));

        // The last matching device wins; a match is kept until a later one replaces it.
        if (text.contains (productName))
        {
            vendorId = info.vendorId;
            productId = info.productId;
            deviceFound = true;
            matchedProduct = text;
        }
    }

    report.fill (0);
    incoming.fill (0);
    lastReadLength = 0;

    if (deviceFound && matchedProduct.contains (productName))
    {
        device.reset();
        device = backend.open (vendorId, productId);
        if (device != nullptr)
            return true;
        std::cout << "unable to open device" << std::endl;
        return false;
    }

    std::cout << "no EDTracker connected" << std::flush;
    return false;
}

int hid_juce::getEdTrackerOrientation() noexcept
{
    if (device == nullptr)
        return -1;

    // Everything that arrived since the last call, oldest first: the newest report wins, and a
    // short one overwrites only the bytes it carries.
    int newest = 0;
    bool gone = false;
    for (int i = 0; i < maxReadsPerCall; ++i)
    {
        const int n = device->readNonBlocking (incoming.data(), incoming.size());
        if (n <= 0)
        {
            gone = n < 0;
            break;
        }
        std::copy_n (incoming.begin(), std::min (static_cast<std::size_t> (n), report.size()), report.begin());
        newest = n;
    }

    if (gone && newest == 0)
    {
        lastReadLength = -1;
        return -1; // the angles stay as they were
    }

    const auto angles = decodeEdTrackerReport (report.data());
    yaw = angles.yaw;
    pitch = angles.pitch;
    roll = angles.roll;
    lastReadLength = gone ? -1 : newest;
    return gone ? -1 : 0;
}

//==============================================================================
EdHeadTracker::EdHeadTracker() : EdHeadTracker (std::make_unique<HidapiBackend>()) {}

EdHeadTracker::EdHeadTracker (std::unique_ptr<HidBackend> b) : backend (std::move (b)), reader (*backend) {}

EdHeadTracker::~EdHeadTracker() = default;

bool EdHeadTracker::start()
{
    const std::lock_guard<std::mutex> lock (deviceLock);
    return reader.startEdTracker();
}

int EdHeadTracker::readOrientation (float& y, float& p, float& r) noexcept
{
    std::unique_lock<std::mutex> lock (deviceLock, std::try_to_lock);
    if (! lock.owns_lock())
        return headTrackerSkipped;

    if (reader.getEdTrackerOrientation() != 0)
        return -1;
    y = reader.yaw;
    p = reader.pitch;
    r = reader.roll;
    return 0;
}
} // namespace vanto
