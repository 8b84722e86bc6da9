// Damaged and hostile workbooks: each is either refused with an error naming the part, or read,
// saved and read again with every value and kind as the first reading gave them.
#include "hand_workbook.h"
#include "test_support.h"

#include "core/logging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono;
using xlsx::CellValue;
using xlsx::test::TempDir;

// Ends with the worksheet tag still open; sheet_xml adds the rows and closes it.
const std::string kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// Makes a complete worksheet part. An empty string gives a sheet without cells, which the
// shared-strings test uses when its table has no text for a cell to refer to.
std::string sheet_xml(const std::string& rows)
{
    return kHead + "<sheetData>" + rows + "</sheetData></worksheet>";
}

// A styles part with one font, the two usual fills and one border, and the styles given.
std::string styles_xml(const std::string& xfs)
{
    // A cell's s attribute is an index from 0 into the cellXfs list. That list carries no count
    // here, so a caller can pass one style or several.
    return R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
           R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
           R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
           R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
           "<cellXfs>" +
           xfs + "</cellXfs></styleSheet>";
}

// Log lines written while it lives.
class LogCapture {
public:
    // The sink keeps a pointer to this object, so it has to be taken out before the object dies.
    // The destructor sets an empty sink, not the one that was there before, so two captures can't
    // be nested. Declare it ahead of the load, as the tests do, or lines logged meanwhile are
    // missed. Lines are joined without a separator.
    LogCapture()
    {
        core::logging::set_sink([this](std::string_view line) { text_ += line; });
    }
    ~LogCapture() { core::logging::set_sink({}); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Saves the workbook with every sheet rewritten and loads the copy.
xlsx::Workbook rewritten(xlsx::Workbook& wb, const std::filesystem::path& out)
{
    // The touch comes before the save so that the writer makes each sheet anew. A sheet part
    // merely carried over would leave the writer untested.
    wb.touch_all_sheets();
    wb.save(out);
    return xlsx::Workbook::load(out);
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Writes `size` as the uncompressed size that the zip headers (local and central) declare for
// one entry of the package.
void declare_size(const std::filesystem::path& package, const std::string& entry,
                  std::uint32_t size)
{
    // Reads the whole package into memory, since the headers are found by searching for their
    // signatures and changed in place.
    std::ostringstream read;
    read << std::ifstream(package, std::ios::binary).rdbuf();
    std::string bytes = read.str();
    // Zip fields are little-endian, so the low byte goes first: 40 is written as 28 00 00 00 in
    // hexadecimal.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The bytes pass through unsigned char so that one above 0x7F isn't sign-extended into the
    // higher bits of the length.
    auto get16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    int patched = 0;
    // Offsets count from the signature. A central header has two version fields where a local one
    // has one, which moves the size from 22 to 24 and the name length from 26 to 28. It also has
    // more fields before the name, which therefore starts at 46 and not at 30.
    const std::pair<std::string, std::pair<std::size_t, std::size_t>> headers[] = {
        {std::string("PK\x03\x04", 4), {22, 30}}, // local: size, name offsets
        {std::string("PK\x01\x02", 4), {24, 46}}, // central
    };
    for (const auto& [signature, offsets] : headers)
        for (auto at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 1)) {
            // The third signature byte tells the two headers apart: 3 for local, 1 for central.
            // Comparing the name then picks the wanted entry and passes over compressed bytes that
            // happen to look like a signature.
            std::size_t name_length = get16(at + (signature[2] == 3 ? 26 : 28));
            if (bytes.compare(at + offsets.second, name_length, entry) == 0 &&
                name_length == entry.size()) {
                put32(at + offsets.first, size);
                ++patched;
            }
        }
    // One local and one central header must have been changed, so that both make the same claim. A
    // failed ASSERT leaves just this function, before the write: the package stays as it was and
    // the calling test goes on.
    ASSERT_EQ(patched, 2) << entry;
    std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DamagedWorkbook, SizeClaimedByTheZipHeaderIsRefusedNamingThePart)
{
    struct Case {
        const char* part;
        std::uint32_t declared;
    };
    // The claims err both ways: too large for the compressed bytes, too large for a part at all
    // (700 x 1048576 = 734003200 bytes), and too small. The content types and the shared strings
    // are covered as well as a sheet.
    const Case cases[] = {
        {"xl/worksheets/sheet1.xml", 1500000000u}, // far beyond what its bytes can inflate to
        {"xl/worksheets/sheet1.xml", 700u << 20},  // beyond any part of a workbook
        {"xl/worksheets/sheet1.xml", 40},          // less than it holds
        {"[Content_Types].xml", 1500000000u},      {"xl/sharedStrings.xml", 1500000000u},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir / "claim.xlsx";
        // The package is written anew for each case, because declare_size changes the file itself
        // and earlier claims would otherwise remain in it.
        xlsx::test::workbook_with_parts(path, {});
        declare_size(path, c.part, c.declared);
        try {
            // A part may be read during the load or not until its sheet is asked for, so both
            // calls stand in the try and either may throw.
            auto wb = xlsx::Workbook::load(path);
            wb.sheet("S");
            ADD_FAILURE() << c.part << " " << c.declared << " was read";
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::InvalidWorkbook) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
        }
    }
}

// A whole package of 141 bytes: one entry, five compressed bytes (an empty deflate block), and
// headers that claim `declared` bytes once inflated.
std::string tiny_package(const std::string& name, std::uint32_t declared)
{
    // Writes a local header, the data, a central header and the end record by hand, field by
    // field. With the 19-character name used below, that is 30 + 19 + 5 bytes, then 46 + 19, then
    // 22, which makes 141.
    std::string out;
    auto put16 = [&](std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The length is given because the data holds zero bytes; built from the literal alone, the
    // string would end at the first of them.
    const std::string data("\x01\x00\x00\xFF\xFF", 5);
    // Both headers carry this same run of fields, so the claim agrees between them and is at odds
    // just with the data. A CRC of zero is right for empty content.
    auto sizes = [&] {
        put32(0); // CRC-32
        put32(static_cast<std::uint32_t>(data.size()));
        put32(declared);
        put16(static_cast<std::uint32_t>(name.size()));
        put16(0); // extra field
    };
    out += "PK\x03\x04";
    put16(20); // version needed
    put16(0);  // flags
    put16(8);  // deflate
    put32(0);  // time and date
    sizes();
    out += name + data;
    // Taken before the central header is appended, because the end record needs the offset at
    // which the directory starts: 30 + 19 + 5 = 54 for a 19-character name.
    const auto central = static_cast<std::uint32_t>(out.size());
    out += "PK\x01\x02";
    put16(20); // version made by
    put16(20);
    put16(0);
    put16(8);
    put32(0);
    sizes();
    put16(0); // comment
    put16(0); // disk
    put16(0); // internal attributes
    put32(0); // external attributes
    put32(0); // where the local header is
    out += name;
    // Taken before the end record is appended, so it covers the central header and its name alone:
    // 46 + 19 = 65 for the same name.
    const auto central_size = static_cast<std::uint32_t>(out.size()) - central;
    out += "PK\x05\x06";
    put32(0); // disks
    put16(1);
    put16(1);
    put32(central_size);
    put32(central);
    put16(0);
    return out;
}

TEST(DamagedWorkbook, TinyPackageClaimingGigabytesIsRefusedBeforeItsPartIsRead)
{
    TempDir dir;
    // The first claim is refused for its size alone, the second for its ratio to the five bytes it
    // would have to come from. 400 x 1048576 is 419430400, the number in the expected message.
    const std::pair<std::uint32_t, const char*> claims[] = {
        {1500000000u, "declares 1500000000 bytes, more than the"},
        {400u << 20, "declares 419430400 bytes from 5 compressed bytes"},
    };
    for (const auto& [declared, why] : claims) {
        const std::string package = tiny_package("[Content_Types].xml", declared);
        // Guards the layout: a field added or dropped in tiny_package shows here, before some
        // other refusal could be taken for the one under test.
        ASSERT_EQ(package.size(), 141u);
        const auto path = dir / "tiny.xlsx";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << package;
        try {
            xlsx::Workbook::load(path);
            ADD_FAILURE() << declared << " was read";
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::InvalidWorkbook) << e.what();
            // A position of 0 means that the message starts with these words, which is stricter
            // than containing them.
            EXPECT_EQ(std::string(e.what()).find("Invalid workbook: part [Content_Types].xml " +
                                                 std::string(why)),
                      0u)
                << e.what();
        }
    }
}

TEST(DamagedWorkbook, NewTextGoesInsideTheSharedStringsRootWhateverComments)
{
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // In the first and third table the last end tag of the root's name stands in a comment. In the
    // second, the first start tag and the first end tag do. So a plain text search, from the front
    // or from the back, can't find the real root in all three.
    const std::string variants[] = {
        // A comment after the root that looks like an end tag.
        "<sst xmlns=\"" + ns + "\" count=\"1\" uniqueCount=\"1\"><si><t>x</t></si></sst>" +
            "<!-- ends with </sst> -->",
        // The same inside the root, after the last item, with single-quoted counts.
        "<?xml version='1.0'?><!-- <sst> --><sst xmlns='" + ns +
            "' count='1' uniqueCount='1'><si><t>x</t></si><!-- </si></sst> --></sst>\n",
        // An empty, self-closing table.
        "<sst xmlns=\"" + ns + "\" uniqueCount=\"0\"/><!-- </sst> -->",
    };
    TempDir dir;
    for (const auto& strings : variants) {
        // The empty table has no text that A1 could refer to, so that variant gets a sheet without
        // cells and skips the check of A1 further down.
        bool empty = strings.find("uniqueCount=\"0\"") != std::string::npos;
        std::map<std::string, std::string> parts{{"xl/sharedStrings.xml", strings}};
        if (empty)
            parts["xl/worksheets/sheet1.xml"] = sheet_xml("");
        auto path = xlsx::test::workbook_with_parts(dir / "sst.xlsx", parts);
        auto wb = xlsx::Workbook::load(path);
        wb.sheet("S")->set_value(2, 1, std::string("Relancer le client"));
        // Without a path, save writes back to the file the workbook was loaded from, which the
        // next line reads again.
        wb.save();
        auto back = xlsx::Workbook::load(path);
        EXPECT_EQ(back.sheet("S")->value(2, 1), CellValue{std::string("Relancer le client")})
            << strings;
        if (!empty) {
            EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{std::string("x")}) << strings;
        }
        // openpyxl confirms the result independently of the xlsx layer. Where it isn't available,
        // the loop still goes on to the next variant.
        if (xlsx::test::openpyxl_available()) {
            auto cells = xlsx::test::openpyxl_dump(path)["sheets"]["S"]["cells"];
            EXPECT_EQ(cells["A2"]["v"], "Relancer le client") << strings;
        }
    }
}

