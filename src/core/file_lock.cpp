#include "core/file_lock.h"

#include "core/descriptor_io.h"
#include "core/file_save.h"
#include "core/lock_holder.h"
#include "core/scope_exit.h"
#include "core/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core {

namespace fs = std::filesystem;

// What one try came to.
struct detail::LockAttempt {
    using State = FileLock::State;

    State state = State::Busy; // Busy: another holder has it, or try again
    int fd = -1;
    std::string token; // the holder's, when Held
    int error = 0;
    std::string reason;
    std::optional<LockHolder> holder;

    static LockAttempt held(int fd, std::string token)
    {
        LockAttempt a;
        a.state = State::Held;
        a.fd = fd;
        a.token = std::move(token);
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

// Every taker may read who holds the lock and judge it; only its holder may have written it.
constexpr mode_t kHolderWritesEveryoneReads = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

// A link at the lock file's name is not followed: it would have us judge or lock a file
// elsewhere, which guards nothing here. A FIFO at its name must not keep the open waiting for
// a writer.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A lock file names its holder from the moment it appears, but on a file system without hard
// links (written right after it is made) and in what an earlier version left; one of a holder's
// own that names no holder, free of the system's lock or where there is none, and older than
// this, was left by a holder that ended before it could.
constexpr auto kUnnamedFileAge = std::chrono::seconds(10);

// How many takers that ended in the middle of taking over one stale file are passed over.
constexpr int kMostTakeovers = 64;

constexpr const char* kNotARegularFile = "not a regular file";
constexpr const char* kMarkNotATakersFile = "a takeover mark that is not a taker's file: ";

// How many times a release looks at and removes its file before it leaves that to later.
constexpr int kRemovalTries = 3;

// The tokens of this process's takes, from before their file is named until their release: a
// file that names this process with any other token is one it let go of and could not remove.
class TokensInUse {
public:
    void add(const std::string& token)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        ++uses_[token];
    }
    void remove(const std::string& token)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto found = uses_.find(token);
        if (found != uses_.end() && --found->second == 0)
            uses_.erase(found);
    }
    bool has(const std::string& token)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return uses_.count(token) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, int> uses_; // a token, and how many keep it in use
};

TokensInUse& tokens_in_use()
{
    static TokensInUse tokens;
    return tokens;
}

// A take's token, in use while the take goes on, and after it where it holds (keep()).
class TokenInUse {
public:
    explicit TokenInUse(std::string token) : token_(std::move(token))
    {
        tokens_in_use().add(token_);
    }
    ~TokenInUse()
    {
        if (!kept_)
            tokens_in_use().remove(token_);
    }
    TokenInUse(const TokenInUse&) = delete;
    TokenInUse& operator=(const TokenInUse&) = delete;
    void keep() { kept_ = true; }

private:
    std::string token_;
    bool kept_ = false;
};

