/*
 * Defines functions with the C library's own names, so that calls from the test program bind to
 * these first. Each adds one to a counter of the calling thread, then hands its arguments to the
 * next definition of that name and returns its result. Counting comes before the call, so a failed
 * attempt counts too.
 */
#include "FileAccessCounter.h"

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Not reset anywhere here, so a test compares readings taken before and after the code it watches,
// on the thread that runs it.
thread_local long long fileAccesses = 0;

// RTLD_NEXT skips this object's own definition; a plain call by name would recurse. Function must
// match the real signature, as the cast checks nothing.
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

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

// The function hides the type of the same name, hence the keyword struct in the parameter.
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

namespace vanto::test
{
long long fileAccessesOnThisThread() noexcept { return fileAccesses; }
} // namespace vanto::test
