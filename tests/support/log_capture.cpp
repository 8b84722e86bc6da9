/*
 * Collects log lines through the logging sink and answers questions about them. The sink appends
 * under a mutex, and the queries work on a copy from lines(), so they search without holding the
 * lock that logging threads need.
 */
#include "support/log_capture.h"

#include "core/logging.h"

namespace ka_test {

LogCapture::LogCapture() : lines_(std::make_shared<Lines>())
{
    core::logging::set_sink([lines = lines_](std::string_view line) {
        std::lock_guard lock(lines->mutex);
        lines->lines.emplace_back(line);
    });
}

LogCapture::~LogCapture()
{
    core::logging::set_sink({});
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(lines_->mutex);
    return lines_->lines;
}

std::vector<std::string> LogCapture::lines_with(const std::string& part) const
{
    std::vector<std::string> found;
    // The loop runs over a temporary copy, so moving lines out of it leaves the captured ones
    // intact.
    for (std::string& line : lines()) {
        if (line.find(part) != std::string::npos) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

bool LogCapture::contains(const std::string& part) const
{
    return !lines_with(part).empty();
}

bool LogCapture::has(const std::string& level, const std::string& message) const
{
    // For ("INFO", "done") the line must end with " - INFO - done\n".
    const std::string wanted = " - " + level + " - " + message + "\n";
    for (const std::string& line : lines()) {
        // The size check keeps the subtraction from wrapping on shorter lines.
        if (line.size() >= wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
            return true;
        }
    }
    return false;
}

std::string LogCapture::all() const
{
    std::string out;
    for (const std::string& line : lines()) {
        out += line;
    }
    return out;
}

} // namespace ka_test