// If an index past the style list were kept as it is, it would take on a meaning once the list
// grew: the 5 in A1 would turn into a date as soon as a date style became style 1. Such an index
// therefore reads as style 0 and has to be saved that way, even in a sheet that wasn't read before
// the save.
TEST(DamagedWorkbook, StyleIndexBeyondTheListNeverNamesAStyleAddedLater)
{
    const std::string styles =
        styles_xml(R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)");
    TempDir dir;
    LogCapture log;
    // Style 1 is the index the next style added gets; S is edited, T is never read.
    auto path = xlsx::test::workbook_with_parts(
        dir / "styles.xlsx",
        {{"xl/styles.xml", styles},
         {"xl/worksheets/sheet1.xml", sheet_xml(R"(<row r="1"><c r="A1" s="1"><v>5</v></c>)"
                                                R"(<c r="B1" s="7"><v>2.5</v></c></row>)")},
         {"xl/worksheets/sheet2.xml",
          sheet_xml(R"(<row r="1"><c r="A1" s="1"><v>7</v></c></row>)")}});
    auto wb = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = wb.sheet("S");
    EXPECT_EQ(ws->style_index(1, 1), 0u);
    EXPECT_EQ(ws->number_format(1, 1), "General");
    EXPECT_NE(log.text().find("'S': 2 cells refer to a style beyond the style list"),
              std::string::npos)
        << log.text();
    // A date needs a date format, so this appends a style, and it gets index 1, the one that A1
    // named in both sheets.
    ws->set_value(3, 1, xlsx::Date{year{2026} / 12 / 17});
    // An ASSERT because the rest depends on it: unless the new style gets index 1, nothing
    // collides and the checks below prove nothing.
    ASSERT_EQ(ws->style_index(3, 1), 1u);
    wb.save();

    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{std::int64_t{5}});
    EXPECT_EQ(back.sheet("S")->value(1, 2), CellValue{2.5});
    // A date comes back as a date-time at midnight, so the expected value has another type than
    // the one set.
    EXPECT_EQ(back.sheet("S")->value(3, 1),
              CellValue{xlsx::DateTime{local_days{year{2026} / 12 / 17}}});
    // T was not opened before the save, so this shows that its stale index was dealt with all the
    // same.
    EXPECT_EQ(back.sheet("T")->value(1, 1), CellValue{std::int64_t{7}});
    if (xlsx::test::openpyxl_available()) {
        auto dump = xlsx::test::openpyxl_dump(path);
        EXPECT_EQ(dump["sheets"]["S"]["cells"]["A1"]["t"], "int");
        EXPECT_EQ(dump["sheets"]["T"]["cells"]["A1"]["t"], "int");
    }
}

