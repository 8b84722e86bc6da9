#include "app/working_folder.h"

#include "core/descriptor_io.h"
#include "core/logging.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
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

// What the lock file says now; empty when it cannot be read.
std::string text_of(const std::filesystem::path& file)
{
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        core::read_whole(fd, text);
        ::close(fd);
    }
    return text;
}

// The claim of the folder. A copy that runs here is known at once; one that may have stopped (on
// another computer, or one this computer cannot look at) is watched until it shows a sign of life,
// and refuses this start, or until it stayed still for the lock's bound, and is taken over.
core::FileLock claim(const std::filesystem::path& lock_file)
{
    core::FileLock lock = core::FileLock::take(lock_file, kClaimWait);
    if (lock.state() != core::FileLock::State::Busy ||
        (lock.holder() && core::judge(*lock.holder()) == core::HolderFate::Running))
        return lock;
    const std::string first = text_of(lock_file);
    const auto give_up =
        std::chrono::steady_clock::now() + core::lock_bound() + core::lock_bound() / 4 + kClaimWait;
    while (lock.state() == core::FileLock::State::Busy && text_of(lock_file) == first &&
           std::chrono::steady_clock::now() < give_up)
        lock = core::FileLock::take(lock_file, kClaimWait);
    return lock;
}

} // namespace

WorkingFolderClaim::WorkingFolderClaim(const std::filesystem::path& working_dir)
    : folder_(working_dir), lock_(claim(working_dir / kWorkingFolderLock))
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
    const std::string by =
        lock_.holder() ? kOpenedBy + lock_.holder()->description_fr() + ".\n" : std::string();
    return std::string(kAlreadyRunning) + folder_.string() + "\n" + by + kCloseTheOtherCopy;
}

} // namespace app
