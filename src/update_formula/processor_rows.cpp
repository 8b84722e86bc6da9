/*
 * Brings the task rows of the sheet up to date in one pass from top to bottom. _process_rows takes
 * the time, looks up the columns and keeps both in a RowPass, then hands the rows one by one to
 * process_row. That method reads the cells, fills gaps with configured defaults, works out start
 * and end times and writes the results back, after which mark_and_style_row reads the times again
 * to find the running task and style the row. The sheet itself is the shared state: a planned row
 * may start where the row above ends, so the upper row must be finished first.
 */
#include "update_formula/excel_processor.h"

#include "core/clock.h"
#include "core/logging.h"
#include "update_formula/text_rules.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace update_formula {

namespace log = core::logging;
using namespace std::chrono;

namespace {

// Takes the wall-clock fields of the QDateTime as they are, with no zone conversion, so the result
// compares directly with the local dates and times in the sheet.
xlsx::DateTime to_local_time(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const local_days day{year{d.year()} / month{static_cast<unsigned>(d.month())} /
                         std::chrono::day{static_cast<unsigned>(d.day())}};
    return day + hours{t.hour()} + minutes{t.minute()} + seconds{t.second()} +
           milliseconds{t.msec()};
}

// Time cells are written as part of a day: 09:00 is 32,400,000,000 microseconds, which is 32,400
// seconds, and divided by 86,400 gives 0.375.
double day_fraction(const xlsx::TimeOfDay& t)
{
    return static_cast<double>(t.since_midnight.count()) / 1e6 / 86400.0;
}

// Fractions of a second are cut off, not rounded. For 34,205 seconds the three parts are 9, 570 %
// 60 = 30 and 5, so the text is 09:30:05.
std::string clock_text(const xlsx::TimeOfDay& t)
{
    const auto secs = duration_cast<seconds>(t.since_midnight).count();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

std::string date_text(const xlsx::Date& d)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buf;
}

// The std::get cannot fail, as type "date" yields a Date on each path of get_sortable_value. A
// cell without a readable date gives kEarliestDate, which callers have to test for.
xlsx::Date read_date(const xlsx::CellValue& v)
{
    return std::get<xlsx::Date>(get_sortable_value(v, "date"));
}

// A numeric cell is read by its fractional part, so an end time beyond 1.0 still gives a time of
// day. kMidnight means either a real 00:00 or nothing readable.
xlsx::TimeOfDay read_time(const xlsx::CellValue& v)
{
    return std::get<xlsx::TimeOfDay>(get_sortable_value(v, "time"));
}

// The duration in minutes a G cell holds, when it holds a usable one.
std::optional<double> read_minutes(const xlsx::CellValue& v)
{
    if (detail::is_number(v)) {
        const double d = detail::number_of(v);
        // An infinite or NaN duration would spread into the end time and column H, so it is turned
        // down and the caller falls back to its default.
        if (std::isfinite(d))
            return d;
        return std::nullopt;
    }
    if (const std::string* s = detail::text_of(v))
        return detail::parse_decimal(*s);
    return std::nullopt;
}

// The last six hex digits of an RGB colour, upper-cased; empty when not given as RGB.
std::string rgb6(const std::optional<xlsx::Color>& c)
{
    if (!c || c->rgb.size() < 6)
        return {};
    // Taking the digits from the end drops a leading alpha pair: FF1A2B3C and 001A2B3C both give
    // 1A2B3C and count as the same colour.
    return detail::upper(std::string_view(c->rgb).substr(c->rgb.size() - 6));
}

} // namespace

// Values the rows of one pass share. As the moment is fixed here, the past-date and running-task
// checks agree between rows even if midnight passes meanwhile.
struct ExcelProcessor::RowPass {
    xlsx::DateTime current_dt;
    xlsx::Date current_date;
    struct Columns {
        std::uint32_t A, B, C, D, F, G, H, I, J, K, L;
    } cols;
    // Both ends are included in the styling loops. They come from the first and last entry of
    // columns_to_process, so that list must not be empty and has to run from left to right.
    std::uint32_t min_proc_col, max_proc_col;
    // Held in upper case, because the status of a row is matched against it by plain equality.
    std::string planned_status;
    int default_priority;
};