TEST(DamagedWorkbook, BuiltInFormatIdGivenAnotherCodeIsNeverTakenForTheBuiltInCode)
{
    // Format 0 is "General" unless the workbook says otherwise, as this one does.
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="0" formatCode="yyyy-mm-dd"/></numFmts>)"
        R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs>)"
        R"(</styleSheet>)";
    TempDir dir;
    auto path = xlsx::test::workbook_with_parts(
        dir / "formats.xlsx",
        {{"xl/styles.xml", styles},
         {"xl/worksheets/sheet1.xml", sheet_xml(R"(<row r="1"><c r="A1"><v>5</v></c></row>)")}});
    auto wb = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = wb.sheet("S");
    // In the 1900 date system serial 1 is 1 January 1900, so the 5 in A1 is 5 January once format
    // 0 is a date code.
    const CellValue fifth{xlsx::DateTime{local_days{year{1900} / 1 / 5}}};
    EXPECT_EQ(ws->value(1, 1), fifth);
    // Format 0 is a date here, so General needs another id. Writing 0 for it would turn the 7 in
    // B1 into a date, and redefining 0 would turn A1 into a number.
    ws->set_number_format(1, 2, "General");
    ws->set_value(1, 2, std::int64_t{7});
    EXPECT_EQ(ws->number_format(1, 2), "General");
    wb.save();

    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("S")->value(1, 1), fifth);
    EXPECT_EQ(back.sheet("S")->value(1, 2), CellValue{std::int64_t{7}});
    EXPECT_EQ(back.sheet("S")->number_format(1, 2), "General");
    // The checks below need openpyxl; those that don't come before this line.
    KA_REQUIRE_OPENPYXL();
    auto cells = xlsx::test::openpyxl_dump(path)["sheets"]["S"]["cells"];
    EXPECT_EQ(cells["A1"]["t"], "datetime");
    EXPECT_EQ(cells["B1"]["t"], "int");
}

