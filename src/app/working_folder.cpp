#include "app/working_folder.h"

#include "core/logging.h"

#include <cerrno>
#include <unistd.h>

namespace app {

namespace {

// Whether this user may create files in the folder.
bool writable(const std::filesystem::path& folder)
{
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Whether something stands at the lock file's name that cannot serve as the lock: a link, a
// folder, a FIFO, a lock file this user may not open or lock through. (A failure of the system
// such as a full disk is not the folder's claim being taken: the program runs, as it did where
// no lock could be made.)
bool in_the_way(const core::FileLock& lock)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(lock.file(), ec)))
        return false;
    switch (lock.error_number()) {
    case EINVAL: // not a regular file
    case ELOOP:  // a link
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF: // a lock file open for reading only, where the system locks through writers
        return true;
    default:
        return false;
    }
}

// Long enough for a copy that is closing to let go: its release removes the file while we may be
// locking it, and we try again after a pause.
constexpr std::chrono::milliseconds kClaimWait{250};

} // namespace

WorkingFolderClaim::WorkingFolderClaim(const std::filesystem::path& working_dir)
    : folder_(working_dir),
      lock_(core::FileLock::take(working_dir / kWorkingFolderLock, kClaimWait))
{
    if (lock_.state() != core::FileLock::State::Unavailable)
        return;
    // A folder this user may write but whose claim cannot be made (a link, a folder or a FIFO
    // at the lock file's name, a lock file this user may not open) would let two copies rewrite
    // its files.
    unclaimable_ = writable(folder_) && in_the_way(lock_);
    core::logging::warning("Cannot claim the working folder " + folder_.string() + " (" +
                           lock_.file().string() + ": " + lock_.error() + ")" +
                           (unclaimable_ ? "; the program does not start"
                                         : "; another copy of the program could use it too"));
}

std::optional<std::string> WorkingFolderClaim::refusal() const
{
    if (unclaimable_)
        return std::string(kCannotClaim) + folder_.string() + "\n" + kTheLockFile +
               lock_.file().string() + kCannotBeTaken + lock_.error() + kRemoveIt;
    if (lock_.state() != core::FileLock::State::Busy)
        return std::nullopt;
    std::string by =
        lock_.holder() ? kOpenedBy + lock_.holder()->description_fr() + ".\n" : std::string();
    if (const std::string hint = lock_.clearing_hint_fr(); !hint.empty())
        by += "S" + hint.substr(1) + ".\n";
    return std::string(kAlreadyRunning) + folder_.string() + "\n" + by + kCloseTheOtherCopy;
}

} // namespace app
