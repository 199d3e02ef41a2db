#pragma once

#include <ctime>

namespace vanto::bench
{
/** Seconds of processor time the calling thread has used: time the machine spent on other work
    does not count into it. */
inline double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}
} // namespace vanto::bench
