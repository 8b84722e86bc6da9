#include "workbook_check.h"

#include "support.h"
#include "xlsx/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

namespace {

using xlsx::CellValue;

// Far corners are checked, the space between them only up to this size: a fuzzed sheet may claim
// a cell at XFD1048576, and reading seventeen billion empty cells proves nothing more.
constexpr std::uint32_t kScanRows = 2000;
constexpr std::uint32_t kScanColumns = 100;
constexpr std::uint32_t kLastRow = 1048576;
// Rows that change places in the move the check makes before saving.
constexpr std::uint32_t kMoveRows = 200;

struct CellState {
    CellValue value;
    std::optional<std::string> number_format; // not compared for the cells the check writes
};
using Address = std::pair<std::uint32_t, std::uint32_t>;
using SheetState = std::map<Address, CellState>;
using BookState = std::map<std::string, SheetState>;

const char* kind_name(const CellValue& v)
{
    static const char* const names[] = {"empty", "bool",    "whole",   "decimal",
                                        "text",  "formula", "error",   "date-time",
                                        "date",  "time",    "duration"};
    return names[v.index()];
}

std::string describe(const CellValue& v)
{
    return std::string(kind_name(v)) + " '" + xlsx::to_text(v) + "'";
}

bool same_value(const CellValue& a, const CellValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        if (std::isnan(*x) && std::isnan(y))
            return true;
        return std::memcmp(x, &y, sizeof y) == 0; // 0.0 and -0.0 are kept apart too
    }
    return a == b;
}

std::string address(const std::string& sheet, const Address& a)
{
    return "sheet '" + sheet + "' row " + std::to_string(a.first) + " column " +
           std::to_string(a.second);
}

void read_cell(xlsx::Worksheet& ws, std::uint32_t r, std::uint32_t c, SheetState& out)
{
    if (!ws.has_cell(r, c))
        return;
    out[{r, c}] = CellState{ws.value(r, c), ws.number_format(r, c)};
}

SheetState read_sheet(xlsx::Worksheet& ws)
{
    SheetState state;
    const std::uint32_t rows = ws.max_row(), columns = ws.max_column();
    for (std::uint32_t r = 1; r <= std::min(rows, kScanRows); ++r)
        for (std::uint32_t c = 1; c <= std::min(columns, kScanColumns); ++c)
            read_cell(ws, r, c, state);
    for (std::uint32_t c = 1; c <= std::min(columns, kScanColumns); ++c)
        read_cell(ws, rows, c, state);
    for (std::uint32_t r = 1; r <= std::min(rows, kScanRows); ++r)
        read_cell(ws, r, columns, state);
    read_cell(ws, rows, columns, state);
    return state;
}

// Every worksheet; throws xlsx::Error when one cannot be read.
BookState read_book(xlsx::Workbook& book)
{
    BookState state;
    for (const std::string& name : book.sheet_names())
        if (xlsx::Worksheet* ws = book.sheet(name))
            state[name] = read_sheet(*ws);
    return state;
}

// A row of new values below the first worksheet's last row: a new text must land among the
// shared strings, a date and time must add a date format without stealing another cell's style, and
// whole and decimal numbers must keep their kind.
void write_probe_row(xlsx::Workbook& book, BookState& expected)
{
    for (const std::string& name : book.sheet_names()) {
        xlsx::Worksheet* ws = book.sheet(name);
        if (!ws)
            continue;
        const std::uint32_t row = ws->max_row() + 1;
        if (row > kLastRow)
            return;
        using namespace std::chrono;
        const CellValue probes[] = {
            std::string("probe \xE2\x9C\x93 ") + std::to_string(row),
            xlsx::DateTime{local_days{year{2024} / 2 / 29} + hours{13} + minutes{30}},
            std::int64_t{7},
            72.0,
            2.5,
            true,
        };
        std::uint32_t column = 1;
        for (const CellValue& v : probes) {
            // A number in a cell whose format shows dates reads as a date, as in spreadsheet
            // programs, and the default style of a new cell may have such a format.
            if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v))
                ws->set_number_format(row, column, "General");
            ws->set_value(row, column, v);
            expected[name][{row, column}] = CellState{v, std::nullopt};
            ++column;
        }
        return;
    }
}