TEST(DamagedWorkbook, FormatIdAStyleNamesWithoutADefinitionIsNeverGivenToANewFormat)
{
    // Style 1 names format 165, which the part never defines: it reads as General, and 165 is
    // the id that follows the part's own formats.
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>)"
        R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0"/></cellXfs>)"
        R"(</styleSheet>)";
    TempDir dir;
    auto path = xlsx::test::workbook_with_parts(
        dir / "formats.xlsx",
        {{"xl/styles.xml", styles},
         {"xl/worksheets/sheet1.xml",
          sheet_xml(R"(<row r="1"><c r="A1" s="1"><v>10.632</v></c></row>)")}});
    auto wb = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = wb.sheet("S");
    EXPECT_EQ(ws->value(1, 1), CellValue{10.632});
    // A date-time with a time of day needs a format that the part doesn't have. Were it given id
    // 165, style 1 would pick it up and the 10.632 in A1 would read as a date.
    ws->set_value(1, 2, xlsx::DateTime{local_days{year{2024} / 2 / 29} + hours{13}});
    wb.save();

    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{10.632});
    EXPECT_EQ(back.sheet("S")->number_format(1, 1), "General");
    EXPECT_EQ(back.sheet("S")->value(1, 2),
              CellValue{xlsx::DateTime{local_days{year{2024} / 2 / 29} + hours{13}}});
}

TEST(DamagedWorkbook, FontFillOrBorderBeyondItsListNeverNamesOneAddedLater)
{
    // Style 1 names font 2, fill 3 and border 1, past each list: they read as the first ones,
    // and are the indexes the next fonts, fills and borders added get.
    const std::string styles =
        styles_xml(R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
                   R"(<xf numFmtId="0" fontId="2" fillId="3" borderId="-1"/>)");
    TempDir dir;
    auto path = xlsx::test::workbook_with_parts(
        dir / "parts.xlsx", {{"xl/styles.xml", styles},
                             {"xl/worksheets/sheet1.xml",
                              sheet_xml(R"(<row r="1"><c r="A1" s="1"><v>1</v></c></row>)")}});
    auto wb = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = wb.sheet("S");
    // What style 1 comes to while its indexes are out of range, kept to compare with A1 after the
    // lists have grown.
    const xlsx::CellStyle plain = ws->style(1, 1);
    // Three of each are added so that the lists grow past the indexes in style 1. With one font
    // and two fills at the start, the second font added gets index 2 and the second fill index 3,
    // just the ones it names.
    for (std::uint32_t k = 1; k <= 3; ++k) {
        xlsx::Font font = plain.font;
        font.size = 11.0 + k;
        ws->set_font(2, k, font);
        xlsx::Fill fill;
        fill.pattern_type = "solid";
        fill.fg_color = xlsx::Color::from_rgb(k == 1 ? "FF0000" : k == 2 ? "00FF00" : "0000FF");
        ws->set_fill(3, k, fill);
        xlsx::Border border;
        border.bottom.style = k == 1 ? "thin" : k == 2 ? "thick" : "dashed";
        ws->set_border(4, k, border);
    }
    wb.save();

    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("S")->style(1, 1), plain);
    // 11 + 2 = 13, the size of the second font added: the new styles must survive as well as the
    // old one.
    EXPECT_EQ(back.sheet("S")->font(2, 2).size, 13.0);
    EXPECT_EQ(back.sheet("S")->fill(3, 3).fg_color, xlsx::Color::from_rgb("0000FF"));
    KA_REQUIRE_OPENPYXL();
    auto a1 = xlsx::test::openpyxl_dump(path)["sheets"]["S"]["cells"]["A1"];
    // 11 is the size of the part's own font. A 13 here would mean that A1 had taken the font added
    // at index 2. Likewise its fill and its bottom border must still be unset.
    EXPECT_EQ(a1["font"][1], 11.0) << a1;
    EXPECT_EQ(a1["fill"][0], nullptr) << a1;
    EXPECT_EQ(a1["border"][3][0], nullptr) << a1;
}

