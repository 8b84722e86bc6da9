/*
 * Checks the sheet model and its formatting operations in memory, without saving a workbook. Small
 * sheets are built cell by cell, an operation is applied, and the result is rendered to one string
 * per row so that a whole layout is compared at once; styles and widths are then read from single
 * cells. The grouping tests share a ledger builder with ten columns, which the grouping turns into
 * eight with headings and subtotals between the entries. The last tests cover the text measures
 * that column widths rest on.
 */
#include "brelvix/excel_exporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using namespace brelvix;
using Kind = Cell::Kind;

// One row of the rendering: "C=X D=TOTAL NX" for the cells holding a value.
std::string render(ConstRowCells row)
{
    // Cells without a value are left out, so a row of empty cells renders as "" whatever its
    // width. The index counts from 0 and the letters from 1: index 2 is printed as "C=".
    std::string s;
    for (size_t c = 0; c < row.size(); ++c) {
        if (!row[c].has_value())
            continue;
        if (!s.empty())
            s += ' ';
        s += column_letter(static_cast<int>(c) + 1) + "=" + plain_text(row[c]);
    }
    return s;
}

std::vector<std::string> render(const Sheet& sheet)
{
    std::vector<std::string> rows;
    for (int r = 1; r <= sheet.row_count(); ++r)
        rows.push_back(render(sheet.row(r)));
    return rows;
}

// One entry of a test ledger. An amount left at nullopt makes an empty cell, which is a different
// input from 0: a 0 is written as a number and prints as "0.0".
struct Entry {
    std::string key; // CompAuxNum, empty for none
    std::string name;
    std::optional<double> debit;
    std::optional<double> credit;
};

// A third parties' ledger as the table writer leaves it: names in row 1,
// entries from row 2 over the ten detail columns.
Sheet ledger(const std::vector<Entry>& entries)
{
    Sheet s("Grand Livre Tiers");
    const char* names[] = {"JournalCode", "EcritureDate", "CompAuxNum", "CompAuxLib",  "PieceRef",
                           "EcritureLib", "Debit",        "Credit",     "type_compte", "Category"};
    for (int c = 0; c < 10; ++c)
        s.cell(1, c + 1) = Cell::of_text(names[c]);
    // EcritureDate, PieceRef and type_compte are never filled, so a rendered entry shows no B or G
    // cell after grouping.
    int r = 2;
    for (const Entry& e : entries) {
        s.cell(r, 1) = Cell::of_text("VT");
        s.cell(r, 3) = Cell::of_text(e.key);
        s.cell(r, 4) = Cell::of_text(e.name);
        s.cell(r, 6) = Cell::of_text("lib");
        s.cell(r, 7) = e.debit ? Cell::of_number(*e.debit) : Cell{};
        s.cell(r, 8) = e.credit ? Cell::of_number(*e.credit) : Cell{};
        s.cell(r, 10) = Cell::of_text("Anomaly");
        ++r;
    }
    return s;
}

// Groups on the key in column 3, takes the headings from the names in column 4 and starts at row
// 2. The column names are removed from the result, so index 0 is the first heading.
std::vector<std::string> grouped(const std::vector<Entry>& entries)
{
    Sheet s = ledger(entries);
    insert_blank_rows_on_change(s, 3, 4, 2);
    auto rows = render(s);
    rows.erase(rows.begin()); // the column names
    return rows;
}

// CompAuxLib and PieceRef, columns 4 and 5 of the ledger, are dropped by the grouping, so the
// former columns 6 to 10 become D to H.
const std::string kHeader = "A=JournalCode B=EcritureDate C=CompAuxNum D=EcritureLib E=Debit "
                            "F=Credit G=type_compte H=Category";

// An entry's amounts keep the form of a float, so 10 is expected as "10.0" and 0 as "0.0".
// Subtotals differ here: when just zeros were added they print "0".
std::string line(const std::string& key, double debit, double credit)
{
    return "A=VT C=" + key + " D=lib E=" + plain_text(Cell::of_number(debit)) +
           " F=" + plain_text(Cell::of_number(credit)) + " H=Anomaly";
}