// The first rows of every worksheet in reverse order, as the to-do pass's sort moves them: their
// comments, note shapes, links and row attributes follow, or the move is refused with the
// layer's own error and changes nothing. Cells are the caller's to move, so every value reads
// back as before either way.
void move_first_rows(xlsx::Workbook& book)
{
    for (const std::string& name : book.sheet_names()) {
        xlsx::Worksheet* ws = book.sheet(name);
        if (!ws)
            continue;
        xlsx::RowPermutation reverse{1, 1, xlsx::kMaxColumn, {}};
        for (std::uint32_t k = std::clamp(ws->max_row(), 2u, kMoveRows); k-- > 0;)
            reverse.from.push_back(k);
        try {
            ws->move_row_attachments(reverse);
        } catch (const xlsx::Error&) {
        }
    }
}

void compare(const BookState& expected, const BookState& got)
{
    for (const auto& [sheet, cells] : expected) {
        const auto it = got.find(sheet);
        if (it == got.end())
            fail("sheet '" + sheet + "' cannot be read after saving");
        for (const auto& [where, want] : cells) {
            const auto cell = it->second.find(where);
            const CellValue have = cell == it->second.end() ? CellValue{} : cell->second.value;
            if (!same_value(want.value, have))
                fail(address(sheet, where) + ": " + describe(want.value) + " reads back as " +
                     describe(have));
            if (want.number_format && cell != it->second.end() &&
                *want.number_format != cell->second.number_format)
                fail(address(sheet, where) + ": number format '" + *want.number_format +
                     "' reads back as '" + *cell->second.number_format + "'");
        }
        for (const auto& [where, have] : it->second)
            if (!cells.count(where) && !xlsx::is_empty(have.value))
                fail(address(sheet, where) + ": a cell appears after saving, " +
                     describe(have.value));
    }
}

// The round trip; the layer's own errors are handled where it may refuse, any other exception
// leaves.
void round_trip(const std::filesystem::path& workbook, std::string& step)
{
    BookState expected;
    std::optional<xlsx::Workbook> book;
    try {
        step = "loading and reading the workbook";
        book.emplace(xlsx::Workbook::load(workbook));
        book->touch_all_sheets();
        expected = read_book(*book);
    } catch (const xlsx::Error&) {
        return; // refused with the layer's own error: what it promises for a damaged file
    }
    step = "moving rows";
    move_first_rows(*book);
    step = "writing new values";
    write_probe_row(*book, expected);

    const std::filesystem::path copy = workbook.parent_path() / "round-trip.xlsx";
    try {
        step = "saving";
        book->save(copy);
    } catch (const xlsx::Error&) {
        // Refusing is allowed: a part the layer copies without reading may be damaged (libzip
        // checks its CRC while copying), and the file in place is never touched by a failed save.
        return;
    }
    BookState got;
    try {
        step = "loading the saved copy";
        xlsx::Workbook again = xlsx::Workbook::load(copy);
        if (again.sheet_names() != book->sheet_names())
            fail("the sheet names change when saved");
        if (again.date_system() != book->date_system())
            fail("the date system changes when saved");
        got = read_book(again);
    } catch (const xlsx::Error& e) {
        fail(std::string("the saved copy cannot be read: ") + e.what());
    }
    compare(expected, got);
}

} // namespace

void check_round_trip(const std::filesystem::path& workbook)
{
    // Every failure the layer reports is an xlsx::Error: callers rely on catching that alone.
    std::string step;
    try {
        round_trip(workbook, step);
    } catch (const xlsx::Error& e) {
        fail(step + ": the workbook layer refuses where it promised to succeed: " + e.what());
    } catch (const std::exception& e) {
        fail(step +
             ": an exception other than xlsx::Error escapes the workbook layer: " + e.what());
    }
}

} // namespace fuzz
