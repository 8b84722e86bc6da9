// The report written through libxlsxwriter, as the program wrote it before it
// had a writer of its own: the reference the program's workbooks are compared
// with, cell for cell.

#include "reference_writer.h"

#include "brelvix/error.h"
#include "brelvix/sheet_xml.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace brelvix_report_test {

using namespace brelvix;

namespace {

// Gives each distinct cell style one libxlsxwriter format, made when first asked for. The formats
// belong to the workbook and are freed with it, so an instance serves one workbook and its
// pointers must not be used after workbook_close.
class XlsxFormats {
public:
    explicit XlsxFormats(lxw_workbook* wb) : wb_(wb) {}

    lxw_format* get(const CellStyle& style)
    {
        // libxlsxwriter takes a null format as the default one, so a plain cell needs no entry in
        // the map. write_sheet also relies on this null to tell an unstyled empty cell from a
        // styled one.
        if (style == CellStyle{})
            return nullptr;
        // One lookup both finds and reserves the place. The null stored for a new key is replaced
        // at once, and later cells of the same style get the same pointer.
        auto [it, fresh] = formats_.try_emplace(style.key(), nullptr);
        if (fresh)
            it->second = make(style);
        return it->second;
    }

private:
    lxw_format* make(const CellStyle& s)
    {
        // A new format has the library's defaults, so the cases below set only what differs from
        // them, and Font::Default, General and unset alignments need no call.
        lxw_format* f = workbook_add_format(wb_);
        switch (s.font) {
        case Font::Default:
            break;
        case Font::Header:
            format_set_bold(f);
            break;
        case Font::SectionTitle:
            format_set_bold(f);
            format_set_font_size(f, 14);
            break;
        case Font::LedgerTitle:
            format_set_bold(f);
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
            format_set_font_color(f, 0x264468);
            format_set_font_size(f, 13);
            break;
        case Font::GroupHeading:
            format_set_bold(f);
            format_set_font_size(f, 12);
            format_set_font_color(f, 0x0B53C7);
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
            break;
        case Font::Subtotal:
            format_set_bold(f);
            format_set_font_size(f, 12);
            break;
        }
        // Horizontal and vertical alignment go through the same function but are kept apart by the
        // library, so the second call does not undo the first.
        if (s.alignment.horizontal == HAlign::Left)
            format_set_align(f, LXW_ALIGN_LEFT);
        else if (s.alignment.horizontal == HAlign::Center)
            format_set_align(f, LXW_ALIGN_CENTER);
        if (s.alignment.vertical == VAlign::Top)
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        else if (s.alignment.vertical == VAlign::Center)
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (s.border)
            format_set_border(f, LXW_BORDER_THIN);
        // The std::string gives the library a null-terminated text. It lives until the end of the
        // statement, which is enough because the library copies the format text.
        if (s.format != NumFormat::General)
            format_set_num_format(f, std::string(num_format_text(s.format)).c_str());
        return f;
    }

    // Borrowed: the workbook is opened and closed by write_with_libxlsxwriter.
    lxw_workbook* wb_;
    std::map<std::uint32_t, lxw_format*> formats_;
};

// Turns a libxlsxwriter error code into an exception that names the sheet, so that write_sheet
// stops at the first cell refused.
void check(lxw_error err, const std::string& sheet)
{
    if (err != LXW_NO_ERROR)
        throw Error("Erreur lors de l'écriture du rapport (feuille \"" + sheet +
                    "\") : " + lxw_strerror(err));
}

// A date as libxlsxwriter's own date writer takes it, which has its own reckoning of the 1900
// system's serials; none before March 1900, where the report writes the date's text.
std::optional<lxw_datetime> reference_date(const Cell& cell)
{
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(static_cast<Day>(cell.number()), year, month, day);
    // The 1900 date system counts a 29 February 1900 that did not exist, so serials before 1 March
    // 1900 are off by a day against the calendar. An empty result sends the caller to
    // unserial_date_text.
    if (year < 1900 || (year == 1900 && month < 3))
        return std::nullopt;
    return lxw_datetime{year, static_cast<int>(month), static_cast<int>(day), 0, 0, 0.0};
}

// The text the report shows for a date before March 1900, in its format's order.
std::string unserial_date_text(const Cell& cell)
{
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(static_cast<Day>(cell.number()), year, month, day);
    char text[40];
    // 1 February 1899 becomes "01/02/1899" in the Date format, "1899-02-01" in IsoDate, and
    // "1899-02-01 00:00:00" in any other format.
    if (cell.style.format == NumFormat::Date)
        std::snprintf(text, sizeof text, "%02u/%02u/%04d", day, month, year);
    else if (cell.style.format == NumFormat::IsoDate)
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day);
    else
        std::snprintf(text, sizeof text, "%04d-%02u-%02u 00:00:00", year, month, day);
    return text;
}

