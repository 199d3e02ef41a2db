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
        is gone, 1 when the device was busy on another thread and this poll was skipped (the
        angles are then left as they were). Audio thread; must not allocate or wait. */
    virtual int readOrientation (float& yaw, float& pitch, float& roll) noexcept = 0;
};

/** Result of HeadTracker::readOrientation when the poll was skipped. */
inline constexpr int headTrackerSkipped = 1;

/** A tracker that never finds a device (tests, and hosts where no USB tracker is wanted). */
class NoHeadTracker final : public HeadTracker
{
public:
    bool start() override { return false; }
    int readOrientation (float&, float&, float&) noexcept override { return -1; }
};
} // namespace vanto
