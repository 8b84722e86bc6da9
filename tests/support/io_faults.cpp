/*
 * Stands in for open() and getpwuid_r() in the test program and lends failure_for() to the lock
 * model's stat() and lstat(). The scope objects only set and clear globals; the replaced calls
 * read these, then fail or pass on to the system. There is one slot for each kind of fault, so
 * scopes of one kind must not overlap: the first to end clears the fault for both.
 */
#include "support/io_faults.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

namespace {

std::mutex g_guard;
std::string g_name; // empty: no look fails
std::atomic<int> g_error{0};
std::atomic<int> g_user_lookup_error{0};

// The error a look at `path` fails with; 0 when it goes to the system.
int failure_for(const char* path)
{
    // Tested before locking, so calls made while no fault is set take no mutex.
    if (g_error == 0 || path == nullptr)
        return 0;
    const char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    const std::lock_guard<std::mutex> lock(g_guard);
    // The error is read again under the lock, since the scope may have ended meanwhile.
    return g_name == last ? g_error.load() : 0;
}

template <typename Function> Function next(const char* name)
{
    // RTLD_NEXT skips this program's own definition; calling the function by name would come back
    // here without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

namespace ka_test {

FailingLooks::FailingLooks(std::string name, int error)
{
    const std::lock_guard<std::mutex> lock(g_guard);
    g_name = std::move(name);
    g_error = error;
}

FailingLooks::~FailingLooks()
{
    const std::lock_guard<std::mutex> lock(g_guard);
    g_error = 0;
    g_name.clear();
}

FailingUserLookups::FailingUserLookups(int error)
{
    g_user_lookup_error = error;
}

FailingUserLookups::~FailingUserLookups()
{
    g_user_lookup_error = 0;
}

} // namespace ka_test

// lstat() and stat() are the lock model's (lock_model.cpp, linked in beside): it asks this first.
extern int (*ka_test_look_failure)(const char* path);
namespace {
// Runs before main(). The pointer's own null is a constant initialiser, set earlier, so it cannot
// overwrite this.
const bool g_looks_hooked = [] {
    ka_test_look_failure = failure_for;
    return true;
}();
} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    static const auto system_open = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    // A mode may be read only if the caller passed one. O_TMPFILE contains the O_DIRECTORY bit, so
    // it is compared whole.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    if (const int error = failure_for(path); error != 0) {
        errno = error;
        return -1;
    }
    return system_open(path, flags, mode);
}

extern "C" int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                          struct passwd** found)
{
    // getpwuid_r() returns its error instead of setting errno.
    if (const int error = g_user_lookup_error.load(); error != 0) {
        *found = nullptr;
        return error;
    }
    static const auto system_lookup =
        next<int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**)>("getpwuid_r");
    return system_lookup(uid, entry, buffer, size, found);
}