void write_sheet(lxw_workbook* wb, XlsxFormats& formats, const Sheet& sheet)
{
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name().c_str());
    // The library returns null for a name it does not accept, such as one that is too long or
    // already used in the workbook.
    if (ws == nullptr)
        throw Error("Erreur lors de l'écriture du rapport : feuille \"" + sheet.name() +
                    "\" refusée.");
    // The report counts columns and rows from 1, the library from 0, hence the subtraction here
    // and in the row loop.
    for (const auto& [column, width] : sheet.widths())
        check(worksheet_set_column(ws, static_cast<lxw_col_t>(column - 1),
                                   static_cast<lxw_col_t>(column - 1),
                                   std::min(width, kMaxColumnWidth), nullptr),
              sheet.name());
    // Rows must be written in ascending order: in constant-memory mode, starting a new row sends
    // the one before it to disk, and it cannot be reopened.
    for (int r = 1; r <= sheet.row_count(); ++r) {
        const auto row = static_cast<lxw_row_t>(r - 1);
        const ConstRowCells cells = sheet.row(r);
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            lxw_format* f = formats.get(cell.style);
            lxw_error err = LXW_NO_ERROR;
            switch (cell.kind) {
            case Cell::Kind::Empty:
                // An empty cell is written only if it has a style, as borders must show on blank
                // cells; otherwise the sheet holds no cell there.
                if (f != nullptr)
                    err = worksheet_write_blank(ws, row, col, f);
                break;
            case Cell::Kind::Text:
                err = worksheet_write_string(ws, row, col, cell_text(cell.text()).c_str(), f);
                break;
            case Cell::Kind::Number:
            case Cell::Kind::Amount:
            case Cell::Kind::Integer:
                err = worksheet_write_number(ws, row, col, cell.value(), f);
                break;
            case Cell::Kind::DateTime:
                // The text that stands in for an early date keeps the cell's format, so borders
                // and alignment are the same on either branch.
                if (auto date = reference_date(cell))
                    err = worksheet_write_datetime(ws, row, col, &*date, f);
                else
                    err = worksheet_write_string(ws, row, col, unserial_date_text(cell).c_str(), f);
                break;
            case Cell::Kind::Bool:
                err = worksheet_write_boolean(ws, row, col, cell.number() != 0, f);
                break;
            }
            // One check serves the whole switch; an empty cell without a style arrives here with
            // LXW_NO_ERROR still set.
            check(err, sheet.name());
        }
    }
}

} // namespace

void write_with_libxlsxwriter(const ReportWorkbook& workbook, const std::filesystem::path& file)
{
    lxw_workbook_options options{};
    // Each sheet goes to disk row by row as it is written, into temporary
    // files beside the report: the report's own disk is the one that must
    // hold it, whatever room the system's temporary folder has.
    options.constant_memory = LXW_TRUE;
    // A bare file name has an empty parent path, which stands for the current folder.
    std::string tmpdir = file.parent_path().empty() ? "." : file.parent_path().string();
    options.tmpdir = tmpdir.data();
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    if (wb == nullptr)
        throw Error("Erreur lors de l'écriture du rapport " + file.string() + ".");
    try {
        XlsxFormats formats(wb);
        for (const auto& sheet : workbook.sheets())
            write_sheet(wb, formats, *sheet);
    } catch (...) {
        // Closing releases the workbook. Its own error code is dropped so that the exception that
        // stopped the writing is the one the caller sees.
        workbook_close(wb);
        throw;
    }
    // The .xlsx file is put together during the close, so a failure to write it shows only here.
    // The formats are freed too, but their cache went out of scope with the try block.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw Error("Erreur lors de l'écriture du rapport " + file.string() + " : " +
                    lxw_strerror(err));
}

} // namespace brelvix_report_test
