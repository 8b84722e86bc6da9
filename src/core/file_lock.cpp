#include "core/file_lock.h"

#include "core/file_save.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace core {

namespace fs = std::filesystem;

namespace {

// Between two tries of a busy lock: short against a save of a second or so.
constexpr std::chrono::milliseconds kRetryPause{20};

// A link at the lock file's name is not followed: it would have us create or lock a file
// elsewhere, which guards nothing here. The file, empty, is made readable and writable by everyone
// the user's mask allows, as a shared workbook is saved, so that another user who may rewrite a
// file may also take its lock.
int open_lock_file(const fs::path& file)
{
    constexpr mode_t kMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    for (;;) {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kMode);
        // A lock file made by another user may be read-only to us (their mask kept our write
        // bit out); the exclusive lock does not need a handle open for writing.
        if (fd < 0 && errno == EACCES) {
            fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            // No file there: the folder refused to have one made, which is the reason to give.
            if (fd < 0 && errno == ENOENT)
                errno = EACCES;
        }
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// One try: 0 when locked, else the errno (EWOULDBLOCK when someone holds it).
int try_lock(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Whether the name still leads to the file open as `fd`.
bool names_this_file(const fs::path& file, int fd)
{
    struct stat by_name {};
    struct stat by_handle {};
    return ::stat(file.c_str(), &by_name) == 0 && ::fstat(fd, &by_handle) == 0 &&
           by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino;
}

} // namespace

FileLock::FileLock(fs::path file, State state, int fd, int error_number)
    : file_(std::move(file)), state_(state), fd_(fd), error_number_(error_number)
{
}

std::string FileLock::error() const
{
    return error_number_ == 0 ? std::string() : std::strerror(error_number_);
}

FileLock FileLock::take(const fs::path& lock_file, std::chrono::milliseconds wait)
{
    // One bound for the whole wait: whatever sends us round again, the same deadline holds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = open_lock_file(lock_file);
        if (fd < 0) {
            const int err = errno;
            return FileLock(lock_file, State::Unavailable, -1, err);
        }
        const int err = try_lock(fd);
        // The holder before us may have removed the file while we waited on it: a lock on a
        // file no longer under that name guards nothing, so it counts as not had.
        if (err == 0 && names_this_file(lock_file, fd))
            return FileLock(lock_file, State::Held, fd, 0);
        ::close(fd);
        if (err != 0 && err != EWOULDBLOCK)
            return FileLock(lock_file, State::Unavailable, -1, err);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return FileLock(lock_file, State::Busy, -1, 0);
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : file_(std::move(other.file_)), state_(other.state_), fd_(std::exchange(other.fd_, -1)),
      error_number_(std::exchange(other.error_number_, 0))
{
    other.state_ = State::Released;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
        state_ = other.state_;
        fd_ = std::exchange(other.fd_, -1);
        error_number_ = std::exchange(other.error_number_, 0);
        other.state_ = State::Released;
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    // The file goes while still locked, so that no one is left waiting on it unseen (takers
    // check the name after locking); a crashed holder leaves it, and the next holder removes it.
    // Closing the only handle of this open file lets go of the lock.
    if (fd_ >= 0) {
        if (state_ == State::Held)
            ::unlink(file_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::Held)
        state_ = State::Released;
}

fs::path rewrite_lock_file(const fs::path& file)
{
    // Named from the file a save writes, which stays the same before and after it exists (a
    // link that leads nowhere yet names it too); its folder made canonical so that every path
    // to the folder gives the one name.
    std::error_code ec;
    fs::path target = resolve_links(file, ec);
    if (ec || target.empty())
        target = file;
    fs::path folder = fs::weakly_canonical(
        target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    if (ec || folder.empty())
        folder = target.parent_path();
    return folder / ("." + target.filename().string() + ".lock");
}

FileLock lock_for_rewrite(const fs::path& file, std::chrono::milliseconds wait)
{
    return FileLock::take(rewrite_lock_file(file), wait);
}

} // namespace core
