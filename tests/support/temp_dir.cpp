#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace ka_test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp picks a name no other test process holds, even across suites
    // that ctest runs at once.
    std::string pattern = (fs::temp_directory_path() / "ka-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

} // namespace ka_test
