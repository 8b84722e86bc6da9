#pragma once

// A temporary folder for one test, removed with all it holds when the test ends.

#include <filesystem>
#include <string>

namespace ka_test {

// A new, empty folder under the system's temporary folder. The destructor
// first gives the owner back every right on the folder (a test may have
// taken them away), then removes it; it never throws. The constructor throws
// std::runtime_error when no folder can be made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace ka_test
