// Moving the comments, note shapes, threaded comments, hyperlinks and row attributes of a sheet
// with its rows, on a package written by hand in the forms Excel uses.
#include "hand_workbook.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using xlsx::test::TempDir;

// These names must agree with the targets in kSheetRels, which lead from the sheet to its
// comments, drawing and threads.
const char* kSheetPart = "xl/worksheets/sheet1.xml";
const char* kCommentsPart = "xl/comments1.xml";
const char* kDrawingPart = "xl/drawings/vmlDrawing1.vml";
const char* kThreadsPart = "xl/threadedComments/threadedComment1.xml";

// Rows 2 to 4 of sheet "S" carry their own attributes; B2 and C4 have comments, D3 (beyond the
// block's columns A:C) too; B2, C3 and D2 have links, and one link covers A3:A4.
std::string sheet_xml(const std::string& merged = "",
                      const std::string& legacy_drawing = R"(<legacyDrawing r:id="rId2"/>)")
{
    // The optional pieces go where the schema's element order wants them: merged cells between the
    // cell table and the links, the drawing reference at the end. The ids rId2 and rId4 are
    // resolved through kSheetRels.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
           R"(<dimension ref="A1:D4"/><sheetData>)"
           R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
           R"(<row r="2" ht="20" customHeight="1"><c r="A2"><v>2</v></c><c r="D2"><v>20</v></c></row>)"
           R"(<row r="3" ht="30" customHeight="1"><c r="A3"><v>3</v></c></row>)"
           R"(<row r="4" hidden="1"><c r="A4"><v>4</v></c></row>)"
           "</sheetData>" +
           merged +
           R"(<hyperlinks><hyperlink ref="B2" r:id="rId4"/>)"
           R"(<hyperlink ref="C3" location="'T'!A1" display="back"/>)"
           R"(<hyperlink ref="A3:A4" location="'T'!A2"/><hyperlink ref="D2" location="'T'!B1"/>)"
           R"(</hyperlinks><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75")"
           R"( header="0.3" footer="0.3"/>)" +
           legacy_drawing + "</worksheet>";
}

// The arguments say where the two comments sit now, while their texts keep naming the cells they
// started on. An expected result is therefore the same call with new references, and D3 stays
// fixed because its column is outside the moved block.
std::string comments_xml(const char* b2, const char* c4)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
           R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           "<authors><author>A</author></authors><commentList>" + R"(<comment ref=")" + b2 +
           R"(" authorId="0"><text><t>on B2</t></text></comment>)" + R"(<comment ref=")" + c4 +
           R"(" authorId="0"><text><t>on C4</t></text></comment>)" +
           R"(<comment ref="D3" authorId="0"><text><t>on D3</t></text></comment>)" +
           "</commentList></comments>";
}

// Row and column count from 0, so shape(1, 1) belongs to B2. The anchor holds four pairs of cell
// index and offset: left column, top row, right column, bottom row. A move by rows thus changes
// the third and seventh numbers.
std::string shape(int row, int column, const std::string& anchor)
{
    return "<v:shape><x:ClientData ObjectType=\"Note\"><x:Anchor>" + anchor + "</x:Anchor><x:Row>" +
           std::to_string(row) + "</x:Row><x:Column>" + std::to_string(column) +
           "</x:Column></x:ClientData></v:shape>";
}

// The third shape is the note of D3, which lies beyond column C and must come out of every move as
// it went in.
std::string drawing_xml(const std::string& b2, const std::string& c4)
{
    return std::string(R"(<xml xmlns:v="urn:schemas-microsoft-com:vml")") +
           R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)" + b2 + c4 +
           shape(2, 3, "4, 15, 1, 10, 6, 15, 5, 4") + "</xml>";
}

// D3 has a comment and a shape but no thread, so the three parts do not list the same cells.
std::string threads_xml(const char* b2, const char* c4)
{
    return std::string(R"(<ThreadedComments xmlns="http://schemas.microsoft.com/office/)") +
           R"(spreadsheetml/2018/threadedcomments"><threadedComment ref=")" + b2 +
           R"(" id="{1}"><text>on B2</text></threadedComment><threadedComment ref=")" + c4 +
           R"(" id="{2}"><text>on C4</text></threadedComment></ThreadedComments>)";
}

