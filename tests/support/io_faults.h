#pragma once

// Looks at one file that fail as a disk or a network may make them fail (io_faults.cpp, linked
// into the test program): lstat(), stat() and open() of any path whose last component is the
// chosen name fail with the chosen error, whatever is there. And looking a user up by number
// (getpwuid_r) failing as it does while the directory service is out of reach.

#include <string>

namespace ka_test {

// For its scope, every look at a file named `name` fails with `error`.
class FailingLooks {
public:
    FailingLooks(std::string name, int error);
    ~FailingLooks();
    FailingLooks(const FailingLooks&) = delete;
    FailingLooks& operator=(const FailingLooks&) = delete;
};

// For its scope, and in the processes forked meanwhile, every look-up of a user by number fails
// with `error`, so that no login name can be had.
class FailingUserLookups {
public:
    explicit FailingUserLookups(int error);
    ~FailingUserLookups();
    FailingUserLookups(const FailingUserLookups&) = delete;
    FailingUserLookups& operator=(const FailingUserLookups&) = delete;
};

} // namespace ka_test
