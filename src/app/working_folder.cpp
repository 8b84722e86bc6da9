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

// A file system that offers no locks at all: no claim can exclude another copy there.
bool offers_no_locks(int error_number)
{
    return error_number == ENOLCK || error_number == EOPNOTSUPP;
}

} // namespace

WorkingFolderClaim::WorkingFolderClaim(const std::filesystem::path& working_dir)
    : folder_(working_dir), lock_(core::FileLock::take(working_dir / kWorkingFolderLock))
{
    if (lock_.state() != core::FileLock::State::Unavailable)
        return;
    // A folder this user may write but whose claim cannot be made (a link at the lock file's
    // name, a lock file this user may not open) would let two copies rewrite its files.
    unclaimable_ = writable(folder_) && !offers_no_locks(lock_.error_number());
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
