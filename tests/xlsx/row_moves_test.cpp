// Where cell ranges, comment refs and note shapes go when the rows of a block change places.
#include "xlsx/row_moves.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

using xlsx::detail::RangeFate;
using xlsx::detail::RowMap;

// Rows 6 to 10 over A:L; afterwards row 6 holds old 9, 7 old 6, 8 old 7, 9 old 8, 10 stays.
const xlsx::RowPermutation kSort{6, 1, 12, {3, 0, 1, 2, 4}};

struct RangeCase {
    const char* range;
    RangeFate fate;
    const char* after;
};

TEST(RowMoves, RangesMoveWithTheirRowStayOutsideOrAreStuckAcrossMovingRows)
{
    const RowMap map(kSort);
    const RangeCase cases[] = {
        {"F9", RangeFate::Moves, "F6"},           {"F6", RangeFate::Moves, "F7"},
        {"A8", RangeFate::Moves, "A9"},           {"B7:D7", RangeFate::Moves, "B8:D8"},
        {"A6:L6", RangeFate::Moves, "A7:L7"},     {"F10", RangeFate::Stays, "F10"},
        {"F4", RangeFate::Stays, "F4"},           {"F11", RangeFate::Stays, "F11"},
        {"N6", RangeFate::Stays, "N6"},           {"M6:N9", RangeFate::Stays, "M6:N9"},
        {"A10:B11", RangeFate::Stays, "A10:B11"}, {"A1:L3", RangeFate::Stays, "A1:L3"},
        {"E6:E7", RangeFate::Stuck, "E6:E7"},     {"K7:N7", RangeFate::Stuck, "K7:N7"},
        {"A5:A6", RangeFate::Stuck, "A5:A6"},     {"A1:A1048576", RangeFate::Stuck, "A1:A1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto moved = xlsx::detail::move_range(map, *xlsx::parse_range(c.range));
        EXPECT_EQ(moved.fate, c.fate);
        EXPECT_EQ(xlsx::range_text(moved.range), c.after);
    }
    EXPECT_EQ(map.destination(9), 6u);
    EXPECT_EQ(map.destination(10), 10u);
    EXPECT_EQ(map.destination(5), 5u);
}

TEST(RowMoves, AnOrderThatLeavesEveryRowInPlaceMovesNothing)
{
    const RowMap map({6, 1, 12, {0, 1, 2}});
    EXPECT_FALSE(map.moves_anything());
    EXPECT_EQ(xlsx::detail::move_range(map, *xlsx::parse_range("A6:A8")).fate, RangeFate::Stays);
    EXPECT_FALSE(RowMap({6, 1, 12, {}}).moves_anything());
}

TEST(RowMoves, RefusesOrdersThatAreNoPermutationOfABlockInTheSheet)
{
    const xlsx::RowPermutation refused[] = {
        {6, 1, 12, {0, 0}},
        {6, 1, 12, {0, 2}},
        {0, 1, 12, {1, 0}},
        {xlsx::kMaxRow, 1, 12, {1, 0}},
        {6, 0, 12, {1, 0}},
        {6, 5, 4, {1, 0}},
        {6, 1, xlsx::kMaxColumn + 1, {1, 0}},
    };
    for (const auto& p : refused) {
        SCOPED_TRACE(std::to_string(p.first_row) + " " + std::to_string(p.first_column) + ":" +
                     std::to_string(p.last_column));
        EXPECT_THROW(RowMap{p}, xlsx::Error);
    }
    const RowMap last({xlsx::kMaxRow - 1, 1, xlsx::kMaxColumn, {1, 0}});
    EXPECT_EQ(last.destination(xlsx::kMaxRow), xlsx::kMaxRow - 1);
}

TEST(RowMoves, ElementRefsMoveInPlaceAndTheRestOfTheTextStaysAsWritten)
{
    const RowMap map(kSort);
    const std::string xml =
        R"(<comments xmlns="main"><commentList>)"
        "<!-- <comment ref=\"F6\"> in a remark stays -->"
        R"(<comment ref="F9" authorId="0"><text><t>a &lt;b&gt;</t></text></comment>)"
        R"(<x:comment shapeId='0' ref='B6'><text/></x:comment>)"
        R"(<commentary ref="F7"/><threadedComment ref="F8"/>)"
        R"(<comment ref="N7"/><comment ref="F4"/><comment ref="not a cell"/>)"
        R"(<comment ref="E6:E7"/></commentList></comments>)";
    std::vector<std::string> stuck;
    const std::string moved = xlsx::detail::move_element_refs(xml, "comment", map, "note", stuck);
    EXPECT_EQ(moved, R"(<comments xmlns="main"><commentList>)"
                     "<!-- <comment ref=\"F6\"> in a remark stays -->"
                     R"(<comment ref="F6" authorId="0"><text><t>a &lt;b&gt;</t></text></comment>)"
                     R"(<x:comment shapeId='0' ref='B7'><text/></x:comment>)"
                     R"(<commentary ref="F7"/><threadedComment ref="F8"/>)"
                     R"(<comment ref="N7"/><comment ref="F4"/><comment ref="not a cell"/>)"
                     R"(<comment ref="E6:E7"/></commentList></comments>)");
    EXPECT_EQ(stuck, std::vector<std::string>{"note E6:E7"});
    EXPECT_THROW(xlsx::detail::move_element_refs("<comment ref=\"F9\"", "comment", map, "", stuck),
                 std::runtime_error);
}

// A legacy drawing in the form Excel writes: line breaks inside the Anchor, single quotes.
std::string drawing(int note_row, const char* note_anchor)
{
    return std::string(R"(<xml xmlns:v="urn:schemas-microsoft-com:vml")") +
           R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)" + "\n" +
           R"( <v:shape id="_x0000_s1025" style='position:absolute;visibility:hidden'>)" +
           "\n  <v:textbox><div style='text-align:left'></div></v:textbox>\n" +
           R"(  <x:ClientData ObjectType="Note">)" +
           "\n   <x:MoveWithCells/>\n   <x:Anchor>\n    " + note_anchor +
           "</x:Anchor>\n   <x:Row>" + std::to_string(note_row) +
           "</x:Row>\n   <x:Column>5</x:Column>\n  </x:ClientData>\n </v:shape>" +
           R"(<v:shape id="_x0000_s1026"><x:ClientData ObjectType="Note">)" +
           "<x:Anchor>6, 15, 2, 10, 8, 15, 6, 4</x:Anchor><x:Row>3</x:Row>" +
           "<x:Column>5</x:Column></x:ClientData></v:shape>" +
           R"(<v:shape id="_x0000_s1027"><x:ClientData ObjectType="Button">)" +
           "<x:Anchor>6, 15, 7, 10, 8, 15, 8, 4</x:Anchor><x:Row>8</x:Row>" +
           "<x:Column>5</x:Column></x:ClientData></v:shape>\n</xml>";
}

