#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace core {

// An advisory lock between the programs and threads that follow it, held through a lock file
// that exists while the lock is held. The system lets go of the lock when its holder ends,
// however it ends: the file a crashed holder leaves is stale, and the next taker takes it over.
//
// Each take opens the lock file anew, so two takes in one process exclude each other as two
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

    // Opens `lock_file` (created when missing, empty, readable and writable by everyone less the
    // user's mask; its folder must exist; a symbolic link at its name is not
    // followed, and leaves the lock Unavailable) and takes its exclusive lock, trying again,
    // with a short pause between tries, while another holder has it, or the name stopped leading
    // to the file locked, until `wait` has passed (zero: one try); then Busy. A file system that
    // offers no locks (ENOLCK, EOPNOTSUPP) leaves it Unavailable. Never throws for a lock that
    // cannot be had: the state says why.
    static FileLock take(const std::filesystem::path& lock_file,
                         std::chrono::milliseconds wait = std::chrono::milliseconds{0});

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The system's reason when Unavailable; empty otherwise.
    std::string error() const;
    // Its number (errno), 0 unless Unavailable.
    int error_number() const { return error_number_; }
    const std::filesystem::path& file() const { return file_; }
    // Removes the lock file and lets go of a held lock at once; harmless otherwise.
    void release();

private:
    FileLock(std::filesystem::path file, State state, int fd, int error_number);

    std::filesystem::path file_;
    State state_;
    int fd_;
    int error_number_;
};

// How long a rewrite waits for another writer of the same file before giving up.
inline constexpr std::chrono::milliseconds kRewriteLockWait{10000};

// The lock file that guards the load-modify-save of `file`: hidden, beside the file a save of
// the path writes once links are followed (core::resolve_links), named the same before and after
// that file exists (".NAME.lock"), so that every path to one file shares it.
std::filesystem::path rewrite_lock_file(const std::filesystem::path& file);

// Takes the lock that guards the load-modify-save of `file`, waiting up to `wait` for another
// writer to finish. Hold it from before the load until after the save; a writer that does not
// get it (Busy or Unavailable) leaves the file alone.
FileLock lock_for_rewrite(const std::filesystem::path& file,
                          std::chrono::milliseconds wait = kRewriteLockWait);

} // namespace core