TEST(GroupThirdParties, OneThirdPartyGetsItsHeadingAndSubtotal)
{
    Sheet s = ledger({{"X", "NX", 10, 0}, {"X", "NX", 0, 4}});
    insert_blank_rows_on_change(s, 3, 4, 2);
    // Two entries become five rows: the names, the heading, both entries and the subtotal, whose
    // balance in G is 10 - 4 = 6. This is why the styles below are looked up in rows 2 and 5.
    EXPECT_EQ(render(s),
              (std::vector<std::string>{kHeader, "C=NX", line("X", 10, 0), line("X", 0, 4),
                                        "D=TOTAL NX E=10.0 F=4.0 G=6.0"}));
    EXPECT_EQ(s.max_column(), 8);
    const Cell& heading = *s.find(2, 3);
    EXPECT_EQ(heading.style.font, Font::GroupHeading);
    EXPECT_EQ(heading.style.alignment, kLeft);
    const Cell& label = *s.find(5, 4);
    EXPECT_EQ(label.style.font, Font::Subtotal);
    EXPECT_EQ(label.style.alignment, kLeft);
    for (int c = 5; c <= 7; ++c) {
        EXPECT_EQ(s.find(5, c)->style.font, Font::Subtotal);
        EXPECT_EQ(s.find(5, c)->style.alignment, kCentered);
    }
}

// Subtotals are summed by key over all the rows down to the break, not over the group alone. The
// second group of X holds one entry of 4, yet its subtotal shows 1 + 4 = 5.
TEST(GroupThirdParties, AKeyComingBackSumsEveryEarlierRowOfThatKey)
{
    EXPECT_EQ(grouped({{"X", "NX", 1, 0}, {"Y", "NY", 2, 0}, {"X", "NX", 4, 0}, {"Z", "NZ", 8, 0}}),
              (std::vector<std::string>{"C=NX", line("X", 1, 0), "D=TOTAL NX E=1.0 F=0 G=1.0",
                                        "C=NY", line("Y", 2, 0), "D=TOTAL NY E=2.0 F=0 G=2.0",
                                        "C=NX", line("X", 4, 0), "D=TOTAL NX E=5.0 F=0 G=5.0",
                                        "C=NZ", line("Z", 8, 0), "D=TOTAL NZ E=8.0 F=0 G=8.0"}));
}

TEST(GroupThirdParties, AnEmptyKeyEndsTheGroupBeforeItAndJoinsTheNext)
{
    // X -> empty records a break; empty -> Y none: the empty-key entry and
    // Y's entry form one group, whose subtotal counts Y's amounts only.
    const std::string empty_key_line = "A=VT D=lib E=2.0 F=0.0 H=Anomaly";
    // The heading takes the name of the group's first entry, N0, while the subtotal takes its key
    // and name from the last one, Y. It therefore shows 4 and not 2 + 4 = 6.
    EXPECT_EQ(
        grouped({{"X", "NX", 1, 0}, {"", "N0", 2, 0}, {"Y", "NY", 4, 0}, {"Z", "NZ", 8, 0}}),
        (std::vector<std::string>{"C=NX", line("X", 1, 0), "D=TOTAL NX E=1.0 F=0 G=1.0", "C=N0",
                                  empty_key_line, line("Y", 4, 0), "D=TOTAL NY E=4.0 F=0 G=4.0",
                                  "C=NZ", line("Z", 8, 0), "D=TOTAL NZ E=8.0 F=0 G=8.0"}));
}

TEST(GroupThirdParties, EmptyAmountsCountAsZero)
{
    const auto rows = grouped({{"X", "NX", std::nullopt, std::nullopt}, {"Y", "NY", 3, 0}});
    // Index 0 is the heading and index 1 the entry without amounts. The sums of nothing print as
    // "0", with no decimal.
    EXPECT_EQ(rows[2], "D=TOTAL NX E=0 F=0 G=0");
    EXPECT_EQ(rows.back(), "D=TOTAL NY E=3.0 F=0 G=3.0");
}

