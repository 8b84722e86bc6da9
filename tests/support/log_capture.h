#pragma once

// Captures the program's log lines for the lifetime of one object.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ka_test {

// While alive, every log record goes here instead of standard error, whatever
// thread writes it. One at a time: the destructor gives the log back to
// standard error.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each with its line break.
    std::vector<std::string> lines() const;
    // The lines that contain `part`.
    std::vector<std::string> lines_with(const std::string& part) const;
    // Whether a line contains `part`.
    bool contains(const std::string& part) const;
    // Whether a line ends with "LEVEL - message".
    bool has(const std::string& level, const std::string& message) const;
    // The lines run together.
    std::string all() const;

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Shared with the sink, which may still be called while this object dies.
    std::shared_ptr<Lines> lines_;
};

} // namespace ka_test
