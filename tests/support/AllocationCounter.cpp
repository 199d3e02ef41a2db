// Every allocation through global operator new is counted per thread, so tests can show that the
// real-time paths allocate nothing. Compile this file into a test to replace the operators.

#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// The throwing helpers and the nothrow operators raise this count before asking the C heap, so a
// failed request counts too, while deletes leave it alone. Being per thread, it needs no lock.
thread_local long long allocationCounter = 0;

void* countedAllocation (std::size_t size)
{
    ++allocationCounter;
    // malloc may return null for zero bytes, which would look like failure here, so one byte is
    // requested instead.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation (std::size_t size, std::align_val_t alignment)
{
    ++allocationCounter;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128,
    // and 0 bytes become 64.
    const auto rounded = (std::max<std::size_t> (size, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAllocation (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAllocation (size, a); }
// Cannot share countedAllocation, whose throw would end the program in a noexcept function; null
// reports failure instead.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationCounter;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationCounter;
    return std::malloc (size == 0 ? 1 : size);
}
// free releases both malloc and aligned_alloc memory, so every delete form can ignore size and
// alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vanto::test
{
long long allocationsOnThisThread() noexcept
{
    // Never reset, and blind to allocations made by other threads.
    return allocationCounter;
}
} // namespace vanto::test