// Whether something other than a regular file or a link stands at the name (a folder, a FIFO, a
// socket, a device), which is then never opened.
bool other_than_a_file_at(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

// 0 when done, else the errno (EWOULDBLOCK when another handle holds what it asks).
int try_flock(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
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

// Hard links are what some file systems lack (FAT and SMB mounts, some FUSE ones).
bool no_hard_links(int error_number)
{
    return error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOSYS ||
           error_number == EMLINK;
}

// Whether the name still leads to the file open as `fd`.
enum class NameLeads {
    ToThisFile,
    Elsewhere, // to another file, or to nothing
    Unknown,   // the name or the handle could not be looked at
};

NameLeads where_name_leads(const fs::path& file, int fd)
{
    struct stat by_name {};
    struct stat by_handle {};
    if (::lstat(file.c_str(), &by_name) != 0)
        return errno == ENOENT ? NameLeads::Elsewhere : NameLeads::Unknown;
    if (::fstat(fd, &by_handle) != 0)
        return NameLeads::Unknown;
    return by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino
               ? NameLeads::ToThisFile
               : NameLeads::Elsewhere;
}

bool names_this_file(const fs::path& file, int fd)
{
    return where_name_leads(file, fd) == NameLeads::ToThisFile;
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

std::chrono::nanoseconds changed_at(const struct stat& st)
{
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

// Whether what the file says can have come only from its owner, or from someone who could as
// well replace the file: no one else may write it, or everyone who may write it may also write
// its folder, one that does not keep each user's files to that user (sticky). Else a user who
// may write neither the folder nor the guarded file could have written it.
bool text_to_trust(const struct stat& st, const fs::path& file)
{
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    struct stat folder {};
    if (::stat(folder_of(file).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) != 0)
        return false;
    const bool others_may_write_folder = (folder.st_mode & S_IWOTH) != 0;
    const bool group_may_write_folder =
        others_may_write_folder || ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid == st.st_gid);
    return ((st.st_mode & S_IWOTH) == 0 || others_may_write_folder) &&
           ((st.st_mode & S_IWGRP) == 0 || group_may_write_folder);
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

Seen seen_through(int fd, const struct stat& st)
{
    return Seen{st.st_dev, st.st_ino, read_text(fd), changed_at(st)};
}

// The regular file at `file`, open for reading as it is found there (`st`); -1 with `error` when
// none can be: EINVAL for anything else at the name, never opened; 0 when nothing is there any
// more.
int open_to_look(const fs::path& file, struct stat& st, int& error)
{
    error = 0;
    if (other_than_a_file_at(file)) {
        error = EINVAL;
        return -1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) {
        error = errno == ENOENT || errno == EINTR ? 0 : errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error == 0)
        return fd;
    ::close(fd);
    return -1;
}

// None when nothing readable is there (gone in between, or not a regular file).
std::optional<Seen> look_at(const fs::path& file)
{
    struct stat st {};
    int error = 0;
    const int fd = open_to_look(file, st, error);
    if (fd < 0)
        return std::nullopt;
    const Seen seen = seen_through(fd, st);
    ::close(fd);
    return seen;
}

// What stands at a lock's name (or a takeover's mark), judged by a taker.
struct Judged {
    enum class Verdict {
        Held,      // its holder runs, or may: wait
        Ended,     // its holder provably ended: take it over
        EndedIfOld // it names no holder: take it over once left long enough
    };
    Verdict verdict = Verdict::Held;
    Seen seen;
    // Who holds it, when the file names a holder only that holder could have written.
    std::optional<LockHolder> holder;
};

// Whether the holder a file names is the file's owner, so that no other user of the folder can
// make a file that names someone else. Only on the holder's own computer do its user's number and
// the file's owner compare: a share may show every file as one local user's.
bool named_by_its_owner(const LockHolder& holder, const struct stat& st)
{
    return !on_this_computer(holder) || (holder.uid && *holder.uid == st.st_uid);
}

// Judges `file`, open as `fd`. Only what its owner alone may have written (text_to_trust), naming
// that owner, names a holder, so that nobody who may write neither the folder nor the guarded file
// can let a second one in or keep everyone out. A named holder ended when its name says so (gone
// on this computer, whoever else keeps the lock), when it is this process and no take of ours
// holds its token (a release that could not remove it), or when it kept the system's lock and that
// lock is free and the holder runs on this computer: elsewhere a free lock proves nothing (a file
// server's own user and its clients, mounts whose locks stay on each computer), and the holder is
// waited for until its file goes or its own computer's next copy takes it over. The shared try
// which says the lock is free may be made through a handle open for reading on NFS too, and keeps
// no holder out, being let go of at once. A file that names no one is held while someone keeps its
// system's lock. Free of it, one anyone could have written is taken over at once; one of a
// holder's own is being made (created, then locked and named, where the file system has no hard
// links), or was left by a holder killed meanwhile: it is taken over once older than a holder
// takes to name itself, as is any unnamed file where there are no locks.
Judged judge_open_file(const fs::path& file, int fd, const struct stat& st)
{
    using Verdict = Judged::Verdict;
    Judged judged;
    judged.seen = seen_through(fd, st);
    const bool trusted = text_to_trust(st, file);
    if (trusted)
        judged.holder = LockHolder::parse(judged.seen.text);
    if (judged.holder && !named_by_its_owner(*judged.holder, st))
        judged.holder.reset();
    if (judged.holder) {
        const LockHolder& holder = *judged.holder;
        const bool ended =
            judge(holder) == HolderFate::Ended ||
            (is_this_process(holder) && !tokens_in_use().has(holder.token)) ||
            (!holder.by_existence && on_this_computer(holder) && try_flock(fd, LOCK_SH) == 0);
        judged.verdict = ended ? Verdict::Ended : Verdict::Held;
        return judged;
    }
    const int err = try_flock(fd, LOCK_SH);
    if (err == EWOULDBLOCK)
        judged.verdict = Verdict::Held;
    else
        judged.verdict = err == 0 && !trusted ? Verdict::Ended : Verdict::EndedIfOld;
    return judged;
}

// What stands at a name, judged; none, with `error` (0 when nothing is there any more), when it
// cannot be.
std::optional<Judged> judge_file(const fs::path& file, int& error)
{
    struct stat st {};
    const int fd = open_to_look(file, st, error);
    if (fd < 0)
        return std::nullopt;
    Judged judged = judge_open_file(file, fd, st);
    ::close(fd);
    return judged;
}

// Whether `judged` may be taken over by `now`, the time of a file this taker just wrote (the file
// system's clock, not ours).
bool may_take_over(const Judged& judged, std::chrono::nanoseconds now)
{
    switch (judged.verdict) {
    case Judged::Verdict::Ended:
        return true;
    case Judged::Verdict::EndedIfOld:
        return now - judged.seen.changed > kUnnamedFileAge;
    case Judged::Verdict::Held:
        break;
    }
    return false;
}

// Makes the file just created as `fd` this process's lock file: readable by everyone, writable
// by this user alone, under the system's lock where there is one, naming this process and how it
// holds. 0, or the errno of what failed (EWOULDBLOCK: someone else locked it first).
int name_own_file(int fd, LockHolder me)
{
    // A file system without modes (FAT) refuses; its files are all alike anyway.
    ::fchmod(fd, kHolderWritesEveryoneReads);
    const int locked = try_flock(fd, LOCK_EX);
    if (locked != 0 && !offers_no_locks(locked))
        return locked;
    me.by_existence = locked != 0;
    return write_whole(fd, me.text());
}

// A lock file of this process's, made beside the lock's name before it is put there.
struct OwnFile {
    int fd = -1;
    fs::path path; // empty once it went to the lock's name

    OwnFile() = default;
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    ~OwnFile() { discard(); }

    int release_descriptor()
    {
        path.clear();
        return std::exchange(fd, -1);
    }
    void discard()
    {
        if (fd >= 0) {
            if (!path.empty())
                ::unlink(path.c_str());
            ::close(fd);
            fd = -1;
        }
    }
};

// 0, or the errno of what failed.
int make_own_file(OwnFile& own, const fs::path& lock_file, const LockHolder& me)
{
    const NewTemporary created = create_temporary(lock_file, kHolderWritesEveryoneReads);
    if (created.fd < 0)
        return errno;
    own.fd = created.fd;
    own.path = created.path;
    const int failure = name_own_file(own.fd, me);
    if (failure != 0)
        own.discard();
    return failure;
}

// The file system's time of the file open as `fd`.
std::chrono::nanoseconds written_at(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? changed_at(st) : std::chrono::nanoseconds{0};
}

Attempt failed_to_make(int error)
{
    return error == EWOULDBLOCK ? Attempt::busy() : Attempt::unavailable(error);
}

// The file system's time now, told from that of a file written at `written` (its clock, which
// may not be ours) and the time passed since on ours.
struct FileSystemTime {
    std::chrono::nanoseconds written{0};
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();

    std::chrono::nanoseconds now() const
    {
        return written + (std::chrono::steady_clock::now() - at);
    }
};

// Lock files of this process that are left to remove. One whose release could not look at or
// remove it (fd -1): it names a token no take of this process holds, which this process takes
// for ended, and it is taken over and released. One a creator gave up while a takeover of it was
// under way (`marked`: the inode its marks name): kept as it is, under its system's lock and
// with its token in use, so that nothing of this process or this computer takes it for ended
// until that takeover ended; then removed while the name still leads to it.
struct OwedRemoval {
    fs::path file;
    int fd = -1;
    ino_t marked = 0;
    FileSystemTime time;
    std::string token;
    int tries = 0;
};

// How many settlements a file a release left is tried for (a soft mount gone for good must not
// slow every take for ever).
constexpr int kMostSettlements = 8;

std::mutex g_owed_mutex;
std::vector<OwedRemoval> g_owed;

void owe_removal(OwedRemoval owed)
{
    const std::lock_guard<std::mutex> guard(g_owed_mutex);
    g_owed.push_back(std::move(owed));
}

// Where a file naming this process went.
struct Placed {
    int error = 0; // 0 when placed; EEXIST when something stands there
    int fd = -1;   // the file made there, where it is not the own file (no hard links)
};

// The marks of takeovers beside the lock file: "<lock file>.takeover-<inode>-<round>", for the
// stale file of that inode, whatever it says meanwhile: every taker of one file goes through the
// same rounds, so that a file that changed under a taker between its last look and its rename
// is never taken over by a second one at once. The prefix of the marks of one inode.
std::string takeover_prefix(const fs::path& lock_file, ino_t inode)
{
    return lock_file.filename().string() + ".takeover-" + std::to_string(inode) + "-";
}

fs::path takeover_mark(const fs::path& lock_file, ino_t inode, int round)
{
    return folder_of(lock_file) / (takeover_prefix(lock_file, inode) + std::to_string(round));
}

// Whether a taker that may still rename its file over the lock file of `inode` marked it: one
// that judged it left while it named no one, before its creator could name it. A taker goes to a
// round past the first only over the mark of one that ended, which only a takeover that succeeded
// removes: the rounds are looked at in turn up to the first free one, each a name looked up, not
// the folder read. Marks of takers that ended, and anything there that is no taker's file (where
// every taker stops), do not count; a mark that cannot be looked at does.
bool takeover_under_way(const fs::path& lock_file, ino_t inode, std::chrono::nanoseconds now)
{
    for (int round = 0; round < kMostTakeovers; ++round) {
        int error = 0;
        const auto taker = judge_file(takeover_mark(lock_file, inode, round), error);
        if (!taker)
            return error != 0 && error != EINVAL && error != EACCES;
        if (!may_take_over(*taker, now))
            return true;
    }
    return false;
}

// Puts a file naming `me` at `at`: `own`, linked, so that it names its holder from the moment it
// appears; where the file system has no hard links, a file created exclusively there and named
// at once instead, which is ours only while the name still leads to it. Such a file named no one
// for a while: a taker may have judged it left and be about to rename its own over it. Its
// creator, at the lock's name (`lock_name`), waits for such a takeover to end, until `deadline`,
// and keeps the file only where it did not happen; else it gives the file up, to the taker.
Placed place(const OwnFile& own, const fs::path& at, const LockHolder& me, bool lock_name,
             const Deadline& deadline)
{
    if (::link(own.path.c_str(), at.c_str()) == 0)
        return {};
    const int err = errno;
    // NFS may report a link it made as failed when its first answer was lost.
    if (names_this_file(at, own.fd))
        return {};
    if (!no_hard_links(err))
        return {err, -1};
    const int fd =
        ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, kHolderWritesEveryoneReads);
    if (fd < 0)
        return {errno, -1};
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        // Not knowing which file it made, it cannot tell one taken over: left to its age.
        const int failed = errno;
        ::close(fd);
        return {failed, -1};
    }
    const int failure = name_own_file(fd, me);
    if (failure == 0 && lock_name) {
        const FileSystemTime time{written_at(fd)};
        while (takeover_under_way(at, made.st_ino, time.now())) {
            if (!deadline.pause(kRetryPause)) {
                // Its taker may yet rename over it.
                tokens_in_use().add(me.token);
                owe_removal({at, fd, made.st_ino, time, me.token});
                return {EEXIST, -1};
            }
        }
    }
    const bool ours = names_this_file(at, fd);
    if (failure == 0 && ours)
        return {0, fd};
    // Unnamed, it would keep others out a while; taken over while it named no one, someone
    // else holds it now.
    if (ours)
        ::unlink(at.c_str());
    ::close(fd);
    return {failure == 0 || failure == EWOULDBLOCK ? EEXIST : failure, -1};
}

// Takes the lock where nothing stands at its name; none when something does, to be judged.
std::optional<Attempt> create_lock(const fs::path& lock_file, const LockHolder& me,
                                   const Deadline& deadline)
{
    OwnFile own;
    if (const int err = make_own_file(own, lock_file, me); err != 0)
        return failed_to_make(err);
    const Placed placed = place(own, lock_file, me, true, deadline);
    if (placed.error == EEXIST)
        return std::nullopt;
    if (placed.error != 0)
        return Attempt::unavailable(placed.error);
    if (placed.fd >= 0)
        return Attempt::held(placed.fd, me.token);
    ::unlink(own.path.c_str());
    return Attempt::held(own.release_descriptor(), me.token);
}

// Once the lock file is ours, every mark of the file it replaced is spent.
void remove_takeover_marks(const fs::path& lock_file, ino_t replaced)
{
    const std::string prefix = takeover_prefix(lock_file, replaced);
    std::error_code ec;
    fs::directory_iterator it(folder_of(lock_file), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().compare(0, prefix.size(), prefix) == 0)
            ::unlink(it->path().c_str());
    }
}

// Takes over the lock file judged stale, the one way every taker does: its own named file renamed
// over it. Takers of one stale file go through marks, each naming its taker (its own file, linked)
// and created exclusively, one a round, so that only one of them replaces it; a round whose
// taker ended too is passed over. Any doubt (a mark gone, a file changed) sends the taker round
// again.
Attempt take_over(const fs::path& lock_file, const Judged& stale, const LockHolder& me,
                  const Deadline& deadline)
{
    // What takers broken off left, files written for the lock file or for a mark: looked for
    // only by a taker about to write its own, not at every try of one waiting for a live holder.
    const std::string lock_name = lock_file.filename().string();
    remove_stale_temporaries(folder_of(lock_file), [&lock_name](std::string_view target) {
        return target == lock_name || target.rfind(lock_name + ".takeover-", 0) == 0;
    });
    OwnFile own;
    if (const int err = make_own_file(own, lock_file, me); err != 0)
        return failed_to_make(err);
    const auto now = written_at(own.fd);
    if (!may_take_over(stale, now))
        return Attempt::busy();
    for (int round = 0; round < kMostTakeovers; ++round) {
        const fs::path mark = takeover_mark(lock_file, stale.seen.inode, round);
        const Placed made = place(own, mark, me, false, deadline);
        if (made.error == 0) {
            // This round is ours alone; the file must still be the one judged stale.
            const auto again = look_at(lock_file);
            int refused = 0;
            bool taken = false;
            if (again && again->same_as(stale.seen)) {
                taken = ::rename(own.path.c_str(), lock_file.c_str()) == 0;
                refused = taken ? 0 : errno;
                // A server may carry a rename out and answer the retried request as failed.
                if (!taken && names_this_file(lock_file, own.fd)) {
                    taken = true;
                    refused = 0;
                }
            }
            if (taken)
                remove_takeover_marks(lock_file, stale.seen.inode);
            else
                ::unlink(mark.c_str());
            if (made.fd >= 0)
                ::close(made.fd);
            if (refused != 0) // a folder that keeps others' files theirs (sticky), a read-only one
                return Attempt::unavailable(refused);
            return taken ? Attempt::held(own.release_descriptor(), me.token) : Attempt::busy();
        }
        if (made.error != EEXIST)
            return Attempt::unavailable(made.error);
        // Another taker has this round: wait for it, unless it ended too. Anything else there
        // (a folder, a FIFO, a file this user may not read) is no taker's, and would keep every
        // taker of this stale file waiting for ever.
        int error = 0;
        const auto other = judge_file(mark, error);
        if (!other && error != 0)
            return Attempt::unavailable(error, kMarkNotATakersFile + mark.string() + " (" +
                                                   std::strerror(error) + ")");
        if (!other || !may_take_over(*other, now))
            return Attempt::busy(other ? other->holder : std::nullopt);
    }
    return Attempt::busy(stale.holder);
}

Attempt try_once(const fs::path& lock_file, const Deadline& deadline)
{
    // Made before anything is created: looking up the user may take a while on a network.
    const LockHolder me = LockHolder::self();
    TokenInUse in_use(me.token);
    Attempt attempt = [&] {
        std::error_code looked;
        if (nothing_at(lock_file, looked)) {
            if (auto created = create_lock(lock_file, me, deadline))
                return std::move(*created);
        } else if (looked) {
            return Attempt::unavailable(looked.value());
        }
        int error = 0;
        const std::optional<Judged> judged = judge_file(lock_file, error);
        if (!judged) {
            if (error == EINVAL)
                return Attempt::unavailable(EINVAL, kNotARegularFile);
            // Gone in between: try again.
            return error == 0 ? Attempt::busy() : Attempt::unavailable(error);
        }
        if (judged->verdict == Judged::Verdict::Held)
            return Attempt::busy(judged->holder);
        return take_over(lock_file, *judged, me, deadline);
    }();
    if (attempt.state == Attempt::State::Held)
        in_use.keep();
    return attempt;
}

// Removes the lock file open as `fd` while its name still leads to it, looking again after a
// failed look or removal (a network file system's error, a soft mount's timeout): true when it is
// gone or not ours any more.
bool remove_own_file(const fs::path& file, int fd)
{
    for (int tries = 0; tries < kRemovalTries; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(kRetryPause);
        switch (where_name_leads(file, fd)) {
        case NameLeads::Elsewhere:
            return true;
        case NameLeads::ToThisFile:
            if (::unlink(file.c_str()) == 0 || errno == ENOENT)
                return true;
            break;
        case NameLeads::Unknown:
            break;
        }
    }
    return false;
}

// Whether the lock file at `file` still names this process with `token`: a file a release left.
bool still_left_by_us(const fs::path& file, const std::string& token, int& error)
{
    struct stat st {};
    const int fd = open_to_look(file, st, error);
    if (fd < 0)
        return false;
    const auto named = LockHolder::parse(read_text(fd));
    ::close(fd);
    return named && is_this_process(*named) && named->token == token;
}

// Settles what this process owes. A file a creator gave up is removed once no takeover of it is
// under way, while the name still leads to it; a file a release left, while it still names this
// process with its token, is taken over the way any taker takes over a stale file, and released.
// What cannot be settled yet stays owed.
void settle_owed_removals()
{
    std::vector<OwedRemoval> owed;
    {
        const std::lock_guard<std::mutex> guard(g_owed_mutex);
        owed.swap(g_owed);
    }
    for (OwedRemoval& one : owed) {
        if (one.fd >= 0) {
            if (takeover_under_way(one.file, one.marked, one.time.now()) ||
                !remove_own_file(one.file, one.fd)) {
                owe_removal(std::move(one));
                continue;
            }
            ::close(one.fd);
            tokens_in_use().remove(one.token);
            continue;
        }
        int error = 0;
        if (still_left_by_us(one.file, one.token, error)) {
            FileLock again = FileLock::take(one.file);
            if (again.state() != FileLock::State::Unavailable)
                continue; // released at once (and owed again should that fail too)
        } else if (error == 0 || error == EINVAL) {
            continue; // gone, or taken over
        }
        if (++one.tries < kMostSettlements)
            owe_removal(std::move(one));
    }
}

void settle_owed_removals_once()
{
    // Settling takes locks itself.
    thread_local bool settling = false;
    if (settling)
        return;
    {
        const std::lock_guard<std::mutex> guard(g_owed_mutex);
        if (g_owed.empty())
            return;
    }
    settling = true;
    const ScopeExit done([] { settling = false; });
    settle_owed_removals();
}

} // namespace

