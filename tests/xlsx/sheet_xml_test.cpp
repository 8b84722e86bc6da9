// Sheets written by hand, to reach the XML forms that generators seldom use.
#include "hand_workbook.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using xlsx::CellValue;
using xlsx::test::TempDir;

// A workbook whose first sheet is the given XML.
std::filesystem::path workbook_with_sheet(const TempDir& dir, const std::string& sheet_xml)
{
    // Calls with the same folder give the same path, hand.xlsx, so a test that loops over several
    // sheets in one TempDir reuses that name each time.
    return xlsx::test::workbook_with_parts(dir / "hand.xlsx",
                                           {{"xl/worksheets/sheet1.xml", sheet_xml}});
}

// The test below depends on the exact spelling: it searches the rewritten sheet for the
// single-quoted ht='20', the extLst and the dimension as they stand here.
const char* kSheet =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<dimension ref="A1:C3"/><sheetData>)"
    R"(<row r="1" ht='20' customHeight="1">)"
    R"(<c r="A1" t="inlineStr"><is><r><t>Rich </t></r><r><rPr><b/></rPr><t><![CDATA[<bold>]]></t></r><rPh sb="0" eb="1"><t>ignored</t></rPh></is></c>)"
    "<!-- a comment between cells -->"
    R"(<c r="B1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
    R"(<c r="C1"><v>1.5E2</v><extLst><ext uri="x"/></extLst></c>)"
    "</row>"
    R"(<row r="2"><c r="A2"><v> 12 </v></c></row>)"
    R"(<row r="3"><c r="A3" t="inlineStr"><is><t>line&#10;break &amp; &lt;tag&gt; _x0041_</t></is></c>)"
    R"(<c t="b"><v>1</v></c><c r="C3" t="e"><v>#DIV/0!</v></c></row>)"
    R"(</sheetData><mergeCells count="1"><mergeCell ref="B3:C3"/></mergeCells></worksheet>)";

TEST(SheetXml, ReadsUncommonFormsAndKeepsThemWhenRewritten)
{
    TempDir dir;
    auto path = workbook_with_sheet(dir, kSheet);
    // Run on the loaded workbook and again on its rewritten copy, so both must give the same
    // values. The ASSERT leaves only the lambda; the test itself goes on.
    auto check = [](xlsx::Workbook& wb) {
        xlsx::Worksheet* ws = wb.sheet("S");
        ASSERT_NE(ws, nullptr);
        // The runs are joined, "Rich " and then the CDATA text taken literally, while the phonetic
        // text in rPh is left out.
        EXPECT_EQ(ws->value(1, 1), CellValue{std::string("Rich <bold>")});
        // The formula wins over its cached result "ab", and gains a leading equals sign that the f
        // element lacks.
        EXPECT_EQ(ws->value(1, 2), CellValue{xlsx::Formula{"=\"a\"&\"b\""}});
        // The type follows the spelling as well as the value: 1.5E2 is a double although it is
        // whole, while " 12 " below loses its spaces and is an integer.
        EXPECT_EQ(ws->value(1, 3), CellValue{150.0});
        EXPECT_EQ(ws->value(2, 1), CellValue{std::int64_t{12}});
        EXPECT_EQ(ws->value(3, 1), CellValue{std::string("line\nbreak & <tag> A")});
        EXPECT_EQ(ws->value(3, 2), CellValue{true}); // no r: the column after the last one
        EXPECT_EQ(ws->value(3, 3), CellValue{xlsx::ErrorValue{"#DIV/0!"}});
        EXPECT_EQ(ws->merged_ranges(), (std::vector<xlsx::CellRange>{*xlsx::parse_range("B3:C3")}));
    };
    auto wb = xlsx::Workbook::load(path);
    check(wb);
    wb.touch_all_sheets();
    wb.save(dir / "rewritten.xlsx");
    auto again = xlsx::Workbook::load(dir / "rewritten.xlsx");
    check(again);
    auto sheet = xlsx::test::zip_entries(dir / "rewritten.xlsx")["xl/worksheets/sheet1.xml"];
    // The values compared by check would not show a lost extLst or changed quotes, so the raw XML
    // is searched.
    EXPECT_NE(sheet.find("<extLst><ext uri=\"x\"/></extLst>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("ht='20'"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<dimension ref=\"A1:C3\"/>"), std::string::npos) << sheet;
}