TEST(DamagedWorkbook, TextIndexBeyondTheSharedStringsNeverNamesATextAddedLater)
{
    // The table holds one text, "x" at index 0: index 1 is the one the next text added gets.
    // S is read and edited; T is never read before the save.
    TempDir dir;
    LogCapture log;
    auto path = xlsx::test::workbook_with_parts(
        dir / "sst.xlsx",
        {{"xl/worksheets/sheet1.xml",
          sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                    R"(<c r="C1" t="s"><v>0x</v></c><c r="D1" t="s"><v>-1</v></c></row>)")},
         {"xl/worksheets/sheet2.xml",
          sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>2</v></c>)"
                    R"(</row>)")}});
    // A reference that can't be resolved becomes an error value, neither an empty cell nor some
    // other text. Once saved as an error, it no longer depends on what the table holds.
    const CellValue broken = xlsx::ErrorValue{"#VALUE!"};
    // Applied to the workbook after each of the two saves. In S, columns 2 to 4 held an index past
    // the table, a text that isn't a whole number and a negative index. A1 is the control: its
    // index 0 is valid and must go on reading "x".
    auto check = [&](xlsx::Workbook& wb) {
        xlsx::Worksheet* s = wb.sheet("S");
        EXPECT_EQ(s->value(1, 1), CellValue{std::string("x")});
        for (std::uint32_t column = 2; column <= 4; ++column)
            EXPECT_EQ(s->value(1, column), broken) << "S column " << column;
        xlsx::Worksheet* t = wb.sheet("T");
        EXPECT_EQ(t->value(1, 1), broken);
        EXPECT_EQ(t->value(1, 2), broken);
    };
    auto wb = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = wb.sheet("S");
    // The three cells are B1, C1 and D1, and the message quotes the first of them with its raw
    // index.
    EXPECT_NE(log.text().find("'S': 3 text cells refer to a text beyond the shared-string table "
                              "and read as #VALUE! (first at B1: '1')"),
              std::string::npos)
        << log.text();
    // The two new texts take indexes 1 and 2. Those are the indexes that the cells of T name, and
    // 1 is also the one in B1 of S, so a reference left as it was would now show one of these
    // texts.
    ws->set_value(2, 1, std::string("Relancer le client"));
    ws->set_value(2, 2, std::string("Appeler la banque"));
    wb.save();

    auto back = xlsx::Workbook::load(path);
    check(back);
    EXPECT_EQ(back.sheet("S")->value(2, 1), CellValue{std::string("Relancer le client")});
    EXPECT_EQ(back.sheet("S")->value(2, 2), CellValue{std::string("Appeler la banque")});
    if (xlsx::test::openpyxl_available()) {
        auto sheets = xlsx::test::openpyxl_dump(path)["sheets"];
        EXPECT_EQ(sheets["S"]["cells"]["B1"]["t"], "error");
        EXPECT_EQ(sheets["T"]["cells"]["A1"]["v"], "#VALUE!");
        EXPECT_EQ(sheets["T"]["cells"]["B1"]["v"], "#VALUE!");
        EXPECT_EQ(sheets["S"]["cells"]["A2"]["v"], "Relancer le client");
    }
    // A later save that adds texts again finds them all written as what they read.
    back.sheet("T")->set_value(3, 1, std::string("Classer les factures"));
    back.save();
    auto again = xlsx::Workbook::load(path);
    check(again);
}

