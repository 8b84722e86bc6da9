#include "support.h"

#include "core/logging.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// Removes the folder at exit; a crash leaves it behind for a look at the last input's files.
struct WorkDir {
    WorkDir()
    {
        std::string pattern = (fs::temp_directory_path() / "ka-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("cannot make a temporary folder under " + fs::temp_directory_path().string());
        path = pattern;
    }
    ~WorkDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

} // namespace

const fs::path& work_dir()
{
    static const WorkDir dir;
    return dir.path;
}

fs::path write_file(std::string_view name, std::string_view bytes)
{
    fs::path path = work_dir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        fail("cannot write " + path.string());
    return path;
}

void silence_log()
{
    core::logging::set_sink([](std::string_view) {});
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "\n==== fuzz target check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz

// libFuzzer's set-up hook, the same for every target.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_log();
    return 0;
}