TEST(SheetXml, WrittenTextIsProtectedAgainstEscapeLookalikes)
{
    TempDir dir;
    auto wb = xlsx::Workbook::create("S");
    // Stored unescaped, this text would be read back as "keep A as typed".
    wb.sheet("S")->set_value(1, 1, std::string("keep _x0041_ as typed"));
    wb.sheet("S")->set_value(2, 1, std::string("  spaced  "));
    wb.save(dir / "t.xlsx");
    auto back = xlsx::Workbook::load(dir / "t.xlsx");
    EXPECT_EQ(back.sheet("S")->value(1, 1), CellValue{std::string("keep _x0041_ as typed")});
    EXPECT_EQ(back.sheet("S")->value(2, 1), CellValue{std::string("  spaced  ")});
}

// Escapes a spreadsheet wrote are read as their characters (either case of
// hex digit, a surrogate pair as its one character, a lone surrogate as
// U+FFFD since UTF-8 cannot hold it); each text read, written again, is
// stored so that it reads back the same, as the shared strings show.
TEST(SheetXml, EscapesReadAsTheirCharactersAndTextsReadBackAsWritten)
{
    struct Case {
        // Goes into the XML unescaped, so it must already be valid element text.
        const char* stored; // in the hand-written sheet
        std::string text;
        std::string written_again; // in the shared strings of the copy
    };
    // An escape is decoded once, without looking again at its result: _x005F_ gives an underscore,
    // and the x0041_ after it stays text. On writing, an underscore is escaped only where it opens
    // a lookalike. In _x0041_x0042_ the middle one closes the first and opens the second, so it is
    // escaped too. The carriage return is written as &#13; because XML parsers turn a raw one into
    // a line feed.
    const Case cases[] = {
        {"_x0041_ _x00e9_ _x00E9_", "A \xC3\xA9 \xC3\xA9", "A \xC3\xA9 \xC3\xA9"},
        {"_x005F_x0041_ literal", "_x0041_ literal", "_x005F_x0041_ literal"},
        {"_x005f_x005F_", "_x005F_", "_x005F_x005F_"},
        {"_x005F_x0041_x005F_x0042_", "_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
        {"_xD83D__xDE00_ rit", "\xF0\x9F\x98\x80 rit", "\xF0\x9F\x98\x80 rit"},
        {"_xD800_ seul _xDC00_", "\xEF\xBF\xBD seul \xEF\xBF\xBD",
         "\xEF\xBF\xBD seul \xEF\xBF\xBD"},
        {"a_x000D_b", "a\rb", "a&#13;b"},
        {"_x004_ _X0041_ _x00G1_", "_x004_ _X0041_ _x00G1_", "_x004_ _X0041_ _x00G1_"},
    };
    std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    std::uint32_t r = 1;
    for (const Case& c : cases) {
        const std::string n = std::to_string(r++);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + c.stored +
                 "</t></is></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    TempDir dir;
    auto wb = xlsx::Workbook::load(workbook_with_sheet(dir, sheet));
    xlsx::Worksheet* ws = wb.sheet("S");
    ASSERT_NE(ws, nullptr);
    r = 1;
    for (const Case& c : cases) {
        const CellValue read = ws->value(r, 1);
        EXPECT_EQ(read, CellValue{c.text}) << c.stored;
        // Setting the value in column B sends it through the writer; column A keeps the
        // hand-written cell.
        ws->set_value(r++, 2, read);
    }
    wb.save(dir / "copy.xlsx");
    const std::string strings = xlsx::test::zip_entries(dir / "copy.xlsx")["xl/sharedStrings.xml"];
    auto back = xlsx::Workbook::load(dir / "copy.xlsx");
    r = 1;
    for (const Case& c : cases) {
        // The tags make this match a whole string. A t element with attributes would not match, so
        // no case begins or ends with a space.
        EXPECT_NE(strings.find("<t>" + c.written_again + "</t>"), std::string::npos)
            << c.stored << " in " << strings;
        EXPECT_EQ(back.sheet("S")->value(r++, 2), CellValue{c.text}) << c.stored;
    }
}

TEST(SheetXml, MalformedSheetIsAnInvalidWorkbook)
{
    TempDir dir;
    // In turn: a c element never closed, an attribute without its closing quote, a worksheet
    // without sheetData, and a wrong root element.
    for (
        const char* broken :
        {R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>1</v></row></sheetData></worksheet>)",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s><v>1</v></c></row></sheetData></worksheet>)",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols/></worksheet>)",
         R"(<chartsheet/>)"}) {
        auto path = workbook_with_sheet(dir, broken);
        // Stands outside the try: loading must succeed, and the error is expected only when the
        // sheet is asked for.
        auto wb = xlsx::Workbook::load(path);
        try {
            wb.sheet("S");
            ADD_FAILURE() << "read " << broken;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::InvalidWorkbook) << broken;
        }
    }
}

} // namespace
