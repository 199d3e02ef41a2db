#pragma once

#include <memory>

namespace vanto
{
/** A head tracker that reports its orientation as yaw, pitch and roll in degrees. */
class HeadTracker
{
public:
    virtual ~HeadTracker() = default;

    /** Looks for the device and opens it; whether one is now open. Message thread. */
    virtual bool start() = 0;

    /** Reads the newest orientation without blocking: 0 when angles were read, -1 when the device
        is gone. Audio thread; must not allocate or wait. */
    virtual int readOrientation (float& yaw, float& pitch, float& roll) noexcept = 0;
};

/** Stands in for the USB head tracker until its reader exists: there is never a device. */
class NoHeadTracker final : public HeadTracker
{
public:
    bool start() override { return false; }
    int readOrientation (float&, float&, float&) noexcept override { return -1; }
};
} // namespace vanto