// Subtotals add the entries' exact amounts: binary sums would show
// 0.30000000000000004 and 8434.199999999999, and size the column on that.
TEST(GroupThirdParties, SubtotalsOfAmountsAreExactAndSizeTheColumnOnTheirText)
{
    struct Case {
        std::vector<std::pair<std::int64_t, int>> debits; // units, scale
        std::string total;
    };
    // Each amount is units divided by ten to the scale, so {843410, 2} is 8434.10. Mixed scales
    // are brought together: 0.1 + 0.005 gives 0.105. The last sum is exactly 2469135780246913.56;
    // doubles of that size are 0.5 apart, so it prints with ".5".
    const Case cases[] = {
        {{{10, 2}, {20, 2}}, "0.3"},
        {{{843410, 2}, {10, 2}}, "8434.2"},
        {{{1, 1}, {2, 1}, {-3, 1}}, "0.0"},
        {{{1, 1}, {5, 3}}, "0.105"},
        {{{123456789012345678, 2}, {123456789012345678, 2}}, "2469135780246913.5"},
    };
    for (const Case& c : cases) {
        Sheet s = ledger({});
        int r = 2;
        for (const auto& [units, scale] : c.debits) {
            s.cell(r, 3) = Cell::of_text("X");
            s.cell(r, 4) = Cell::of_text("NX");
            s.cell(r, 7) = Cell::of_amount(units, scale);
            ++r;
        }
        insert_blank_rows_on_change(s, 3, 4, 2);
        // The last group is closed by its subtotal, so the last row holds the total.
        const int total_row = s.max_row();
        EXPECT_EQ(plain_text(*s.find(total_row, 5)), c.total);
        EXPECT_EQ(plain_text(*s.find(total_row, 7)), c.total) << "the balance, credit 0";
        adjust_column_width(s, 1, 1.3);
        // The expected width is worked out again from the texts of the column, heading included.
        // For a total of "0.3" the heading is the longest with 5 characters, giving (5 + 2) * 1.3
        // = 9.1.
        size_t longest = 5; // "Debit"
        for (int k = 2; k <= total_row; ++k)
            if (const Cell* e = s.find(k, 5))
                longest = std::max(longest, plain_text(*e).size());
        EXPECT_EQ(longest, std::max<size_t>(5, c.total.size())) << c.total;
        EXPECT_DOUBLE_EQ(s.widths().at(5), static_cast<double>(longest + 2) * 1.3);
    }
}

// A ledger of a million rows must not be held twice: the grouping moves the
// cells within their array. Every cell keeps its place in the layout: the
// entries their styles, the inserted rows plain empty cells around their
// values, each row as wide as the grouping made it.
TEST(GroupThirdParties, TheLedgerIsRegroupedWhereItsCellsLie)
{
    std::vector<Entry> entries;
    for (int k = 0; k < 12; ++k)
        entries.push_back({k < 8 ? "X" : "Y", k < 8 ? "NX" : "NY", 1, 0});
    Sheet s = ledger(entries);
    // The border marks the cells that exist before the grouping, so that they can be told from the
    // inserted ones afterwards.
    for (int r = 2; r <= s.row_count(); ++r)
        for (Cell& c : s.row(r))
            c.style.border = true;
    const Cell* const cells = s.row(1).data();
    insert_blank_rows_on_change(s, 3, 4, 2);
    EXPECT_EQ(s.row(1).data(), cells) << "the cells stay in their array";

    // Width of each row, and whether it is an entry (its cells bordered).
    std::vector<std::pair<size_t, bool>> layout;
    for (int r = 1; r <= s.row_count(); ++r) {
        const ConstRowCells row = std::as_const(s).row(r);
        // An empty row would otherwise count as bordered, since the loop below would find no cell
        // to contradict it.
        bool bordered = !row.empty();
        for (const Cell& c : row) {
            bordered = bordered && c.style.border;
            if (!c.style.border && !c.has_value()) {
                EXPECT_EQ(c.style, CellStyle{}) << "row " << r;
            }
        }
        layout.emplace_back(row.size(), bordered);
    }
    // The first heading's row is as wide as the names, 8 cells. Between the groups, the subtotal
    // ends at its balance in column 7 and the next heading at column 3. With eight entries of X
    // and four of Y this makes 17 rows.
    std::vector<std::pair<size_t, bool>> expected = {{8, false}, {8, false}};
    expected.insert(expected.end(), 8, {8, true});
    expected.insert(expected.end(), {{7, false}, {3, false}});
    expected.insert(expected.end(), 4, {8, true});
    expected.push_back({7, false});
    EXPECT_EQ(layout, expected);
    EXPECT_EQ(render(s)[10], "D=TOTAL NX E=8.0 F=0 G=8.0");
    EXPECT_EQ(render(s)[11], "C=NY");
}

