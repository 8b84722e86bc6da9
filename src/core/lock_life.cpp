#include "core/lock_life.h"

#include "core/clock.h"
#include "core/file_lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core::detail {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {
class Keeper;
} // namespace

// A held lock's sign of life: the count at the end of its file, rewritten by a keeper while the
// lock is held. Its fields but `mutex` and `signs_done` are the keeper's to read and write under
// `mutex`; the file, the descriptor and the bound are set before it is kept, and never change.
struct SignOfLife {
    std::mutex mutex;
    std::condition_variable signs_done;
    fs::path file;
    int fd = -1; // the holder's file, open until the keeper lets go of it
    std::string token;
    std::string named;
    milliseconds bound{0};
    std::uint64_t count = 0;
    // Since the computer started (suspended time included), when the last look that found the
    // file still at the name was made, before the sign of life it let through reached the file.
    nanoseconds confirmed{0};
    bool lost = false;    // the name leads to another's file
    bool ended = false;   // let go of
    bool showing = false; // a sign of life is under way, its descriptor in use
    Keeper* keeper = nullptr;
    // For a rewrite's lock: the file it guards, and the thread that took it, which saves it;
    // under its keeper's mutex.
    fs::path guarded;
    std::thread::id taker;
};

namespace {

// The first 4 KiB of the file open as `fd`; false when they cannot be read.
bool read_start(int fd, std::string& text)
{
    text.assign(4096, '\0');
    ssize_t size = -1;
    do {
        size = ::pread(fd, text.data(), text.size(), 0);
    } while (size < 0 && errno == EINTR);
    text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return size >= 0;
}

bool names_token(std::string_view text, const std::string& token)
{
    return text.find("\ntoken=" + token + "\n") != std::string_view::npos;
}

int write_at(int fd, std::string_view data, off_t offset)
{
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

// A holder shows a sign of life six times a bound, and puts its work in place only within half a
// bound of the last one: a slow share may hold up a few of them, and a taker needs a whole bound.
constexpr int kSignsPerBound = 6;

} // namespace

// Since the computer started, suspended time included: a holder's own measure of how long ago it
// showed a sign of life, which a suspended laptop must not shorten.
nanoseconds since_boot()
{
    static const SystemClock clock;
    return clock.monotonic().time_since_epoch();
}

std::string read_text(int fd)
{
    std::string text;
    return read_start(fd, text) ? text : std::string();
}

// The regular file at `file`, open for reading as it is found there (`st`); -1 with `error` when
// none can be: EINVAL for anything else at the name, never opened; 0 when nothing is there any
// more.
int open_to_look(const fs::path& file, struct stat& st, int& error)
{
    error = 0;
    struct stat at_name {};
    if (::lstat(file.c_str(), &at_name) == 0 && !S_ISREG(at_name.st_mode) &&
        !S_ISLNK(at_name.st_mode)) {
        error = EINVAL;
        return -1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | kLookFlags);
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

// What the name shows now, read through an open of its own, which makes a share ask its server
// again; none when nothing readable is there.
std::optional<std::string> text_at(const fs::path& file, int& error)
{
    struct stat st {};
    const int fd = open_to_look(file, st, error);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    const bool read = read_start(fd, text);
    error = read ? 0 : errno;
    ::close(fd);
    if (!read)
        return std::nullopt;
    return text;
}

// Whether the lock file at `file` is still the one of the take of `token`.
Named who_is_named(const fs::path& file, const std::string& token)
{
    // Only a regular file can be ours; nothing else at the name is opened. Its text alone tells
    // (a release asks at every take, so no more than that is looked at).
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return errno == ENOENT ? Named::Another : Named::Unknown;
    if (!S_ISREG(st.st_mode))
        return Named::Another;
    const int fd = ::open(file.c_str(), O_RDONLY | kLookFlags);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Named::Another : Named::Unknown;
    std::string text;
    const bool read = read_start(fd, text);
    ::close(fd);
    // A read that failed (a share's hiccup) says nothing: a holder is not lost for it.
    if (!read)
        return Named::Unknown;
    return names_token(text, token) ? Named::Us : Named::Another;
}

// The line that ends a holder's file, its sign of life: always as long.
std::string sign_of_life(std::uint64_t count)
{
    char line[32];
    std::snprintf(line, sizeof line, "alive=%016llx\n", static_cast<unsigned long long>(count));
    return line;
}

bool holds_now(SignOfLife& life)
{
    {
        const std::lock_guard<std::mutex> guard(life.mutex);
        if (life.lost || life.ended || since_boot() - life.confirmed >= nanoseconds(life.bound) / 2)
            return false;
    }
    return who_is_named(life.file, life.token) == Named::Us;
}

namespace {

// Shows the sign of life of one held lock: only while its file is still at the name, and through
// to the disk, where a share's server has it for every computer to read. Its input and output
// run outside the lock's mutex, so that a save asking whether it still holds never waits for a
// slow share's flush.
void show_life(SignOfLife& life)
{
    std::uint64_t next = 0;
    {
        const std::lock_guard<std::mutex> guard(life.mutex);
        if (life.ended || life.lost)
            return;
        life.showing = true;
        next = life.count + 1;
    }
    const nanoseconds looked = since_boot();
    const Named named = who_is_named(life.file, life.token);
    bool written = false;
    bool flushed = false;
    if (named == Named::Us) {
        written = write_at(life.fd, sign_of_life(next), static_cast<off_t>(life.named.size())) == 0;
        // A file system that cannot flush (some FUSE ones) has nothing more to do.
        flushed = written && (::fdatasync(life.fd) == 0 || errno == EINVAL || errno == ENOSYS ||
                              errno == EOPNOTSUPP);
    }
    {
        const std::lock_guard<std::mutex> guard(life.mutex);
        life.showing = false;
        life.lost = life.lost || named == Named::Another;
        // Never the same sign twice, reached the disk or not.
        if (written)
            life.count = next;
        if (flushed)
            life.confirmed = looked;
    }
    life.signs_done.notify_all();
}

// The threads that show the signs of life of this process's held locks, one a file system (a
// slow or hung share holds up only its own locks' signs). Each sleeps without waking while it
// keeps nothing. A child of fork() has none of its parent's threads, and may have inherited their
// mutexes locked: it has keepers of its own, and shows nothing of its parent's.
class Keeper {
public:
    // The keeper of the file system of the file open as `fd`; none when no thread can be had.
    static Keeper* for_file(int fd)
    {
        struct stat st {};
        const dev_t device = ::fstat(fd, &st) == 0 ? st.st_dev : 0;
        Keepers& all = keepers();
        const std::lock_guard<std::mutex> guard(all.mutex);
        for (Keeper* keeper : all.each)
            if (keeper->device_ == device)
                return keeper;
        auto* made = new Keeper(device); // lives as long as the process, as its thread does
        try {
            std::thread([made] { made->run(); }).detach();
        } catch (const std::system_error&) {
            delete made;
            return nullptr;
        }
        all.each.push_back(made);
        return made;
    }

    // The life of the rewrite lock that the calling thread took to guard `target`, if any.
    static std::shared_ptr<SignOfLife> guarding(const fs::path& target)
    {
        Keepers& all = keepers();
        const std::lock_guard<std::mutex> guard(all.mutex);
        for (Keeper* keeper : all.each) {
            const std::lock_guard<std::mutex> its(keeper->mutex_);
            for (const auto& life : keeper->kept_)
                if (life->taker == std::this_thread::get_id() && life->guarded == target)
                    return life;
        }
        return nullptr;
    }

    void keep(std::shared_ptr<SignOfLife> life)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        kept_.push_back(std::move(life));
        // Woken only from its sleep without end: a take while it counts down costs nothing.
        if (idle_)
            wake_.notify_one();
    }

    void guard(SignOfLife& life, const fs::path& target)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        life.guarded = target;
        life.taker = std::this_thread::get_id();
    }

    // No more signs of life: after this, none is under way, and its descriptor may be closed.
    void let_go(SignOfLife& life)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            std::erase_if(kept_, [&](const auto& one) { return one.get() == &life; });
        }
        std::unique_lock<std::mutex> lock(life.mutex);
        life.ended = true;
        life.signs_done.wait(lock, [&] { return !life.showing; });
    }

