#pragma once

namespace vanto::test
{
/** Heap allocations through the global operator new made on the calling thread so far. Available
    to a test executable that links vanto_allocation_counting, which replaces the global operator
    new and delete with counting versions, so tests can show that a real-time path allocates
    nothing. */
long long allocationsOnThisThread() noexcept;
} // namespace vanto::test
