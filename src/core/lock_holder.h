#pragma once

// Who holds a lock file: the holder names itself in the file it makes, and a taker judges from
// that name whether the holder has provably ended (where the system offers no locks, the file's
// existence alone is the lock).

#include <optional>
#include <string>
#include <string_view>

namespace core {

struct LockHolder {
    std::string host;
    // The machine's id (/etc/machine-id): two computers may share a name, never an id.
    std::string machine;
    // The host's boot id: a holder named with another one ended when this machine started again.
    std::string boot;
    // The process number space the number belongs to: a container on this kernel has its own.
    std::string pid_space;
    long long pid = 0;
    // The process's start, in clock ticks since boot: tells a reused process number apart.
    std::string start;
    std::string user;
    // The user's number on the holder's computer: the file's owner there, where the name says
    // this computer.
    std::optional<long long> uid;
    // Unique to one take, so that two files of one holder are never taken for one another: a
    // number this process drew, followed by a count.
    std::string token;
    // Held through the file's existence alone, where the system offered no locks: a taker for
    // whom the system's locks work must not take that for a file left free. Known before the
    // file appears, and never rewritten.
    bool by_existence = false;

    // This process, with a new token.
    static LockHolder self();
    // The text a lock file holds ("key=value" lines); read back by parse().
    std::string text() const;
    // None for a text that names no holder (empty, cut short, another program's).
    static std::optional<LockHolder> parse(std::string_view text);
    // "alice, process 4242 on host-b": for the user, when a lock stays taken; the names, read
    // from a file, shown as text on one line (core::one_line_text).
    std::string description() const;
    // The same in French: "alice, processus 4242 sur host-b".
    std::string description_fr() const;
};

enum class HolderFate {
    Running, // on this computer, since its last start, and running
    Ended,   // on this computer since its last start, and its process is gone or is another one
    Unknown, // elsewhere (another computer, another start of this one, another container), or
             // its process cannot be looked at
};

// What this computer can tell of the holder's process. Another start of this computer proves
// nothing by itself: a clone of it, or a computer that reads no machine id, looks the same.
HolderFate judge(const LockHolder& holder);

// Whether the holder runs on this computer since its last start (its boot id is this one's, and
// there is one): only there do the system's locks on a shared file meet this process's.
bool on_this_computer(const LockHolder& holder);

// Whether this process made the holder's token (every token starts with a number this process
// drew at random), whatever computer or names the file gives.
bool made_by_this_process(const LockHolder& holder);

} // namespace core
