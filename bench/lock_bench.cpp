// What a lock costs: the median of many takes and releases of one lock file, against the bare
// cycle a lock file needs at least (open with O_CREAT, flock, unlink, close), in one folder; and
// the task panel's flow that goes through the pending-rows file: 20 tasks ended, each stored, while
// a spreadsheet holds the workbook, then one pass that writes them all.

#include "bench_args.h"
#include "core/clock.h"
#include "core/file_lock.h"
#include "tasks/time_log_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double microseconds(const std::function<void()>& once)
{
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> took)
{
    std::nth_element(took.begin(), took.begin() + static_cast<std::ptrdiff_t>(took.size() / 2),
                     took.end());
    return took[took.size() / 2];
}

double median_microseconds(int rounds, const std::function<void()>& once)
{
    std::vector<double> took;
    for (int i = 0; i < rounds; ++i)
        took.push_back(microseconds(once));
    return median(std::move(took));
}

tasks::TimeLogRow ended_task(int n)
{
    return tasks::TimeLogRow{{"DATE", "18/12/2026"},
                             {"DÉBUT", "09:05"},
                             {"FIN", "09:17"},
                             {"TACHES", "Tâche " + std::to_string(n)},
                             {"DUREE (en minutes)", "12.00"}};
}

} // namespace

int main(int argc, char** argv)
{
    bench::Arguments args(argc, argv,
                          "bench_lock [FOLDER]\n"
                          "  times lock takes in FOLDER (a new temporary folder when not given)\n");
    args.count(0, 1, "folder");
    if (args.given() == 1)
        args.file(1);
    if (args.ok() && args.given() == 1 && !fs::is_directory(args[1]))
        args.refuse(std::string("not a folder: \"") + args[1] + "\"");
    if (!args.ok())
        return args.status();
    fs::path folder;
    if (args.given() == 1) {
        folder = args[1];
    } else {
        std::string pattern = (fs::temp_directory_path() / "ka-bench-lock-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("bench_lock: mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    const fs::path lock_file = folder / ".book.xlsx.lock";
    constexpr int kRounds = 20000;

    bool failed = false;
    // Taken in turn, so that whatever else the machine does weighs on both alike.
    std::vector<double> bare_took, lock_took;
    for (int i = 0; i < kRounds; ++i) {
        bare_took.push_back(microseconds([&] {
            const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            failed |= fd < 0 || ::flock(fd, LOCK_EX) != 0;
            ::unlink(lock_file.c_str());
            ::close(fd);
        }));
        lock_took.push_back(microseconds([&] {
            core::FileLock taken = core::FileLock::take(lock_file);
            failed |= !taken.held();
            taken.release();
        }));
    }
    const double bare = median(bare_took);
    const double lock = median(lock_took);
    if (failed) {
        std::fprintf(stderr, "bench_lock: a lock was not taken in %s\n", folder.c_str());
        return 1;
    }
    std::printf("take and release: %.1f us (median of %d); bare cycle %.1f us: %.2f cycles\n", lock,
                kRounds, bare, lock / bare);

    // The task panel: 20 tasks ended while the workbook is held open, then written at one pass.
    const fs::path workbook = folder / "todofiles" / "to-do-list.xlsx";
    fs::create_directories(workbook.parent_path());
    const core::SystemClock clock;
    bool open_elsewhere = true;
    const auto writer = [&](const tasks::TimeLogRow&, const fs::path&, const tasks::Output&) {
        return open_elsewhere ? tasks::WriteOutcome::Kept : tasks::WriteOutcome::Saved;
    };
    constexpr int kFlows = 20;
    const double flow = median_microseconds(kFlows, [&] {
        tasks::TimeLogQueue queue(workbook, {}, {&clock, writer, {}});
        open_elsewhere = true;
        for (int n = 0; n < 20; ++n)
            queue.append(ended_task(n));
        open_elsewhere = false;
        queue.flush_before_close({});
        failed |= !queue.rows().empty();
    });
    if (failed) {
        std::fprintf(stderr, "bench_lock: the task panel's rows were not all written\n");
        return 1;
    }
    std::printf("task panel, 20 tasks through the pending file: %.2f ms (median of %d)\n",
                flow / 1000, kFlows);
    if (args.given() == 0)
        fs::remove_all(folder);
    return 0;
}
