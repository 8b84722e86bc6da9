/*
 * Turns a sheet into the worksheet XML of a spreadsheet package, and the cell styles a StyleTable
 * has gathered into its styles XML. write_sheet_xml reads the rows twice, first for the extent
 * that goes in the head, then to write the cells into a block that is passed on to the ZipOutput
 * as it fills. The put functions write at a bare pointer and return the place after their text,
 * without checking for space, so room must be asked for beforehand and advance called afterwards.
 * Cells name their style by its place in the StyleTable, so styles_xml has to come after the
 * sheets that share the table.
 */
#include "brelvix/sheet_xml.h"

#include "brelvix/excel_exporter.h"
#include "brelvix/fec_values.h"
#include "brelvix/zip_output.h"
#include "core/sheet_text.h"
#include "core/utf8.h"
#include "xlsx/value.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace brelvix {

namespace {

// Longest text a cell holds, in characters.
constexpr size_t kMaxCellChars = 32767;

// A date whose serial readers show as different days (before March 1900) is written as its text
// instead, in the order its format shows a date, with the year in full so that it reads as no
// other date.
std::string date_text(const Cell& cell)
{
    const auto day = static_cast<Day>(cell.number());
    if (cell.style.format != NumFormat::Date)
        return cell.style.format == NumFormat::IsoDate ? format_iso_date(day) : plain_text(cell);
    int year = 0;
    unsigned month = 0;
    unsigned day_of_month = 0;
    // Days count from 1 January 1970, so -25567 comes out as 01/01/1900.
    civil_from_days(day, year, month, day_of_month);
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", day_of_month, month, year);
    return text;
}

// Default, and a value outside the enumeration, fall through to the plain font at the end. There
// is no default label, so a compiler can warn when a new Font has no case here.
std::string_view font_xml(Font f)
{
    switch (f) {
    case Font::Default:
        break;
    case Font::Header:
        return "<font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
               "<family val=\"2\"/><scheme val=\"minor\"/></font>";
    case Font::SectionTitle:
        return "<font><b/><sz val=\"14\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
               "<family val=\"2\"/><scheme val=\"minor\"/></font>";
    case Font::LedgerTitle:
        return "<font><b/><u/><sz val=\"13\"/><color rgb=\"FF264468\"/><name val=\"Calibri\"/>"
               "<family val=\"2\"/><scheme val=\"minor\"/></font>";
    case Font::GroupHeading:
        return "<font><b/><u/><sz val=\"12\"/><color rgb=\"FF0B53C7\"/><name val=\"Calibri\"/>"
               "<family val=\"2\"/><scheme val=\"minor\"/></font>";
    case Font::Subtotal:
        return "<font><b/><sz val=\"12\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
               "<family val=\"2\"/><scheme val=\"minor\"/></font>";
    }
    return "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
           "<family val=\"2\"/><scheme val=\"minor\"/></font>";
}

// Compares characters directly: a byte of a multi-byte UTF-8 sequence may be a negative char,
// which std::isspace does not accept.
bool blank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The sheet's XML, gathered in a block handed to the package whenever it
// fills.
class XmlBlock {
public:
    // Keeps a reference, so the output must outlive the block. Nothing is flushed on destruction:
    // whoever fills the block calls flush at the end.
    explicit XmlBlock(ZipOutput& out) : out_(out), buf_(kSize) {}

