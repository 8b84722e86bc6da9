#include "tasks/pending_rows.h"

#include "core/descriptor_io.h"
#include "core/file_lock.h"
#include "core/file_save.h"
#include "core/logging.h"
#include "core/scope_exit.h"
#include "core/user.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tasks {

namespace fs = std::filesystem;
namespace logging = core::logging;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The n-th name an original of a damaged file may be kept under beside it.
fs::path aside_candidate(const fs::path& file, int n)
{
    fs::path candidate = file;
    candidate += n == 0 ? ".damaged" : ".damaged-" + std::to_string(n);
    return candidate;
}

// A free name beside the damaged file, so that an earlier damaged copy is never overwritten.
fs::path aside_name(const fs::path& file)
{
    for (int n = 0;; ++n) {
        const fs::path candidate = aside_candidate(file, n);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

// What stands at the names of the originals kept aside beside `file` (links resolved), up to the
// first free one, where the next is kept: each one's identity and the time it was last linked or
// changed, as a text to compare. Any copy that recovers rows from a damaged file keeps its original
// there first, so a recovery since an earlier look changes it, whichever copy or run made it.
// None when they cannot be looked at.
std::optional<std::string> aside_marks(const fs::path& file)
{
    if (file.empty())
        return std::nullopt;
    std::string marks;
    for (int n = 0;; ++n) {
        struct stat info {};
        if (::lstat(aside_candidate(file, n).c_str(), &info) != 0)
            return errno == ENOENT ? std::optional<std::string>(marks) : std::nullopt;
        marks += std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                 std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) +
                 "\n";
    }
}

// Whether no original was kept aside between two looks: only then does a row's absence from the
// file mean that another copy saved it.
bool none_set_aside(const std::optional<std::string>& seen, const std::optional<std::string>& now)
{
    return seen && now && *seen == *now;
}

// The original of a damaged file, kept under a free name beside it: linked when the system allows
// (the rewrite that follows then leaves it untouched), else copied. Empty when it could not be.
fs::path keep_original(const fs::path& file, std::string& error)
{
    const fs::path aside = aside_name(file);
    std::error_code ec;
    fs::create_hard_link(file, aside, ec);
    if (ec)
        fs::copy_file(file, aside, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    return aside;
}

// The five fields of a row in their order; a number where text belongs is taken as its text.
// None when the row lacks what the writer needs (a name, a day, a start) or holds a field of
// another kind.
std::optional<TimeLogRow> readable_row(const core::Json& found)
{
    if (!found.is_object())
        return std::nullopt;
    struct Field {
        const char* key;
        bool required;
    };
    static constexpr Field kFields[] = {{"DATE", true},
                                        {"DÉBUT", true},
                                        {"FIN", false},
                                        {"TACHES", true},
                                        {"DUREE (en minutes)", false}};
    TimeLogRow row = TimeLogRow::object();
    for (const auto& [key, required] : kFields) {
        const auto it = found.find(key);
        if (it == found.end() || it->is_null()) {
            if (required)
                return std::nullopt;
            row[key] = "";
        } else if (it->is_string()) {
            row[key] = *it;
        } else if (it->is_number()) {
            row[key] = it->dump();
        } else {
            return std::nullopt;
        }
    }
    return row;
}

// The texts of the records of a list, found by their braces alone, so that a damaged stretch
// costs only the records it touches. A text never holds a line break, so one ends a text a damage
// left open, and a brace that begins a line is never inside a text: there a record begins, and
// one left open before it was cut short. Texts between records (a stray "{") are passed over as
// texts. A record cut short at the end counts.
std::vector<std::string_view> record_texts(std::string_view text)
{
    std::vector<std::string_view> records;
    int depth = 0;
    bool in_string = false, escaped = false, line_start = true;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\n') {
            in_string = escaped = false;
            line_start = true;
            continue;
        }
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                in_string = false;
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r')
            continue;
        const bool begins_line = std::exchange(line_start, false);
        if (ch == '"') {
            in_string = true;
        } else if (ch == '{') {
            if (depth > 0 && begins_line) {
                records.push_back(text.substr(begin, i - begin));
                depth = 0;
            }
            if (depth++ == 0)
                begin = i;
        } else if (ch == '}' && depth > 0 && --depth == 0) {
            records.push_back(text.substr(begin, i + 1 - begin));
        }
    }
    if (depth > 0)
        records.push_back(text.substr(begin));
    return records;
}

