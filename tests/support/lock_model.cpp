// The locks of the file systems a team keeps a shared workbook on, which no test machine has on
// cue: KA_TEST_LOCKS chooses them for this process and the processes it starts.
//   "none"         flock() and fcntl() locks fail with ENOLCK (NFS without its lock service)
//   "slow-none"    they fail so after half a second (a request to a server without that service)
//   "unsupported"  they fail with EOPNOTSUPP (some network mounts)
//   "nfs"          an exclusive lock needs a handle open for writing (EBADF otherwise)
//   "record"       flock() is carried out as a record lock (fcntl, open file description), which
//                  Linux keeps apart from flock(): a client of a file server whose own user locks
//                  with flock(), or a computer whose locks stay its own; its record locks meet
//                  one another's as flock() would
//   unset          the system's own
// KA_TEST_LINKS=none makes link() fail with EPERM, as on file systems without hard links (FAT,
// SMB mounts). KA_TEST_MODES=0666 shows every regular file as writable by everyone (a CIFS mount
// with file_mode=0666, a FUSE share that ignores chmod), and KA_TEST_INODE_SHIFT=N shows every
// file number N higher (a computer that numbers a share's files its own way: CIFS noserverino).
// Linked into a test program, or preloaded (LD_PRELOAD) into one of ours that a test runs.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Read by tests that link this file in: the exclusive flock() calls made, and a step to take
// after each one that succeeded (another process's move, at the worst moment).
std::atomic<int> ka_test_flock_calls{0};
void (*ka_test_after_flock)() = nullptr;
// A step to take after each ftruncate(): a file emptied, at the worst moment to end.
void (*ka_test_after_ftruncate)() = nullptr;
// A step to take before each exclusive flock(), with its descriptor: a holder stalled there.
void (*ka_test_before_flock)(int fd) = nullptr;
// A step to take before each rename(), with its target: a taker stalled there.
void (*ka_test_before_rename)(const char* to) = nullptr;
// A step to take before each fsync(), with its descriptor: a writer stalled in its save, after it
// took its lock and before it may publish.
void (*ka_test_before_fsync)(int fd) = nullptr;
// The next renames that succeed are answered as failed (ENOENT), as a server answers a retried
// request whose first reply was lost.
std::atomic<int> ka_test_lost_rename_replies{0};
// The next removals fail with ka_test_removal_error without removing anything.
std::atomic<int> ka_test_failing_removals{0};
std::atomic<int> ka_test_removal_error{EIO};
// The error a look (lstat, stat) at a path fails with, 0 for none: set by io_faults.cpp where it
// is linked in beside.
int (*ka_test_look_failure)(const char* path) = nullptr;

namespace {

enum class Model { System, None, SlowNone, Unsupported, Nfs, Record };

Model model()
{
    const char* chosen = std::getenv("KA_TEST_LOCKS");
    if (chosen == nullptr)
        return Model::System;
    if (std::strcmp(chosen, "none") == 0)
        return Model::None;
    if (std::strcmp(chosen, "slow-none") == 0)
        return Model::SlowNone;
    if (std::strcmp(chosen, "unsupported") == 0)
        return Model::Unsupported;
    if (std::strcmp(chosen, "nfs") == 0)
        return Model::Nfs;
    if (std::strcmp(chosen, "record") == 0)
        return Model::Record;
    return Model::System;
}

using Fcntl = int (*)(int, int, ...);

Fcntl system_fcntl()
{
    static const auto found = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
    return found;
}

// The refusal of the chosen model for an exclusive lock through `fd`; 0 when it allows it.
int refusal(int fd, bool exclusive)
{
    switch (model()) {
    case Model::None:
        return ENOLCK;
    case Model::SlowNone:
        ::usleep(500000);
        return ENOLCK;
    case Model::Unsupported:
        return EOPNOTSUPP;
    case Model::Nfs:
        return exclusive && (system_fcntl()(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? EBADF : 0;
    case Model::Record:
    case Model::System:
        break;
    }
    return 0;
}

bool is_lock_command(int command)
{
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW;
}

// flock() through a record lock of the whole file, held by the open file description as flock()'s
// is: a read lock needs a handle open for reading, a write lock one open for writing.
int flock_as_record(int fd, int operation)
{
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_type = (operation & LOCK_UN) != 0   ? F_UNLCK
                  : (operation & LOCK_EX) != 0 ? F_WRLCK
                                               : F_RDLCK;
    const int command = (operation & LOCK_NB) != 0 ? F_OFD_SETLK : F_OFD_SETLKW;
    const int result = system_fcntl()(fd, command, &lock);
    if (result != 0 && (errno == EAGAIN || errno == EACCES))
        errno = EWOULDBLOCK;
    return result;
}

} // namespace

// The system's own declarations name structures the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto system_flock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    const bool exclusive = (operation & LOCK_EX) != 0;
    if (exclusive) {
        ++ka_test_flock_calls;
        if (ka_test_before_flock != nullptr)
            ka_test_before_flock(fd);
    }
    if (const int error = refusal(fd, exclusive); error != 0) {
        errno = error;
        return -1;
    }
    const int result =
        model() == Model::Record ? flock_as_record(fd, operation) : system_flock(fd, operation);
    if (result == 0 && exclusive && ka_test_after_flock != nullptr)
        ka_test_after_flock();
    return result;
}

extern "C" int link(const char* from, const char* to)
{
    using Link = int (*)(const char*, const char*);
    static const auto system_link = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    const char* links = std::getenv("KA_TEST_LINKS");
    if (links != nullptr && std::strcmp(links, "none") == 0) {
        errno = EPERM;
        return -1;
    }
    return system_link(from, to);
}

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const auto system_rename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    if (ka_test_before_rename != nullptr)
        ka_test_before_rename(to);
    const int result = system_rename(from, to);
    if (result == 0 && ka_test_lost_rename_replies > 0) {
        --ka_test_lost_rename_replies;
        errno = ENOENT;
        return -1;
    }
    return result;
}

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto system_fsync = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (ka_test_before_fsync != nullptr)
        ka_test_before_fsync(fd);
    return system_fsync(fd);
}