    // Room for n more bytes.
    char* room(size_t n)
    {
        // What is pending goes out before the buffer grows, so a request larger than the block
        // resizes a buffer with nothing left in it. Either step makes pointers from an earlier
        // call useless.
        if (used_ + n > buf_.size()) {
            flush();
            if (n > buf_.size())
                buf_.resize(n);
        }
        return buf_.data() + used_;
    }
    // Commits what was written since room, given the pointer just past it. Bytes written but not
    // committed are overwritten by the next add or room.
    void advance(char* to) { used_ = static_cast<size_t>(to - buf_.data()); }
    void add(std::string_view s)
    {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        used_ += s.size();
    }
    void flush()
    {
        out_.write(std::string_view(buf_.data(), used_));
        used_ = 0;
    }

private:
    // 2^20 bytes, the usual amount per write; a single longer request enlarges the buffer for
    // good.
    static constexpr size_t kSize = size_t{1} << 20;
    ZipOutput& out_;
    std::vector<char> buf_;
    size_t used_ = 0;
};

char* put(char* p, std::string_view s)
{
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// The largest 64-bit value has 20 digits, so the 24 bytes offered suffice and the conversion
// cannot fail. No terminating zero is written.
char* put_uint(char* p, std::uint64_t v)
{
    return std::to_chars(p, p + 24, v).ptr;
}

// The shortest text that reads back as the same double, its exponent written
// as spreadsheets write it ("1E+16"). Non-finite values as C's "%G" writes
// them, as the reference writer does.
char* put_general(char* p, double v)
{
    if (std::isnan(v) || std::isinf(v))
        return put(p, std::isnan(v) ? "NAN" : v < 0 ? "-INF" : "INF");
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough.
    char* end = std::to_chars(p, p + 32, v).ptr;
    for (char* q = p; q < end; ++q)
        if (*q == 'e')
            *q = 'E';
    return end;
}

// A whole number below 10^15 is written as its digits.
char* put_number(char* p, double v)
{
    // A NaN fails the first test and an infinity the second, so neither reaches the integer cast,
    // which would be undefined for them. 1234.0 gives 1234, while 1e15 goes on to put_general and
    // gives 1E+15.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        const auto whole = static_cast<long long>(v);
        if (whole == 0)
            return put(p, "0"); // "-0" too
        return std::to_chars(p, p + 24, whole).ptr;
    }
    return put_general(p, v);
}

// An amount with at most 15 significant digits as its exact decimal, without
// trailing zeros: the text that reads back as the amount's nearest double. A
// longer one as the shortest text of the double the cell shows (value()).
char* put_amount(char* p, std::int64_t units, int scale)
{
    constexpr std::int64_t kExactDigits = 1000000000000000; // 10^15
    if (units <= -kExactDigits || units >= kExactDigits || scale > 4)
        return put_general(p, amount_to_double(units, scale));
    // With scale 2, 12350 units become 1235 at scale 1 and end as 123.5, and 12300 units end as
    // 123. Zero loses its whole scale and is written as 0.
    while (scale > 0 && units % 10 == 0) {
        units /= 10;
        --scale;
    }
    if (units < 0) {
        *p++ = '-';
        // The range test above has already sent the lowest 64-bit value elsewhere, so this
        // negation cannot overflow.
        units = -units;
    }
    const auto u = static_cast<std::uint64_t>(units);
    const auto unit = static_cast<std::uint64_t>(pow10_i64(scale));
    p = put_uint(p, u / unit);
    if (scale > 0) {
        *p++ = '.';
        std::uint64_t frac = u % unit;
        // Digits are filled in from the right so that zeros after the point are kept: 1205 units
        // at scale 2 split into 12 and 5, written as 12.05.
        for (int k = scale - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        p += scale;
    }
    return p;
}

std::string width_text(double width)
{
    // As the spreadsheet stores a width: whole pixels of a 7-pixel digit
    // plus 5 pixels of padding, in 1/256 of a character.
    width = std::min(width, kMaxColumnWidth);
    // Width 10 makes 75 pixels, and 75 / 7 cut down to 1/256 is stored as 10.7109375. Below 1 the
    // padding shrinks with the width, at 12 pixels per character: 0.5 makes 6 pixels. Zero or less
    // is stored as 0.
    double pixels = 0;
    if (width > 0)
        pixels = width < 1 ? std::floor(width * 12 + 0.5) : std::floor(width * 7 + 0.5) + 5;
    const double stored = std::floor(pixels / 7 * 256) / 256;
    char buf[40];
    return std::string(buf, put_general(buf, stored));
}

// Numbered from 1, both ends included. A first_row of 0 means that no cell counts as written.
struct Extent {
    int first_row = 0, last_row = 0, first_col = 0, last_col = 0;
};

// An empty cell with a style of its own counts too, since its border or font must still appear in
// the file.
bool written(const Cell& c)
{
    return c.has_value() || !(c.style == CellStyle{});
}

// Rows come in ascending order, so the last one met is the bottom, but columns need a minimum and
// a maximum over all rows: cells in C2 and B5 alone give B2 to C5.
Extent extent_of(const Sheet& sheet)
{
    Extent e;
    for (int r = 1; r <= sheet.row_count(); ++r) {
        const ConstRowCells row = sheet.row(r);
        for (size_t c = 0; c < row.size(); ++c)
            if (written(row[c])) {
                const int col = static_cast<int>(c) + 1;
                if (e.first_row == 0)
                    e.first_row = r;
                e.last_row = r;
                e.first_col = e.first_col == 0 ? col : std::min(e.first_col, col);
                e.last_col = std::max(e.last_col, col);
            }
    }
    return e;
}

void write_head(const Sheet& sheet, bool selected, XmlBlock& xml)
{
    xml.add("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
    // The dimension stands ahead of the cells in the XML, which is why the sheet is scanned in
    // full before the first row is written.
    const Extent e = extent_of(sheet);
    std::string dim = "<dimension ref=\"";
    if (e.first_row == 0) {
        dim += "A1";
    } else {
        dim += column_letter(e.first_col) + std::to_string(e.first_row);
        if (e.first_row != e.last_row || e.first_col != e.last_col)
            dim += ":" + column_letter(e.last_col) + std::to_string(e.last_row);
    }
    dim += "\"/><sheetViews><sheetView ";
    if (selected)
        dim += "tabSelected=\"1\" ";
    dim += "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // The format requires at least one entry in this list, so a sheet without widths leaves the
    // element out.
    if (!sheet.widths().empty()) {
        dim += "<cols>";
        for (const auto& [column, width] : sheet.widths()) {
            const std::string c = std::to_string(column);
            dim += "<col min=\"" + c + "\" max=\"" + c + "\" width=\"" + width_text(width) +
                   "\" customWidth=\"1\"/>";
        }
        dim += "</cols>";
    }
    xml.add(dim);
}

// A cleaned text (cell_text) that needs care: escaped, its blanks at either
// end kept, a sequence a spreadsheet would read as an escape kept as it
// stands.
void write_text_value(std::string_view clean, XmlBlock& xml, std::string& scratch)
{
    // Reused from cell to cell to save allocations; clean must not point into it.
    scratch.clear();
    scratch += clean.empty() || (!blank(clean.front()) && !blank(clean.back()))
                   ? "<is><t>"
                   : "<is><t xml:space=\"preserve\">";
    xlsx::detail::append_escaped(scratch, core::sheet_text::escaped(clean), false);
    scratch += "</t></is>";
    xml.add(scratch);
}

} // namespace

std::string cell_text(std::string_view text)
{
    std::string repaired;
    // The loop below steps by lead bytes, which works only on valid UTF-8, so broken input is
    // repaired first. The view then points into repaired, which has to outlive the loop.
    if (core::utf8::find_invalid(text) != std::string_view::npos) {
        repaired = core::utf8::encode(core::utf8::decode(text));
        text = repaired;
    }
    const std::string_view s = text;
    std::string out;
    out.reserve(s.size());
    size_t chars = 0;
    for (size_t i = 0; i < s.size() && chars < kMaxCellChars;) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string_view ch = s.substr(i, len);
        i += len;
        // XML 1.0 allows no control characters below a space except tab, line feed and carriage
        // return, not even as character references.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        // U+FFFE and U+FFFF, which XML 1.0 excludes as well.
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF")
            continue;
        out += ch;
        // Counts whole characters that were kept: dropped ones use up none of the limit, and the
        // cut never splits a multi-byte sequence.
        ++chars;
    }
    return out;
}

// The default style takes index 0 up front, because write_sheet_xml leaves the style attribute out
// for 0 and readers then apply the first format.
StyleTable::StyleTable()
{
    slots_.fill(kNone);
    slots_[compact(CellStyle{})] = 0;
    styles_.push_back(CellStyle{});
}

// Appends without looking for an equal style and without touching slots_; both are up to the
// caller.
std::uint32_t StyleTable::add(const CellStyle& style)
{
    styles_.push_back(style);
    return static_cast<std::uint32_t>(styles_.size() - 1);
}

std::string StyleTable::styles_xml() const
{
    // Number formats and fonts in order of first use, as the formats refer
    // to them.
    std::vector<NumFormat> formats;
    // The default font must come first: the base format written below refers to font 0.
    std::vector<Font> fonts = {Font::Default};
    for (const CellStyle& s : styles_) {
        if (s.format != NumFormat::General &&
            std::find(formats.begin(), formats.end(), s.format) == formats.end())
            formats.push_back(s.format);
        if (std::find(fonts.begin(), fonts.end(), s.font) == fonts.end())
            fonts.push_back(s.font);
    }
    // Finds each value asked for, since both lists were built from the same styles_.
    auto position = [](const auto& list, auto v) {
        return static_cast<size_t>(std::find(list.begin(), list.end(), v) - list.begin());
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<styleSheet "
                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!formats.empty()) {
        x += "<numFmts count=\"" + std::to_string(formats.size()) + "\">";
        for (size_t k = 0; k < formats.size(); ++k) {
            // Numbers below 164 are kept for built-in formats, so the first custom one is 164 and
            // the second 165. The cell formats below repeat the same sum.
            x += "<numFmt numFmtId=\"" + std::to_string(164 + k) + "\" formatCode=\"";
            xlsx::detail::append_escaped(x, num_format_text(formats[k]), true);
            x += "\"/>";
        }
        x += "</numFmts>";
    }
    x += "<fonts count=\"" + std::to_string(fonts.size()) + "\">";
    for (const Font f : fonts)
        x += font_xml(f);
    // Spreadsheets reserve the first two fills for none and gray125, so both are written though
    // cells use only fill 0. Border 0 is bare and border 1 thin on four sides, matching the border
    // flag.
    x += "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
         "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color "
         "auto=\"1\"/></right><top style=\"thin\"><color auto=\"1\"/></top><bottom "
         "style=\"thin\"><color auto=\"1\"/></bottom><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>";
    x += "<cellXfs count=\"" + std::to_string(styles_.size()) + "\">";
    // Written in the order of styles_, as the index stored in a cell is a position in this list.
    for (const CellStyle& s : styles_) {
        const size_t format =
            s.format == NumFormat::General ? 0 : 164 + position(formats, s.format);
        const bool aligned = !(s.alignment == Alignment{});
        x += "<xf numFmtId=\"" + std::to_string(format) + "\" fontId=\"" +
             std::to_string(position(fonts, s.font)) + "\" fillId=\"0\" borderId=\"" +
             (s.border ? "1" : "0") + "\" xfId=\"0\"";
        if (s.format != NumFormat::General)
            x += " applyNumberFormat=\"1\"";
        if (s.font != Font::Default)
            x += " applyFont=\"1\"";
        if (s.border)
            x += " applyBorder=\"1\"";
        if (!aligned) {
            x += "/>";
            continue;
        }
        // General and Bottom are the format's own defaults, so only a differing direction is
        // written.
        x += " applyAlignment=\"1\"><alignment";
        if (s.alignment.horizontal != HAlign::General)
            x += s.alignment.horizontal == HAlign::Left ? " horizontal=\"left\""
                                                        : " horizontal=\"center\"";
        if (s.alignment.vertical != VAlign::Bottom)
            x += s.alignment.vertical == VAlign::Top ? " vertical=\"top\"" : " vertical=\"center\"";
        x += "/></xf>";
    }
    x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
         "defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
         "</styleSheet>";
    return x;
}

void write_sheet_xml(const Sheet& sheet, bool selected, StyleTable& styles, ZipOutput& out)
{
    XmlBlock xml(out);
    write_head(sheet, selected, xml);
    xml.add("<sheetData>");

    // The letters of each column, and the longest a cell's fixed parts take:
    // <c r="XFD1048576" s="4294967295" t="inlineStr"><is><t> ... </t></is></c>
    std::vector<std::string> letters;
    // The parts shown come to 67 bytes. A number cell needs 36 besides its digits, which leaves
    // ample space for the 32 that put_general may use.
    constexpr size_t kCellRoom = 128;
    std::string scratch;
    std::string clean; // a text that needed cleaning, as written
    for (int r = 1; r <= sheet.row_count(); ++r) {
        const ConstRowCells row = sheet.row(r);
        bool any = false;
        for (const Cell& c : row)
            any = any || written(c);
        // Rows and cells carry their own references, so blank ones can be left out without
        // shifting the others.
        if (!any)
            continue;
        // Grows only when a wider row turns up, so each column's letters are worked out once.
        if (letters.size() < row.size())
            for (size_t c = letters.size(); c < row.size(); ++c)
                letters.push_back(column_letter(static_cast<int>(c) + 1));
        char digits[24];
        const std::string_view row_number(
            digits, static_cast<size_t>(put_uint(digits, static_cast<unsigned>(r)) - digits));
        // The tags take 10 bytes and a row number at most 10 digits.
        char* p = xml.room(32);
        p = put(p, "<row r=\"");
        p = put(p, row_number);
        p = put(p, "\">");
        xml.advance(p);
        for (size_t c = 0; c < row.size(); ++c) {
            const Cell& cell = row[c];
            if (!written(cell))
                continue;
            std::string_view text;
            bool plain = true;
            if (cell.kind == Cell::Kind::Text) {
                text = cell.text();
                plain = cell.text_measure().plain_xml;
                if (!plain) {
                    // From here text views clean, which must stay unchanged until the cell is
                    // written.
                    clean = cell_text(text);
                    text = clean;
                }
                if (!plain && text.empty()) {
                    // Nothing left to show: a styled blank, or nothing.
                    if (cell.style == CellStyle{})
                        continue;
                }
            }
            // Only a plain text is copied straight into this space; any other goes through
            // write_text_value, which asks for its own.
            p = xml.room(kCellRoom + (plain ? text.size() : 0));
            p = put(p, "<c r=\"");
            p = put(p, letters[c]);
            p = put(p, row_number);
            *p++ = '"';
            if (const std::uint32_t s = styles.index(cell.style); s != 0) {
                p = put(p, " s=\"");
                p = put_uint(p, s);
                *p++ = '"';
            }
            switch (cell.kind) {
            case Cell::Kind::Empty:
                p = put(p, "/>");
                break;
            case Cell::Kind::Text:
                if (text.empty()) {
                    p = put(p, "/>");
                    break;
                }
                p = put(p, " t=\"inlineStr\">");
                if (plain) {
                    p = put(p, "<is><t>");
                    p = put(p, text);
                    p = put(p, "</t></is></c>");
                } else {
                    // write_text_value adds to the block itself, so the start of the cell must be
                    // committed first or it would be overwritten. That call may also flush or
                    // resize, so p is fetched anew before the closing tag.
                    xml.advance(p);
                    write_text_value(text, xml, scratch);
                    p = xml.room(kCellRoom);
                    p = put(p, "</c>");
                }
                break;
            case Cell::Kind::Bool:
                p = put(p, cell.number() != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
                break;
            case Cell::Kind::Amount:
                p = put(p, "><v>");
                p = put_amount(p, cell.units(), cell.scale);
                p = put(p, "</v></c>");
                break;
            case Cell::Kind::DateTime: {
                const std::chrono::local_days day{
                    std::chrono::days{static_cast<Day>(cell.number())}};
                // 1 January 2024, for instance, is written as serial 45292, and the cell's number
                // format makes it read as a date.
                if (xlsx::serial_shows_day(day, xlsx::DateSystem::Windows1900)) {
                    p = put(p, "><v>");
                    p = put_number(p, static_cast<double>(
                                          xlsx::day_serial(day, xlsx::DateSystem::Windows1900)));
                    p = put(p, "</v></c>");
                } else {
                    p = put(p, " t=\"inlineStr\"><is><t>");
                    p = put(p, date_text(cell));
                    p = put(p, "</t></is></c>");
                }
                break;
            }
            case Cell::Kind::Number:
            case Cell::Kind::Integer:
                p = put(p, "><v>");
                p = put_number(p, cell.number());
                p = put(p, "</v></c>");
                break;
            }
            xml.advance(p);
        }
        xml.add("</row>");
    }
    xml.add("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
            "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    xml.flush();
}

} // namespace brelvix
