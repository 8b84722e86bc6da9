#pragma once

// The file system's locks as a test chooses them (lock_model.cpp, linked into the test program).

#include <atomic>
#include <cstdlib>

// The exclusive flock() calls made, and a step to take after each one that succeeded.
extern std::atomic<int> ka_test_flock_calls;
extern void (*ka_test_after_flock)();
// A step to take after each ftruncate().
extern void (*ka_test_after_ftruncate)();
// A step to take before each exclusive flock(), with its descriptor.
extern void (*ka_test_before_flock)(int fd);
// A step to take before each rename(), with its target.
extern void (*ka_test_before_rename)(const char* to);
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

} // namespace ka_test
