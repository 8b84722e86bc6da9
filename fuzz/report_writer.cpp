// The review report's writer: cells of fuzz-chosen texts and numbers are written into a package,
// which must pass the report's own last check; then every value is read back from the sheet's
// XML and must be what the cell shows (texts as cleaned, numbers as the same double).
//
// Input: records, each a kind byte then its bytes. Kind 0xFF: a date (4 bytes, a day within the
// years the import accepts). Else kind % 4: 0 a text (a length byte, then up to that many bytes),
// 1 a double (8 bytes), 2 an amount (8 bytes of units, a byte of scale), 3 a whole number
// (8 bytes). A date must read back as itself: its serial through the workbook layer's reading of
// serials, or, before March 1900, its text.
#include "support.h"

#include "brelvix/error.h"
#include "brelvix/excel_exporter.h"
#include "brelvix/fec_values.h"
#include "brelvix/package_check.h"
#include "brelvix/sheet_xml.h"
#include "core/sheet_text.h"
#include "xlsx/value.h"

#include <pugixml.hpp>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

namespace {

using namespace brelvix;

constexpr int kMaxCells = 256;
// The days an entry may fall on: 1677-09-22 to 2262-04-11.
const Day kFirstDay = days_from_civil(1677, 9, 22);
const Day kLastDay = days_from_civil(2262, 4, 11);

template <typename T> std::optional<T> take(std::string_view& in)
{
    if (in.size() < sizeof(T))
        return std::nullopt;
    T v;
    std::memcpy(&v, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return v;
}

std::vector<Cell> cells_of(std::string_view in)
{
    std::vector<Cell> cells;
    while (!in.empty() && cells.size() < kMaxCells) {
        const auto byte = static_cast<unsigned char>(in.front());
        const auto kind = byte % 4;
        in.remove_prefix(1);
        if (byte == 0xFF) {
            const auto v = take<std::uint32_t>(in);
            if (!v)
                break;
            cells.push_back(
                Cell::of_date(kFirstDay + static_cast<Day>(*v % (kLastDay - kFirstDay + 1))));
        } else if (kind == 0) {
            const auto length = take<std::uint8_t>(in);
            if (!length)
                break;
            const std::string_view text = in.substr(0, *length);
            in.remove_prefix(text.size());
            cells.push_back(Cell::of_text(text));
        } else if (kind == 1) {
            const auto v = take<double>(in);
            if (!v)
                break;
            cells.push_back(Cell::of_number(*v));
        } else if (kind == 2) {
            const auto units = take<std::int64_t>(in);
            const auto scale = take<std::uint8_t>(in);
            if (!units || !scale)
                break;
            cells.push_back(Cell::of_amount(*units, *scale % (kMaxScale + 1)));
        } else {
            const auto v = take<std::int64_t>(in);
            if (!v)
                break;
            cells.push_back(Cell::of_integer(*v));
        }
    }
    return cells;
}

std::string sheet_xml(const std::filesystem::path& file)
{
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        fuzz::fail("the written package does not open");
    zip_stat_t st;
    std::string xml;
    if (zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &st) == 0) {
        xml.resize(static_cast<std::size_t>(st.size));
        zip_file_t* f = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
        if (!f || zip_fread(f, xml.data(), st.size) != static_cast<zip_int64_t>(st.size))
            fuzz::fail("the sheet does not read");
        zip_fclose(f);
    }
    zip_discard(zip);
    return xml;
}

// Whether a stored text, read from left to right as a spreadsheet reads it, uses an escape
// other than the one of an underscore: the cleaned texts hold no character that needs one.
bool other_escape(std::string_view stored)
{
    for (std::size_t at = 0; at < stored.size(); ++at) {
        if (!core::sheet_text::begins_escape(stored, at))
            continue;
        if (stored.substr(at, 7) != "_x005F_")
            return true;
        at += 6;
    }
    return false;
}

void check_number(const std::string& ref, const std::string& written, double want)
{
    const double got = std::strtod(written.c_str(), nullptr);
    if (std::isnan(want) ? !std::isnan(got) : got != want)
        fuzz::fail(ref + ": written '" + written + "' for a number that does not read back so");
}

// A date reads back as that day: as a serial a reader takes in the 1900 system, or, for a day
// whose serial readers show as different days (before March 1900), as its text.
void check_date(const std::string& ref, const pugi::xml_node& written, Day day)
{
    int year = 0;
    unsigned month = 0;
    unsigned day_of_month = 0;
    civil_from_days(day, year, month, day_of_month);
    const std::string stored = written.child("is").child_value("t");
    if (year < 1900 || (year == 1900 && month < 3)) {
        if (stored != format_iso_date(day) + " 00:00:00")
            fuzz::fail(ref + ": a date before March 1900 is stored as '" + stored + "'");
        return;
    }
    const std::string value = written.child_value("v");
    const auto read = xlsx::serial_to_datetime(std::strtod(value.c_str(), nullptr),
                                               xlsx::DateSystem::Windows1900);
    const auto* when = read ? std::get_if<xlsx::DateTime>(&*read) : nullptr;
    const std::chrono::year_month_day want{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day_of_month}};
    if (when == nullptr ||
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(*when)} != want ||
        *when != std::chrono::floor<std::chrono::days>(*when))
        fuzz::fail(ref + ": the date " + format_iso_date(day) + " is written as '" + value + "'");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Cell> cells = cells_of(fuzz::as_text(data, size));
    ReportWorkbook wb;
    Sheet& sheet = wb.add_sheet("Valeurs");
    for (std::size_t k = 0; k < cells.size(); ++k)
        sheet.cell(static_cast<int>(k) + 1, 1) = cells[k];
    const std::filesystem::path file = fuzz::work_dir() / "report.xlsx";
    try {
        write_workbook(wb, file);
    } catch (const Error& e) {
        fuzz::fail(std::string("the writer refused: ") + e.what());
    }
    if (!package_is_complete(file, 1))
        fuzz::fail("the written package fails the report's check");

    const std::string xml = sheet_xml(file);
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        fuzz::fail("the sheet is no XML");
    std::map<std::string, pugi::xml_node> written;
    for (const pugi::xpath_node& c : doc.select_nodes("//c"))
        written[c.node().attribute("r").value()] = c.node();
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& cell = cells[k];
        const std::string ref = "A" + std::to_string(k + 1);
        const auto it = written.find(ref);
        if (cell.kind == Cell::Kind::Empty) { // an empty text
            if (it != written.end())
                fuzz::fail(ref + ": an empty cell is written");
            continue;
        }
        if (cell.kind == Cell::Kind::Text) {
            const std::string want = cell_text(cell.text());
            const std::string stored =
                it == written.end() ? std::string() : it->second.child("is").child_value("t");
            if (core::sheet_text::unescaped(stored) != want || other_escape(stored))
                fuzz::fail(ref + ": the text is stored as '" + stored + "'");
            continue;
        }
        if (it == written.end())
            fuzz::fail(ref + ": a number is missing");
        if (cell.kind == Cell::Kind::DateTime) {
            check_date(ref, it->second, static_cast<Day>(cell.number()));
            continue;
        }
        // An amount against its exact decimal text, as a reader of the file takes it.
        const double want =
            cell.kind == Cell::Kind::Amount
                ? std::strtod(format_amount(cell.units(), cell.scale).c_str(), nullptr)
                : cell.value();
        check_number(ref, it->second.child_value("v"), want);
    }
    return 0;
}
