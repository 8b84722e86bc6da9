#include "core/lock_holder.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace core {

namespace {

std::string first_line_of(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name()
{
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return "?";
    return name.data();
}

std::string boot_id()
{
    static const std::string id = first_line_of("/proc/sys/kernel/random/boot_id");
    return id;
}

// The start of process `pid` since boot (field 22 of its stat line), or nothing when it cannot
// be read; `gone` tells whether that is because there is no such process, or one that ended and
// waits only for its parent to collect its status.
std::optional<std::string> process_start(long long pid, bool& gone)
{
    gone = false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        gone = errno == ENOENT;
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    const ssize_t size = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    const std::string line(buffer.data(), static_cast<std::size_t>(size));
    // The command name may hold spaces and brackets: the fields start after its last one.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int n = 3; n <= 22; ++n) {
        if (!(fields >> field))
            return std::nullopt;
        if (n == 3 && (field == "Z" || field == "X")) {
            gone = true;
            return std::nullopt;
        }
    }
    return field;
}

std::string user_name()
{
    const uid_t uid = ::geteuid();
    if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return std::to_string(uid);
}

std::string new_token()
{
    std::random_device source;
    std::ostringstream hex;
    hex << std::hex << source() << source() << source() << source();
    return hex.str();
}

} // namespace

LockHolder LockHolder::self()
{
    LockHolder me;
    me.host = host_name();
    me.boot = boot_id();
    me.pid = ::getpid();
    bool gone = false;
    me.start = process_start(me.pid, gone).value_or("");
    me.user = user_name();
    me.token = new_token();
    return me;
}

std::string LockHolder::text() const
{
    return "host=" + host + "\nboot=" + boot + "\npid=" + std::to_string(pid) + "\nstart=" + start +
           "\nuser=" + user + "\ntoken=" + token + "\n";
}

std::optional<LockHolder> LockHolder::parse(std::string_view text)
{
    LockHolder holder;
    bool has_pid = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short: the last line may be too
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (key == "host") {
            holder.host = value;
        } else if (key == "boot") {
            holder.boot = value;
        } else if (key == "pid") {
            try {
                std::size_t used = 0;
                holder.pid = std::stoll(value, &used);
                has_pid = used == value.size() && holder.pid > 0;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else if (key == "start") {
            holder.start = value;
        } else if (key == "user") {
            holder.user = value;
        } else if (key == "token") {
            holder.token = value;
        }
    }
    if (!has_pid || holder.host.empty() || holder.token.empty())
        return std::nullopt;
    return holder;
}

namespace {

std::string describe(const LockHolder& holder, const char* process, const char* on)
{
    return (holder.user.empty() ? std::string() : holder.user + ", ") + process + " " +
           std::to_string(holder.pid) + " " + on + " " + holder.host;
}

} // namespace

std::string LockHolder::description() const
{
    return describe(*this, "process", "on");
}

std::string LockHolder::description_fr() const
{
    return describe(*this, "processus", "sur");
}

HolderFate judge(const LockHolder& holder)
{
    if (holder.host != host_name())
        return HolderFate::Unknown;
    const std::string boot = boot_id();
    if (!holder.boot.empty() && !boot.empty() && holder.boot != boot)
        return HolderFate::Ended;
    bool gone = false;
    const auto start = process_start(holder.pid, gone);
    if (gone)
        return HolderFate::Ended;
    if (start)
        return !holder.start.empty() && *start != holder.start ? HolderFate::Ended
                                                               : HolderFate::Running;
    // /proc hides other users' processes here: ask the system whether the number is in use.
    if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH)
        return HolderFate::Ended;
    return HolderFate::Unknown;
}

} // namespace core
