// One pass of the to-do processor over a to-do sheet whose task rows come from the input: a
// first line with the clock's time ("2026-12-16 10:12:40"), then one line per row from row 6,
// the cells A to L separated by tabs. A cell reads as text after a quote ("'3"), as a formula
// ("=..."), an error ("#..."), a
// truth value (TRUE, FALSE), a whole or decimal number, a date and time ("2026-12-16 09:30:00"
// or "2026-12-16"), a time of day ("09:30:00"), a duration ("P90" minutes), else as text.
#include "support.h"

#include "core/clock.h"
#include "support/fake_clock.h"
#include "update_formula/update_formula.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using xlsx::CellValue;

constexpr std::uint32_t kFirstRow = 6;
constexpr std::size_t kMaxRows = 200;

template <typename T> bool parse_all(std::string_view s, T& out)
{
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" in the years a workbook's serial numbers reach; false
// for anything else.
bool parse_date_time(const std::string& s, QDateTime& out)
{
    out = QDateTime(); // invalid unless a form below matches
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) ==
            6 &&
        used == static_cast<int>(s.size())) {
        out = QDateTime(QDate(y, mo, d), QTime(h, mi, sec));
        return y >= 1900 && out.isValid();
    }
    used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 &&
        used == static_cast<int>(s.size())) {
        out = QDateTime(QDate(y, mo, d), QTime(0, 0));
        return y >= 1900 && out.isValid();
    }
    return false;
}

CellValue cell_of(const std::string& s)
{
    using namespace std::chrono;
    if (s.empty())
        return {};
    if (s.front() == '\'')
        return s.substr(1);
    if (s.front() == '=')
        return xlsx::Formula{s};
    if (s.front() == '#')
        return xlsx::ErrorValue{s};
    if (s == "TRUE" || s == "FALSE")
        return s == "TRUE";
    std::int64_t whole = 0;
    if (parse_all(s, whole))
        return whole;
    double decimal = 0;
    if (parse_all(s, decimal) && std::isfinite(decimal))
        return decimal;
    std::int64_t length = 0;
    if (s.size() > 1 && s.front() == 'P' && parse_all(std::string_view(s).substr(1), length) &&
        std::abs(length) < 100'000'000)
        return xlsx::Duration{minutes{length}};
    QDateTime when;
    if (parse_date_time(s, when)) {
        const QDate d = when.date();
        const QTime t = when.time();
        const auto day = local_days{year{d.year()} / month{static_cast<unsigned>(d.month())} /
                                    std::chrono::day{static_cast<unsigned>(d.day())}};
        return xlsx::DateTime{day + hours{t.hour()} + minutes{t.minute()} + seconds{t.second()}};
    }
    int h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(s.c_str(), "%2d:%2d:%2d%n", &h, &mi, &sec, &used) == 3 &&
        used == static_cast<int>(s.size()) && QTime(h, mi, sec).isValid())
        return xlsx::TimeOfDay{hours{h} + minutes{mi} + seconds{sec}};
    return s;
}

std::vector<std::string> split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    for (;;) {
        const std::size_t end = s.find(sep);
        out.emplace_back(s.substr(0, end));
        if (end == std::string_view::npos)
            return out;
        s.remove_prefix(end + 1);
    }
}

std::shared_ptr<xlsx::Workbook> todo_book(const std::vector<std::string>& lines)
{
    auto book = std::make_shared<xlsx::Workbook>(xlsx::Workbook::create("daily-bot"));
    xlsx::Worksheet& ws = *book->sheet("daily-bot");
    const char* titles[] = {"DATE",
                            ("D\xC3\x89"
                             "BUT"),
                            "FIN",
                            "LIBELLE",
                            "CODE",
                            "TACHES",
                            "DUREE (en minutes)",
                            "DUREE",
                            "PRIORITE",
                            "HEURES",
                            "RESTE",
                            "TYPE"};
    for (std::uint32_t c = 1; c <= 12; ++c)
        ws.set_value(5, c, std::string(titles[c - 1]));
    for (std::size_t k = 1; k < lines.size() && k <= kMaxRows; ++k) {
        const std::vector<std::string> cells = split(lines[k], '\t');
        for (std::uint32_t c = 1; c <= 12 && c <= cells.size(); ++c) {
            CellValue v = cell_of(cells[c - 1]);
            if (!xlsx::is_empty(v))
                ws.set_value(kFirstRow + static_cast<std::uint32_t>(k - 1), c, std::move(v));
        }
    }
    return book;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The pass reports a save on standard output; a line per input would only slow the run.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    if (!quiet)
        fuzz::fail("cannot silence standard output");
    const std::vector<std::string> lines = split(fuzz::as_text(data, size), '\n');
    QDateTime now;
    if (!parse_date_time(lines.front(), now))
        now = QDateTime(QDate(2026, 12, 16), QTime(10, 12, 40));
    const core::FakeClock clock(now);

    const std::filesystem::path path = fuzz::work_dir() / "to-do-list.xlsx";
    std::filesystem::remove(path);
    bool saved = false;
    try {
        update_formula::ExcelProcessor processor(update_formula::CONFIG, path.string(),
                                                 todo_book(lines), clock);
        saved = processor.process_file();
    } catch (const update_formula::IoError& e) {
        fuzz::fail(std::string("the pass cannot save into a private folder: ") + e.what());
    }
    if (!saved)
        return 0;
    try {
        xlsx::Workbook book = xlsx::Workbook::load(path);
        book.touch_all_sheets();
        if (!book.sheet("daily-bot"))
            fuzz::fail("the saved workbook lost its to-do sheet");
    } catch (const xlsx::Error& e) {
        fuzz::fail(std::string("the saved workbook cannot be read: ") + e.what());
    }
    return 0;
}
