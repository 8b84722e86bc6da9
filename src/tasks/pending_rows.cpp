#include "tasks/pending_rows.h"

#include "core/file_save.h"
#include "core/logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tasks {

namespace fs = std::filesystem;
namespace logging = core::logging;

namespace {

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A free name beside the damaged file, so that an earlier damaged copy is never overwritten.
fs::path aside_name(const fs::path& file)
{
    for (int n = 0;; ++n) {
        fs::path candidate = file;
        candidate += n == 0 ? ".damaged" : ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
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

// The texts of the records at the top of a list, found by their braces alone, so that a
// damaged stretch costs only the records it touches. A record cut short at the end counts.
std::vector<std::string_view> record_texts(std::string_view text)
{
    std::vector<std::string_view> records;
    int depth = 0;
    bool in_string = false, escaped = false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                in_string = false;
            continue;
        }
        if (depth == 0) {
            if (ch == '{') {
                begin = i;
                depth = 1;
            }
            continue;
        }
        if (ch == '"')
            in_string = true;
        else if (ch == '{' || ch == '[')
            ++depth;
        else if ((ch == '}' || ch == ']') && --depth == 0)
            records.push_back(text.substr(begin, i + 1 - begin));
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

bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

PendingRows::PendingRows(fs::path file) : file_(std::move(file)) {}

const fs::path& PendingRows::file() const
{
    return file_;
}

std::vector<TimeLogRow> PendingRows::load() const
{
    return load_with_notices().rows;
}

LoadedRows PendingRows::load_with_notices() const
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file_, ec)))
        return {};
    std::string bytes;
    try {
        bytes = core::read_file_bytes(file_);
    } catch (const core::JsonFileError& e) {
        if (e.kind() == core::JsonFileErrorKind::NotFound)
            return {};
        logging::warning("Pending time-log rows in " + quoted(file_) +
                         " cannot be read: " + e.what());
        return {{},
                {"⚠️ The pending time-log rows in " + quoted(file_) + " cannot be read (" +
                 e.what() + "); the file is left as it is.\n"}};
    }
    if (auto rows = intact_rows(bytes))
        return {std::move(*rows), {}};

    // Damaged: every readable row is recovered, and the original is kept for the rest.
    Recovered found = recover_rows(bytes);
    std::string error;
    const fs::path aside = keep_original(file_, error);
    const std::string counts = std::to_string(found.rows.size()) + " row(s) recovered, " +
                               std::to_string(found.lost) + " could not be read";
    if (aside.empty()) {
        logging::warning("Pending time-log rows in " + quoted(file_) + " were damaged (" + counts +
                         "); the original could not be kept aside: " + error);
        return {std::move(found.rows),
                {"⚠️ The pending time-log file " + quoted(file_) + " was damaged: " + counts +
                 ". Its original could not be kept aside (" + error + ").\n"}};
    }
    logging::warning("Pending time-log rows in " + quoted(file_) + " were damaged (" + counts +
                     "); the original is kept as " + quoted(aside));
    if (!store(found.rows))
        logging::warning("The recovered time-log rows stay in memory only until the next save");
    return {std::move(found.rows),
            {"⚠️ The pending time-log file was damaged: " + counts +
             ". The original is kept as " + quoted(aside) + ".\n"}};
}

bool PendingRows::store(const std::vector<TimeLogRow>& rows, std::string* cause) const
{
    const auto failed = [cause](const std::string& what) {
        if (cause != nullptr)
            *cause = what;
        return false;
    };
    for (const auto& removed : core::remove_stale_temporaries_of(file_))
        logging::warning("Removed a temporary file left by an interrupted save: " +
                         quoted(removed));

    std::error_code ec;
    if (rows.empty()) {
        fs::remove(file_, ec);
        if (ec) {
            logging::warning("Could not remove the pending time-log rows file " + quoted(file_) +
                             ": " + ec.message());
            return failed("removing: " + ec.message());
        }
        return true;
    }

    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    fs::create_directories(folder, ec);
    if (ec) {
        logging::warning("Could not create the folder " + quoted(folder) +
                         " for the pending time-log rows: " + ec.message());
        return failed("creating the folder: " + ec.message());
    }

    // Task names typed by the user may hold broken UTF-8; the file stays valid JSON without it.
    const std::string text =
        core::Json(rows).dump(2, ' ', false, core::Json::error_handler_t::ignore) + "\n";
    const core::NewTemporary created = core::create_temporary(file_, S_IRUSR | S_IWUSR);
    const fs::path& temp = created.path;
    const int fd = created.fd;
    if (fd < 0) {
        const int err = errno;
        logging::warning("Could not write the pending time-log rows to " + quoted(file_) +
                         " (creating a temporary file beside it): " + std::strerror(err));
        return failed(std::string("creating: ") + std::strerror(err));
    }
    auto fail = [&](const std::string& what, int err) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        logging::warning("Could not write the pending time-log rows to " + quoted(file_) + " (" +
                         what + "): " + std::strerror(err));
        return failed(what + ": " + std::strerror(err));
    };

    if (!write_all(fd, text)) {
        const int err = errno;
        ::close(fd);
        return fail("writing", err);
    }
    core::keep_group_and_mode(fd, file_, false);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("flushing", err);
    }
    if (::close(fd) != 0)
        return fail("closing", errno);
    if (::rename(temp.c_str(), file_.c_str()) != 0)
        return fail("renaming", errno);
    // The rename itself must survive a power cut too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

fs::path pending_rows_file(const fs::path& workbook)
{
    return workbook.parent_path() / "pending-time-log.json";
}

} // namespace tasks