// Targets come in both permitted forms: relative to the sheet's folder for the comments and the
// drawing, and from the package root for the threads. The link of B2 is external and is known to
// the sheet only by its id.
const char* kSheetRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="../comments1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.microsoft.com/office/2017/10/relationships/threadedComment" Target="/xl/threadedComments/threadedComment1.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/>)"
    "</Relationships>";

// Both boxes start one row above their cell: B2 is row 1 counted from 0 and its box has top row 0,
// C4 is row 3 with top row 2.
const std::string kB2Shape = shape(1, 1, "2, 15, 0, 10, 4, 15, 4, 4");
const std::string kC4Shape = shape(3, 2, "3, 15, 2, 10, 5, 15, 6, 4");

// Parts that libxlsxwriter did not write, such as the comments and the relationships, are added to
// the archive beside the replaced sheet. The defaults give the full set of attachments; a test
// passes its own sheet or drawing to vary one of them.
std::filesystem::path noted_workbook(const TempDir& dir, const std::string& sheet = sheet_xml(),
                                     const std::string& drawing = drawing_xml(kB2Shape, kC4Shape))
{
    return xlsx::test::workbook_with_parts(dir / "notes.xlsx",
                                           {{kSheetPart, sheet},
                                            {"xl/worksheets/_rels/sheet1.xml.rels", kSheetRels},
                                            {kCommentsPart, comments_xml("B2", "C4")},
                                            {kDrawingPart, drawing},
                                            {kThreadsPart, threads_xml("B2", "C4")}});
}

// Rows 2 to 4 over A:C: row 2 gets old 4, row 3 old 2, row 4 old 3.
const xlsx::RowPermutation kRotate{2, 1, 3, {2, 0, 1}};
// The inverse of kRotate. Each entry is the offset of the old row that lands there: row 2 gets old
// 3, row 3 gets old 4 and row 4 gets old 2.
const xlsx::RowPermutation kRotateBack{2, 1, 3, {1, 2, 0}};

// The text of the sheet from its cell table's first row on.
std::string rows_and_after(const std::string& sheet)
{
    // Leaves out the XML declaration, the namespaces and the dimension, so these are not compared.
    // A sheet without any row would make substr throw.
    return sheet.substr(sheet.find("<row "));
}

