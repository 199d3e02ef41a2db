#pragma once

namespace vanto::test
{
/** Heap allocations made through global operator new on the calling thread so far. Available to a
    test that compiles AllocationCounter.cpp, which replaces the global operators new and delete
    with counting ones; tests compare the count before and after a real-time path. */
long long allocationsOnThisThread() noexcept;
} // namespace vanto::test