// The load has to succeed in each case, so that one sheet that can't be placed doesn't keep S out
// of reach. T is then refused by name or reported as absent, and its trouble must not spread to
// the parts that a save rewrites.
TEST(DamagedWorkbook, SheetsThatCannotBePlacedFailNamingTheSheetAndNeverTakeAnotherPart)
{
    const std::string rel_ns =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Starts with a space because it is appended straight after another attribute.
    const std::string worksheet = " Type=\"" + rel_ns + "/worksheet\"";
    struct Case {
        std::string t_sheet; // the attributes of T's entry in the workbook part, but its name
        std::string t_relationship; // the attributes of the relationship that may be T's
        const char* error;          // nullptr: T is listed but holds no cells (a chart sheet)
    };
    // Targets are relative to the xl folder unless they start with a slash, and part names are
    // compared without regard to case: /XL/Worksheets/Sheet1.xml is the part that S already uses.
    // The type matters too: with one that isn't a worksheet, T gives a null pointer and no error,
    // even when its target is the styles part.
    const Case cases[] = {
        {R"(r:id="rId2")", R"(Id="rId2")" + worksheet,
         "sheet 'T' has a relationship without a target"},
        {R"(r:id="rId2")", R"(Id="rId2" Target="")" + worksheet,
         "sheet 'T' has a relationship without a target"},
        {R"(r:id="rId9")", R"(Id="rId2" Target="worksheets/sheet2.xml")" + worksheet,
         "sheet 'T' has no relationship"},
        // No id on either side: the relationship without one is not taken for T's.
        {R"(r:i0="rId2")", R"(Target="worksheets/sheet2.xml")" + worksheet,
         "sheet 'T' has no relationship"},
        {R"(r:id="rId2")", R"(Id="rId2" Target="styles.xml")" + worksheet,
         "sheet 'T' names the part xl/styles.xml, which another part of the workbook uses"},
        {R"(r:id="rId2")", R"(Id="rId2" Target="/XL/Worksheets/Sheet1.xml")" + worksheet,
         "sheet 'T' names the part XL/Worksheets/Sheet1.xml, which another part"},
        {R"(r:id="rId2")",
         R"(Id="rId2" Target="worksheets/sheet2.xml" Type=")" + rel_ns + R"(/chartsheet")",
         nullptr},
        {R"(r:id="rId2")", R"(Id="rId2" Target="styles.xml" Type=")" + rel_ns + R"(/chartsheet")",
         nullptr},
        {R"(r:id="rId2")",
         R"(Id="rId2" Target="styles.xml" Type="http://schemas.openlationships/styles")", nullptr},
    };
    // Run before and after the save, so T must answer in the same way both times: the trouble is
    // neither repaired in silence nor turned into another sheet's content.
    auto expect_t = [](xlsx::Workbook& wb, const Case& c) {
        if (!c.error) {
            EXPECT_EQ(wb.sheet("T"), nullptr) << c.t_relationship;
            return;
        }
        try {
            wb.sheet("T");
            ADD_FAILURE() << "T was read: " << c.t_relationship;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::InvalidWorkbook) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The relationship under test stands before the one for the styles, so a T that targets
        // styles.xml has to be caught although the rightful user of that part is listed later.
        const std::string rels =
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml")" +
            worksheet + "/><Relationship " + c.t_relationship +
            R"(/><Relationship Id="rId4" Type=")" + rel_ns +
            R"(/styles" Target="styles.xml"/><Relationship Id="rId5" Type=")" + rel_ns +
            R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
        const std::string book =
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
            R"( xmlns:r=")" +
            rel_ns + R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/>)" +
            R"(<sheet name="T" sheetId="2" )" + c.t_sheet + "/></sheets></workbook>";
        auto path = xlsx::test::workbook_with_parts(
            dir / "place.xlsx", {{"xl/_rels/workbook.xml.rels", rels}, {"xl/workbook.xml", book}});
        // The part's content before the save. It has to come out unchanged in each case, whether
        // or not the relationship under test points to it.
        const std::string t_part = xlsx::test::zip_entries(path)["xl/worksheets/sheet2.xml"];
        auto wb = xlsx::Workbook::load(path);
        expect_t(wb, c);
        // A new text and a date, which adds a style: the shared strings and the styles grow.
        // Every sheet that can be written is.
        xlsx::Worksheet* s = wb.sheet("S");
        s->set_value(2, 1, std::string("Relancer le client"));
        s->set_value(3, 1, xlsx::Date{year{2026} / 12 / 17});
        // T can't be read in these cases, yet neither the touch nor the save may throw because of
        // it.
        wb.touch_all_sheets();
        wb.save();

        auto back = xlsx::Workbook::load(path);
        EXPECT_EQ(back.sheet_names(), (std::vector<std::string>{"S", "T"}));
        xlsx::Worksheet* again = back.sheet("S");
        EXPECT_EQ(again->value(1, 1), CellValue{std::string("x")}) << c.t_relationship;
        EXPECT_EQ(again->value(2, 1), CellValue{std::string("Relancer le client")});
        EXPECT_EQ(again->value(3, 1), CellValue{xlsx::DateTime{local_days{year{2026} / 12 / 17}}})
            << c.t_relationship;
        expect_t(back, c);
        auto parts = xlsx::test::zip_entries(path);
        // Where T's target was the styles part, this shows that no worksheet was written over it.
        EXPECT_NE(parts["xl/styles.xml"].find("<styleSheet"), std::string::npos);
        EXPECT_EQ(parts["xl/worksheets/sheet2.xml"], t_part) << c.t_relationship;
    }
}