TEST(SheetOperations, EmptyRowsInsertedAtOnceMoveTheRowsBelowThem)
{
    struct Case {
        // Each insert gives a row number, counted before anything is inserted, and the width of
        // the new row. Inserts at the same row keep their order, and row 4, one past the end,
        // appends. So {2, 4}, {2, 1}, {4, 2} turn the widths 2, 3, 1 into 2, 4, 1, 3, 1, 2.
        std::vector<Sheet::RowInsert> rows;
        std::vector<std::string> expected; // "" for an inserted row of empty cells
        std::vector<size_t> widths;
    };
    // Rows 1 to 3 of widths 2, 3 and 1, their cells named by row and column.
    const Case cases[] = {
        {{}, {"A=a1 B=b1", "A=a2 B=b2 C=c2", "A=a3"}, {2, 3, 1}},
        {{{1, 2}}, {"", "A=a1 B=b1", "A=a2 B=b2 C=c2", "A=a3"}, {2, 2, 3, 1}},
        {{{2, 4}, {2, 1}, {4, 2}},
         {"A=a1 B=b1", "", "", "A=a2 B=b2 C=c2", "A=a3", ""},
         {2, 4, 1, 3, 1, 2}},
        {{{3, 0}, {3, 5}}, {"A=a1 B=b1", "A=a2 B=b2 C=c2", "", "", "A=a3"}, {2, 3, 0, 5, 1}},
        {{{4, 3}}, {"A=a1 B=b1", "A=a2 B=b2 C=c2", "A=a3", ""}, {2, 3, 1, 3}},
    };
    for (const Case& c : cases) {
        Sheet s("S");
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= (r == 1 ? 2 : r == 2 ? 3 : 1); ++col) {
                Cell& cell = s.cell(r, col);
                cell = Cell::of_text(std::string(1, static_cast<char>('a' + col - 1)) +
                                     std::to_string(r));
                cell.style.font = Font::Header;
            }
        // Every row at its own width, as a ledger's rows are.
        Sheet fixture("S");
        for (int r = 1; r <= 3; ++r) {
            Row row;
            for (const Cell& cell : s.row(r))
                if (cell.has_value())
                    row.push_back(cell);
            fixture.append_row(std::move(row));
        }
        fixture.recompute_extent();
        fixture.insert_empty_rows(c.rows);
        EXPECT_EQ(render(fixture), c.expected);
        std::vector<size_t> widths;
        for (int r = 1; r <= fixture.row_count(); ++r) {
            widths.push_back(fixture.row(r).size());
            // Styles travel with their cells: the moved ones keep the header font, and the
            // inserted ones have the default font.
            for (const Cell& cell : fixture.row(r))
                EXPECT_EQ(cell.style.font, cell.has_value() ? Font::Header : Font::Default);
        }
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(fixture.max_column(),
                  static_cast<int>(*std::max_element(widths.begin(), widths.end())));
    }
}

TEST(PlainText, AsTheOriginalPrintedEachValue)
{
    // Numbers print as Python prints floats: whole values keep ".0", and an exponent takes over
    // from 1e16 up and below 0.0001. Dates carry their midnight time, so each one measures 19
    // characters.
    const std::vector<std::pair<Cell, std::string>> cases = {
        {Cell::of_number(1000), "1000.0"},
        {Cell::of_number(0.1 + 0.2), "0.30000000000000004"},
        {Cell::of_number(-12.5), "-12.5"},
        {Cell::of_number(1e16), "1e+16"},
        {Cell::of_number(123456789012345.6), "123456789012345.6"},
        {Cell::of_number(0.0001), "0.0001"},
        {Cell::of_number(0.00001), "1e-05"},
        {Cell::of_integer(12), "12"},
        {Cell::of_bool(true), "True"},
        {Cell::of_bool(false), "False"},
        {Cell::of_date(days_from_civil(2024, 1, 31)), "2024-01-31 00:00:00"},
        {Cell::of_text("Créances"), "Créances"},
        {Cell{}, ""},
    };
    for (const auto& [cell, text] : cases)
        EXPECT_EQ(plain_text(cell), text);
    // Characters are counted, not bytes: the é takes two bytes and the € three, so this text has
    // 13 bytes.
    EXPECT_EQ(char_count("Créances €"), 10u);
}