FileLock::FileLock(fs::path file, detail::LockAttempt attempt)
    : file_(std::move(file)), state_(attempt.state), fd_(attempt.fd), error_number_(attempt.error),
      reason_(std::move(attempt.reason)), holder_(std::move(attempt.holder)),
      token_(std::move(attempt.token))
{
}

bool FileLock::holder_elsewhere() const
{
    return holder_ && !on_this_computer(*holder_);
}

std::string FileLock::holder_note() const
{
    if (!holder_)
        return {};
    if (!holder_elsewhere())
        return " (" + holder_->description() + ")";
    return " (" + holder_->description() + "; if " + one_line_text(holder_->host) +
           " stopped without closing the program, remove " + file_.string() +
           " once no copy runs there)";
}

std::string FileLock::clearing_hint_fr() const
{
    if (!holder_elsewhere())
        return {};
    return "si " + one_line_text(holder_->host) +
           " s'est arrêté sans fermer le programme, retirez " + file_.string() +
           " une fois qu'aucune copie n'y tourne";
}

std::string FileLock::holder_note_fr() const
{
    if (!holder_)
        return {};
    const std::string hint = clearing_hint_fr();
    return " (" + holder_->description_fr() + (hint.empty() ? "" : " ; " + hint) + ")";
}

std::string FileLock::error() const
{
    if (!reason_.empty())
        return reason_;
    return error_number_ == 0 ? std::string() : std::strerror(error_number_);
}