struct Recovered {
    std::vector<TimeLogRow> rows;
    std::size_t lost = 0;
};

Recovered recover_rows(std::string_view text)
{
    Recovered found;
    for (std::string_view record : record_texts(text)) {
        std::optional<TimeLogRow> row;
        try {
            row = readable_row(core::parse_json_text(record));
        } catch (const core::JsonFileError&) {
        }
        if (row)
            found.rows.push_back(std::move(*row));
        else
            ++found.lost;
    }
    return found;
}

// The rows of an intact file, exactly as we write it; none when anything differs.
std::optional<std::vector<TimeLogRow>> intact_rows(const std::string& bytes)
{
    core::Json parsed;
    try {
        parsed = core::parse_json_text(bytes);
    } catch (const core::JsonFileError&) {
        return std::nullopt;
    }
    if (!parsed.is_array())
        return std::nullopt;
    std::vector<TimeLogRow> rows;
    for (auto& found : parsed) {
        auto row = readable_row(found);
        if (!row || *row != found)
            return std::nullopt;
        rows.push_back(std::move(*row));
    }
    return rows;
}

bool contains(const std::vector<TimeLogRow>& rows, const TimeLogRow& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The rows of `kept` the file held when this copy saw it (`seen`) and holds no longer (`now`):
// another copy saved them and let go of them; stored back or written, they would be written
// twice.
std::vector<TimeLogRow> saved_since(const std::vector<TimeLogRow>& kept,
                                    const std::vector<TimeLogRow>& seen,
                                    const std::vector<TimeLogRow>& now)
{
    std::vector<TimeLogRow> gone;
    for (const TimeLogRow& row : kept)
        if (contains(seen, row) && !contains(now, row))
            gone.push_back(row);
    return gone;
}

// Equal rows are one task to the writer, which writes the second as already saved: one is kept.
// Returns whether any was added.
bool append_missing(std::vector<TimeLogRow>& rows, const std::vector<TimeLogRow>& more)
{
    bool added = false;
    for (const TimeLogRow& row : more) {
        if (!contains(rows, row)) {
            rows.push_back(row);
            added = true;
        }
    }
    return added;
}

// A file's rows as a load gives them.
struct ParsedRows {
    LoadedRows loaded;
    // Rows recovered from a damaged file whose original is kept aside: the file wants rewriting.
    bool recovered = false;
    // A damaged file whose original could not be kept aside: why. It must not be rewritten,
    // or what could not be read would be lost for good.
    std::string kept_in_place;

    bool damaged() const { return recovered || !kept_in_place.empty(); }
};

// The rows of `bytes`, read from `file`. A damaged file gives the rows that can still be read;
// with `set_aside` its original is kept beside it and the notices say so, else (read without the
// lock, where the original may not be touched) it stays as it is for the next merge.
ParsedRows parse_rows(const fs::path& file, const std::string& bytes, bool set_aside)
{
    if (auto rows = intact_rows(bytes))
        return {{std::move(*rows), {}}, false, {}};

    Recovered found = recover_rows(bytes);
    const std::string counts = std::to_string(found.rows.size()) + " row(s) recovered, " +
                               std::to_string(found.lost) + " could not be read";
    if (!set_aside) {
        logging::warning("Pending time-log rows in " + quoted(file) + " are damaged (" + counts +
                         "); read without the file's lock, it stays as it is until a merge");
        return {{std::move(found.rows), {}}, false, "damaged, read without its lock"};
    }
    std::string error;
    const fs::path aside = keep_original(file, error);
    if (aside.empty()) {
        logging::warning("Pending time-log rows in " + quoted(file) + " were damaged (" + counts +
                         "); the original could not be kept aside: " + error);
        return {{std::move(found.rows),
                 {"⚠️ The pending time-log file " + quoted(file) + " was damaged: " + counts +
                  ". Its original could not be kept aside (" + error + ").\n"}},
                false,
                "keeping the damaged file aside: " + error};
    }
    logging::warning("Pending time-log rows in " + quoted(file) + " were damaged (" + counts +
                     "); the original is kept as " + quoted(aside));
    return {{std::move(found.rows),
             {"⚠️ The pending time-log file was damaged: " + counts +
              ". The original is kept as " + quoted(aside) + ".\n"}},
            true,
            {}};
}

// The file a path leads to, links followed; empty when they cannot be read.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    return core::resolve_links(path, ec);
}