TEST(ColumnWidth, LongestTextFromStartRowPlusTwoTimesTheFactor)
{
    Sheet s("S");
    s.cell(1, 1) = Cell::of_text("a title far longer than the rest");
    s.cell(2, 1) = Cell::of_text("0123456789");
    s.cell(3, 1) = Cell::of_text("Créances");
    s.cell(2, 2) = Cell::of_date(days_from_civil(2024, 1, 31));
    s.cell(2, 3) = Cell::of_number(1000);
    s.cell(1, 4) = Cell::of_text("above the start row only");
    adjust_column_width(s, 2, 1.3);
    // From row 2, column A has a longest text of 10 characters: (10 + 2) * 1.3 = 15.6. The date in
    // B has 19, which gives 27.3, and "1000.0" in C has 6. D has no text from row 2 on, so the two
    // extra characters alone remain.
    EXPECT_DOUBLE_EQ(s.widths().at(1), 15.6);
    EXPECT_DOUBLE_EQ(s.widths().at(2), 27.3);
    EXPECT_DOUBLE_EQ(s.widths().at(3), 8 * 1.3);
    EXPECT_DOUBLE_EQ(s.widths().at(4), 2 * 1.3);
    // By default the factor is 1.2 and row 1 is still left out: column D gives 2 * 1.2 = 2.4.
    adjust_column_width(s);
    EXPECT_DOUBLE_EQ(s.widths().at(4), 2.4);
}

TEST(SheetOperations, NumberFormatsSkipEmptyCellsAndRowsAboveTheStart)
{
    Sheet s("S");
    for (int r = 1; r <= 4; ++r)
        s.cell(r, 1) = Cell::of_number(r);
    s.cell(4, 1) = Cell{};
    // Positions count from 0, so 0 is column A, and without a start row the format begins at row
    // 3.
    apply_number_format(s, {0}, NumFormat::Euro);
    EXPECT_EQ(s.find(2, 1)->style.format, NumFormat::General);
    EXPECT_EQ(s.find(3, 1)->style.format, NumFormat::Euro);
    EXPECT_EQ(s.find(4, 1)->style.format, NumFormat::General);
}

TEST(SheetOperations, FormatWorksheetCentresFromRowOneAndFormatsFromRowThree)
{
    Sheet s("S");
    s.cell(1, 1) = Cell::of_text("title");
    s.cell(2, 1) = Cell::of_number(1);
    s.cell(2, 2) = Cell::of_number(2);
    s.cell(3, 1) = Cell::of_number(3);
    // Position lists and formats are paired in order. The second list, {1}, has no format beside
    // it and is passed over, so column B stays General.
    format_worksheet(s, {"A"}, {{0}, {1}}, {NumFormat::Date}, 2, 1.3);
    EXPECT_EQ(s.find(1, 1)->style.alignment, kCentered);
    EXPECT_EQ(s.find(2, 1)->style.format, NumFormat::General);
    EXPECT_EQ(s.find(3, 1)->style.format, NumFormat::Date);
    EXPECT_EQ(s.find(2, 2)->style.format, NumFormat::General) << "surplus positions ignored";
    // The title in row 1 is centred like the rest of column A but stays outside the borders.
    EXPECT_FALSE(s.find(1, 1)->style.border);
    EXPECT_TRUE(s.find(3, 2)->style.border) << "borders reach the empty cells too";
}

TEST(SheetOperations, EachTitleGoesOnTop)
{
    Sheet s("S");
    s.cell(1, 1) = Cell::of_text("CompteNum");
    add_title_to_sheet(s, "first.txt", Font::LedgerTitle);
    add_title_to_sheet(s, "second.txt", Font::LedgerTitle);
    // Each title is inserted above row 1 and pushes the earlier content down, so the last one
    // added is read first.
    EXPECT_EQ(render(s), (std::vector<std::string>{"A=Résultats de l'analyse du fichier second.txt",
                                                   "A=Résultats de l'analyse du fichier first.txt",
                                                   "A=CompteNum"}));
    EXPECT_EQ(s.find(1, 1)->style.font, Font::LedgerTitle);
}

