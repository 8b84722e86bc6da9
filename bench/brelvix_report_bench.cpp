// Reviews one FEC file end to end, report written, headlessly (no dialog, no
// opening), and reports the time of each step and the peak resident memory
// against the file's size. Any FEC file can be reviewed this way:
//
//   bench_fec_generate /tmp/fec.txt 1000000 42
//   bench_brelvix_report /tmp/fec.txt /tmp/export_anomalies.xlsx [RUNS=5]
//
// The first run is the one whose peak memory counts (a fresh process); the
// best time of the runs is reported, since other programs on the machine only
// ever make a run slower.

#include "brelvix/analyzer.h"
#include "brelvix/error.h"
#include "brelvix/excel_exporter.h"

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
    bench::Arguments args(
        argc, argv,
        "bench_brelvix_report FEC_FILE OUTPUT.xlsx [RUNS]\n"
        "reviews FEC_FILE and writes its report to OUTPUT.xlsx, RUNS times (1 or more; 5 unless\n"
        "given)\n");
    args.count(2, 3, args.given() < 1 ? "FEC file" : "output file");
    args.file(1);
    args.file(2);
    const int runs = args.number(3, "RUNS", 1, std::numeric_limits<int>::max(), 5);
    args.existing(1);
    if (!args.ok())
        return args.status();
    const std::string path = argv[1];
    const std::filesystem::path output = std::filesystem::absolute(argv[2]);
    try {
        double review_s = 1e9, sheets_s = 1e9, write_s = 1e9, total_s = 1e9;
        long first_peak_kib = 0;
        // Peak resident memory of the first run at the end of each step.
        long review_peak_kib = 0, sheets_peak_kib = 0;
        size_t lines = 0, sheets = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const brelvix::ReviewResult review = brelvix::analyser_fec(path);
            const double review_run = seconds_since(start);
            if (run == 0)
                review_peak_kib = peak_rss_kib();
            const auto sheets_start = std::chrono::steady_clock::now();
            const brelvix::ReportWorkbook workbook = brelvix::write_to_excel(review);
            const double sheets_run = seconds_since(sheets_start);
            if (run == 0)
                sheets_peak_kib = peak_rss_kib();
            const auto write_start = std::chrono::steady_clock::now();
            if (brelvix::save_report_file(workbook, output) != brelvix::SaveStatus::Saved) {
                std::fprintf(stderr, "access to %s refused\n", output.c_str());
                return 1;
            }
            write_s = std::min(write_s, seconds_since(write_start));
            review_s = std::min(review_s, review_run);
            sheets_s = std::min(sheets_s, sheets_run);
            total_s = std::min(total_s, seconds_since(start));
            lines = review.df_data.size();
            sheets = workbook.sheets().size();
            if (run == 0)
                first_peak_kib = peak_rss_kib();
        }
        const double file_mib =
            static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        std::printf("entries              %zu (best of %d runs)\n", lines, runs);
        std::printf("file size            %.1f MiB\n", file_mib);
        const auto share = [&](double s) { return 100.0 * s / total_s; };
        std::printf("import + analysis    %.3f s (%4.1f %%), peak %.1f MiB\n", review_s,
                    share(review_s), review_peak_kib / 1024.0);
        std::printf("report sheets        %.3f s (%4.1f %%), peak %.1f MiB\n", sheets_s,
                    share(sheets_s), sheets_peak_kib / 1024.0);
        std::printf("workbook written     %.3f s (%4.1f %%), %zu sheets, %.1f KiB\n", write_s,
                    share(write_s), sheets,
                    static_cast<double>(std::filesystem::file_size(output)) / 1024.0);
        std::printf("end to end           %.3f s\n", total_s);
        std::printf("peak RSS, 1st run    %.1f MiB (%.2f x file)\n", first_peak_kib / 1024.0,
                    first_peak_kib / 1024.0 / file_mib);
    } catch (const brelvix::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
