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

// The boot id and machine id a computer called `name` gets: a digest of the name.
std::string id_of(const std::string& name)
{
    char id[33];
    std::snprintf(id, sizeof id, "%032zx", std::hash<std::string>{}(name));
    return id;
}

std::string boot_id_of(const std::string& name)
{
    const std::string id = id_of(name);
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
           id.substr(16, 4) + "-" + id.substr(20, 12);
}

// In a mount and host-name namespace of its own, with its own view of the identity files.
bool own_namespaces()
{
    // Our mounts stay ours.
    return ::unshare(CLONE_NEWNS | CLONE_NEWUTS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Becomes a computer whose identity files are kept in `ids`: its own boot `boot`, and where
// given, its own machine id and host name.
bool become(const std::filesystem::path& ids, const std::string& boot,
            const std::string& machine, const std::string& host)
{
    if (!own_namespaces())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(ids, ec);
    if ((!machine.empty() && !mount_over("/etc/machine-id", ids, machine)) ||
        !mount_over("/proc/sys/kernel/random/boot_id", ids, boot) ||
        (!host.empty() && ::sethostname(host.data(), host.size()) != 0))
        return false;
    ::setenv("KA_TEST_LOCKS", "record", 1);
    return true;
}

} // namespace

bool become_another_computer(const std::string& name, const std::filesystem::path& scratch)
{
    return become(scratch / ("computer-" + name), boot_id_of(name), id_of(name), name);
}

bool become_a_clone(const std::string& boot_seed, const std::filesystem::path& scratch)
{
    return become(scratch / ("clone-" + boot_seed), boot_id_of("clone-" + boot_seed), "", "");
}

} // namespace ka_test
