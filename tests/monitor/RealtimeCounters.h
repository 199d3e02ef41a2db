#pragma once

// Counts, per thread, the allocations through global operator new and the files opened or looked
// at (open, fopen, stat and their relatives), so a test can show that a real-time path does
// neither. The definitions replace the library's in the test program that includes
// RealtimeCounters.cpp.
namespace realtime_counters
{
long long allocationsOnThisThread() noexcept;
long long fileAccessesOnThisThread() noexcept;
} // namespace realtime_counters
