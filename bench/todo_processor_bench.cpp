// The to-do processor end to end: load, one whole pass, save.
//
//   bench_todo_processor [RUNS]                          a generated 5,000-row to-do sheet,
//                                                        best and median of RUNS (default 7)
//   bench_todo_processor FILE --now "YYYY-MM-DD HH:MM:SS"   one pass over FILE, in place, with
//                                                        the clock fixed at that time
#include "core/clock.h"
#include "support/fake_clock.h"
#include "update_formula/update_formula.h"
#include "xlsx/workbook.h"

#include "bench_args.h"

#include <xlsxwriter.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts task rows only: with the titles above them, the tasks fill rows 6 to 5005 of the sheet.
constexpr int kRows = 5000;
// Passes over the generated sheet take this as the current time, so the mix of past, present and
// future rows, and with it the work timed, does not depend on the day the program is run.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 12, 40));

// A to-do sheet as it looks after months of use: DONE rows written by the task panel (texts),
// planned rows of past, present and future days, leftovers of a running row, user fills.
bool generate(const fs::path& path)
{
    // The book is built in memory; workbook_close at the end writes the file and frees the book
    // with its sheets and formats.
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "daily-bot");
    lxw_worksheet* base = workbook_add_worksheet(book, "BASE DE DONNEE");
    lxw_format* title = workbook_add_format(book);
    format_set_bold(title);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "DD/MM/YYYY");
    format_set_border(date, LXW_BORDER_THIN);
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "HH:MM");
    format_set_border(time, LXW_BORDER_THIN);
    lxw_format* plain = workbook_add_format(book);
    format_set_border(plain, LXW_BORDER_THIN);
    format_set_font_color(plain, 0x165BD8);
    lxw_format* running = workbook_add_format(book);
    format_set_bg_color(running, 0x215381);
    format_set_font_color(running, 0xFFFFFF);
    lxw_format* yellow = workbook_add_format(book);
    format_set_bg_color(yellow, 0xFFFF00);

    const char* titles[] = {
        "DATE",  "DÉBUT",    "FIN",    "LIBELLE", "CODE", "TACHES", "DUREE (en minutes)",
        "DUREE", "PRIORITE", "HEURES", "RESTE",   "TYPE"};
    // Row 4 counted from zero is row 5 in the spreadsheet; the four rows above it stay empty.
    for (int c = 0; c < 12; ++c)
        worksheet_write_string(sheet, 4, static_cast<lxw_col_t>(c), titles[c], title);
    for (int k = 0; k < kRows; ++k) {
        const auto r = static_cast<lxw_row_t>(5 + k);
        // libxlsxwriter counts rows from zero but formulas count from one: for k = 0, r is 5 and
        // the formula has to name row 6.
        const std::string row = std::to_string(r + 1);
        const bool done = k % 3 != 0;
        // Eight consecutive k share a day, and planned rows lie 20 days ahead of their done
        // neighbours. For k = 2817, a planned row, 46000 + 352 + 20 = 46372, which is 2026-12-16,
        // the day of kNow.
        const int serial = 46000 + k / 8 + (done ? 0 : 20); // 46006 is 2025-12-09
        // The running look is tested first, so a row that matches both, such as k = 1261 (13 x
        // 97), is not yellow.
        lxw_format* look = k % 97 == 0 ? running : (k % 13 == 0 ? yellow : plain);
        if (done && k % 5 == 0) { // written by the task panel
            char text[16];
            // The day stays within 1 to 28, so the text is a real date in whichever month it
            // lands: k = 5 gives "06/06/2026", with "13:05" as its start.
            std::snprintf(text, sizeof text, "%02d/%02d/2026", 1 + k % 28, 1 + k % 12);
            worksheet_write_string(sheet, r, 0, text, look);
            std::snprintf(text, sizeof text, "%02d:%02d", 8 + k % 10, k % 60);
            worksheet_write_string(sheet, r, 1, text, look);
        } else {
            worksheet_write_number(sheet, r, 0, serial, date);
            // Times are fractions of a day: 0.375 is 09:00 and each 1/48 adds half an hour, so
            // these starts run from 09:00 to 16:30. Planned rows get no start.
            if (done)
                worksheet_write_number(sheet, r, 1, 0.375 + (k % 16) / 48.0, time);
        }
        worksheet_write_formula(sheet, r, 3, ("=IF(E" + row + "=\"\",\"\",E" + row + ")").c_str(),
                                look);
        // The number stays below 50, so each code has its entry in the base sheet filled further
        // down. The other three rows in four have no code, and their label formula yields an empty
        // text.
        if (k % 4 == 0)
            worksheet_write_string(sheet, r, 4, ("C" + std::to_string(k % 50)).c_str(), look);
        worksheet_write_string(sheet, r, 5, ("Tâche numéro " + row).c_str(), look);
        // One duration in eleven is a text with a decimal comma, so a pass meets both texts and
        // numbers in this column.
        if (k % 11 == 0)
            worksheet_write_string(sheet, r, 6, "22,5", look);
        else
            worksheet_write_number(sheet, r, 6, 15 + k % 60, look);
        // One planned row in seven has no priority, and done rows have none.
        if (!done && k % 7 != 0)
            worksheet_write_number(sheet, r, 8, 1 + k % 3, look);
        // Given an empty text and a format, libxlsxwriter writes a blank styled cell, so planned
        // rows whose k is a multiple of 10 carry no type.
        worksheet_write_string(sheet, r, 11, done ? "DONE" : (k % 10 == 0 ? "" : "PLANNED"), look);
    }
    // Entries start in the second row of the base sheet, code in the first column and label in the
    // second; the row above them stays empty.
    for (int k = 0; k < 50; ++k) {
        worksheet_write_string(base, static_cast<lxw_row_t>(k + 1), 0,
                               ("C" + std::to_string(k)).c_str(), nullptr);
        worksheet_write_string(base, static_cast<lxw_row_t>(k + 1), 1,
                               ("Libellé " + std::to_string(k)).c_str(), nullptr);
    }
    // The results of the single writes are not looked at; success here means that the file itself
    // could be written.
    return workbook_close(book) == LXW_NO_ERROR;
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result;
// fractions of a millisecond are kept.
double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time of one pass, or none when the pass did not save the workbook (its reason is in the
// log, on standard error).
std::optional<double> one_pass(const fs::path& path, const core::Clock& clock)
{
    // The timer starts before the processor is built, and the processor is a temporary that is
    // gone before the timer is read, so its construction and destruction count as part of the
    // pass.
    const auto start = Clock::now();
    const bool saved =
        update_formula::ExcelProcessor(update_formula::CONFIG, path.string(), nullptr, clock)
            .process_file();
    if (!saved)
        return std::nullopt;
    return ms_since(start);
}

// Why FILE cannot be processed before the pass even starts (no lock is taken for it), if so.
std::optional<std::string> unusable(const fs::path& file)
{
    // With an error code passed in, a failed status call is reported as text instead of thrown.
    // Links are followed, so a link to a regular file is accepted.
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status))
        return std::nullopt;
    // Tested before ec because a missing file may set ec too; a path that exists but is a folder
    // leaves ec clear and gets the last message.
    if (status.type() == fs::file_type::not_found)
        return "no such file";
    return ec ? ec.message() : "not a regular file";
}