// The cell that comes later in the file wins, within one row element and across two with the same
// number: A1 goes from 1 to 2, and A2 from "first" to "second". The two elements for row 2 merge,
// so B2 and the height from the second one are kept.
TEST(DamagedWorkbook, TwoCellsAtOneAddressBecomeTheLastOne)
{
    TempDir dir;
    LogCapture log;
    auto path = xlsx::test::workbook_with_parts(
        dir / "dup.xlsx",
        {{"xl/worksheets/sheet1.xml",
          sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="A1"><v>2</v></c></row>)"
                    R"(<row r="2"><c r="A2" t="inlineStr"><is><t>first</t></is></c></row>)"
                    R"(<row r="2" ht="30" customHeight="1"><c r="B2"><v>3</v></c>)"
                    R"(<c r="A2" t="inlineStr"><is><t>second</t></is></c></row>)")}});
    auto check = [](xlsx::Workbook& wb) {
        xlsx::Worksheet* ws = wb.sheet("S");
        EXPECT_EQ(ws->value(1, 1), CellValue{std::int64_t{2}});
        EXPECT_EQ(ws->value(2, 1), CellValue{std::string("second")});
        EXPECT_EQ(ws->value(2, 2), CellValue{std::int64_t{3}});
        EXPECT_EQ(ws->max_row(), 2u);
    };
    auto wb = xlsx::Workbook::load(path);
    check(wb);
    // One replaced cell in A1 and one in A2 make the 2.
    EXPECT_NE(log.text().find("'S': 2 cells share their address"), std::string::npos) << log.text();
    auto back = rewritten(wb, dir / "one.xlsx");
    check(back);
    // The counts are taken from the written text, because a reader that lets the last cell win
    // would hide a duplicate still in the part.
    auto part = xlsx::test::zip_entries(dir / "one.xlsx")["xl/worksheets/sheet1.xml"];
    EXPECT_EQ(count_of(part, "r=\"A1\""), 1u) << part;
    EXPECT_EQ(count_of(part, "r=\"A2\""), 1u) << part;
    EXPECT_EQ(count_of(part, "<row r=\"2\""), 1u) << part;
    EXPECT_NE(part.find("customHeight=\"1\""), std::string::npos) << part;
}

TEST(DamagedWorkbook, DecimalsKeepTheirKindThroughASave)
{
    // Whole-valued doubles stand beside integers of the same value: 72.0 and 72, 0.0 and 0. The
    // cell's text has to keep them apart, and comparing CellValue objects fails when just the kind
    // differs.
    const CellValue values[] = {72.0, 0.0, -3.0, 1e20, 2.5, std::int64_t{72}, std::int64_t{0}};
    TempDir dir;
    auto wb = xlsx::Workbook::create("S");
    for (std::size_t i = 0; i < std::size(values); ++i)
        wb.sheet("S")->set_value(static_cast<std::uint32_t>(i + 1), 1, values[i]);
    auto path = dir / "kinds.xlsx";
    wb.save(path);
    auto back = xlsx::Workbook::load(path);
    // The second round starts from values read out of a file, not from those set in memory, so a
    // kind lost on the way in shows up as well.
    auto again = rewritten(back, dir / "again.xlsx");
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto row = static_cast<std::uint32_t>(i + 1);
        EXPECT_EQ(back.sheet("S")->value(row, 1), values[i]) << "row " << row;
        EXPECT_EQ(again.sheet("S")->value(row, 1), values[i]) << "row " << row;
    }
    KA_REQUIRE_OPENPYXL();
    auto cells = xlsx::test::openpyxl_dump(path)["sheets"]["S"]["cells"];
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto ref = "A" + std::to_string(i + 1);
        bool decimal = std::holds_alternative<double>(values[i]);
        EXPECT_EQ(cells[ref]["t"], decimal ? "float" : "int") << ref;
    }
    EXPECT_EQ(cells["A1"]["v"], "72.0");
}