TEST(SheetOperations, AnEmptySheetHasTheExtentOfOneCell)
{
    Sheet s("S");
    EXPECT_EQ(s.max_row(), 1);
    EXPECT_EQ(s.max_column(), 1);
    // On an empty sheet the border creates cell A1. Aligning column B then widens the extent to
    // two columns without adding a row.
    apply_borders(s);
    apply_alignment(s, "B", kCentered);
    EXPECT_TRUE(s.find(1, 1)->style.border);
    EXPECT_EQ(s.max_column(), 2);
    EXPECT_EQ(s.max_row(), 1);
}

} // namespace

namespace {

TEST(CellTexts, MeasuredOnceForTheWidthAndTheWriter)
{
    struct Case {
        std::string text;
        std::uint32_t chars;
        // False in these cases for markup characters, for blanks or line breaks at either end, for
        // control characters, broken UTF-8 and U+FFFE, and for texts past the 32767 characters an
        // Excel cell holds.
        bool plain_xml;
    };
    // The first literal is split after \xA9 because a hexadecimal escape takes in every hex digit
    // that follows, and the "a" of "ances" is one.
    const Case cases[] = {
        {"Cr\xC3\xA9"
         "ances \xE2\x82\xAC",
         10, true},
        {"A & B", 5, false},
        {"<x>", 3, false},
        {" lead", 5, false},
        {"trail\n", 6, false},
        {"ctl\x01", 4, false},
        {"caf\xE9", 4, false},      // no UTF-8
        {"\xEF\xBF\xBE", 1, false}, // U+FFFE
        {std::string(32767, 'x'), 32767, true},
        {std::string(32768, 'x'), 32768, false},
    };
    for (const Case& c : cases) {
        const Cell owned = Cell::of_text(c.text);
        // The borrowing cell is given the address of this view, so the view and the bytes of
        // `c.text` are both kept alive until the last check on it.
        const std::string_view kept = c.text;
        const Cell borrowed = Cell::of_borrowed_text(&kept);
        for (const Cell* cell : {&owned, &borrowed}) {
            EXPECT_EQ(cell->text(), c.text);
            EXPECT_EQ(cell->text_measure().chars, c.chars) << c.text.substr(0, 20);
            EXPECT_EQ(cell->text_measure().plain_xml, c.plain_xml) << c.text.substr(0, 20);
            EXPECT_EQ(plain_text_length(*cell), c.chars);
        }
    }
}

TEST(CellTexts, CopiesShareTheTextWhichLivesAsLongAsOneOfThem)
{
    Cell first = Cell::of_text("partag\xC3\xA9");
    Cell copy = first;
    EXPECT_EQ(copy.text().data(), first.text().data()) << "one copy of the bytes";
    // Overwriting the first cell must not release the bytes, which the copy still shares.
    first = Cell::of_number(1);
    Cell moved = std::move(copy);
    EXPECT_EQ(moved.text(), "partag\xC3\xA9");
    EXPECT_FALSE(copy.has_value()); // NOLINT(bugprone-use-after-move): a move empties the cell
    EXPECT_EQ(Cell::of_borrowed_text(nullptr).kind, Cell::Kind::Empty);
    EXPECT_EQ(Cell::of_text(std::string_view()).kind, Cell::Kind::Empty);
}

// Amount widths are worked out from the digits: the same as the text.
TEST(PlainText, AmountLengthsAreThoseOfTheirText)
{
    // Edges of the length: zero, the sign, dropped zeros ({100, 2} prints "1.0"), small values
    // that turn to an exponent ({1, 5} prints "1e-05"), and more digits than a double can give
    // back.
    const std::pair<std::int64_t, int> amounts[] = {{0, 2},
                                                    {7, 2},
                                                    {-94, 2},
                                                    {100, 2},
                                                    {123456, 2},
                                                    {-1, 4},
                                                    {12345, 4},
                                                    {1, 5},
                                                    {1, 6},
                                                    {999999999999999, 2},
                                                    {123456789012345678, 2},
                                                    {-1000000, 3},
                                                    {5, 0},
                                                    {-50, 1}};
    for (const auto& [units, scale] : amounts) {
        const Cell c = Cell::of_amount(units, scale);
        EXPECT_EQ(plain_text_length(c), plain_text(c).size()) << plain_text(c);
    }
}

} // namespace
