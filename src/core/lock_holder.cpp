#include "core/lock_holder.h"

#include "core/text.h"
#include "core/user.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace core {

namespace {

std::string first_line_of(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Read once a process (and thread): a child may run where they differ (another set of mounts,
// another name).
struct ComputerIds {
    pid_t read_by = 0;
    std::string boot;
    std::string machine;
};

const ComputerIds& computer_ids()
{
    thread_local ComputerIds ids;
    if (ids.read_by != ::getpid()) {
        ids.boot = first_line_of("/proc/sys/kernel/random/boot_id");
        ids.machine = first_line_of("/etc/machine-id");
        ids.read_by = ::getpid();
    }
    return ids;
}

std::string host_name()
{
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return "?";
    return name.data();
}

const std::string& boot_id()
{
    return computer_ids().boot;
}

const std::string& machine_id()
{
    return computer_ids().machine;
}

// "pid:[4026531836]" for the process number space this process sees.
std::string this_pid_space()
{
    std::array<char, 64> link{};
    const ssize_t size = ::readlink("/proc/self/ns/pid", link.data(), link.size() - 1);
    return size > 0 ? std::string(link.data(), static_cast<std::size_t>(size)) : std::string();
}

// What /proc shows of a process: its start since boot (field 22 of its stat line) while it
// runs; Ended for one that ended and waits only for its parent to collect its status.
struct ProcessLook {
    enum class Kind { Running, Ended, Missing, Unreadable } kind = Kind::Unreadable;
    std::string start;
};

ProcessLook look_at_process(long long pid)
{
    using Kind = ProcessLook::Kind;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? Kind::Missing : Kind::Unreadable, {}};
    std::array<char, 1024> buffer{};
    const ssize_t size = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (size <= 0)
        return {};
    const std::string line(buffer.data(), static_cast<std::size_t>(size));
    // The command name may hold spaces and brackets: the fields start after its last one.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return {};
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int n = 3; n <= 22; ++n) {
        if (!(fields >> field))
            return {};
        if (n == 3 && (field == "Z" || field == "X"))
            return {Kind::Ended, {}};
    }
    return {Kind::Running, field};
}

// This process's number, drawn at random once (a child draws its own), that starts its tokens.
std::string process_tag()
{
    static std::mutex mutex;
    static pid_t drawn_for = 0;
    static std::string tag;
    const std::lock_guard<std::mutex> guard(mutex);
    if (drawn_for != ::getpid()) {
        std::random_device source;
        const std::uint64_t drawn = (std::uint64_t{source()} << 32) ^ source();
        char text[20];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(drawn));
        tag = text;
        drawn_for = ::getpid();
    }
    return tag;
}

constexpr std::size_t kTagSize = 16;

// Unique to one take: this process's tag, then a count.
std::string new_token()
{
    static std::atomic<std::uint64_t> taken{0};
    char count[20];
    std::snprintf(count, sizeof count, "%llx", static_cast<unsigned long long>(++taken));
    return process_tag() + count;
}

} // namespace

namespace {

// This process, without a token. Looked up once a process, user and thread (a child process, or
// one that became another user, looks again): the user's name may come over the network.
const LockHolder& this_process()
{
    thread_local std::optional<LockHolder> known;
    thread_local uid_t known_user = static_cast<uid_t>(-1);
    if (!known || known->pid != ::getpid() || known_user != ::geteuid()) {
        LockHolder me;
        me.host = host_name();
        me.machine = machine_id();
        me.boot = boot_id();
        me.pid_space = this_pid_space();
        me.pid = ::getpid();
        me.start = look_at_process(me.pid).start;
        me.user = login_name().value_or(std::to_string(::geteuid()));
        me.uid = ::geteuid();
        known = std::move(me);
        known_user = ::geteuid();
    }
    return *known;
}

} // namespace

LockHolder LockHolder::self()
{
    LockHolder me = this_process();
    me.token = new_token();
    return me;
}

std::string LockHolder::text() const
{
    return "host=" + host + "\nmachine=" + machine + "\nboot=" + boot + "\npids=" + pid_space +
           "\npid=" + std::to_string(pid) + "\nstart=" + start + "\nuser=" + user +
           (uid ? "\nuid=" + std::to_string(*uid) : std::string()) + "\ntoken=" + token +
           "\nlock=" + (by_existence ? "existence" : "system") + "\n";
}

namespace {

// The number `text` spells in decimal, all of it, when it lies within [least, most].
std::optional<long long> whole_number(std::string_view text, long long least, long long most)
{
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size() || number < least || number > most)
        return std::nullopt;
    return number;
}

} // namespace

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
        } else if (key == "machine") {
            holder.machine = value;
        } else if (key == "pids") {
            holder.pid_space = value;
        } else if (key == "lock") {
            holder.by_existence = value == "existence";
        } else if (key == "boot") {
            holder.boot = value;
        } else if (key == "pid") {
            // A number no process can have would ask the system about a group of them.
            const auto pid = whole_number(value, 1, std::numeric_limits<pid_t>::max());
            if (!pid)
                return std::nullopt;
            holder.pid = *pid;
            has_pid = true;
        } else if (key == "uid") {
            // (uid_t)-1 stands for no user.
            holder.uid = whole_number(value, 0, std::numeric_limits<uid_t>::max() - 1LL);
            if (!holder.uid)
                return std::nullopt;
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

// The names come from a file: shown as text, on the message's own line.
std::string describe(const LockHolder& holder, const char* process, const char* on)
{
    return (holder.user.empty() ? std::string() : one_line_text(holder.user) + ", ") + process +
           " " + std::to_string(holder.pid) + " " + on + " " + one_line_text(holder.host);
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

namespace {

// Whether process `pid` is gone, judged by the system alone (its /proc entry may be hidden).
bool no_such_process(long long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

bool on_this_computer(const LockHolder& holder)
{
    // A boot id is drawn at random at every start of a computer.
    return !holder.boot.empty() && holder.boot == boot_id();
}

bool made_by_this_process(const LockHolder& holder)
{
    return holder.token.size() > kTagSize && holder.token.compare(0, kTagSize, process_tag()) == 0;
}

HolderFate judge(const LockHolder& holder)
{
    if (!on_this_computer(holder) || holder.pid_space != this_pid_space())
        return HolderFate::Unknown;
    const ProcessLook process = look_at_process(holder.pid);
    switch (process.kind) {
    case ProcessLook::Kind::Ended:
        return HolderFate::Ended;
    case ProcessLook::Kind::Running:
        return !holder.start.empty() && process.start != holder.start ? HolderFate::Ended
                                                                      : HolderFate::Running;
    case ProcessLook::Kind::Missing:
    case ProcessLook::Kind::Unreadable:
        break;
    }
    // /proc may hide other users' processes: the system alone says whether the number is free.
    return no_such_process(holder.pid) ? HolderFate::Ended : HolderFate::Unknown;
}

} // namespace core