// Returns the exit status for main: 0 after a saved pass, 1 otherwise. The file itself is changed,
// so a second call starts from the result of the first.
int process_given_file(const char* file, const QDateTime& now, const char* now_text)
{
    if (const auto why = unusable(file)) {
        std::fprintf(stderr, "no pass over %s: %s\n", file, why->c_str());
        return 1;
    }
    core::FakeClock clock(now);
    try {
        const std::optional<double> ms = one_pass(file, clock);
        if (!ms) {
            std::fprintf(stderr, "no pass over %s: nothing was processed (the log says why)\n",
                         file);
            return 1;
        }
        std::printf("one pass over %s at %s: %.1f ms\n", file, now_text, *ms);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no pass over %s: %s\n", file, e.what());
        return 1;
    }
}

// Takes a copy, so sorting leaves the caller's runs in order. The list must not be empty; with an
// even count the upper of the two middle values is returned, the third of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int benchmark(int runs)
{
    // The process id keeps two benches running at once out of each other's files.
    const fs::path dir =
        fs::temp_directory_path() / ("ka_bench_todo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path source = dir / "source.xlsx";
    const fs::path work = dir / "to-do-list.xlsx";
    if (!generate(source)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    core::FakeClock clock(kNow);
    std::vector<double> load, load_save, pass;
    for (int i = 0; i < runs; ++i) {
        // Copying happens outside the timed parts, and source.xlsx itself is never changed.
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        auto start = Clock::now();
        auto book = xlsx::Workbook::load(work);
        book.sheet("daily-bot");
        load.push_back(ms_since(start));
        book.save(work);
        // Uses the same start as the load figure, so this one includes the load and the save alone
        // is the difference between them.
        load_save.push_back(ms_since(start));
        // The save above has rewritten the work file; a fresh copy makes the pass start from the
        // generated sheet, as it does in each run.
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        const std::optional<double> ms = one_pass(work, clock);
        // A pass that saved nothing has no valid time, so the whole bench stops instead of
        // averaging over fewer runs.
        if (!ms) {
            std::fprintf(stderr, "the pass over %s did not run (the log says why)\n", work.c_str());
            fs::remove_all(dir);
            return 1;
        }
        pass.push_back(*ms);
    }
    std::printf("%d task rows x 12 columns, %d runs (%s)\n", kRows, runs, source.c_str());
    std::printf("  load only              best %7.1f ms  median %7.1f ms\n",
                *std::min_element(load.begin(), load.end()), median(load));
    std::printf("  load + save, no pass   best %7.1f ms  median %7.1f ms\n",
                *std::min_element(load_save.begin(), load_save.end()), median(load_save));
    std::printf("  load + pass + save     best %7.1f ms  median %7.1f ms  (target < 500 ms)\n",
                *std::min_element(pass.begin(), pass.end()), median(pass));
    fs::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Arguments args(
        argc, argv,
        "bench_todo_processor [RUNS]\n"
        "       bench_todo_processor FILE --now \"YYYY-MM-DD HH:MM:SS\"\n"
        "times RUNS passes (1 or more; 7 unless given) over a generated to-do sheet; or runs one\n"
        "pass over FILE in place, with the clock fixed at the time given\n");
    // The number of arguments picks the form: a single one is read as RUNS, two or more as FILE
    // with its option.
    const bool given_file = argc > 2;
    args.count(0, given_file ? 3 : 1, "");
    QDateTime now;
    if (given_file) {
        args.file(1);
        if (std::strcmp(argv[2], "--now") != 0)
            args.refuse(std::string("unknown option \"") + argv[2] + "\"");
        else if (argc < 4)
            args.refuse("no time given after --now");
        else
            now = QDateTime::fromString(QString::fromUtf8(argv[3]), "yyyy-MM-dd HH:mm:ss");
        // Qt returns an invalid time when the text does not match the pattern, for example
        // "2026-12-16 10:12" without seconds. A missing time already has its own message, hence
        // the test on argc.
        if (argc == 4 && !now.isValid())
            args.refuse(std::string("--now wants \"YYYY-MM-DD HH:MM:SS\", got \"") + argv[3] +
                        "\"");
    }
    // With a file given, the first argument is a path and must not be read as a number; the 0 is
    // not used then.
    const int runs = given_file ? 0 : args.number(1, "RUNS", 1, std::numeric_limits<int>::max(), 7);
    if (given_file)
        args.existing(1);
    // Everything below relies on this check: argv[3] is only a usable text once the arguments were
    // accepted.
    if (!args.ok())
        return args.status();
    return given_file ? process_given_file(argv[1], now, argv[3]) : benchmark(runs);
}