TEST(RowAttachments, CommentsShapesThreadsLinksAndRowAttributesMoveWithTheirRows)
{
    TempDir dir;
    const auto path = noted_workbook(dir);
    const auto before = xlsx::test::zip_entries(path);
    auto book = xlsx::Workbook::load(path);
    xlsx::Worksheet* ws = book.sheet("S");
    ASSERT_NE(ws, nullptr);

    // The returned list names what could not follow its rows. Old rows 3 and 4 end up at 4 and 2,
    // so the single range A3:A4 cannot cover both and the link stays put.
    EXPECT_EQ(ws->move_row_attachments(kRotate), std::vector<std::string>{"hyperlink A3:A4"});
    // Cells are the caller's to move.
    EXPECT_EQ(ws->value(2, 1), xlsx::CellValue(std::int64_t{2}));
    const auto saved = dir / "saved.xlsx";
    book.save(saved);
    const auto after = xlsx::test::zip_entries(saved);

    // B2 goes to B3 and C4 to C2. The entries keep their order in the part, although C2 now comes
    // before B3 in the sheet.
    EXPECT_EQ(after.at(kCommentsPart), comments_xml("B3", "C2"));
    EXPECT_EQ(after.at(kThreadsPart), threads_xml("B3", "C2"));
    // The anchor rows shift by as much as the cell. B2's box goes from rows 0 to 4 to rows 1 to 5,
    // and C4's from 2 to 6 up to 0 to 4; columns and offsets are unchanged.
    EXPECT_EQ(after.at(kDrawingPart), drawing_xml(shape(2, 1, "2, 15, 1, 10, 4, 15, 5, 4"),
                                                  shape(1, 2, "3, 15, 0, 10, 5, 15, 4, 4")));
    // Heights and the hidden flag have moved while the cell values stand where they were. The
    // attributes belong to the whole row, so they move even though D2 is outside the block; the
    // link on D2 does not.
    EXPECT_EQ(rows_and_after(after.at(kSheetPart)),
              R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
              R"(<row r="2" hidden="1"><c r="A2"><v>2</v></c><c r="D2"><v>20</v></c></row>)"
              R"(<row r="3" ht="20" customHeight="1"><c r="A3"><v>3</v></c></row>)"
              R"(<row r="4" ht="30" customHeight="1"><c r="A4"><v>4</v></c></row>)"
              "</sheetData>"
              R"(<hyperlinks><hyperlink ref="B3" r:id="rId4"/>)"
              R"(<hyperlink ref="C4" location="'T'!A1" display="back"/>)"
              R"(<hyperlink ref="A3:A4" location="'T'!A2"/><hyperlink ref="D2" location="'T'!B1"/>)"
              R"(</hyperlinks><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75")"
              R"( header="0.3" footer="0.3"/><legacyDrawing r:id="rId2"/></worksheet>)");
    // Every other part must be untouched, apart from xl/workbook.xml, which is exempt. This
    // includes the sheet's relationships: the moved link keeps its rId4, so its target needs no
    // change.
    for (const auto& [name, text] : before) {
        if (name != kSheetPart && name != kCommentsPart && name != kDrawingPart &&
            name != kThreadsPart && name != "xl/workbook.xml") {
            EXPECT_EQ(after.at(name), text) << name;
        }
    }

    // Moving them back, on the saved copy, gives every part as it was written.
    auto again = xlsx::Workbook::load(saved);
    // Working from the saved file shows that the moved state was really written and can be read
    // again, not just held in memory.
    again.sheet("S")->move_row_attachments(kRotateBack);
    // Without a path, save writes to the file the book was loaded from.
    again.save();
    const auto back = xlsx::test::zip_entries(saved);
    for (const char* part : {kCommentsPart, kDrawingPart, kThreadsPart})
        EXPECT_EQ(back.at(part), before.at(part)) << part;
    EXPECT_EQ(rows_and_after(back.at(kSheetPart)), rows_and_after(before.at(kSheetPart)));
}

// Turning the three rows once more before saving is turning them back in one move.
TEST(RowAttachments, TwoMovesBeforeOneSaveAddUp)
{
    TempDir dir;
    const auto path = noted_workbook(dir);
    // Each run loads the untouched workbook afresh and saves under its own name, so neither
    // sequence sees the other's moves.
    auto saved_after = [&](const std::vector<xlsx::RowPermutation>& moves, const char* name) {
        auto book = xlsx::Workbook::load(path);
        for (const auto& move : moves)
            book.sheet("S")->move_row_attachments(move);
        book.save(dir / name);
        return xlsx::test::zip_entries(dir / name);
    };
    // kRotate is a cycle of three rows, so two turns equal one turn the other way: old row 2 goes
    // to 3 and then to 4, which is where kRotateBack sends it.
    const auto twice = saved_after({kRotate, kRotate}, "twice.xlsx");
    const auto back = saved_after({kRotateBack}, "back.xlsx");
    const auto before = xlsx::test::zip_entries(path);
    for (const char* part : {kCommentsPart, kDrawingPart, kThreadsPart}) {
        EXPECT_EQ(twice.at(part), back.at(part)) << part;
        // Without this, moves that did nothing at all would make both files equal and pass.
        EXPECT_NE(twice.at(part), before.at(part)) << part;
    }
    EXPECT_EQ(rows_and_after(twice.at(kSheetPart)), rows_and_after(back.at(kSheetPart)));
}

