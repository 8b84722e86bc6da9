#pragma once

#include "core/deadline.h"
#include "core/lock_holder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

namespace detail {
struct LockAttempt;
struct SignOfLife;
// The mark a taker of the lock file `lock_file`, stale while it said `stale`, makes in `round`
// (shown for tests that plant something there).
std::filesystem::path takeover_mark(const std::filesystem::path& lock_file, std::string_view stale,
                                    int round);
} // namespace detail

// How long a holder may show no sign of life before any taker takes its lock over: 30 s, or
// KA_LOCK_BOUND_MS where set (tests; at least 60 ms).
inline constexpr std::chrono::milliseconds kLockBound{30000};
std::chrono::milliseconds lock_bound();

// A lock between the programs and threads that follow it, on one computer or several sharing a
// folder: a lock file that exists while the lock is held, made by its holder alone. It is written
// first, naming its holder, then linked into place (created exclusively where the file system has
// no hard links), readable by everyone and writable by its holder only.
//
// A holder proves that it lives, by itself, for as long as it holds: a thread of this process's
// rewrites a count in its file every sixth of the bound (lock_bound(), 30 s), whatever the
// holder's own thread does. A taker reads the file through an open of its own, which makes a
// share ask its server again, and takes over a file it has watched unchanged for the bound on its
// own monotonic clock (remembered across its tries), whatever computer, start or names the file
// gives: no two computers' clocks are compared, and nothing another user writes makes a file look
// still. Where it proves more at once, on the holder's own start of its own computer, a process
// gone or the system's lock on its file left free ends a holder at once. Every taker takes a
// stale file over the same way: its own named file renamed over it, one taker at a time, through
// marks named from what the stale file says, which every computer reads alike.
//
// A holder taken over (stopped past the bound, a computer suspended) finds out before it puts its
// work in place: still_held(), and may_publish() for a rewrite's lock, which the program's atomic
// saves ask right before their rename.
//
// Each take makes a file of its own, so two takes in one process exclude each other as two
// processes do; a lock is not re-entrant, a holder taking it again waits for itself. The lock
// file is never inherited by child processes.
class FileLock {
public:
    enum class State {
        Held,        // the lock is ours until release() or destruction
        Busy,        // another holder kept it for the whole wait
        Unavailable, // the lock file could not be opened or locked (see error())
        Released,    // was held, and let go of (or moved away)
    };

    // Takes the lock named `lock_file`, trying again, with a short pause between tries, while
    // another holder has it, until `wait` has passed (zero: one try); then Busy. Its folder must
    // exist, and this user may create files in it to take the lock (a stale one too). Nothing at
    // its name that is not a regular file is opened: a link (not followed, ELOOP), a folder, a
    // FIFO or a device (EINVAL) leaves the lock Unavailable at once, as does a holder's name
    // that cannot be written whole (a full disk): a lock that names no one would be no lock for
    // a copy without the system's locks. Never throws for a lock that cannot be had: the state
    // says why.
    static FileLock take(const std::filesystem::path& lock_file,
                         std::chrono::milliseconds wait = std::chrono::milliseconds{0});
    // The same, trying again until `deadline` has passed, pausing through it: a task that waits
    // for several things in turn hands each the one deadline, so that its waits share one bound.
    static FileLock take(const std::filesystem::path& lock_file, const Deadline& deadline);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The reason when Unavailable; empty otherwise.
    std::string error() const;
    // Its number (errno; EINVAL for something at the name that is neither a regular file nor a
    // link), 0 unless Unavailable.
    int error_number() const { return error_number_; }
    // Who kept it, when Busy and the lock file names its holder; none otherwise.
    const std::optional<LockHolder>& holder() const { return holder_; }
    // That holder for the user, in parentheses after a space (" (alice, process 4242 on
    // host-b)"); empty when none is known.
    std::string holder_note() const;
    // The same in French: " (alice, processus 4242 sur host-b)".
    std::string holder_note_fr() const;
    // Whether the lock is still this holder's, right before its work is put in place: held, its
    // file still at the name, and its last sign of life recent enough that no taker can have
    // judged it still (a holder stopped or suspended past half the bound is not sure of it, and
    // leaves its work unpublished).
    bool still_held() const;
    const std::filesystem::path& file() const { return file_; }
    // For a rewrite's lock (lock_for_rewrite): the file the load and the save go to, its links
    // resolved once, when the lock was named from it. Empty for other locks.
    const std::filesystem::path& guarded_file() const { return guarded_file_; }
    // Removes the lock file, while its name still leads to this holder's, and lets go of a held
    // lock at once; harmless otherwise.
    void release();

private:
    friend FileLock lock_for_rewrite(const std::filesystem::path&, const Deadline&);
    FileLock(std::filesystem::path file, detail::LockAttempt attempt);

    std::filesystem::path file_;
    std::filesystem::path guarded_file_;
    State state_;
    int fd_;
    int error_number_;
    std::string reason_;
    std::optional<LockHolder> holder_;
    std::string token_;
    std::shared_ptr<detail::SignOfLife> life_;
};

// How long a rewrite waits for another writer of the same file before giving up.
inline constexpr std::chrono::milliseconds kRewriteLockWait{10000};

// The lock file that guards the load-modify-save of `file`: hidden, beside the file a save of
// the path writes once links are followed (core::resolve_links), named the same before and after
// that file exists (".NAME.lock"), so that every path to one file shares it.
std::filesystem::path rewrite_lock_file(const std::filesystem::path& file);

// Takes the lock that guards the load-modify-save of `file`, waiting up to `wait` for another
// writer to finish. Hold it from before the load until after the save, and load and save its
// guarded_file(), so that a link retargeted meanwhile cannot send the save to a file another
// lock guards; a writer that does not get it (Busy or Unavailable) leaves the file alone.
FileLock lock_for_rewrite(const std::filesystem::path& file,
                          std::chrono::milliseconds wait = kRewriteLockWait);
// The same, waiting for another writer until `deadline` has passed (FileLock::take).
FileLock lock_for_rewrite(const std::filesystem::path& file, const Deadline& deadline);

// Whether a save may put its new `target` in place now: false when a rewrite lock of this
// process's guards it (lock_for_rewrite) and that lock is not still_held(): another writer took it
// over while this one was stopped, and loaded or will load the file without this one's work.
// True for a file no lock of this process's guards. Never throws.
bool may_publish(const std::filesystem::path& target);
// Why a save did not put its file in place when may_publish() said no.
inline constexpr const char* kLockTakenOver =
    "another copy of the program took its lock over while this one was stopped";

} // namespace core
