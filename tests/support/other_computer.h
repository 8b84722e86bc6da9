#pragma once

// Running part of a test as another computer that shares this one's files: a process of its own
// with another host name, machine id and boot id, whose locks never meet this computer's.

#include <filesystem>
#include <string>

namespace ka_test {

// The exit status of a child process that could not become another computer (it needs root, for
// a mount and host-name namespace of its own).
inline constexpr int kNoOtherComputer = 77;

// In a child process: from now on runs as the computer `name`, its identity files kept in
// `scratch` (an existing folder of the test's), and its flock() carried out as a record lock
// (KA_TEST_LOCKS=record, with support/lock_model.cpp linked in), which Linux keeps apart from
// flock(): as a file server's own user and its clients, or computers whose locks stay their own.
// false when it cannot.
bool become_another_computer(const std::string& name, const std::filesystem::path& scratch);

// The same for a clone of this computer (an image copied without resetting its machine id or its
// name): this computer's machine id and host name, a boot of its own (drawn from `boot_seed`).
bool become_a_clone(const std::string& boot_seed, const std::filesystem::path& scratch);

} // namespace ka_test