void ExcelProcessor::_process_rows(int last_row)
{
    const int start = config_.data_start_row;
    if (last_row < start)
        return;
    RowPass pass;
    pass.current_dt = to_local_time(clock_.now());
    pass.current_date = xlsx::Date{floor<days>(pass.current_dt)};
    // The lookups stay outside the try block of the loop: if one throws, the pass ends before a
    // row has been changed.
    auto col = [&](const char* letter) {
        return static_cast<std::uint32_t>(_get_col_index(letter));
    };
    pass.cols = {col("A"), col("B"), col("C"), col("D"), col("F"), col("G"),
                 col("H"), col("I"), col("J"), col("K"), col("L")};
    pass.min_proc_col =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.front()));
    pass.max_proc_col =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.back()));
    pass.planned_status = detail::upper(config_.default_values.L);
    pass.default_priority = config_.default_values.I_priority;

    // The order must stay ascending, since row i reads columns A, C and L of row i - 1 and expects
    // the values this pass wrote there.
    for (int i = start; i <= last_row; ++i) {
        try {
            // An exception ends the work on its own row only. Cells written before it keep their
            // new values, and the next row still runs, reading whatever the failed one left
            // behind.
            process_row(pass, static_cast<std::uint32_t>(i));
        } catch (const std::exception& e) {
            log::error("Error processing row " + std::to_string(i) + ": " + e.what());
        }
    }
}

