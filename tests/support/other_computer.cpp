#include "support/other_computer.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ka_test {

namespace {

// A file of `text` in `scratch` mounted over `target`; true when `target` is not there at all.
bool mount_over(const std::filesystem::path& target, const std::filesystem::path& scratch,
                const std::string& text)
{
    std::error_code ec;
    if (!std::filesystem::exists(target, ec))
        return true;
    // A file of this process's own: another process becoming the same computer at once must
    // not empty it while this one reads through it.
    const std::filesystem::path source =
        scratch / (target.filename().string() + "-" + std::to_string(::getpid()));
    std::ofstream(source) << text << "\n";
    return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

bool become_another_computer(const std::string& name, const std::filesystem::path& scratch)
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0)
        return false;
    // Our mounts stay ours.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::filesystem::path ids = scratch / ("computer-" + name);
    std::error_code ec;
    std::filesystem::create_directories(ids, ec);
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", std::hash<std::string>{}(name));
    const std::string boot = std::string(id, 8) + "-" + std::string(id + 8, 4) + "-" +
                             std::string(id + 12, 4) + "-" + std::string(id + 16, 4) + "-" +
                             std::string(id + 20, 12);
    if (!mount_over("/etc/machine-id", ids, id) ||
        !mount_over("/proc/sys/kernel/random/boot_id", ids, boot))
        return false;
    if (::sethostname(name.data(), name.size()) != 0)
        return false;
    ::setenv("KA_TEST_LOCKS", "record", 1);
    return true;
}

} // namespace ka_test