// A merged range over moving rows, a drawing that cannot be read, or a sheet whose reference to
// it cannot: the move is refused with the layer's own error and the workbook saves as it was.
TEST(RowAttachments, RefusedMovesChangeNothing)
{
    struct Case {
        const char* what;
        std::string sheet;
        std::string drawing;
        xlsx::ErrorKind kind;
    };
    // Each case spoils one thing and keeps the rest valid. The range A2:B3 lies across moving
    // rows. The first 120 characters of the drawing end inside the first shape's ClientData tag,
    // so the XML never closes. An attribute value without quotes is not well-formed XML.
    const Case cases[] = {
        {"merged range",
         sheet_xml(R"(<mergeCells count="1"><mergeCell ref="A2:B3"/></mergeCells>)"),
         drawing_xml(kB2Shape, kC4Shape), xlsx::ErrorKind::Other},
        {"cut drawing", sheet_xml(), drawing_xml(kB2Shape, kC4Shape).substr(0, 120),
         xlsx::ErrorKind::InvalidWorkbook},
        {"unquoted drawing id", sheet_xml("", "<legacyDrawing r:id=rId2/>"),
         drawing_xml(kB2Shape, kC4Shape), xlsx::ErrorKind::InvalidWorkbook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = noted_workbook(dir, c.sheet, c.drawing);
        // Taken before the save below, which overwrites this same file.
        const auto before = xlsx::test::zip_entries(path);
        auto book = xlsx::Workbook::load(path);
        // An exception of another type would escape the handler and fail the test, so a refusal
        // has to arrive as xlsx::Error with the kind expected.
        try {
            book.sheet("S")->move_row_attachments(kRotate);
            ADD_FAILURE() << "the move was not refused";
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        book.save();
        // The whole package is compared, with no part exempt, so a move that changed some
        // attachments before it was refused would show up here.
        EXPECT_EQ(xlsx::test::zip_entries(path), before);
    }
}

// LibreOffice anchors every note box of a sheet in its first rows, above the cells further down:
// a box that its cell's move would take above the sheet stops at the top, its height kept.
TEST(RowAttachments, NoteBoxesAboveTheirCellsKeepTheirHeight)
{
    TempDir dir;
    // The C4 box spans rows 1 to 2, so the two rows its cell moves up would put its top at -1. The
    // shift is cut to one row for both ends, giving 0 to 1; stopping just the top would squash the
    // box to 0 to 0. The B2 box moves down freely, from 0 to 2 to 1 to 3.
    const auto path = noted_workbook(dir, sheet_xml(),
                                     drawing_xml(shape(1, 1, "2, 11, 0, 4, 4, 29, 2, 15"),
                                                 shape(3, 2, "3, 11, 1, 2, 5, 29, 2, 15")));
    auto book = xlsx::Workbook::load(path);
    book.sheet("S")->move_row_attachments(kRotate);
    book.save();
    // B2 goes one row down, C4 two rows up, its box only one.
    EXPECT_EQ(xlsx::test::zip_entries(path).at(kDrawingPart),
              drawing_xml(shape(2, 1, "2, 11, 1, 4, 4, 29, 3, 15"),
                          shape(1, 2, "3, 11, 0, 2, 5, 29, 1, 15")));
}

TEST(RowAttachments, ASheetWithoutCommentsOrLinksMovesOnlyItsRowAttributes)
{
    TempDir dir;
    // Only the sheet part is replaced, and it has no links and no drawing reference, so the move
    // has no other parts to follow.
    const auto path = xlsx::test::workbook_with_parts(
        dir / "plain.xlsx",
        {{kSheetPart,
          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<sheetData><row r="2" ht="25" customHeight="1"><c r="A2"><v>2</v></c></row>)"
          R"(<row r="3"><c r="A3"><v>3</v></c></row></sheetData></worksheet>)"}});
    auto book = xlsx::Workbook::load(path);
    // The order {1, 0} swaps rows 2 and 3. The empty result means that nothing had to be left
    // behind.
    EXPECT_TRUE(book.sheet("S")->move_row_attachments({2, 1, 3, {1, 0}}).empty());
    book.save();
    // Row 2 ends with no attributes because old row 3 had none: they are replaced by those of the
    // incoming row, not merged with them. No empty link or drawing element is added at the end.
    EXPECT_EQ(rows_and_after(xlsx::test::zip_entries(path).at(kSheetPart)),
              R"(<row r="2"><c r="A2"><v>2</v></c></row>)"
              R"(<row r="3" ht="25" customHeight="1"><c r="A3"><v>3</v></c></row>)"
              "</sheetData></worksheet>");
}

} // namespace
