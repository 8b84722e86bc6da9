/*
 * Checks the log's record layout, its level threshold, its order under many threads and its
 * default output. A fixture installs a fake clock and a sink that collects lines, so records have
 * a known time and never reach the real output unless a test asks for it. Clock and sink are
 * settings of the whole process, which is why they are put back after each test.
 */
#include "core/logging.h"

#include "core/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <regex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core::logging {
namespace {

class LoggingTest : public ::testing::Test {
protected:
    LoggingTest()
    {
        // The logger is handed a pointer to the clock, and the sink captures this, so both reach
        // into the fixture.
        set_clock(&clock_);
        set_sink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~LoggingTest() override
    {
        // Both must be undone before the members are destroyed, or a later record would use a dead
        // clock and a dead list.
        set_sink({});
        set_clock(nullptr);
    }

    FakeClock clock_{QDateTime(QDate(2026, 12, 15), QTime(17, 19, 25, 123))};
    std::vector<std::string> lines_;
};

TEST_F(LoggingTest, FormatsTheRecordWithMillisecondsAfterAComma)
{
    EXPECT_EQ(format_record(clock_, Level::Warning, "No data found in the specified range."),
              "2026-12-15 17:19:25,123 - WARNING - No data found in the specified range.");
    // Six milliseconds must be padded to 006, and an empty message still leaves the separator and
    // its space at the end.
    clock_.set(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 6)));
    EXPECT_EQ(format_record(clock_, Level::Error, ""), "2027-01-02 03:04:05,006 - ERROR - ");
}

TEST_F(LoggingTest, StampsInLocalTime)
{
    const QDateTime utc(QDate(2026, 7, 1), QTime(12, 0), QTimeZone::utc());
    clock_.set(utc);
    // The expected text is computed at run time because the machine's time zone is not known here.
    const QString local = utc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss,zzz");
    EXPECT_EQ(format_record(clock_, Level::Critical, "x"), local.toStdString() + " - CRITICAL - x");
}

TEST_F(LoggingTest, WritesWarningAndAboveAndDropsTheRest)
{
    debug("debug line");
    info("Keeping the existing start time");
    warning("w");
    error("e");
    critical("c");
    // The general call goes through the same threshold as the named ones, so this line is dropped
    // too.
    log(Level::Info, "i");
    // The newline is part of what the sink receives, whereas format_record returns the text
    // without it.
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "2026-12-15 17:19:25,123 - WARNING - w\n",
                          "2026-12-15 17:19:25,123 - ERROR - e\n",
                          "2026-12-15 17:19:25,123 - CRITICAL - c\n",
                      }));
}

TEST_F(LoggingTest, LevelNames)
{
    const std::pair<Level, std::string_view> cases[] = {
        {Level::Debug, "DEBUG"}, {Level::Info, "INFO"},         {Level::Warning, "WARNING"},
        {Level::Error, "ERROR"}, {Level::Critical, "CRITICAL"},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(level_name(level), name);
    }
}

TEST_F(LoggingTest, LinesFromManyThreadsNeverOverlap)
{
    // The sink writes each line in pieces and yields in between: if two
    // records could reach the output at once, the pieces would interleave.
    std::string output;
    // Counts the threads now in the sink. The output string has no lock of its own and relies on
    // the logger to call the sink one record at a time.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    set_sink([&](std::string_view line) {
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is still inside.
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        for (char c : line) {
            output.push_back(c);
            if (c == ' ') {
                std::this_thread::yield();
            }
        }
        inside.fetch_sub(1);
    });
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                warning("thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
            }
        });
    }
    // The output may be read only after all writers have ended.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    // One digit is enough for the thread, as they run from 0 to 7.
    const std::regex shape(R"(2026-12-15 17:19:25,123 - WARNING - thread (\d) line (\d+) end)");
    std::map<int, int> next_line;
    std::size_t start = 0;
    int count = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = output.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int thread = std::stoi(match[1]);
        // A new map entry starts at 0 and goes up after each match, so a thread's lines must come
        // as 0, 1, 2 and so on, while different threads may mix.
        EXPECT_EQ(std::stoi(match[2]), next_line[thread]++) << "lines of one thread out of order";
        ++count;
        start = end + 1;
    }
    // 8 threads of 200 lines make 1600 records, so a lost record shows up here.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LoggingTest, DefaultOutputIsStandardErrorOneLinePerRecord)
{
    set_sink({});
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text still buffered must go to the real output before the descriptor is switched.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, which is restored before any check
    // can print.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    warning("to stderr");
    info("dropped");
    error("second");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text(256, '\0');
    // The duplicated descriptor shares its file position with the capture, so after the writes it
    // stands at the end.
    std::rewind(capture);
    // The two lines take 87 of the 256 bytes, and the resize cuts the text to what was read.
    text.resize(std::fread(text.data(), 1, text.size(), capture));
    std::fclose(capture);
    EXPECT_EQ(text, "2026-12-15 17:19:25,123 - WARNING - to stderr\n"
                    "2026-12-15 17:19:25,123 - ERROR - second\n");
}

} // namespace
} // namespace core::logging
