#include "core/file_lock.h"

#include "core/descriptor_io.h"
#include "core/file_save.h"
#include "core/lock_holder.h"
#include "core/lock_life.h"
#include "core/text.h"
#include "core/user.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// What one try came to.
struct detail::LockAttempt {
    using State = FileLock::State;

    State state = State::Busy; // Busy: another holder has it, or try again
    int fd = -1;
    std::string token;                        // the holder's, when Held
    std::string named;                        // what its file says, but for its sign of life
    nanoseconds began{0};                     // since boot, when the try that named it began
    std::shared_ptr<detail::SignOfLife> life; // its signs of life, where they already began
    std::uint64_t count = 0;                  // its last sign of life so far
    int error = 0;
    std::string reason;
    std::optional<LockHolder> holder;

    static LockAttempt held(int fd, std::string token, std::string named)
    {
        LockAttempt a;
        a.state = State::Held;
        a.fd = fd;
        a.token = std::move(token);
        a.named = std::move(named);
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

milliseconds lock_bound()
{
    if (const char* set = std::getenv("KA_LOCK_BOUND_MS")) {
        long long ms = 0;
        const char* end = set + std::strlen(set);
        if (std::from_chars(set, end, ms).ptr == end && ms >= 60 && ms <= 86400000)
            return milliseconds{ms};
    }
    return kLockBound;
}

namespace {

using Attempt = detail::LockAttempt;
using SignOfLife = detail::SignOfLife;
using detail::kLookFlags;
using detail::Named;
using detail::open_to_look;
using detail::read_text;
using detail::show_life_of;
using detail::sign_of_life;
using detail::since_boot;
using detail::text_at;
using detail::who_is_named;

// Between two tries of a busy lock: short against a save of a second or so.
constexpr milliseconds kRetryPause{20};

// Every taker may read who holds the lock and judge it; only its holder may have written it.
constexpr mode_t kHolderWritesEveryoneReads = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

// How many takers that ended in the middle of taking over one stale file are passed over.
constexpr int kMostTakeovers = 64;

// How many times a release looks at and removes its file before it leaves it to go still.
constexpr int kRemovalTries = 3;

// How many lock files a process remembers watching.
constexpr std::size_t kMostWatched = 256;

constexpr const char* kNotARegularFile = "not a regular file";
constexpr const char* kMarkNotATakersFile = "a takeover mark that is not a taker's file: ";
constexpr const char* kNoKeeper = "no thread could be started to show that its holder lives";

// The tokens of this process's takes, from before their file is named until their release: a
// file that names a token of this process's that is not in use is one it let go of.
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

// What this process saw at each lock file's name (or takeover mark), and since when on its own
// monotonic clock: a file that said the same for the bound has a holder that stopped. Remembered
// across tries, so that a writer that tries now and then gets there too.
class Watched {
public:
    bool still_for_the_bound(const fs::path& file, const std::string& text)
    {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto found = seen_.find(file.native());
        if (found != seen_.end() && found->second.text == text)
            return now - found->second.since >= lock_bound();
        if (seen_.size() >= kMostWatched && found == seen_.end())
            forget_the_oldest();
        seen_[file.native()] = {text, now};
        return false;
    }

private:
    struct Seen {
        std::string text;
        std::chrono::steady_clock::time_point since;
    };

    // The watch that began the longest ago goes, so that those under way go on.
    void forget_the_oldest()
    {
        std::string oldest;
        auto since = std::chrono::steady_clock::time_point::max();
        for (const auto& [file, seen] : seen_) {
            if (seen.since < since) {
                oldest = file;
                since = seen.since;
            }
        }
        seen_.erase(oldest);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
};

Watched& watched()
{
    static Watched watched;
    return watched;
}

// Whether what the file says can have come only from its owner, or from someone who could as
// well replace the file: no one else may write it, or everyone who may write it may also write
// its folder, one that does not keep each user's files to that user (sticky).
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

// What stands at a lock's name (or a takeover's mark), judged by a taker.
struct Judged {
    bool ended = false;
    std::string text;
    // Who holds it, when the file names a holder only that holder could have written.
    std::optional<LockHolder> holder;
};

// Whether the named holder provably ended, where that can be told at once: this process's own
// take that let go (a release that could not remove its file), or, on the holder's own start of
// its own computer, its process gone or, where it cannot be seen running, the system's lock it
// kept on its file free. The shared
// try which says the lock is free may be made through a handle open for reading on NFS too, and
// keeps no holder out, being let go of at once.
bool ended_at_once(const LockHolder& holder, int fd)
{
    if (made_by_this_process(holder))
        return !tokens_in_use().has(holder.token);
    // A free lock proves nothing of a process seen running: one folder reached through two
    // mounts whose locks do not meet (a kernel mount beside a FUSE one, a loopback NFS mount).
    switch (judge(holder)) {
    case HolderFate::Ended:
        return true;
    case HolderFate::Running:
        return false;
    case HolderFate::Unknown:
        break;
    }
    return !holder.by_existence && on_this_computer(holder) && try_flock(fd, LOCK_SH) == 0;
}

// The one rule a taker judges by. A holder whose file said the same for the bound stopped,
// whoever and wherever it is; one that ended can be told at once only from what its owner alone
// may have written, naming that owner where user numbers compare (its own computer).
Judged judge_open_file(const fs::path& file, int fd, const struct stat& st)
{
    Judged judged;
    judged.text = read_text(fd);
    if (text_to_trust(st, file))
        judged.holder = LockHolder::parse(judged.text);
    if (judged.holder && on_this_computer(*judged.holder) &&
        (!judged.holder->uid || *judged.holder->uid != st.st_uid))
        judged.holder.reset();
    judged.ended = (judged.holder && ended_at_once(*judged.holder, fd)) ||
                   watched().still_for_the_bound(file, judged.text);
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

struct Naming {
    int error = 0; // EWOULDBLOCK: someone else locked it first
    std::string named;
};

// Makes the file just created as `fd` this process's lock file: readable by everyone, writable
// by this user alone, under the system's lock where there is one, naming this process and how it
// holds, and its first sign of life.
Naming name_own_file(int fd, LockHolder me)
{
    // A file system without modes (FAT) refuses; its files are all alike anyway.
    ::fchmod(fd, kHolderWritesEveryoneReads);
    const int locked = try_flock(fd, LOCK_EX);
    if (locked != 0 && !offers_no_locks(locked))
        return {locked, {}};
    me.by_existence = locked != 0;
    std::string named = me.text();
    return {write_whole(fd, named + sign_of_life(0)), std::move(named)};
}

// A lock file of this process's, made beside the lock's name before it is put there.
struct OwnFile {
    int fd = -1;
    fs::path path; // empty once it went to the lock's name
    std::string named;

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
    Naming naming = name_own_file(own.fd, me);
    if (naming.error != 0)
        own.discard();
    own.named = std::move(naming.named);
    return naming.error;
}

Attempt failed_to_make(int error)
{
    return error == EWOULDBLOCK ? Attempt::busy() : Attempt::unavailable(error);
}

// Whether a taker that may still rename its file over the lock file marked it while it said
// `stale`. The rounds are looked at in turn up to the first free one, each a name looked up, not
// the folder read; marks of takers that stopped, and anything there that is no taker's file
// (where every taker stops), do not count; a mark that cannot be looked at does.
bool takeover_under_way(const fs::path& lock_file, std::string_view stale)
{
    for (int round = 0; round < kMostTakeovers; ++round) {
        int error = 0;
        const auto taker = judge_file(detail::takeover_mark(lock_file, stale, round), error);
        if (!taker)
            return error != 0 && error != EINVAL && error != EACCES;
        if (!taker->ended)
            return true;
    }
    return false;
}

// Lock files a creator gave up to a takeover under way, kept as they are (locked, their token in
// use, showing signs of life) until that taker can no longer rename: its mark gone or still.
struct GivenUp {
    fs::path file;
    int fd;
    std::string token;
    std::shared_ptr<SignOfLife> life; // shown until then, so that no one takes it for still
};
std::mutex g_given_up_mutex;
std::vector<GivenUp> g_given_up;

void settle_given_up()
{
    const std::lock_guard<std::mutex> guard(g_given_up_mutex);
    std::erase_if(g_given_up, [](const GivenUp& one) {
        if (takeover_under_way(one.file, ""))
            return false;
        detail::let_go(*one.life);
        ::close(one.fd);
        tokens_in_use().remove(one.token);
        return true;
    });
}

// Where a file naming this process went.
struct Placed {
    int error = 0;     // 0 when placed; EEXIST when something stands there
    int fd = -1;       // the file made there, where it is not the own file (no hard links)
    std::string named; // what that file says, but for its sign of life
    std::shared_ptr<SignOfLife> life; // its signs of life, shown from its naming on
};

// Puts a file naming `me` at `at`: `own`, linked, so that it names its holder from the moment it
// appears; where the file system has no hard links, a file created exclusively there and named
// at once instead. Such a file named no one for a while, and a taker may have judged it still and
// be about to rename its own over it: its creator, at the lock's name (`lock_name`), waits for
// such a takeover to end, until `deadline`, and keeps the file only where it did not happen.
Placed place(const OwnFile& own, const fs::path& at, const LockHolder& me, bool lock_name,
             const Deadline& deadline)
{
    if (::link(own.path.c_str(), at.c_str()) == 0)
        return {0, -1, own.named, nullptr};
    const int err = errno;
    // NFS may report a link it made as failed when its first answer was lost.
    if (who_is_named(at, me.token) == Named::Us)
        return {0, -1, own.named, nullptr};
    if (!no_hard_links(err))
        return {err, -1, {}, nullptr};
    const int fd =
        ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | kLookFlags, kHolderWritesEveryoneReads);
    if (fd < 0)
        return {errno, -1, {}, nullptr};
    const nanoseconds named_at = since_boot();
    const Naming naming = name_own_file(fd, me);
    std::shared_ptr<SignOfLife> life;
    if (naming.error == 0 && lock_name) {
        // From its naming on, while its creator waits, its file shows that it lives.
        life = show_life_of(at, fd, me.token, naming.named, named_at);
        while (life && takeover_under_way(at, "")) {
            if (!deadline.pause(kRetryPause)) {
                tokens_in_use().add(me.token);
                const std::lock_guard<std::mutex> guard(g_given_up_mutex);
                g_given_up.push_back({at, fd, me.token, life});
                return {EEXIST, -1, {}, nullptr};
            }
        }
    }
    const bool ours = who_is_named(at, me.token) == Named::Us;
    if (naming.error == 0 && ours && (life || !lock_name))
        return {0, fd, naming.named, life};
    if (life)
        detail::let_go(*life);
    // Unnamed, it would keep others out a while; taken over meanwhile, someone else holds it.
    if (ours)
        ::unlink(at.c_str());
    ::close(fd);
    if (naming.error == 0 && ours)
        return {EAGAIN, -1, {}, nullptr}; // no keeper
    return {
        naming.error == 0 || naming.error == EWOULDBLOCK ? EEXIST : naming.error, -1, {}, nullptr};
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
    if (placed.fd >= 0) {
        Attempt held = Attempt::held(placed.fd, me.token, placed.named);
        held.life = placed.life;
        return held;
    }
    ::unlink(own.path.c_str());
    return Attempt::held(own.release_descriptor(), me.token, own.named);
}

// Why a stale lock file could not be replaced, when its folder keeps each user's files to their
// owner (sticky) and it is another user's: whose it is, and whom to ask.
std::string refusal_reason(const fs::path& lock_file, int error)
{
    struct stat file {};
    struct stat folder {};
    if ((error != EPERM && error != EACCES) || ::lstat(lock_file.c_str(), &file) != 0 ||
        ::stat(folder_of(lock_file).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 ||
        file.st_uid == ::geteuid())
        return {};
    const std::string owner =
        one_line_text(user_name(file.st_uid).value_or("user " + std::to_string(file.st_uid)));
    return lock_file.string() + " is " + owner + "'s, left by a copy that stopped; this folder " +
           "lets only " + owner + " or an administrator remove it: ask them to";
}

// Takes over the lock file judged stale, the one way every taker does: its own named file renamed
// over it. Takers of one stale file go through marks, each naming its taker (its own file, linked)
// and created exclusively, one a round, so that only one of them replaces it; a round whose
// taker stopped too is passed over. Any doubt (a mark gone, a file changed, a taker stopped for
// half the bound itself) sends the taker round again.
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
    for (int round = 0; round < kMostTakeovers; ++round) {
        const fs::path mark = detail::takeover_mark(lock_file, stale.text, round);
        const nanoseconds marked = since_boot();
        const Placed made = place(own, mark, me, false, deadline);
        if (made.error == 0) {
            // This round is ours alone, for as long as its mark shows that this taker lives (a
            // rename a slow server holds up included). The file must still say what was judged
            // stale.
            const auto mark_life =
                show_life_of(mark, made.fd >= 0 ? made.fd : own.fd, me.token, made.named, marked);
            if (!mark_life) {
                ::unlink(mark.c_str());
                if (made.fd >= 0)
                    ::close(made.fd);
                return Attempt::unavailable(EAGAIN, kNoKeeper);
            }
            int error = 0;
            const auto again = text_at(lock_file, error);
            int refused = 0;
            bool taken = false;
            if (again == stale.text && since_boot() - marked < nanoseconds(lock_bound()) / 2) {
                taken = ::rename(own.path.c_str(), lock_file.c_str()) == 0;
                refused = taken ? 0 : errno;
                // A server may carry a rename out and answer the retried request as failed.
                if (!taken && who_is_named(lock_file, me.token) == Named::Us) {
                    taken = true;
                    refused = 0;
                }
            }
            // The own file showed the mark's signs: the lock's go on from them, never the same.
            const std::uint64_t shown = detail::let_go(*mark_life);
            const std::uint64_t count = made.fd >= 0 ? 0 : shown;
            for (int spent = taken ? 0 : round; spent <= round; ++spent)
                ::unlink(detail::takeover_mark(lock_file, stale.text, spent).c_str());
            if (made.fd >= 0)
                ::close(made.fd);
            if (refused != 0) // a folder that keeps others' files theirs (sticky), a read-only one
                return Attempt::unavailable(refused, refusal_reason(lock_file, refused));
            if (!taken)
                return Attempt::busy(stale.holder);
            Attempt held = Attempt::held(own.release_descriptor(), me.token, own.named);
            held.count = count;
            return held;
        }
        if (made.error != EEXIST)
            return Attempt::unavailable(made.error);
        // Another taker has this round: wait for it, unless it stopped too. Anything else there
        // (a folder, a FIFO, a file this user may not read) is no taker's, and would keep every
        // taker of this stale file waiting for ever.
        int error = 0;
        const auto other = judge_file(mark, error);
        if (!other && error != 0)
            return Attempt::unavailable(error, kMarkNotATakersFile + mark.string() + " (" +
                                                   std::strerror(error) + ")");
        if (!other || !other->ended)
            return Attempt::busy(stale.holder);
    }
    return Attempt::busy(stale.holder);
}

Attempt try_once(const fs::path& lock_file, const Deadline& deadline)
{
    // Made before anything is created: looking up the user may take a while on a network.
    const LockHolder me = LockHolder::self();
    TokenInUse in_use(me.token);
    const nanoseconds began = since_boot();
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
        if (!judged->ended)
            return Attempt::busy(judged->holder);
        return take_over(lock_file, *judged, me, deadline);
    }();
    if (attempt.state == Attempt::State::Held) {
        in_use.keep();
        attempt.began = began;
    }
    return attempt;
}

// Removes the lock file of the take of `token` while it is still at the name, looking again
// after a failed look or removal (a network file system's error, a soft mount's timeout). One it
// could not remove shows no more sign of life, and is taken over as any other.
void remove_own_file(const fs::path& file, const std::string& token)
{
    for (int tries = 0; tries < kRemovalTries; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(kRetryPause);
        switch (who_is_named(file, token)) {
        case Named::Another:
            return;
        case Named::Us:
            if (::unlink(file.c_str()) == 0 || errno == ENOENT)
                return;
            break;
        case Named::Unknown:
            break;
        }
    }
}

} // namespace

// The marks of takeovers beside the lock file: "<lock file>.takeover-<digest>-<round>", named
// from what the stale file said, which every computer reads alike (unlike its file numbers):
// every taker of one stale file goes through the same rounds.
fs::path detail::takeover_mark(const fs::path& lock_file, std::string_view stale, int round)
{
    std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
    for (const char c : stale)
        digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char name[48];
    std::snprintf(name, sizeof name, ".takeover-%016llx-%d",
                  static_cast<unsigned long long>(digest), round);
    return folder_of(lock_file) / (lock_file.filename().string() + name);
}

FileLock::FileLock(fs::path file, detail::LockAttempt attempt)
    : file_(std::move(file)), state_(attempt.state), fd_(attempt.fd), error_number_(attempt.error),
      reason_(std::move(attempt.reason)), holder_(std::move(attempt.holder)),
      token_(std::move(attempt.token))
{
    if (state_ != State::Held)
        return;
    life_ = attempt.life
                ? std::move(attempt.life)
                : show_life_of(file_, fd_, token_, attempt.named, attempt.began, attempt.count);
    if (!life_) {
        // A holder that cannot show it lives would be taken over while it writes.
        release();
        state_ = State::Unavailable;
        error_number_ = EAGAIN;
        reason_ = kNoKeeper;
    }
}

std::string FileLock::holder_note() const
{
    return holder_ ? " (" + holder_->description() + ")" : std::string();
}

std::string FileLock::holder_note_fr() const
{
    return holder_ ? " (" + holder_->description_fr() + ")" : std::string();
}

bool FileLock::still_held() const
{
    return held() && life_ && detail::holds_now(*life_);
}

std::string FileLock::error() const
{
    if (!reason_.empty())
        return reason_;
    return error_number_ == 0 ? std::string() : std::strerror(error_number_);
}

FileLock FileLock::take(const fs::path& lock_file, milliseconds wait)
{
    return take(lock_file, Deadline::after(wait));
}

FileLock FileLock::take(const fs::path& lock_file, const Deadline& deadline)
{
    settle_given_up();
    // One bound for the whole wait: whatever sends us round again, the same deadline holds.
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
      holder_(std::move(other.holder_)), token_(std::move(other.token_)),
      life_(std::move(other.life_))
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
        life_ = std::move(other.life_);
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
    // The signs of life end first; the file goes while still locked, and only while it is still
    // at the name: a file put there by whoever took it over is theirs. A crashed holder leaves
    // it, and the next taker takes it over. Closing the only handle of this open file lets go of
    // the system's lock.
    if (life_) {
        detail::let_go(*life_);
        life_.reset();
    }
    if (fd_ >= 0) {
        if (state_ == State::Held)
            remove_own_file(file_, token_);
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

FileLock lock_for_rewrite(const fs::path& file, milliseconds wait)
{
    return lock_for_rewrite(file, Deadline::after(wait));
}

FileLock lock_for_rewrite(const fs::path& file, const Deadline& deadline)
{
    RewriteNames names = rewrite_names(file);
    FileLock lock = FileLock::take(names.lock, deadline);
    lock.guarded_file_ = std::move(names.target);
    if (lock.life_)
        detail::guard(*lock.life_, lock.guarded_file_);
    return lock;
}

bool may_publish(const fs::path& target)
{
    // The lock guards the file its name was made from: the same name here.
    const auto life = detail::guarding(rewrite_names(target).target);
    return !life || detail::holds_now(*life);
}

} // namespace core
