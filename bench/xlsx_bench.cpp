// Load, edit every cell of, and save a 15,000-row x 12-column styled sheet.
//
//   bench_xlsx --generate FILE        writes the styled sheet (libxlsxwriter)
//   bench_xlsx FILE [RUNS]            times load + edit + save of FILE, best of RUNS
//
// The edit is the one bench/xlsx_vs_openpyxl.py has openpyxl make: a new value in every cell
// (dates, times, numbers, texts, formulas) and a thin border on every cell.
#include "xlsx/workbook.h"

#include "bench_args.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <time.h>

namespace {

// Shared by generate and run_once: the edit covers rows 1 to 15000 whatever the size of the file
// it is given.
constexpr int kRows = 15000;
constexpr int kColumns = 12;

// Returns the exit status that main passes on. There is no title row: data starts in the first row
// and each of the 12 columns is written in each row.
int generate(const char* path)
{
    lxw_workbook* book = workbook_new(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "daily-bot");
    workbook_add_worksheet(book, "BASE DE DONNEE");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "DD/MM/YYYY");
    format_set_border(date, LXW_BORDER_THIN);
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "HH:MM");
    format_set_border(time, LXW_BORDER_THIN);
    format_set_align(time, LXW_ALIGN_CENTER);
    lxw_format* text = workbook_add_format(book);
    format_set_border(text, LXW_BORDER_THIN);
    format_set_font_color(text, 0x165BD8);
    lxw_format* filled = workbook_add_format(book);
    format_set_bg_color(filled, 0x215381);
    format_set_font_color(filled, 0xFFFFFF);
    lxw_format* duration = workbook_add_format(book);
    format_set_num_format(duration, "[HH]:MM:SS");
    for (int r = 0; r < kRows; ++r) {
        // Twenty rows share a day, so the dates span 750 days.
        worksheet_write_number(sheet, r, 0, 46000 + r / 20, date);
        // Starts go from 09:00 (0.375 of a day) in half-hour steps to 18:30. The end below starts
        // from 0.4, which is 09:36, so each task lasts 36 minutes.
        worksheet_write_number(sheet, r, 1, 0.375 + (r % 20) / 48.0, time);
        worksheet_write_number(sheet, r, 2, 0.4 + (r % 20) / 48.0, time);
        // Formulas count rows from one, the write calls from zero.
        std::string row = std::to_string(r + 1);
        worksheet_write_formula(sheet, r, 3, ("=IF(E" + row + "=\"\",\"\",E" + row + ")").c_str(),
                                text);
        worksheet_write_string(sheet, r, 4, ("C" + std::to_string(r % 50)).c_str(), text);
        worksheet_write_string(sheet, r, 5, ("Task number " + row).c_str(),
                               r % 7 == 0 ? filled : text);
        worksheet_write_number(sheet, r, 6, 15 + r % 60, text);
        // The same minutes as the column before, as a fraction of a day: r = 15 gives 30 / 1440,
        // shown as 00:30:00.
        worksheet_write_number(sheet, r, 7, (15 + r % 60) / 1440.0, duration);
        worksheet_write_number(sheet, r, 8, 1 + r % 3, text);
        worksheet_write_formula(sheet, r, 9, ("=G" + row + "/60").c_str(), text);
        // An empty text with a format is stored as a blank cell that keeps its style, so the
        // column still has cells to load.
        worksheet_write_string(sheet, r, 10, "", text);
        worksheet_write_string(sheet, r, 11, r % 2 ? "DONE" : "PLANNED", text);
    }
    // The file is written and the book freed here, so a path that cannot be written shows up only
    // at this point.
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

// Wall-clock milliseconds of the three stages of one run.
struct Timings {
    double load = 0, edit = 0, save = 0;
    double cpu = 0; // processor time of the three, less sensitive to a busy machine
    double total() const { return load + edit + save; }
};