TEST(DamagedWorkbook, NumberCellsAreReadOnlyWhenTheWholeTextIsANumber)
{
    struct Case {
        const char* text;
        CellValue expected;
    };
    const CellValue not_a_number = xlsx::ErrorValue{"#VALUE!"};
    // Blanks around the number and a leading plus are accepted. An exponent makes a double, so 1e3
    // is 1000.0 and not the integer 1000. Twenty nines don't fit in 64 bits and become the double
    // 1e20 rather than overflow. An empty text is an empty cell, not an error.
    const Case cases[] = {
        {"12abc", not_a_number}, {"2021-01-01", not_a_number},
        {"1.5.7", not_a_number}, {"inf", not_a_number},
        {"", CellValue{}},       {" 12 ", std::int64_t{12}},
        {"+7", std::int64_t{7}}, {"1e3", 1000.0},
        {"-0.25", -0.25},        {"99999999999999999999", 1e20},
    };
    std::string rows;
    // Case i goes to row i + 1, which puts 12abc at A1, the address that the log line must name.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) +
                "\"><v>" + cases[i].text + "</v></c></row>";
    TempDir dir;
    LogCapture log;
    auto path = xlsx::test::workbook_with_parts(dir / "n.xlsx",
                                                {{"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
    auto wb = xlsx::Workbook::load(path);
    auto check = [&](xlsx::Workbook& book) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(book.sheet("S")->value(static_cast<std::uint32_t>(i + 1), 1),
                      cases[i].expected)
                << "'" << cases[i].text << "'";
    };
    check(wb);
    // The 4 counts the first four cases; the empty text isn't among them.
    EXPECT_NE(log.text().find("'S': 4 number cells do not hold a number and read as #VALUE! "
                              "(first at A1: '12abc')"),
              std::string::npos)
        << log.text();
    // Row 20 lies below the ten cases, so this edit overwrites none of them.
    wb.sheet("S")->set_value(20, 1, std::string("edited"));
    auto back = rewritten(wb, dir / "again.xlsx");
    // After the rewrite the four bad cells must still read as errors, and the numbers must keep
    // their kinds.
    check(back);
}

} // namespace
// Markup that reads well enough to load but that the layer's scanner refuses once it rewrites
// the part (here the shared strings, whose document type declares an entity holding what looks
// like their root): the save is refused with the layer's own error and the file stays as it was,
// or, should the layer read it whole, the saved copy holds both texts.
TEST(DamagedWorkbook, MarkupRefusedWhileRewritingFailsTheSaveWithTheLayersError)
{
    const std::string strings = R"(<!DOCTYPE sst [<!ENTITY e "a>b<sst c=d/>">]><sst xmlns=")"
                                "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
                                R"(" count="1" uniqueCount="1"><si><t>x</t></si></sst>)";
    TempDir dir;
    const auto path =
        xlsx::test::workbook_with_parts(dir / "sst.xlsx", {{"xl/sharedStrings.xml", strings}});
    // The unpacked entries serve as the record of the file, to show later that a refused save left
    // none of them changed.
    const auto before = xlsx::test::zip_entries(path);
    auto wb = xlsx::Workbook::load(path);
    wb.sheet("S")->set_value(2, 1, std::string("Relancer le client"));
    try {
        wb.save();
    } catch (const xlsx::Error& e) {
        EXPECT_EQ(e.kind(), xlsx::ErrorKind::InvalidWorkbook) << e.what();
        EXPECT_EQ(xlsx::test::zip_entries(path), before);
        // Ends the test, since the checks below hold just for a save that went through.
        return;
    }
    auto back = xlsx::Workbook::load(path);
    EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{std::string("x")});
    EXPECT_EQ(back.sheet("S")->value(2, 1), CellValue{std::string("Relancer le client")});
}

// A document type's internal subset may hold '>' and what looks like the root in its quoted
// literals: the new texts still go into the real root, not into the declaration.
TEST(DamagedWorkbook, ADocumentTypeHoldingMarkupInItsLiteralsIsSkippedWhole)
{
    const std::string root = R"(<sst xmlns=")"
                             "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
                             R"(" count="1" uniqueCount="1"><si><t>x</t></si></sst>)";
    // The first declaration hides a closing bracket and a root tag in a quoted entity value. The
    // second has an apostrophe in a comment, which must not be taken for the start of a literal,
    // and a root tag in a processing instruction. The third has no internal subset, just a quoted
    // system identifier with the same bait.
    for (const std::string& doctype :
         {std::string(R"(<!DOCTYPE sst [<!ENTITY e "a>b<sst c='d'/>">]>)"),
          std::string(R"(<!DOCTYPE sst [<!-- it's > --><?pi <sst/> ?><!ENTITY f 'g'>]>)"),
          std::string(R"(<!DOCTYPE sst SYSTEM "a>b<sst/>">)")}) {
        // Adds the declaration to each failure message, as the checks below don't say which of the
        // three was in use.
        SCOPED_TRACE(doctype);
        TempDir dir;
        const auto path = xlsx::test::workbook_with_parts(
            dir / "sst.xlsx", {{"xl/sharedStrings.xml", doctype + root}});
        auto wb = xlsx::Workbook::load(path);
        wb.sheet("S")->set_value(2, 1, std::string("Relancer le client"));
        wb.save();
        auto back = xlsx::Workbook::load(path);
        // The old text must still be found at its index, which shows that the new one was added
        // after it in the real table.
        EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{std::string("x")});
        EXPECT_EQ(back.sheet("S")->value(2, 1), CellValue{std::string("Relancer le client")});
    }
}
