// Where cell ranges, comment refs and note shapes go when the rows of a block change places.
#include "xlsx/row_moves.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
    // One whose box starts above the sheet's top keeps it at the top.
    EXPECT_EQ(xlsx::detail::move_note_shapes(drawing(8, "6, 15, 1, 10, 8, 15, 9, 4"), map),
              drawing(5, "6, 15, 0, 10, 8, 15, 6, 4"));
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

} // namespace
