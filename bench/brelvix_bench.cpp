// Times the accounting-entries review of one FEC file (import, then the
// analysis) and reports lines per second and the peak resident memory against
// the file's size. Run it on a file from bench_fec_generate:
//
//   bench_fec_generate /tmp/fec.txt 1000000 42 && bench_brelvix /tmp/fec.txt [RUNS=5]
//
// Each run reviews the file afresh; the best run is reported, since other
// programs on the machine only ever make a run slower, and the first run apart,
// since later runs reuse memory the process already has.

#include "brelvix/analyzer.h"
#include "brelvix/error.h"

#include "bench_args.h"
#include "bench_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>

using bench::peak_rss_kib;
using bench::seconds_since;

int main(int argc, char** argv)
{
    bench::Arguments args(argc, argv,
                          "bench_brelvix FEC_FILE [RUNS]\n"
                          "reviews FEC_FILE RUNS times (1 or more; 5 unless given)\n");
    args.count(1, 2, "FEC file");
    args.file(1);
    const int runs = args.number(2, "RUNS", 1, std::numeric_limits<int>::max(), 5);
    args.existing(1);
    if (!args.ok())
        return args.status();
    const std::string path = argv[1];
    const long baseline_kib = peak_rss_kib();
    try {
        double import_s = 1e9, analysis_s = 1e9, total_s = 1e9;
        size_t lines = 0;
        long first_peak_kib = 0;
        double first_s = 0;
        brelvix::ReviewResult result;
        for (int run = 0; run < runs; ++run) {
            result = brelvix::ReviewResult();
            const auto start = std::chrono::steady_clock::now();
            brelvix::FecTable table = brelvix::import_fec(path);
            const double import_run = seconds_since(start);
            lines = table.size();
            const auto analysis_start = std::chrono::steady_clock::now();
            result = brelvix::analyser_table(std::move(table), path);
            analysis_s = std::min(analysis_s, seconds_since(analysis_start));
            import_s = std::min(import_s, import_run);
            total_s = std::min(total_s, seconds_since(start));
            if (run == 0) {
                first_peak_kib = peak_rss_kib();
                first_s = seconds_since(start);
            }
        }

        const double file_mib =
            static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        const long peak_kib = first_peak_kib;
        std::printf("entries            %zu (best of %d runs)\n", lines, runs);
        std::printf("file size          %.1f MiB\n", file_mib);
        std::printf("import             %.3f s\n", import_s);
        std::printf("analysis           %.3f s\n", analysis_s);
        std::printf("import + analysis  %.3f s  (%.0f lines/s)\n", total_s,
                    static_cast<double>(lines) / total_s);
        // The first run also pays for the process's first touch of its memory.
        std::printf("first run          %.3f s  (%.0f lines/s)\n", first_s,
                    static_cast<double>(lines) / first_s);
        std::printf("peak RSS, 1st run  %.1f MiB (%.2f x file; %.1f MiB before the review)\n",
                    peak_kib / 1024.0, peak_kib / 1024.0 / file_mib, baseline_kib / 1024.0);
        std::printf("anomaly rows %zu, counts %zu, details %zu, vigilances %zu, 471 entries %zu\n",
                    result.df_details.rows.size(), result.df_summary.size(),
                    result.df_transactions.size(), result.vigilances.rows.size(),
                    result.details_471.size());
    } catch (const brelvix::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
