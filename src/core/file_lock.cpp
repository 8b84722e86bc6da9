#include "core/file_lock.h"

#include "core/descriptor_io.h"
#include "core/file_save.h"
#include "core/lock_holder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace core {

namespace fs = std::filesystem;

// What one try came to.
struct detail::LockAttempt {
    using State = FileLock::State;

    State state = State::Busy; // Busy: another holder has it, or try again
    int fd = -1;
    bool by_existence = false;
    int error = 0;
    std::string reason;
    std::optional<LockHolder> holder;

    static LockAttempt held(int fd, bool by_existence)
    {
        LockAttempt a;
        a.state = State::Held;
        a.fd = fd;
        a.by_existence = by_existence;
        return a;
    }
    static LockAttempt busy(std::optional<LockHolder> holder = std::nullopt)
    {
        LockAttempt a;
        a.holder = std::move(holder);
        return a;
    }
    static LockAttempt unavailable(int error, std::string reason = {})
    {
        LockAttempt a;
        a.state = State::Unavailable;
        a.error = error;
        a.reason = std::move(reason);
        return a;
    }
};

namespace {

using Attempt = detail::LockAttempt;

// Between two tries of a busy lock: short against a save of a second or so.
constexpr std::chrono::milliseconds kRetryPause{20};

// The lock file guards nothing but its lock: everyone who can reach it may take it.
constexpr mode_t kEveryone = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// A link at the lock file's name is not followed: it would have us create or lock a file
// elsewhere, which guards nothing here. A FIFO at its name must not keep the open waiting for
// a writer.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Where the system offers no locks, a file names its holder from the moment it appears, or (on
// a file system without hard links) from a write right after; one that names no holder and is
// older than this was left by a holder that ended before it could.
constexpr auto kUnnamedFileAge = std::chrono::seconds(10);

// How many takers that ended in the middle of taking over one stale file are passed over.
constexpr int kMostTakeovers = 64;

constexpr const char* kNotARegularFile = "not a regular file";

// Whether something other than a regular file or a link stands at the name (a folder, a FIFO, a
// socket, a device), which is then never opened.
bool other_than_a_file_at(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool is_regular(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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

// NFS without its lock service, some network mounts.
bool offers_no_locks(int error_number)
{
    return error_number == ENOLCK || error_number == EOPNOTSUPP;
}

// A full disk (or a file size limit) may leave room for an empty file, which is all the
// system's locks need.
bool no_room(int error_number)
{
    return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

// Hard links are what some file systems lack (FAT and SMB mounts, some FUSE ones).
bool no_hard_links(int error_number)
{
    return error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOSYS ||
           error_number == EMLINK;
}

// Whether the name still leads to the file open as `fd`.
bool names_this_file(const fs::path& file, int fd)
{
    struct stat by_name {};
    struct stat by_handle {};
    return ::lstat(file.c_str(), &by_name) == 0 && ::fstat(fd, &by_handle) == 0 &&
           by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino;
}

std::string read_text(int fd)
{
    std::string text(1024, '\0');
    ssize_t size = -1;
    do {
        size = ::pread(fd, text.data(), text.size(), 0);
    } while (size < 0 && errno == EINTR);
    text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return text;
}

// Replaces the file's content with `text`; false, with errno set, when it could not be written
// whole.
bool write_text(int fd, const std::string& text)
{
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const int err = write_whole(fd, text);
    errno = err;
    return err == 0;
}

std::chrono::nanoseconds changed_at(const struct stat& st)
{
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

// A lock file (or a takeover's mark) as one taker saw it, to tell whether it is still that file.
struct Seen {
    dev_t device = 0;
    ino_t inode = 0;
    std::string text;
    std::chrono::nanoseconds changed{0};

    bool same_as(const Seen& other) const
    {
        return device == other.device && inode == other.inode && text == other.text &&
               changed == other.changed;
    }
};

// None when nothing readable is there (gone in between, or not a regular file).
std::optional<Seen> look_at(const fs::path& file)
{
    if (other_than_a_file_at(file))
        return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<Seen> seen;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        seen = Seen{st.st_dev, st.st_ino, read_text(fd), changed_at(st)};
    ::close(fd);
    return seen;
}

// Whether a file that names no holder was left long enough ago, by `now`, the time of a file
// this taker just wrote (the file system's clock, not ours).
bool left_unnamed(const Seen& seen, std::chrono::nanoseconds now)
{
    return now - seen.changed > kUnnamedFileAge;
}

// Whether the holder a file names has provably ended; who it is goes to `holder` either way. A
// text that names no holder is judged by its age.
bool holder_ended(const Seen& seen, std::chrono::nanoseconds now, std::optional<LockHolder>& holder)
{
    holder = LockHolder::parse(seen.text);
    if (!holder)
        return left_unnamed(seen, now);
    return judge(*holder) == HolderFate::Ended;
}

// A file of this process's beside the lock file, holding a text.
struct OwnFile {
    int fd = -1;
    fs::path path;
    std::chrono::nanoseconds written{0}; // by the file system's clock

    void discard()
    {
        if (fd >= 0) {
            ::unlink(path.c_str());
            ::close(fd);
            fd = -1;
        }
    }
};

// A temporary file beside `near` holding `text`, for everyone to read and write; fd -1 with
// errno set when it could not be made whole.
OwnFile write_own_file(const fs::path& near, const std::string& text)
{
    OwnFile own;
    const NewTemporary created = create_temporary(near, kEveryone);
    if (created.fd < 0)
        return own;
    own.fd = created.fd;
    own.path = created.path;
    struct stat st {};
    if (::fchmod(own.fd, kEveryone) != 0 || !write_text(own.fd, text) ||
        ::fstat(own.fd, &st) != 0) {
        const int failure = errno;
        own.discard();
        errno = failure;
        return own;
    }
    own.written = changed_at(st);
    return own;
}

struct Created {
    int fd = -1;
    bool named = false; // holds the text
    int error = 0;      // with no descriptor: why (EEXIST when something is there already)
    int name_error = 0; // why it does not hold the text, when made
};

// Creates `at` holding `text`: from the moment it appears where the file system has hard links
// (written beside it, then linked into place), else created exclusively and written at once. A
// full disk that leaves no room for the text may still leave an empty file made (named false).
Created create_named(const fs::path& at, const std::string& text)
{
    OwnFile own = write_own_file(at, text);
    int err = own.fd < 0 ? errno : 0;
    if (own.fd >= 0 && ::link(own.path.c_str(), at.c_str()) != 0) {
        err = errno;
        // NFS may report a link it made as failed when its first answer was lost.
        struct stat st {};
        if (::fstat(own.fd, &st) == 0 && st.st_nlink == 2)
            err = 0;
    }
    if (err == 0) {
        ::unlink(own.path.c_str());
        return {std::exchange(own.fd, -1), true, 0, 0};
    }
    own.discard();
    if (!no_hard_links(err) && !no_room(err))
        return {-1, false, err, 0};
    const int fd = ::open(at.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kEveryone);
    if (fd < 0)
        return {-1, false, errno, 0};
    ::fchmod(fd, kEveryone);
    const bool named = write_text(fd, text);
    return {fd, named, 0, named ? 0 : errno};
}

struct Opened {
    int fd = -1;
    bool created = false;
    bool named = false; // created holding this process's name
    int error = 0;      // with no descriptor: why; 0 when it went away or came in between
    int name_error = 0;
};

// Opens the lock file there: for writing, since NFS locks only through such a handle; for
// reading when that is all this user may (another user's file, made by a version that kept the
// creator's mask), which the system's own locks accept. Else creates it naming `me`: where the
// system offers no locks, the file alone is the lock, and one that named no holder could not be
// judged.
Opened open_lock_file(const fs::path& file, const LockHolder& me)
{
    if (other_than_a_file_at(file))
        return {-1, false, false, EINVAL, 0};
    int fd = ::open(file.c_str(), O_RDWR | kOpenFlags);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(file.c_str(), O_RDONLY | kOpenFlags);
    if (fd >= 0)
        return {fd, false, false, 0, 0};
    if (errno != ENOENT)
        return {-1, false, false, errno == EINTR ? 0 : errno, 0};
    const Created created = create_named(file, me.text());
    if (created.fd < 0)
        return {-1, false, false, created.error == EEXIST ? 0 : created.error, 0};
    return {created.fd, true, created.named, 0, created.name_error};
}

// The marks of takeovers beside the lock file: "<lock file>.takeover-<generation>-<round>".
fs::path takeover_mark(const fs::path& lock_file, const std::string& generation, int round)
{
    fs::path mark = lock_file;
    mark += ".takeover-" + generation + "-" + std::to_string(round);
    return mark;
}

// Once the lock file is ours, every mark is spent: no taker judges a live holder's file stale.
void remove_takeover_marks(const fs::path& lock_file)
{
    const std::string prefix = lock_file.filename().string() + ".takeover-";
    std::error_code ec;
    for (fs::directory_iterator it(folder_of(lock_file), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            ::unlink(it->path().c_str());
    }
}

// Where the system offers no locks and the lock file is there: takes it over when its holder
// provably ended. Takers of one stale file go through marks, each naming its taker and created
// exclusively, one a round, so that only one of them replaces it; a round whose taker ended too
// is passed over. Any doubt (a mark gone, a file changed) sends the taker round again.
Attempt take_over_if_ended(const fs::path& lock_file, LockHolder me)
{
    const auto seen = look_at(lock_file);
    if (!seen)
        return Attempt::busy(); // gone in between: try again
    // A holder the file names is judged first: a full disk must not make a live holder's lock
    // look like one that cannot be taken.
    std::optional<LockHolder> holder = LockHolder::parse(seen->text);
    if (holder && judge(*holder) != HolderFate::Ended)
        return Attempt::busy(holder);
    // What takers broken off left, files written for the lock file or for a mark: looked for
    // only by a taker about to write its own, not at every try of one waiting for a live holder.
    const std::string lock_name = lock_file.filename().string();
    remove_stale_temporaries(folder_of(lock_file), [&lock_name](std::string_view target) {
        return target == lock_name || target.rfind(lock_name + ".takeover-", 0) == 0;
    });
    me.by_existence = true;
    OwnFile own = write_own_file(lock_file, me.text());
    if (own.fd < 0)
        return Attempt::unavailable(errno);
    if (!holder && !left_unnamed(*seen, own.written)) {
        own.discard();
        return Attempt::busy();
    }
    const std::string generation =
        holder ? holder->token
               : std::to_string(seen->inode) + "-" + std::to_string(seen->changed.count());
    for (int round = 0; round < kMostTakeovers; ++round) {
        const fs::path mark = takeover_mark(lock_file, generation, round);
        const Created made = create_named(mark, me.text());
        if (made.fd >= 0) {
            ::close(made.fd);
            // This round is ours alone; the file must still be the one judged stale.
            const auto again = look_at(lock_file);
            if (made.named && again && again->same_as(*seen) &&
                ::rename(own.path.c_str(), lock_file.c_str()) == 0) {
                remove_takeover_marks(lock_file);
                return Attempt::held(own.fd, true);
            }
            ::unlink(mark.c_str());
            own.discard();
            return Attempt::busy();
        }
        if (made.error != EEXIST) {
            own.discard();
            return Attempt::unavailable(made.error);
        }
        // Another taker has this round: wait for it, unless it ended too.
        const auto other = look_at(mark);
        std::optional<LockHolder> taker;
        if (!other || !holder_ended(*other, own.written, taker)) {
            own.discard();
            return Attempt::busy(taker);
        }
    }
    own.discard();
    return Attempt::busy(holder);
}

// Where the system offers no locks: the lock file this process just created naming itself is its
// lock, marked so, unless someone took it over while this process stalled.
Attempt hold_by_existence(const fs::path& lock_file, const Opened& opened, LockHolder me)
{
    me.by_existence = true;
    int failure = opened.name_error;
    if (opened.named) {
        failure = write_text(opened.fd, me.text()) ? 0 : errno;
        if (failure == 0 && names_this_file(lock_file, opened.fd))
            return Attempt::held(opened.fd, true);
    }
    const bool ours = names_this_file(lock_file, opened.fd);
    // Unnamed, it would keep everyone out for a while should we end now.
    if (ours)
        ::unlink(lock_file.c_str());
    ::close(opened.fd);
    // Taken over while this process stalled: someone else holds it now.
    return failure == 0 || !ours ? Attempt::busy() : Attempt::unavailable(failure);
}

Attempt try_once(const fs::path& lock_file)
{
    // Made before anything is created: looking up the user may take a while on a network.
    const LockHolder me = LockHolder::self();
    const Opened opened = open_lock_file(lock_file, me);
    if (opened.fd < 0) {
        if (opened.error == 0)
            return Attempt::busy();
        if (opened.error == EINVAL || other_than_a_file_at(lock_file))
            return Attempt::unavailable(EINVAL, kNotARegularFile);
        // No file there: the folder refused to have one made, which is the reason to give.
        return Attempt::unavailable(opened.error);
    }
    const int fd = opened.fd;
    if (!is_regular(fd)) {
        ::close(fd);
        return Attempt::unavailable(EINVAL, kNotARegularFile);
    }
    const int err = try_lock(fd);
    if (err == 0) {
        // The holder before us may have removed the file while we waited on it: a lock on a
        // file no longer under that name guards nothing, so it counts as not had.
        if (!names_this_file(lock_file, fd)) {
            ::close(fd);
            return Attempt::busy();
        }
        if (!opened.created) {
            // A holder for whom the system offered no locks holds it by its existence alone.
            auto named = LockHolder::parse(read_text(fd));
            if (named && named->by_existence && judge(*named) != HolderFate::Ended) {
                ::close(fd);
                return Attempt::busy(std::move(named));
            }
            // Named for whoever finds it held; a read handle leaves the old name.
            write_text(fd, me.text());
        }
        return Attempt::held(fd, false);
    }
    if (err == EWOULDBLOCK) {
        auto holder = LockHolder::parse(read_text(fd));
        ::close(fd);
        return Attempt::busy(std::move(holder));
    }
    if (offers_no_locks(err)) {
        if (opened.created)
            return hold_by_existence(lock_file, opened, me);
        ::close(fd);
        return take_over_if_ended(lock_file, me);
    }
    ::close(fd);
    return Attempt::unavailable(err);
}

} // namespace

FileLock::FileLock(fs::path file, detail::LockAttempt attempt)
    : file_(std::move(file)), state_(attempt.state), fd_(attempt.fd),
      by_existence_(attempt.by_existence), error_number_(attempt.error),
      reason_(std::move(attempt.reason)), holder_(std::move(attempt.holder))
{
}

std::string FileLock::holder_note() const
{
    return holder_ ? " (" + holder_->description() + ")" : std::string();
}

std::string FileLock::error() const
{
    if (!reason_.empty())
        return reason_;
    return error_number_ == 0 ? std::string() : std::strerror(error_number_);
}

FileLock FileLock::take(const fs::path& lock_file, std::chrono::milliseconds wait)
{
    // One bound for the whole wait: whatever sends us round again, the same deadline holds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        detail::LockAttempt attempt = try_once(lock_file);
        if (attempt.state != State::Busy)
            return FileLock(lock_file, std::move(attempt));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return FileLock(lock_file, std::move(attempt));
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : file_(std::move(other.file_)), guarded_file_(std::move(other.guarded_file_)),
      state_(other.state_), fd_(std::exchange(other.fd_, -1)), by_existence_(other.by_existence_),
      error_number_(std::exchange(other.error_number_, 0)), reason_(std::move(other.reason_)),
      holder_(std::move(other.holder_))
{
    other.state_ = State::Released;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
        guarded_file_ = std::move(other.guarded_file_);
        state_ = other.state_;
        fd_ = std::exchange(other.fd_, -1);
        by_existence_ = other.by_existence_;
        error_number_ = std::exchange(other.error_number_, 0);
        reason_ = std::move(other.reason_);
        holder_ = std::move(other.holder_);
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
    // check the name after locking); a crashed holder leaves it, and the next holder takes it
    // over. Closing the only handle of this open file lets go of the system's lock. Without
    // one, the file is removed only while it is still ours.
    if (fd_ >= 0) {
        if (state_ == State::Held && (!by_existence_ || names_this_file(file_, fd_)))
            ::unlink(file_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::Held)
        state_ = State::Released;
}

namespace {

struct RewriteNames {
    fs::path target; // the file a save writes, links followed
    fs::path lock;
};

RewriteNames rewrite_names(const fs::path& file)
{
    // Named from the file a save writes, which stays the same before and after it exists (a
    // link that leads nowhere yet names it too); its folder made canonical so that every path
    // to the folder gives the one name.
    std::error_code ec;
    fs::path target = resolve_links(file, ec);
    if (ec || target.empty())
        target = file;
    fs::path folder = fs::weakly_canonical(folder_of(target), ec);
    if (ec || folder.empty())
        folder = target.parent_path();
    fs::path lock = folder / ("." + target.filename().string() + ".lock");
    return {folder / target.filename(), std::move(lock)};
}

} // namespace

fs::path rewrite_lock_file(const fs::path& file)
{
    return rewrite_names(file).lock;
}

FileLock lock_for_rewrite(const fs::path& file, std::chrono::milliseconds wait)
{
    RewriteNames names = rewrite_names(file);
    FileLock lock = FileLock::take(names.lock, wait);
    lock.guarded_file_ = std::move(names.target);
    return lock;
}

} // namespace core
