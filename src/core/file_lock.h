#pragma once

#include "core/deadline.h"
#include "core/lock_holder.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

namespace detail {
struct LockAttempt;
}

// A lock between the programs and threads that follow it: a lock file that exists while the lock
// is held, made by its holder alone. It is written first, naming its holder and how it holds,
// then linked into place (created exclusively where the file system has no hard links), readable
// by everyone and writable by its holder only, so that nothing another user could have written
// decides who holds it. Where the system offers locks, the holder also keeps the system's lock
// on its own file, which goes when the holder ends however it ends: a taker on the holder's
// computer that finds that lock free takes the file over at once (a free lock says nothing of a
// holder on another computer, which is waited for). Where it offers none (ENOLCK, EOPNOTSUPP: NFS
// without its lock service, some network mounts), the holder's name is judged (core/lock_holder.h):
// one that provably ended is taken over, any other is waited for. Every taker takes a stale file
// over the same way: its own named file renamed over it, one taker at a time.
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
    // Whether that holder runs on another computer (or this one's earlier start, or a clone),
    // whose end this computer cannot tell: its lock stays until its file is removed or a copy
    // on its own computer takes it over.
    bool holder_elsewhere() const;
    // That holder for the user, in parentheses after a space (" (alice, process 4242 on
    // host-b)"), with, for a holder elsewhere, how to clear the lock of a computer that stopped
    // ("; if host-b stopped without closing the program, remove FILE once no copy runs there");
    // empty when none is known.
    std::string holder_note() const;
    // The same in French: " (alice, processus 4242 sur host-b)", " (… ; si host-b s'est arrêté
    // sans fermer le programme, retirez FILE une fois qu'aucune copie n'y tourne)".
    std::string holder_note_fr() const;
    // For a holder elsewhere, how to clear the lock of a computer that stopped, in French, as a
    // clause that starts in lower case: "si host-b s'est arrêté sans fermer le programme, retirez
    // FILE une fois qu'aucune copie n'y tourne"; empty otherwise.
    std::string clearing_hint_fr() const;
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

} // namespace core
