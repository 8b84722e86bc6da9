// The review report's writer: cells of fuzz-chosen texts and numbers are written into a package,
// which must pass the report's own last check; then every value is read back from the sheet's
// XML and must be what the cell shows (texts as cleaned, numbers as the same double).
//
// Input: records, each a kind byte then its bytes. Kind % 4: 0 a text (a length byte, then up to
// that many bytes), 1 a double (8 bytes), 2 an amount (8 bytes of units, a byte of scale), 3 a
// whole number (8 bytes).
#include "support.h"

#include "brelvix/error.h"
#include "brelvix/excel_exporter.h"
#include "brelvix/fec_values.h"
#include "brelvix/package_check.h"
#include "brelvix/sheet_xml.h"
#include "core/sheet_text.h"

#include <pugixml.hpp>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace {

using namespace brelvix;

constexpr int kMaxCells = 256;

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
        const auto kind = static_cast<unsigned char>(in.front()) % 4;
        in.remove_prefix(1);
        if (kind == 0) {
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
        // An amount against its exact decimal text, as a reader of the file takes it.
        const double want =
            cell.kind == Cell::Kind::Amount
                ? std::strtod(format_amount(cell.units(), cell.scale).c_str(), nullptr)
                : cell.value();
        check_number(ref, it->second.child_value("v"), want);
    }
    return 0;
}
