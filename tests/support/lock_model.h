#pragma once

// The file system's locks as a test chooses them (lock_model.cpp, linked into the test program).

#include <atomic>
#include <cstdlib>

// The exclusive flock() calls made, and a step to take after each one that succeeded.
extern std::atomic<int> ka_test_flock_calls;
extern void (*ka_test_after_flock)();
// A step to take after each ftruncate().
extern void (*ka_test_after_ftruncate)();

namespace ka_test {

// KA_TEST_LOCKS for the scope of a test and the processes it forks: "none", "slow-none" (after
// half a second) and "unsupported" offer no locks, "nfs" locks only through a handle open for writing, anything else leaves the
// system's.
class LockModel {
public:
    explicit LockModel(const char* model) { ::setenv("KA_TEST_LOCKS", model, 1); }
    ~LockModel() { ::unsetenv("KA_TEST_LOCKS"); }
    LockModel(const LockModel&) = delete;
    LockModel& operator=(const LockModel&) = delete;
};

} // namespace ka_test
