#pragma once

// How a lock's holder proves that it lives while it holds (core/file_lock.h), and how a lock file
// is read by name: what the lock is built on, kept apart from its rule of who holds it.

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace core::detail {

struct SignOfLife;

// How a lock file, or a takeover's mark, is opened: a link at its name is not followed (it would
// have us judge or lock a file elsewhere), and a FIFO there does not keep the open waiting.
inline constexpr int kLookFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Since the computer started, suspended time included: a holder's own measure of how long ago it
// showed a sign of life, which a suspended laptop must not shorten.
std::chrono::nanoseconds since_boot();

// What a lock file opened as `fd` says (its first 4 KiB).
std::string read_text(int fd);
// The regular file at `file`, open for reading as it is found there (`st`); -1 with `error` when
// none can be: EINVAL for anything else at the name, never opened; 0 when nothing is there any
// more.
int open_to_look(const std::filesystem::path& file, struct stat& st, int& error);
// What the name shows now, read through an open of its own, which makes a share ask its server
// again; none, with `error` as open_to_look gives it, when nothing readable is there.
std::optional<std::string> text_at(const std::filesystem::path& file, int& error);

enum class Named { Us, Another, Unknown };
// Whether the lock file at `file` is still the one of the take of `token`.
Named who_is_named(const std::filesystem::path& file, const std::string& token);

// The line that ends a holder's file, its sign of life: always as long.
std::string sign_of_life(std::uint64_t count);

// Shows the signs of life of the lock file open as `fd` at `file`, which says `named` and then
// its sign of life, for the take of `token`, from now until let_go(), counting on from `count`;
// none when no thread can be had to show them. Its file was named after `began` (since_boot()):
// no taker can have watched it for longer. `fd` must stay open until let_go().
std::shared_ptr<SignOfLife> show_life_of(const std::filesystem::path& file, int fd,
                                         const std::string& token, const std::string& named,
                                         std::chrono::nanoseconds began, std::uint64_t count = 0);
// No more signs of life: after this, none is under way, and its descriptor may be closed. The
// count of the last one shown.
std::uint64_t let_go(SignOfLife& life);
// Whether the lock is still its holder's now: its file still at the name, and its last sign of
// life recent enough (half the bound) that no taker can have judged it still.
bool holds_now(SignOfLife& life);
// For a rewrite's lock: the file it guards, which the calling thread, that took it, saves.
void guard(SignOfLife& life, const std::filesystem::path& target);
// The life of the rewrite lock the calling thread took to guard `target`, if any.
std::shared_ptr<SignOfLife> guarding(const std::filesystem::path& target);

} // namespace core::detail