bool surely_absent(const fs::path& path)
{
    std::error_code unknown;
    return core::nothing_at(path, unknown);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whose rows a pending-rows file holds: this user's only when it is a plain file this user owns.
// In a folder anyone may write another user can make one at this user's name first, or a link
// there: its rows are not this user's to write, nor is it this user's file to replace.
bool this_users(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Why a file is not this user's, for the pane and the log.
std::string not_this_users(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return "it is a directory";
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    return "it belongs to user " + std::to_string(info.st_uid) + ", not to this one";
}

// Whether every link on the way from `path` to the file it leads to is this user's, or the
// system's (root's): in a folder another user may write, a link they planted there could lead to
// any file of this user's, which would then be read, set aside and rewritten as pending rows.
// Else `error` says why: whose link it is, or why the links cannot be looked at.
bool links_of_this_user(const fs::path& path, std::string& error)
{
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return true;
            error = std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode))
            return true;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            error = "it is a link user " + std::to_string(info.st_uid) + " made, not this one";
            return false;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    error = std::strerror(ELOOP);
    return false;
}

// The bytes of a pending-rows file when it is this user's, judged on the file opened, so that
// what is judged is what is read: `file`, the file `named` leads to, whose links must all be this
// user's (links_of_this_user) and lead to it still once it is open; or with `identity` (its
// lstat) that very file only, no link. Nothing when there is no such file or `identity` no longer
// names it (`error` empty), or when it is another's or cannot be read (`error` says why).
std::optional<std::string> read_own_file(const fs::path& file, const fs::path& named,
                                         const struct stat* identity, std::string& error)
{
    if (identity == nullptr && !links_of_this_user(named, error))
        return std::nullopt;
    // Not blocking: a pipe planted at the name must not hold up the start.
    const int no_link = identity != nullptr ? O_NOFOLLOW : 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_link);
    if (fd < 0) {
        if (errno != ENOENT)
            error = std::strerror(errno);
        return std::nullopt;
    }
    const core::ScopeExit closing([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (identity != nullptr && !same_file(opened, *identity))
        return std::nullopt;
    if (identity == nullptr) {
        if (!links_of_this_user(named, error))
            return std::nullopt;
        struct stat led_to {};
        if (::stat(named.c_str(), &led_to) != 0 || !same_file(opened, led_to)) {
            error = "the link at its name changed meanwhile";
            return std::nullopt;
        }
    }
    if (!this_users(opened)) {
        error = not_this_users(opened);
        return std::nullopt;
    }
    std::string bytes;
    if (const int err = core::read_whole(fd, bytes); err != 0) {
        error = std::strerror(err);
        return std::nullopt;
    }
    return bytes;
}

// The rows of `file` (which `named` leads to: read_own_file), none when it is missing. Nothing
// when it exists, or may, but cannot be read or is not this user's: `error` then says why, and
// the file must be left as it is.
std::optional<ParsedRows> read_rows(const fs::path& file, const fs::path& named, bool set_aside,
                                    std::string& error)
{
    const std::optional<std::string> bytes = read_own_file(file, named, nullptr, error);
    if (!bytes) {
        if (error.empty())
            return ParsedRows{};
        return std::nullopt;
    }
    return parse_rows(file, *bytes, set_aside);
}

// Replaces the file atomically with `rows`, or removes it when there are none. false, with what
// failed and the system's reason in `cause`, when it could not.
bool write_rows(const fs::path& file, const std::vector<TimeLogRow>& rows, std::string& cause)
{
    const auto failed = [&cause](const std::string& what) {
        cause = what;
        return false;
    };
    // A writer stopped past its lock's bound was taken over: the file is another's to write now.
    if (!core::may_publish(file)) {
        logging::warning("Did not write the pending time-log rows to " + quoted(file) + ": " +
                         core::kLockTakenOver);
        return failed(core::kLockTakenOver);
    }
    std::error_code ec;
    if (rows.empty()) {
        fs::remove(file, ec);
        if (ec) {
            logging::warning("Could not remove the pending time-log rows file " + quoted(file) +
                             ": " + ec.message());
            return failed("removing: " + ec.message());
        }
        return true;
    }

    // Task names typed by the user may hold broken UTF-8; the file stays valid JSON without it.
    const std::string text =
        core::Json(rows).dump(2, ' ', false, core::Json::error_handler_t::ignore) + "\n";
    const core::NewTemporary created = core::create_temporary(file, S_IRUSR | S_IWUSR);
    const fs::path& temp = created.path;
    const int fd = created.fd;
    if (fd < 0) {
        const int err = errno;
        logging::warning("Could not write the pending time-log rows to " + quoted(file) +
                         " (creating a temporary file beside it): " + std::strerror(err));
        return failed(std::string("creating: ") + std::strerror(err));
    }
    auto fail = [&](const std::string& what, int err) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        logging::warning("Could not write the pending time-log rows to " + quoted(file) + " (" +
                         what + "): " + std::strerror(err));
        return failed(what + ": " + std::strerror(err));
    };

    if (const int err = core::write_whole(fd, text); err != 0) {
        ::close(fd);
        return fail("writing", err);
    }
    core::keep_group_and_mode(fd, file, false);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("flushing", err);
    }
    if (::close(fd) != 0)
        return fail("closing", errno);
    if (!core::may_publish(file)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        logging::warning("Did not write the pending time-log rows to " + quoted(file) + ": " +
                         core::kLockTakenOver);
        return failed(core::kLockTakenOver);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return fail("renaming", errno);
    // The rename itself must survive a power cut too.
    int dir = ::open(core::folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The lock of the file's read-merge-write; when it is not held, `cause` says why.
core::FileLock lock_rows(const fs::path& file, std::string& cause)
{
    core::FileLock lock = core::lock_for_rewrite(file, PendingRows::kLockWait);
    if (lock.state() == core::FileLock::State::Busy)
        cause = "locking: " + quoted(lock.file()) + " is held by another copy of the program" +
                lock.holder_note();
    else if (!lock.held())
        cause = "locking: " + quoted(lock.file()) + ": " + lock.error();
    return lock;
}

// A name safe in a file name and no hidden one.
bool usable_name(std::string_view name)
{
    return !name.empty() && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

// What tells this user's pending file from the others': the login name, or the user's number
// when the name is unknown or unfit for a file name.
std::string user_tag()
{
    const std::optional<std::string> name = core::login_name();
    return name && usable_name(*name) ? *name : std::to_string(::geteuid());
}

fs::path tagged_file(const fs::path& workbook, const std::string& tag)
{
    return workbook.parent_path() / ("pending-time-log-" + tag + ".json");
}

} // namespace

PendingRows::PendingRows(fs::path file) : file_(std::move(file)) {}

const fs::path& PendingRows::file() const
{
    return file_;
}

std::vector<TimeLogRow> PendingRows::load()
{
    return load_with_notices().rows;
}

LoadedRows PendingRows::load_with_notices()
{
    return adopt({});
}

std::vector<std::string> PendingRows::take_over(const fs::path& earlier)
{
    if (surely_absent(earlier))
        return {};
    std::string why;
    const core::FileLock lock = lock_rows(file_, why);
    return take_over_under(lock, why, earlier);
}

LoadedRows PendingRows::adopt(const std::vector<fs::path>& earlier)
{
    std::vector<fs::path> there;
    for (const fs::path& other : earlier)
        if (!other.empty() && other != file_ && !surely_absent(other))
            there.push_back(other);
    if (there.empty() && surely_absent(file_)) {
        in_file_.clear();
        return {};
    }
    // One lock for the whole start, so that it waits for another copy's merge at most once. A
    // merge under way is never read half done (it renames), but a damaged file is rewritten only
    // under the lock, so that no merge of another copy is undone.
    std::string why;
    const core::FileLock lock = lock_rows(file_, why);
    std::vector<std::string> notices;
    for (const fs::path& other : there) {
        std::vector<std::string> told = take_over_under(lock, why, other);
        notices.insert(notices.end(), told.begin(), told.end());
    }
    if (!lock.held())
        logging::warning("Reading the pending time-log rows in " + quoted(file_) +
                         " without the file's lock (" + why + ")");
    std::string error;
    // The file the lock was named from (a link followed once), or without the lock the path.
    const fs::path& rows_file = lock.held() ? lock.guarded_file() : file_;
    // Without the lock another copy may recover the file meanwhile: what stood aside before the
    // read is what later looks compare with. Under it, what stands aside after the read.
    const std::optional<std::string> before =
        lock.held() ? std::nullopt : aside_marks(resolved(file_));
    std::optional<ParsedRows> found = read_rows(rows_file, file_, lock.held(), error);
    if (!found) {
        logging::warning("Pending time-log rows in " + quoted(file_) + " cannot be read: " + error);
        notices.push_back("⚠️ The pending time-log rows in " + quoted(file_) +
                          " cannot be read (" + error + "); the file is left as it is.\n");
        return {{}, std::move(notices)};
    }
    if (found->recovered && !write_rows(rows_file, found->loaded.rows, why))
        logging::warning("The recovered time-log rows stay in memory only until the next save");
    in_file_ = found->loaded.rows;
    asides_seen_ = lock.held() ? aside_marks(rows_file) : before;
    notices.insert(notices.end(), found->loaded.notices.begin(), found->loaded.notices.end());
    found->loaded.notices = std::move(notices);
    return std::move(found->loaded);
}

bool PendingRows::merge(const std::vector<TimeLogRow>& kept, const std::vector<TimeLogRow>& written,
                        std::string* cause, std::vector<TimeLogRow>* saved_elsewhere)
{
    const auto failed = [cause](const std::string& what) {
        if (cause != nullptr)
            *cause = what;
        return false;
    };
    const fs::path folder = core::folder_of(file_);
    // No folder, no file: nothing to let go of.
    if (kept.empty() && surely_absent(folder))
        return true;
    // The lock file goes in the folder too.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        logging::warning("Could not create the folder " + quoted(folder) +
                         " for the pending time-log rows: " + ec.message());
        return failed("creating the folder: " + ec.message());
    }
    std::string why;
    const core::FileLock lock = lock_rows(file_, why);
    if (!lock.held()) {
        logging::warning("Could not store the pending time-log rows in " + quoted(file_) + " (" +
                         why + ")");
        return failed(why);
    }
    // The file the lock was named from, whatever a link does meanwhile.
    const fs::path& rows_file = lock.guarded_file();
    std::string error;
    std::optional<ParsedRows> found = read_rows(rows_file, file_, true, error);
    if (!found) {
        // Overwriting a file we cannot read could drop rows we never saw.
        logging::warning("Could not store the pending time-log rows in " + quoted(file_) +
                         " (reading it): " + error);
        return failed("reading: " + error);
    }
    // The temporaries that merges broken off left lie beside the file, looked for at the first
    // merge of a run; only beside a file of this user's, never beside one another user planted.
    if (!swept_) {
        for (const auto& removed : core::remove_stale_temporaries_of(rows_file))
            logging::warning("Removed a temporary file left by an interrupted save: " +
                             quoted(removed));
        swept_ = true;
    }
    if (!found->kept_in_place.empty()) {
        logging::warning("Could not store the pending time-log rows in " + quoted(file_) + " (" +
                         found->kept_in_place + ")");
        return failed(found->kept_in_place);
    }
    std::vector<TimeLogRow> rows;
    for (TimeLogRow& row : found->loaded.rows)
        if (!contains(written, row))
            rows.push_back(std::move(row));
    const bool dropped = rows.size() != found->loaded.rows.size();
    // What a damaged file lost, here or in another copy's recovery since the last look, is not
    // taken for rows another copy saved.
    const std::optional<std::string> marks = aside_marks(rows_file);
    std::vector<TimeLogRow> gone;
    if (!found->damaged() && none_set_aside(asides_seen_, marks))
        gone = saved_since(kept, in_file_, rows);
    std::vector<TimeLogRow> missing;
    for (const TimeLogRow& row : kept)
        if (!contains(gone, row))
            missing.push_back(row);
    const bool added = append_missing(rows, missing);
    if ((dropped || added || found->recovered) && !write_rows(rows_file, rows, why))
        return failed(why);
    in_file_ = std::move(rows);
    asides_seen_ = marks;
    if (saved_elsewhere != nullptr)
        *saved_elsewhere = std::move(gone);
    return true;
}

