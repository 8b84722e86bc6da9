/*
 * Supplies the pieces of replacing a file by renaming a finished temporary over it: following
 * links to the real file, creating a uniquely named temporary beside it, passing on group and
 * mode, and explaining a refused rename. The other half works backwards: temporary_target turns a
 * temporary's name into its target's name, and the sweep removes old files whose target the caller
 * accepts. The name built by temporary_for and the parser target_of_ours must therefore change
 * together, or leftovers go unrecognised. The saves in a process share one atomic counter.
 */
#include "core/file_save.h"

#include "core/user.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace fs = std::filesystem;

namespace {

// Atomic, so that threads saving at once draw different numbers; the process number in the name
// separates processes.
std::atomic<unsigned> g_temp_counter{0};

bool is_digits(std::string_view text)
{
    // The search also finds nothing in an empty text, so without the first test "-5" would pass as
    // a number pair.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_alphanumeric(std::string_view text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// "<digits><separator><digits>", the process and the count of a temporary name.
bool is_number_pair(std::string_view text, char separator)
{
    // Splitting at the first separator is enough: "12-3-4" leaves "3-4" as the second half, which
    // is_digits refuses.
    const auto at = text.find(separator);
    return at != std::string_view::npos && is_digits(text.substr(0, at)) &&
           is_digits(text.substr(at + 1));
}

// The target of ".NAME.tmp-<pid>-<n>".
std::optional<std::string> target_of_ours(std::string_view name)
{
    constexpr std::string_view kMark = ".tmp-";
    // The last mark counts, as the target's own name may contain one. A mark before position 2
    // would leave an empty target name.
    const auto mark = name.rfind(kMark);
    if (mark == std::string_view::npos || mark < 2 ||
        !is_number_pair(name.substr(mark + kMark.size()), '-'))
        return std::nullopt;
    // ".report.json.tmp-812-3" has its mark at 12, so the 11 characters from position 1 give
    // "report.json".
    return std::string(name.substr(1, mark - 1));
}

// The target of ".NAME.<pid>.<n>.tmp".
std::optional<std::string> target_of_earlier_report(std::string_view name)
{
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() <= kEnd.size() || name.substr(name.size() - kEnd.size()) != kEnd)
        return std::nullopt;
    name.remove_suffix(kEnd.size());
    const auto count = name.rfind('.');
    // A dot at position 0 must stop here: count - 1 would wrap round and the next search would
    // cover the whole name.
    if (count == std::string_view::npos || count == 0)
        return std::nullopt;
    const auto pid = name.rfind('.', count - 1);
    if (pid == std::string_view::npos || pid < 2 || !is_number_pair(name.substr(pid + 1), '.'))
        return std::nullopt;
    // ".a.txt.812.3.tmp" loses its ending, then has its last dots at 10 and 6, which gives
    // "a.txt".
    return std::string(name.substr(1, pid - 1));
}

} // namespace