FileLock FileLock::take(const fs::path& lock_file, std::chrono::milliseconds wait)
{
    return take(lock_file, Deadline::after(wait));
}

FileLock FileLock::take(const fs::path& lock_file, const Deadline& deadline)
{
    // One bound for the whole wait: whatever sends us round again, the same deadline holds.
    settle_owed_removals_once();
    for (;;) {
        detail::LockAttempt attempt = try_once(lock_file, deadline);
        if (attempt.state != State::Busy || !deadline.pause(kRetryPause))
            return FileLock(lock_file, std::move(attempt));
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : file_(std::move(other.file_)), guarded_file_(std::move(other.guarded_file_)),
      state_(other.state_), fd_(std::exchange(other.fd_, -1)),
      error_number_(std::exchange(other.error_number_, 0)), reason_(std::move(other.reason_)),
      holder_(std::move(other.holder_)), token_(std::move(other.token_))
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
        error_number_ = std::exchange(other.error_number_, 0);
        reason_ = std::move(other.reason_);
        holder_ = std::move(other.holder_);
        token_ = std::move(other.token_);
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
    // The file goes while still locked, and only while the name still leads to it: a file put
    // there by whoever took it over is theirs. A crashed holder leaves it, and the next taker
    // takes it over; one this release could not remove is owed, and names a token no take of
    // this process holds any more, which this process takes for ended. Closing the only handle of
    // this open file lets go of the system's lock.
    if (fd_ >= 0) {
        if (state_ == State::Held && !remove_own_file(file_, fd_))
            owe_removal({file_, -1, 0, {}, token_});
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::Held) {
        tokens_in_use().remove(token_);
        state_ = State::Released;
    }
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
    return lock_for_rewrite(file, Deadline::after(wait));
}

FileLock lock_for_rewrite(const fs::path& file, const Deadline& deadline)
{
    RewriteNames names = rewrite_names(file);
    FileLock lock = FileLock::take(names.lock, deadline);
    lock.guarded_file_ = std::move(names.target);
    return lock;
}

} // namespace core
