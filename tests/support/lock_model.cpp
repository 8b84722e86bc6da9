// The locks of the file systems a team keeps a shared workbook on, which no test machine has on
// cue: KA_TEST_LOCKS chooses them for this process and the processes it starts.
//   "none"         flock() and fcntl() locks fail with ENOLCK (NFS without its lock service)
//   "slow-none"    they fail so after half a second (a request to a server without that service)
//   "unsupported"  they fail with EOPNOTSUPP (some network mounts)
//   "nfs"          an exclusive lock needs a handle open for writing (EBADF otherwise)
//   unset          the system's own
// KA_TEST_LINKS=none makes link() fail with EPERM, as on file systems without hard links (FAT,
// SMB mounts).
// Linked into a test program, or preloaded (LD_PRELOAD) into one of ours that a test runs.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Read by tests that link this file in: the exclusive flock() calls made, and a step to take
// after each one that succeeded (another process's move, at the worst moment).
std::atomic<int> ka_test_flock_calls{0};
void (*ka_test_after_flock)() = nullptr;
// A step to take after each ftruncate(): a file emptied, at the worst moment to end.
void (*ka_test_after_ftruncate)() = nullptr;

namespace {

enum class Model { System, None, SlowNone, Unsupported, Nfs };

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

} // namespace

// The system's own declarations name structures the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto system_flock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    const bool exclusive = (operation & LOCK_EX) != 0;
    if (exclusive)
        ++ka_test_flock_calls;
    if (const int error = refusal(fd, exclusive); error != 0) {
        errno = error;
        return -1;
    }
    const int result = system_flock(fd, operation);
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
