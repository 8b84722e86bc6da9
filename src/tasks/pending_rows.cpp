#include "tasks/pending_rows.h"

#include "core/logging.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tasks {

namespace fs = std::filesystem;
namespace logging = core::logging;

namespace {

std::atomic<unsigned> g_temp_counter{0};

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

void set_aside(const fs::path& file, const std::string& reason)
{
    const fs::path aside = aside_name(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec)
        logging::warning("Pending time-log rows in " + quoted(file) + " cannot be read (" + reason +
                         ") and could not be set aside: " + ec.message());
    else
        logging::warning("Pending time-log rows in " + quoted(file) + " cannot be read (" + reason +
                         "); the file is kept as " + quoted(aside));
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
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file_, ec)))
        return {};
    core::Json parsed;
    try {
        parsed = core::load_json_file(file_);
    } catch (const core::JsonFileError& e) {
        if (e.kind() == core::JsonFileErrorKind::NotFound)
            return {};
        set_aside(file_, e.what());
        return {};
    }
    if (!parsed.is_array()) {
        set_aside(file_, "not a list of rows");
        return {};
    }
    std::vector<TimeLogRow> rows;
    for (auto& row : parsed) {
        if (!row.is_object()) {
            set_aside(file_, "a row is not a record");
            return {};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool PendingRows::store(const std::vector<TimeLogRow>& rows, std::string* cause) const
{
    const auto failed = [cause](const std::string& what) {
        if (cause != nullptr)
            *cause = what;
        return false;
    };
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
    const fs::path temp =
        folder / ("." + file_.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                  std::to_string(g_temp_counter.fetch_add(1)));
    auto fail = [&](const std::string& what, int err) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        logging::warning("Could not write the pending time-log rows to " + quoted(file_) + " (" +
                         what + "): " + std::strerror(err));
        return failed(what + ": " + std::strerror(err));
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int err = errno;
        logging::warning("Could not write the pending time-log rows to " + quoted(file_) +
                         " (creating " + quoted(temp) + "): " + std::strerror(err));
        return failed(std::string("creating: ") + std::strerror(err));
    }
    if (!write_all(fd, text)) {
        const int err = errno;
        ::close(fd);
        return fail("writing", err);
    }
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