TEST(RowMoves, NoteShapesFollowTheirCellAndOtherShapesStay)
{
    const RowMap map(kSort);
    // The note on F9 (zero-based row 8) goes to F6; its box, rows 7 to 11, goes up three rows.
    EXPECT_EQ(xlsx::detail::move_note_shapes(drawing(8, "6, 15, 7, 10, 8, 15, 11, 4"), map),
              drawing(5, "6, 15, 4, 10, 8, 15, 8, 4"));
    // Box rows past the sheet's end are left as written (F6 goes one row down to F7).
    EXPECT_EQ(xlsx::detail::move_note_shapes(
                  drawing(5, "6, 15, 9223372036854775807, 10, 8, 15, 1048576, 4"), map),
              drawing(6, "6, 15, 9223372036854775807, 10, 8, 15, 1048576, 4"));
    // In a row that stays, or with a cell it cannot read, a note stays as it is.
    for (const std::string& same :
         {drawing(9, "6, 15, 8, 10, 8, 15, 12, 4"), drawing(-1, "1, 2, 3"),
          std::string("<xml><x:ClientData ObjectType=\"Note\"><x:Row>x</x:Row></x:ClientData>")})
        EXPECT_EQ(xlsx::detail::move_note_shapes(same, map), same);
    EXPECT_THROW(xlsx::detail::move_note_shapes("<xml><x:Row>8</x:Row", map), std::runtime_error);
}

// The top and bottom rows of the first note's Anchor in a drawing().
std::pair<long, long> first_box_rows(const std::string& vml)
{
    const auto open = vml.find("<x:Anchor>") + 10;
    std::istringstream fields(vml.substr(open, vml.find('<', open) - open));
    long n[8] = {};
    char comma = 0;
    for (long& v : n)
        fields >> v >> comma;
    return {n[2], n[6]};
}

// Spreadsheet programs may anchor a note's box far from its cell: LibreOffice puts every box of
// a sheet in its first rows. Moving with its cell, a box keeps its height, and one that would
// leave the sheet stops at its first (zero-based 0) or last row.
TEST(RowMoves, NoteBoxesMoveWholeAndStopAtTheSheetsEdgeWithTheirHeight)
{
    const RowMap map(kSort); // F9 goes three rows up to F6, F6 one row down to F7
    struct Case {
        const char* what;
        int row;
        const char* anchor;
        int row_after;
        const char* anchor_after;
    };
    const Case cases[] = {
        {"up past the top", 8, "1, 15, 1, 10, 3, 15, 2, 4", 5, "1, 15, 0, 10, 3, 15, 1, 4"},
        {"up from the top", 8, "2, 11, 0, 4, 4, 29, 4, 15", 5, "2, 11, 0, 4, 4, 29, 4, 15"},
        {"up within", 8, "6, 15, 4, 10, 8, 15, 7, 4", 5, "6, 15, 1, 10, 8, 15, 4, 4"},
        {"down from the top", 5, "1, 15, 0, 10, 3, 15, 3, 4", 6, "1, 15, 1, 10, 3, 15, 4, 4"},
        {"down past the end", 5, "1, 15, 1048573, 10, 3, 15, 1048575, 4", 6,
         "1, 15, 1048573, 10, 3, 15, 1048575, 4"},
        {"one row past the end", 8, "1, 15, 2, 10, 3, 15, 1048576, 4", 5,
         "1, 15, 2, 10, 3, 15, 1048576, 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string moved = xlsx::detail::move_note_shapes(drawing(c.row, c.anchor), map);
        EXPECT_EQ(moved, drawing(c.row_after, c.anchor_after));
        const auto [top, bottom] = first_box_rows(moved);
        EXPECT_GT(bottom, top);
    }
}

} // namespace
