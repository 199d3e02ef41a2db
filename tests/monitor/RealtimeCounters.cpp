/*
 * Replaces global operator new and delete and the C library's file functions for the whole
 * program. Each new or file call first raises a thread-local counter and then passes on to malloc,
 * aligned_alloc or the next definition of the same function. Nothing resets the counters, so a
 * caller reads one before and after the code it measures and compares the two values.
 */
#include "RealtimeCounters.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

namespace
{
// Thread-local, so work on other threads does not disturb a measurement and counting needs no
// lock.
thread_local long long allocations = 0;
thread_local long long fileAccesses = 0;

void* counted (std::size_t size)
{
    // Raised before malloc runs, so a failed attempt counts too.
    ++allocations;
    // malloc may return null for 0 bytes, which would look like a failure here, so an empty
    // request asks for 1 byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocations;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 give 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (align, (std::max<std::size_t> (size, 1) + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT skips the definition in this program; a plain lookup could find the wrapper itself
    // and recurse without end.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

void* operator new (std::size_t size) { return counted (size); }
void* operator new[] (std::size_t size) { return counted (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
// The nothrow forms report failure by returning malloc's null, so they cannot go through
// counted(), which throws.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { ++allocations; return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { ++allocations; return std::malloc (size == 0 ? 1 : size); }
// Memory from malloc and from aligned_alloc is released by free alike, so the sized and aligned
// forms below can ignore their extra arguments.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// The C library's file functions, counted and passed on.
extern "C"
{
int open (const char* path, int flags, ...)
{
    ++fileAccesses;
    va_list args;
    va_start (args, flags);
    const auto mode = static_cast<mode_t> (va_arg (args, int));
    va_end (args);
    return next<int (*) (const char*, int, mode_t)> ("open") (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    ++fileAccesses;
    va_list args;
    va_start (args, flags);
    const auto mode = static_cast<mode_t> (va_arg (args, int));
    va_end (args);
    return next<int (*) (const char*, int, mode_t)> ("open64") (path, flags, mode);
}

int openat (int folder, const char* path, int flags, ...)
{
    ++fileAccesses;
    va_list args;
    va_start (args, flags);
    const auto mode = static_cast<mode_t> (va_arg (args, int));
    va_end (args);
    return next<int (*) (int, const char*, int, mode_t)> ("openat") (folder, path, flags, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    ++fileAccesses;
    return next<FILE* (*) (const char*, const char*)> ("fopen") (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    ++fileAccesses;
    return next<FILE* (*) (const char*, const char*)> ("fopen64") (path, mode);
}

int stat (const char* path, struct stat* result)
{
    ++fileAccesses;
    return next<int (*) (const char*, struct stat*)> ("stat") (path, result);
}

int stat64 (const char* path, struct stat64* result)
{
    ++fileAccesses;
    return next<int (*) (const char*, struct stat64*)> ("stat64") (path, result);
}

int lstat (const char* path, struct stat* result)
{
    ++fileAccesses;
    return next<int (*) (const char*, struct stat*)> ("lstat") (path, result);
}

int access (const char* path, int mode)
{
    ++fileAccesses;
    return next<int (*) (const char*, int)> ("access") (path, mode);
}
}

namespace realtime_counters
{
long long allocationsOnThisThread() noexcept { return allocations; }
long long fileAccessesOnThisThread() noexcept { return fileAccesses; }
} // namespace realtime_counters
