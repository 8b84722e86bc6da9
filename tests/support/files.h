#pragma once

// Reading and writing whole files in tests.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ka_test {

// The file's bytes; the empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `bytes` as the whole file, creating its folder first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Every entry of a zip package by name, uncompressed; a failure of the test
// and what could be read when the package does not open.
std::map<std::string, std::string> zip_entries(const std::filesystem::path& package);

// The names the temporary files of the next `count` saves of `target` by this process will be
// tried under, in order (finding them spends one name), so that a test can plant something
// there first.
std::vector<std::filesystem::path> next_temporaries(const std::filesystem::path& target, int count);

// Leaves a socket at `path`, as a program that listened there does; false when it cannot.
bool make_socket_file(const std::filesystem::path& path);

// The process's file mode mask, set for a scope: `mask` from now, the earlier one again at its
// end, however the test leaves it.
class ScopedMask {
public:
    explicit ScopedMask(mode_t mask) : earlier_(::umask(mask)) {}
    ~ScopedMask() { ::umask(earlier_); }
    ScopedMask(const ScopedMask&) = delete;
    ScopedMask& operator=(const ScopedMask&) = delete;

    void set(mode_t mask) const { ::umask(mask); }

private:
    mode_t earlier_;
};

} // namespace ka_test
