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

// Something at the lock file's name that this user cannot lock: a link, or another user's file
// closed to this one. (A file system that offers no locks, a full disk and the like are not the
// folder's claim being taken: the program runs, as it did where no lock could be made.)
bool name_taken_by_something_else(int error_number)
{
    return error_number == ELOOP || error_number == EACCES || error_number == EPERM;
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
    // A folder this user may write but whose claim cannot be made (a link at the lock file's
    // name, a lock file this user may not open) would let two copies rewrite its files.
    unclaimable_ = writable(folder_) && name_taken_by_something_else(lock_.error_number());
    core::logging::warning("Cannot claim the working folder " + folder_.string() + " (" +
                           lock_.file().string() + ": " + lock_.error() + ")" +
                           (unclaimable_ ? "; the program does not start"
                                         : "; another copy of the program could use it too"));
}

std::optional<std::string> WorkingFolderClaim::refusal() const
{
    if (unclaimable_)
        return std::string(kCannotClaim) + folder_.string() + "\n" + kTheLockFile +
               lock_.file().filename().string() + kCannotBeTaken + lock_.error() + kRemoveIt;
    if (lock_.state() != core::FileLock::State::Busy)
        return std::nullopt;
    return std::string(kAlreadyRunning) + folder_.string() + "\n" + kCloseTheOtherCopy;
}

} // namespace app