private:
    struct Keepers {
        pid_t pid = ::getpid();
        std::mutex mutex;
        std::vector<Keeper*> each;
    };

    static Keepers& keepers()
    {
        static std::atomic<Keepers*> current{nullptr};
        Keepers* these = current.load();
        if (these != nullptr && these->pid == ::getpid())
            return *these;
        auto* made = new Keepers(); // a parent's are left as they are
        if (current.compare_exchange_strong(these, made))
            return *made;
        delete made;
        return *these;
    }

    explicit Keeper(dev_t device) : device_(device) {}

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            idle_ = true;
            wake_.wait(lock, [this] { return !kept_.empty(); });
            idle_ = false;
            milliseconds bound = kLockBound;
            for (const auto& life : kept_)
                bound = std::min(bound, life->bound);
            // A take that comes meanwhile does not wake it: its file is as fresh as a sign.
            const auto next = std::chrono::steady_clock::now() + bound / kSignsPerBound;
            wake_.wait_until(lock, next, [] { return false; });
            const std::vector<std::shared_ptr<SignOfLife>> kept = kept_;
            lock.unlock();
            for (const auto& life : kept)
                show_life(*life);
            lock.lock();
        }
    }

    const dev_t device_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<SignOfLife>> kept_;
    bool idle_ = false; // asleep until something is kept
};

} // namespace

std::shared_ptr<SignOfLife> show_life_of(const fs::path& file, int fd, const std::string& token,
                                         const std::string& named, nanoseconds began,
                                         std::uint64_t count)
{
    Keeper* keeper = Keeper::for_file(fd);
    if (keeper == nullptr)
        return nullptr;
    auto life = std::make_shared<SignOfLife>();
    life->file = file;
    life->fd = fd;
    life->token = token;
    life->named = named;
    life->bound = lock_bound();
    life->count = count;
    life->confirmed = began;
    life->keeper = keeper;
    keeper->keep(life);
    return life;
}

std::uint64_t let_go(SignOfLife& life)
{
    life.keeper->let_go(life);
    const std::lock_guard<std::mutex> guard(life.mutex);
    return life.count;
}

void guard(SignOfLife& life, const fs::path& target)
{
    life.keeper->guard(life, target);
}

std::shared_ptr<SignOfLife> guarding(const fs::path& target)
{
    return Keeper::guarding(target);
}

} // namespace core::detail