// Processor time used so far by the whole process, all threads included; time spent waiting for
// the disk is not in it. Only the difference between two calls is of use.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The result goes to a separate file, so with out different from in each run loads the same input.
// The workbook is destroyed after the last reading, which leaves its cleanup out of the figures.
Timings run_once(const std::filesystem::path& in, const std::filesystem::path& out)
{
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    Timings t;
    double c0 = cpu_ms();
    auto t0 = clock::now();
    auto wb = xlsx::Workbook::load(in);
    xlsx::Worksheet* ws = wb.sheet("daily-bot");
    // Without this sheet there is nothing to edit; the error ends the runs and main prints it.
    if (ws == nullptr)
        throw xlsx::Error(xlsx::ErrorKind::Other, in.string() + ": no sheet daily-bot");
    auto t1 = clock::now();
    xlsx::Border thin;
    thin.left.style = thin.right.style = thin.top.style = thin.bottom.style = "thin";
    using namespace std::chrono;
    // Rows and columns count from one here, unlike in generate, so r can go straight into the
    // formula texts.
    for (std::uint32_t r = 1; r <= kRows; ++r) {
        std::string row = std::to_string(r);
        // The dates cycle through 1 to 30 December 2026: r = 29 gives the 30th and r = 30 the 1st
        // again.
        ws->set_value(r, 1, xlsx::DateTime{local_days{year{2026} / 12 / 1}} + days{r % 30});
        ws->set_value(r, 2, 0.5);
        // Noon plus 30 minutes, in step with the durations of 30 minutes and 30 / 1440 of a day
        // set below.
        ws->set_value(r, 3, 0.5 + 30.0 / 1440);
        ws->set_value(r, 4, xlsx::Formula{"=IF(E" + row + "=\"\",\"\",E" + row + ")"});
        ws->set_value(r, 5, std::string("K") + std::to_string(r % 50));
        ws->set_value(r, 6, "Edited task " + row);
        ws->set_value(r, 7, 30.0);
        ws->set_value(r, 8, 30.0 / 1440);
        ws->set_value(r, 9, std::int64_t{2});
        ws->set_value(r, 10, xlsx::Formula{"=G" + row + "/60"});
        ws->set_value(r, 11, std::string(r % 100 == 0 ? "17 min restantes" : ""));
        ws->set_value(r, 12, std::string("PLANNED"));
        // Borders are set cell by cell after the values, so the edit time covers 180,000 values
        // and as many style changes.
        for (std::uint32_t c = 1; c <= kColumns; ++c)
            ws->set_border(r, c, thin);
    }
    auto t2 = clock::now();
    wb.save(out);
    auto t3 = clock::now();
    t.cpu = cpu_ms() - c0;
    t.load = ms(t1 - t0);
    t.edit = ms(t2 - t1);
    t.save = ms(t3 - t2);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Arguments args(argc, argv,
                          "bench_xlsx --generate FILE\n"
                          "       bench_xlsx FILE [RUNS]\n"
                          "writes the styled sheet to FILE; or edits FILE into FILE.edited.xlsx,\n"
                          "RUNS times (1 or more; 5 unless given)\n");
    // argc is tested first because argv[1] is null when no argument is given.
    const bool generating = argc > 1 && std::strcmp(argv[1], "--generate") == 0;
    args.count(generating ? 2 : 1, 2, "file");
    args.file(generating ? 2 : 1);
    // When generating, the second argument is the file to write and must not be read as a number.
    const int runs = generating ? 1 : args.number(2, "RUNS", 1, std::numeric_limits<int>::max(), 5);
    // Only the file to be edited has to exist beforehand; --generate creates its own.
    if (!generating)
        args.existing(1);
    if (!args.ok())
        return args.status();
    if (generating)
        return generate(argv[2]);
    std::filesystem::path in = argv[1];
    std::filesystem::path out = in;
    // The result lands next to the input: book.xlsx becomes book.edited.xlsx, and each run
    // overwrites it.
    out.replace_filename(in.stem().string() + ".edited.xlsx");
    try {
        Timings best;
        double best_cpu = 0;
        for (int i = 0; i < runs; ++i) {
            Timings t = run_once(in, out);
            // The fastest run is kept whole, so the three stages printed add up to its total. The
            // first run is always taken, since no time is below the initial zeros.
            if (i == 0 || t.total() < best.total())
                best = t;
            // Tracked apart from the total: the lowest processor time may come from another run
            // than the one printed beside it.
            if (i == 0 || t.cpu < best_cpu)
                best_cpu = t.cpu;
        }
        std::printf("load %.1f ms, edit %.1f ms, save %.1f ms, total %.1f ms; processor time "
                    "%.1f ms (best of %d)\n",
                    best.load, best.edit, best.save, best.total(), best_cpu, runs);
        std::printf("total_ms=%.3f\n", best.total());
    } catch (const xlsx::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