// The steps follow the dependencies between the cells: date and status decide the start time,
// start and duration give the end time, and B and C must be in the sheet before mark_and_style_row
// reads them.
void ExcelProcessor::process_row(const RowPass& p, std::uint32_t i)
{
    const std::string row = std::to_string(i);
    const Formats& formats = config_.formats;

    // The remaining minutes belong to the running row only.
    ws_->set_value(i, p.cols.K, xlsx::CellValue{});

    // Has to be read before A is overwritten below. An empty or unreadable date is replaced by
    // today's, whatever the status of the row.
    const xlsx::Date own_date = read_date(ws_->value(i, p.cols.A));
    const bool date_readable = own_date != kEarliestDate;
    xlsx::Date task_date = date_readable ? own_date : p.current_date;

    const xlsx::CellValue g_value = ws_->value(i, p.cols.G);
    // An empty cell and one that read_minutes turns down both get the default. The result goes
    // back as a number, so a duration typed as text is a number from then on.
    double duration_minutes = config_.default_values.G;
    if (!xlsx::is_empty(g_value))
        duration_minutes = read_minutes(g_value).value_or(config_.default_values.G);
    ws_->set_value(i, p.cols.G, duration_minutes);

    // Writing the normalised text back to L matters for the next row, which compares this cell
    // with "DONE" character by character.
    std::string status =
        std::get<std::string>(get_sortable_value(ws_->value(i, p.cols.L), "string"));
    if (status.empty())
        status = p.planned_status;
    ws_->set_value(i, p.cols.L, status);
    const bool planned = status == p.planned_status;

    // A planned task never stays in the past.
    if (planned && date_readable && task_date < p.current_date) {
        log::info("Row " + row + ": Updating past PLANNED date " + date_text(task_date) + " to " +
                  date_text(p.current_date));
        task_date = p.current_date;
    }
    ws_->set_value(i, p.cols.A, task_date);
    ws_->set_number_format(i, p.cols.A, formats.date);

    // Only planned rows carry a priority.
    if (planned) {
        // A priority that cell_priority accepts is written back as a whole number, so the cell
        // ends up numeric whether the value was typed or came from the default.
        std::optional<int> priority = detail::cell_priority(ws_->value(i, p.cols.I));
        if (!priority) {
            priority = p.default_priority;
            log::debug("Row " + row + ": Setting default priority " +
                       std::to_string(p.default_priority) + " for PLANNED task.");
        }
        ws_->set_value(i, p.cols.I, static_cast<std::int64_t>(*priority));
        ws_->set_number_format(i, p.cols.I, formats.priority);
    } else if (!xlsx::is_empty(ws_->value(i, p.cols.I))) {
        ws_->set_value(i, p.cols.I, xlsx::CellValue{});
        ws_->set_number_format(i, p.cols.I, formats.text);
    }

    // A planned row follows the row above it through the day; a start of 00:00 cannot be
    // told from an unreadable time, so it counts as none.
    std::optional<xlsx::TimeOfDay> start;
    // The first data row has no task row above it, so it can do no more than keep its own start
    // time.
    const int first_row = config_.data_start_row;
    if (planned && static_cast<int>(i) > first_row) {
        // Both dates are read back from the sheet, after past planned dates were moved to today.
        // Two overdue planned tasks with different dates therefore count as being on the same day
        // here.
        const xlsx::Date this_date = read_date(ws_->value(i, p.cols.A));
        const xlsx::Date above_date = read_date(ws_->value(i - 1, p.cols.A));
        const xlsx::CellValue above_status = ws_->value(i - 1, p.cols.L);
        const std::string* above_text = std::get_if<std::string>(&above_status);
        // The date change is tested before the status: after a DONE task on the 4th, a planned
        // task on the 5th starts at 09:00, not at the present time.
        if (this_date != kEarliestDate && above_date != kEarliestDate && above_date < this_date) {
            start = xlsx::TimeOfDay{hours{9}};
            log::info("Row " + row +
                      ": Setting start time to 09:00 based on date change from row " +
                      std::to_string(i - 1) + ".");
        } else if (above_text && *above_text == "DONE") {
            // Reads the clock again instead of using the moment of the pass. Taking off the whole
            // days and flooring to minutes turns 14:37:52 into 14:37.
            const xlsx::DateTime now = to_local_time(clock_.now());
            const auto minute = floor<minutes>(now - floor<days>(now));
            start = xlsx::TimeOfDay{minute};
            log::info("Row " + row + ": Setting start time to rounded down time " +
                      clock_text(*start) + " because previous task is DONE.");
        } else {
            // C can hold a number above 1 when the row above runs past midnight: 23:30 plus 60
            // minutes is about 1.0208, read as 00:30. Without a usable end, start stays unset and
            // the row's own start is tried next.
            const xlsx::TimeOfDay above_end = read_time(ws_->value(i - 1, p.cols.C));
            if (above_end != kMidnight) {
                start = above_end;
                log::info("Row " + row + ": Setting start time based on previous end time " +
                          clock_text(above_end) + ".");
            }
        }
    }
    // Reached by rows that are not planned, by the first row and by planned rows with no usable
    // end above them. Their time in B is kept, but rewritten as a day fraction.
    if (!start) {
        const xlsx::TimeOfDay own_start = read_time(ws_->value(i, p.cols.B));
        if (own_start != kMidnight) {
            start = own_start;
            log::info("Row " + row + ": Keeping existing start time " + clock_text(own_start) +
                      ".");
        }
    }
    std::optional<double> start_fraction;
    if (start)
        start_fraction = day_fraction(*start);
    // With no start the cell is emptied, so unreadable text in B does not survive, and the end
    // time in C is cleared further down.
    ws_->set_value(i, p.cols.B,
                   start_fraction ? xlsx::CellValue{*start_fraction} : xlsx::CellValue{});
    ws_->set_number_format(i, p.cols.B, formats.time);

    // A day has 1440 minutes, so 90 minutes become 0.0625. That is the unit of the start fraction,
    // so the two can be added: 0.375 + 0.0625 = 0.4375, or 10:30.
    const double h_value = duration_minutes / 1440.0;
    ws_->set_value(i, p.cols.H, h_value);
    ws_->set_number_format(i, p.cols.H, formats.time_long);

    // Not wrapped at midnight: the next row reads the end as an early-morning time.
    if (start_fraction) {
        ws_->set_value(i, p.cols.C, *start_fraction + h_value);
        ws_->set_number_format(i, p.cols.C, formats.time);
    } else {
        ws_->set_value(i, p.cols.C, xlsx::CellValue{});
        ws_->set_number_format(i, p.cols.C, formats.text);
    }

    // D and J receive formulas, so their results come from the spreadsheet program when it
    // calculates, not from this pass.
    ws_->set_value(i, p.cols.D,
                   xlsx::Formula{formula_for_row(config_.formulas.D, static_cast<int>(i))});
    ws_->set_value(i, p.cols.J,
                   xlsx::Formula{formula_for_row(config_.formulas.J, static_cast<int>(i))});
    ws_->set_number_format(i, p.cols.J, formats.decimal_short);

    mark_and_style_row(p, i, task_date, status);
}