extern "C" int unlink(const char* path)
{
    using Unlink = int (*)(const char*);
    static const auto system_unlink = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
    if (ka_test_failing_removals > 0) {
        --ka_test_failing_removals;
        errno = ka_test_removal_error;
        return -1;
    }
    return system_unlink(path);
}

extern "C" int ftruncate(int fd, off_t length)
{
    using Ftruncate = int (*)(int, off_t);
    static const auto system_ftruncate =
        reinterpret_cast<Ftruncate>(::dlsym(RTLD_NEXT, "ftruncate"));
    const int result = system_ftruncate(fd, length);
    if (ka_test_after_ftruncate != nullptr)
        ka_test_after_ftruncate();
    return result;
}

extern "C" int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (is_lock_command(command) && argument != nullptr) {
        const auto* lock = static_cast<const struct flock*>(argument);
        if (lock->l_type != F_UNLCK) {
            if (const int error = refusal(fd, lock->l_type == F_WRLCK); error != 0) {
                errno = error;
                return -1;
            }
        }
    }
    return system_fcntl()(fd, command, argument);
}
#pragma GCC diagnostic pop

namespace {

// What the chosen share shows of a file: its modes and its number as this computer sees them.
void as_the_share_shows(struct stat* st)
{
    if (const char* modes = std::getenv("KA_TEST_MODES");
        modes != nullptr && std::strcmp(modes, "0666") == 0 && S_ISREG(st->st_mode))
        st->st_mode |= 0666;
    if (const char* shift = std::getenv("KA_TEST_INODE_SHIFT"); shift != nullptr)
        st->st_ino += std::strtoull(shift, nullptr, 10);
}

int shown(int result, struct stat* st)
{
    if (result == 0)
        as_the_share_shows(st);
    return result;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// A look at `path` through the system's `name`, unless it is to fail; as the share shows it.
static int look(const char* name, const char* path, struct stat* st)
{
    if (ka_test_look_failure != nullptr) {
        if (const int error = ka_test_look_failure(path); error != 0) {
            errno = error;
            return -1;
        }
    }
    using Look = int (*)(const char*, struct stat*);
    return shown(reinterpret_cast<Look>(::dlsym(RTLD_NEXT, name))(path, st), st);
}

extern "C" int stat(const char* path, struct stat* st)
{
    return look("stat", path, st);
}

extern "C" int lstat(const char* path, struct stat* st)
{
    return look("lstat", path, st);
}

extern "C" int fstat(int fd, struct stat* st)
{
    using Fstat = int (*)(int, struct stat*);
    static const auto system_fstat = reinterpret_cast<Fstat>(::dlsym(RTLD_NEXT, "fstat"));
    return shown(system_fstat(fd, st), st);
}

extern "C" int fstatat(int dir, const char* path, struct stat* st, int flags)
{
    using Fstatat = int (*)(int, const char*, struct stat*, int);
    static const auto system_fstatat = reinterpret_cast<Fstatat>(::dlsym(RTLD_NEXT, "fstatat"));
    return shown(system_fstatat(dir, path, st, flags), st);
}
#pragma GCC diagnostic pop
