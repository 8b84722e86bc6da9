#pragma once

// Looks at one file that fail as a disk or a network may make them fail (io_faults.cpp, linked
// into the test program): lstat(), stat() and open() of any path whose last component is the
// chosen name fail with the chosen error, whatever is there.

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

} // namespace ka_test