void ExcelProcessor::mark_and_style_row(const RowPass& p, std::uint32_t i,
                                        const xlsx::Date& task_date, const std::string& status)
{
    const bool planned = status == p.planned_status;

    // A task ending after midnight ends on the next day.
    bool is_active = false;
    xlsx::DateTime end_dt{};
    const xlsx::TimeOfDay start_t = read_time(ws_->value(i, p.cols.B));
    const xlsx::TimeOfDay end_t = read_time(ws_->value(i, p.cols.C));
    // As kMidnight also stands for a missing time, a task with 00:00 at either end is not treated
    // as running.
    if (task_date == p.current_date && start_t != kMidnight && end_t != kMidnight && planned) {
        const local_days day{task_date};
        const xlsx::DateTime start_dt = day + start_t.since_midnight;
        // For 23:30 to 00:30 the end is the smaller time, so one day is added. Without it the end
        // would lie before the start and the task could not be found running.
        const local_days end_day = end_t < start_t ? day + days{1} : day;
        end_dt = end_day + end_t.since_midnight;
        // The start belongs to the interval and the end does not: of two tasks that meet at 10:30,
        // just the later one is running at that moment.
        is_active = start_dt <= p.current_dt && p.current_dt < end_dt;
    }

    if (is_active) {
        const double secs = static_cast<double>((end_dt - p.current_dt).count()) / 1e6;
        // In the default rounding mode halves go to the even minute: 90 seconds give 2, 150
        // seconds also give 2, and 20 seconds give 0 while the task is still running.
        const auto left = std::max(0LL, static_cast<long long>(std::nearbyint(secs / 60.0)));
        ws_->set_value(i, p.cols.K, std::to_string(left) + " min restantes");
        ws_->set_alignment(i, p.cols.K, center_align_);
        for (std::uint32_t c = p.min_proc_col; c <= p.max_proc_col; ++c) {
            ws_->set_fill(i, c, active_fill_);
            ws_->set_font(i, c, active_font_);
        }
    } else {
        // Only the running row is filled, whatever colour the user gave a cell.
        for (std::uint32_t c = p.min_proc_col; c <= p.max_proc_col; ++c)
            if (ws_->fill(i, c) != no_fill_)
                ws_->set_fill(i, c, no_fill_);
        if (planned) {
            // Planned rows take the planned colour, the rest of their font kept.
            const auto& wanted = planned_font_.color;
            // Comparing optional texts makes "no colour" equal to "no colour", and a font that
            // already matches is not written again.
            const std::optional<std::string> wanted_rgb =
                wanted ? std::optional<std::string>(wanted->rgb) : std::nullopt;
            for (std::uint32_t c = p.min_proc_col; c <= p.max_proc_col; ++c) {
                xlsx::Font font = ws_->font(i, c);
                const std::optional<std::string> rgb =
                    font.color ? std::optional<std::string>(font.color->rgb) : std::nullopt;
                if (rgb != wanted_rgb) {
                    font.color = wanted;
                    ws_->set_font(i, c, font);
                }
            }
        } else {
            // A row that ran in an earlier pass would keep the running colour on a cleared
            // fill, unreadable: it goes back to the default colour.
            const std::string running = rgb6(active_font_.color);
            // If the running font has no colour given as RGB, its traces cannot be recognised, and
            // the fonts stay as they are.
            if (!running.empty()) {
                for (std::uint32_t c = p.min_proc_col; c <= p.max_proc_col; ++c) {
                    xlsx::Font font = ws_->font(i, c);
                    // The six-digit comparison disregards alpha. A cell the user gave the very
                    // same colour is reset too, as the two cannot be told apart.
                    if (rgb6(font.color) == running) {
                        font.color.reset();
                        ws_->set_font(i, c, font);
                    }
                }
            }
        }
    }

    // The task name keeps its own alignment.
    for (std::uint32_t c = p.min_proc_col; c <= p.max_proc_col; ++c) {
        if (c == p.cols.F)
            continue;
        // Replaces the horizontal setting on a copy, which keeps the other alignment settings of
        // the cell.
        xlsx::Alignment alignment = ws_->alignment(i, c);
        alignment.horizontal = center_align_.horizontal;
        ws_->set_alignment(i, c, alignment);
    }
}

} // namespace update_formula
