#pragma once

// The file system's locks as a test chooses them (lock_model.cpp, linked into the test program).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

// The exclusive flock() calls made, and a step to take after each one that succeeded.
extern std::atomic<int> ka_test_flock_calls;
extern void (*ka_test_after_flock)();
// A step to take after each ftruncate().
extern void (*ka_test_after_ftruncate)();
// A step to take before each exclusive flock(), with its descriptor.
extern void (*ka_test_before_flock)(int fd);
// A step to take before each rename(), with its target.
extern void (*ka_test_before_rename)(const char* to);
// A step to take before each fsync(), with its descriptor.
extern void (*ka_test_before_fsync)(int fd);
// The next renames that succeed are answered as failed (ENOENT).
extern std::atomic<int> ka_test_lost_rename_replies;
// The next removals (unlink) fail with ka_test_removal_error, removing nothing.
extern std::atomic<int> ka_test_failing_removals;
extern std::atomic<int> ka_test_removal_error;

namespace ka_test {

// KA_TEST_LOCKS for the scope of a test and the processes it forks: "none", "slow-none" (after
// half a second) and "unsupported" offer no locks, "nfs" locks only through a handle open for
// writing, "record" carries flock() out as a record lock (another computer's locks, which never
// meet this one's flock()), anything else leaves the system's.
class LockModel {
public:
    explicit LockModel(const char* model) { ::setenv("KA_TEST_LOCKS", model, 1); }
    ~LockModel() { ::unsetenv("KA_TEST_LOCKS"); }
    LockModel(const LockModel&) = delete;
    LockModel& operator=(const LockModel&) = delete;
};

// KA_LOCK_BOUND_MS for the scope of a test and the processes it forks: how long a lock's holder
// may show no sign of life before it is taken over (core::lock_bound()).
class LockBound {
public:
    explicit LockBound(std::chrono::milliseconds bound)
    {
        ::setenv("KA_LOCK_BOUND_MS", std::to_string(bound.count()).c_str(), 1);
    }
    ~LockBound() { ::unsetenv("KA_LOCK_BOUND_MS"); }
    LockBound(const LockBound&) = delete;
    LockBound& operator=(const LockBound&) = delete;
};

} // namespace ka_test