fs::path resolve_links(const fs::path& path, std::error_code& error)
{
    error.clear();
    fs::path at = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        // A failed look counts as "no link" and ends the walk; this is how a dangling link yields
        // the path it points to.
        if (!fs::is_symlink(fs::symlink_status(at, ec)))
            return at;
        fs::path target = fs::read_symlink(at, error);
        if (error)
            return {};
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

bool nothing_at(const fs::path& path, std::error_code& error)
{
    error.clear();
    struct stat st {};
    // lstat, not stat: a dangling link is something standing here, though its target is missing.
    if (::lstat(path.c_str(), &st) == 0)
        return false;
    if (errno == ENOENT)
        return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

fs::path folder_of(const fs::path& file)
{
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

fs::path temporary_for(const fs::path& target)
{
    // Each call uses up a number, so a second call for the same target gives another name; keep
    // the path that was opened.
    return folder_of(target) /
           ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
            std::to_string(g_temp_counter.fetch_add(1)));
}

NewTemporary create_temporary(const fs::path& target, unsigned mode)
{
    // Process numbers come back; each name taken costs one try.
    constexpr int kTries = 64;
    for (int k = 0; k < kTries; ++k) {
        fs::path path = temporary_for(target);
        // O_EXCL makes the test for an existing name and the creation one step, and refuses a link
        // at that name too. The process's umask still narrows the mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd >= 0)
            return {fd, std::move(path)};
        // Another name would not cure a missing folder or a full disk, so only a taken name is
        // retried.
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

std::optional<std::string> kept_by_owner(const fs::path& target, int error)
{
    if (error != EPERM && error != EACCES)
        return std::nullopt;
    const fs::path folder = folder_of(target);
    struct stat folder_st {};
    struct stat file_st {};
    // The folder is followed through links, but the file is not: a rename replaces the entry
    // itself, so the entry's owner decides.
    if (::stat(folder.c_str(), &folder_st) != 0 || (folder_st.st_mode & S_ISVTX) == 0 ||
        ::lstat(target.c_str(), &file_st) != 0)
        return std::nullopt;
    // The owner of the file, or of the folder, may replace it: the bit is not the cause then.
    const uid_t me = ::geteuid();
    if (file_st.st_uid == me || folder_st.st_uid == me)
        return std::nullopt;
    const std::string owner = user_name(file_st.st_uid).value_or(std::to_string(file_st.st_uid));
    return "The folder '" + folder.string() +
           "' keeps each member's files to their owner (its sticky bit), and '" +
           target.filename().string() + "' belongs to " + owner +
           ": remove the folder's sticky bit (chmod -t '" + folder.string() +
           "') or let one member own the files.";
}

void keep_group_and_mode(int replacement_fd, const fs::path& target, bool keep_mode)
{
    struct stat in_place {};
    struct stat replacement {};
    if (::stat(target.c_str(), &in_place) != 0 || ::fstat(replacement_fd, &replacement) != 0)
        return;
    // Refused (EPERM) when this user is not in that group: the save goes on with the user's own.
    const bool same_group = replacement.st_gid == in_place.st_gid ||
                            ::fchown(replacement_fd, static_cast<uid_t>(-1), in_place.st_gid) == 0;
    if (!keep_mode)
        return;
    // After the group: a change of group may clear the set-group-ID bit the mode carries. The
    // group's class shadows the others' for its members, so a group with fewer rights than the
    // others would shut out the users of the saver's group, the saver too once another owns it.
    mode_t mode = in_place.st_mode & 07777;
    // With the group lost, 0664 becomes 0644 and 02670 becomes 0600: the group's rights are
    // replaced by the others' and the set-group-ID bit goes.
    if (!same_group)
        mode = (mode & ~static_cast<mode_t>(S_IRWXG | S_ISGID)) | ((mode & S_IRWXO) << 3);
    ::fchmod(replacement_fd, mode);
}

std::optional<std::string> temporary_target(std::string_view name)
{
    if (name.size() < 2 || name.front() != '.')
        return std::nullopt;
    if (auto target = target_of_ours(name))
        return target;
    constexpr std::size_t kLibzipSuffix = 7; // ".XXXXXX"
    // ".doc.zip.tmp-812-3.aB3x9Z" drops its last seven characters and is then parsed as one of
    // ours, giving "doc.zip".
    if (name.size() > kLibzipSuffix && name[name.size() - kLibzipSuffix] == '.' &&
        is_alphanumeric(name.substr(name.size() - kLibzipSuffix + 1)))
        if (auto target = target_of_ours(name.substr(0, name.size() - kLibzipSuffix)))
            return target;
    return target_of_earlier_report(name);
}

std::vector<fs::path>
remove_stale_temporaries(const fs::path& folder,
                         const std::function<bool(std::string_view target_name)>& of_target)
{
    std::vector<fs::path> removed;
    std::error_code ec;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // A folder that cannot be opened, or an error on the way, ends the loop without throwing; what
    // was removed so far is still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto target = temporary_target(it->path().filename().string());
        std::error_code item_ec;
        if (!target || !of_target(*target) || !fs::is_regular_file(it->symlink_status(item_ec)))
            continue;
        const auto written = fs::last_write_time(it->path(), item_ec);
        // The error is tested before the time, because a failed query returns the earliest time
        // there is, which would look stale. remove returns false for a file already gone, so the
        // list holds just what this call removed.
        if (!item_ec && written < cutoff && fs::remove(it->path(), item_ec))
            removed.push_back(it->path());
    }
    return removed;
}

std::vector<fs::path> remove_stale_temporaries_of(const fs::path& target)
{
    // Links are not followed here: given a link, this sweeps the link's folder under the link's
    // name, so pass the resolved path.
    const std::string name = target.filename().string();
    return remove_stale_temporaries(
        folder_of(target), [&name](std::string_view target_name) { return target_name == name; });
}

} // namespace core