std::vector<TimeLogRow> PendingRows::saved_elsewhere(const std::vector<TimeLogRow>& kept,
                                                     bool* lost)
{
    if (lost != nullptr)
        *lost = false;
    if (in_file_.empty())
        return {};
    // Read without the lock: a recovery may come between the looks aside and the read. One
    // that took rows out of what the read found kept its original aside before, so the look
    // after it shows it; the look before it is what the next read compares with.
    const fs::path real = resolved(file_);
    const std::optional<std::string> before = aside_marks(real);
    std::string error;
    const std::optional<ParsedRows> found = read_rows(file_, file_, false, error);
    if (!found || found->damaged())
        return {};
    std::vector<TimeLogRow> gone = saved_since(kept, in_file_, found->loaded.rows);
    if (!none_set_aside(asides_seen_, aside_marks(real))) {
        if (lost != nullptr)
            *lost = !gone.empty();
        gone.clear();
    }
    in_file_ = found->loaded.rows;
    asides_seen_ = before;
    return gone;
}

std::vector<std::string> PendingRows::take_over_under(const core::FileLock& lock,
                                                      const std::string& why,
                                                      const fs::path& earlier)
{
    struct stat identity {};
    if (::lstat(earlier.c_str(), &identity) != 0)
        return {};
    if (!this_users(identity)) {
        logging::info("The pending time-log rows in " + quoted(earlier) +
                      " are not this user's: left to their owner");
        return {};
    }
    const auto stays = [&earlier](const std::string& reason) {
        logging::warning("The time-log rows kept in " + quoted(earlier) +
                         " stay there until the next start: " + reason);
        return std::vector<std::string>{"⚠️ The ended tasks kept in " + quoted(earlier) +
                                        " stay there until the next start (" + reason + ").\n"};
    };
    if (!lock.held())
        return stays(why);
    // A copy that runs while its user's name cannot be looked up merges into the file named by
    // the user's number, under that file's lock: none of its merges is removed unread.
    std::string earlier_why;
    const core::FileLock earlier_lock = lock_rows(earlier, earlier_why);
    if (!earlier_lock.held())
        return stays(earlier_why);
    std::string error;
    const std::optional<std::string> bytes = read_own_file(earlier, earlier, &identity, error);
    if (!bytes)
        return error.empty() ? std::vector<std::string>{} : stays("reading: " + error);
    const fs::path& rows_file = lock.guarded_file();
    std::optional<ParsedRows> own = read_rows(rows_file, file_, true, error);
    if (!own)
        return stays("reading " + quoted(file_) + ": " + error);
    if (!own->kept_in_place.empty())
        return stays(own->kept_in_place);
    const ParsedRows moved = parse_rows(earlier, *bytes, true);

    std::vector<std::string> notices = std::move(own->loaded.notices);
    notices.insert(notices.end(), moved.loaded.notices.begin(), moved.loaded.notices.end());
    std::vector<TimeLogRow> rows = std::move(own->loaded.rows);
    append_missing(rows, moved.loaded.rows);
    std::string failure;
    if (!write_rows(rows_file, rows, failure)) {
        const std::vector<std::string> kept_there = stays(failure);
        notices.insert(notices.end(), kept_there.begin(), kept_there.end());
        return notices;
    }
    // Only the file read goes, and only when what it held is kept somewhere: should it have
    // been replaced since, its rows would still be taken over at the next start.
    if (!moved.kept_in_place.empty())
        return notices;
    struct stat now {};
    if (::lstat(earlier.c_str(), &now) == 0 && same_file(now, identity) &&
        ::unlink(earlier.c_str()) != 0)
        logging::warning("Could not remove " + quoted(earlier) + " after moving its rows to " +
                         quoted(file_) + ": " + std::strerror(errno));
    logging::info("Moved " + std::to_string(moved.loaded.rows.size()) +
                  " pending time-log row(s) from " + quoted(earlier) + " to " + quoted(file_));
    return notices;
}

fs::path pending_rows_file(const fs::path& workbook)
{
    return tagged_file(workbook, user_tag());
}

fs::path numbered_pending_rows_file(const fs::path& workbook)
{
    return tagged_file(workbook, std::to_string(::geteuid()));
}

fs::path shared_pending_rows_file(const fs::path& workbook)
{
    return workbook.parent_path() / "pending-time-log.json";
}

} // namespace tasks
