#pragma once

// Counts, per thread, the files opened or looked at (open, fopen, stat and their relatives), so a
// test can show that a real-time path touches none. Compile FileAccessCounter.cpp into a test to
// replace the C library's functions with counting ones that pass the calls on.
namespace vanto::test
{
long long fileAccessesOnThisThread() noexcept;
} // namespace vanto::test
