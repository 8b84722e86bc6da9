#pragma once

// The report's sheets built in memory before the workbook is written once.

#include "brelvix/cell_text.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The report's sheets as they are built in memory before the workbook is
// written once: cells with their values and styles, the used extent and the
// column widths.
namespace brelvix {

enum class Font : std::uint8_t {
    Default,
    Header,       // bold: the column names of a written table
    SectionTitle, // bold, size 14
    LedgerTitle,  // bold, single underline, colour 264468, size 13
    GroupHeading, // bold, size 12, colour 0B53C7, single underline
    Subtotal,     // bold, size 12
};

enum class HAlign : std::uint8_t { General, Left, Center };
enum class VAlign : std::uint8_t { Bottom, Top, Center };

struct Alignment {
    HAlign horizontal : 2 = HAlign::General;
    VAlign vertical : 2 = VAlign::Bottom;
    bool operator==(const Alignment&) const = default;
};

inline constexpr Alignment kCentered{HAlign::Center, VAlign::Center};
inline constexpr Alignment kLeft{HAlign::Left, VAlign::Center};

// The number formats the report uses; General is the spreadsheet's default.
enum class NumFormat : std::uint8_t { General, Euro, ShortEuro, Date, DateTime, IsoDate };
std::string_view num_format_text(NumFormat f);

inline constexpr std::string_view kEuroFormat =
    "_-#,##0.00\xE2\x82\xAC_-;-#,##0.00\xE2\x82\xAC_-;_-* \"-\"??_-;_-@_-";
inline constexpr std::string_view kShortEuroFormat = "_-#,##0.00\xE2\x82\xAC_-";
inline constexpr std::string_view kDateFormat = "DD/MM/YY";

// Three bytes: a sheet of a million rows holds millions of them.
struct CellStyle {
    Font font : 3 = Font::Default;
    Alignment alignment{};
    bool border : 1 = false; // thin on the four sides
    NumFormat format : 3 = NumFormat::General;
    bool operator==(const CellStyle&) const = default;
    std::uint32_t key() const;
};

// One cell: twelve bytes whatever it holds. A text is shared (CellText) with
// every other cell showing the same text where the sheets were built from the
// same value, or borrowed from where it is kept (of_borrowed_text).
struct Cell {
    // An Amount is a Number that also keeps its exact value, units * 10^-scale,
    // so that sums of amounts are exact.
    enum class Kind : std::uint8_t { Empty, Text, Number, Integer, DateTime, Bool, Amount };
    Kind kind : 3 = Kind::Empty;
    std::uint8_t scale : 5 = 0; // Amount; for a Text, the kBorrowed flags
    CellStyle style{};

    Cell() = default;
    Cell(const Cell& o) : kind(o.kind), scale(o.scale), style(o.style)
    {
        std::memcpy(payload_, o.payload_, sizeof payload_);
        if (owns_text())
            load<const CellText*>()->acquire();
    }
    Cell(Cell&& o) noexcept : kind(o.kind), scale(o.scale), style(o.style)
    {
        std::memcpy(payload_, o.payload_, sizeof payload_);
        o.kind = Kind::Empty;
    }
    Cell& operator=(const Cell& o)
    {
        if (this != &o) {
            Cell copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Cell& operator=(Cell&& o) noexcept
    {
        if (this != &o) {
            drop_text();
            kind = o.kind;
            scale = o.scale;
            style = o.style;
            std::memcpy(payload_, o.payload_, sizeof payload_);
            o.kind = Kind::Empty;
        }
        return *this;
    }
    ~Cell() { drop_text(); }

    // The value a Number, Amount, Integer or Bool shows.
    double value() const;
    // Number, Integer, Bool (0 or 1); DateTime: days since 1970-01-01.
    double number() const { return load<double>(); }
    // Amount.
    std::int64_t units() const { return load<std::int64_t>(); }
    // The text of a Text cell, empty for the others.
    std::string_view text() const
    {
        if (kind != Kind::Text)
            return {};
        return (scale & kBorrowed) != 0 ? *load<const std::string_view*>()
                                        : load<const CellText*>()->view();
    }
    // CellText::chars() and plain_xml() of the text of a Text cell.
    CellText::Measure text_measure() const
    {
        if ((scale & kBorrowed) != 0) {
            const std::string_view t = *load<const std::string_view*>();
            return {(scale & kAscii) != 0 ? static_cast<std::uint32_t>(t.size())
                                          : CellText::measure(t).chars,
                    (scale & kPlainXml) != 0};
        }
        const CellText* t = load<const CellText*>();
        return {t->chars(), t->plain_xml()};
    }

    bool is_number() const { return kind == Kind::Number || kind == Kind::Amount; }

    bool has_value() const { return kind != Kind::Empty; }
    // A text cell, or an empty cell for an empty text.
    static Cell of_text(std::string_view s)
    {
        Cell c;
        if (!s.empty()) {
            c.kind = Kind::Text;
            c.store(CellText::make(s));
        }
        return c;
    }
    // A cell showing a text shared with others (held once more); an empty
    // cell for null or an empty text.
    static Cell of_text(const CellText* shared)
    {
        Cell c;
        if (shared != nullptr && !shared->view().empty()) {
            shared->acquire();
            c.kind = Kind::Text;
            c.store(shared);
        }
        return c;
    }
    // A cell showing the text at `text`, which must stay where it is, its
    // bytes unchanged, for as long as the cell or a copy of it lives; an
    // empty cell for null or an empty text.
    static Cell of_borrowed_text(const std::string_view* text);
    static Cell of_number(double v) { return with(Kind::Number, v); }
    // The amount units * 10^-scale, shown as the nearest double.
    static Cell of_amount(std::int64_t units, int scale);
    static Cell of_integer(long long v) { return with(Kind::Integer, static_cast<double>(v)); }
    static Cell of_date(std::int32_t days)
    {
        Cell c = with(Kind::DateTime, days);
        c.style.format = NumFormat::DateTime;
        return c;
    }
    static Cell of_bool(bool v) { return with(Kind::Bool, v ? 1 : 0); }

private:
    template <typename T> T load() const
    {
        T v;
        std::memcpy(&v, payload_, sizeof v);
        return v;
    }
    template <typename T> void store(T v) { std::memcpy(payload_, &v, sizeof v); }
    static Cell with(Kind kind, double v)
    {
        Cell c;
        c.kind = kind;
        c.store(v);
        return c;
    }
    // A borrowed text is measured once, when the cell is made: whether it
    // is plain XML, and whether it is ASCII (its characters, its bytes).
    static constexpr std::uint8_t kBorrowed = 1, kPlainXml = 2, kAscii = 4;
    bool owns_text() const { return kind == Kind::Text && (scale & kBorrowed) == 0; }
    void drop_text()
    {
        if (owns_text())
            load<const CellText*>()->release();
    }

    // The double, the amount's units or the text's address, as bytes: the
    // cell keeps four-byte alignment and so its twelve bytes.
    std::uint32_t payload_[2] = {0, 0};
};
static_assert(sizeof(Cell) == 12, "a cell costs twelve bytes");

// The value's text form whose length sizes a column: a text as it stands, a
// decimal number in its shortest round-trip form with at least one decimal
// ("1000.0"), a whole count as digits, a date as "2024-01-31 00:00:00",
// true/false as "True"/"False"; empty for an empty cell.
std::string plain_text(const Cell& cell);
// Number of characters (code points) of a UTF-8 text.
size_t char_count(std::string_view s);
// char_count(plain_text(cell)), without building the text of a text cell.
size_t plain_text_length(const Cell& cell);

// A row being built before it joins a sheet.
using Row = std::vector<Cell>;
// A row of a sheet: its cells from column A, as many as were written.
using RowCells = std::span<Cell>;
using ConstRowCells = std::span<const Cell>;

// One sheet. Rows and columns count from 1. A cell exists once it is written
// or styled; the used extent is the highest row and column holding a cell,
// at least 1 x 1 as for an empty sheet. The cells lie row after row in one
// array (a million-row ledger costs its cells and four bytes a row).
class Sheet {
public:
    explicit Sheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    int max_row() const;
    int max_column() const { return max_column_ > 0 ? max_column_ : 1; }

    // The cell, created (empty, unstyled) when missing. A row that grows
    // grows at once to the sheet's width, so that styling a column cell by
    // cell moves the rows below it once.
    Cell& cell(int row, int column);
    // The cell when it exists, else null.
    const Cell* find(int row, int column) const;
    Cell* find(int row, int column);

    // Inserts `count` empty rows before `row`; later rows move down.
    void insert_rows(int row, int count);
    // Deletes `count` columns from `column`; columns to their right move left.
    void delete_columns(int column, int count);
    // A row to insert: `width` empty cells before the row `before` as
    // numbered now (row_count() + 1 for after the last row).
    struct RowInsert {
        std::uint32_t before;
        std::uint32_t width;
    };
    // Inserts the rows at once, in their order, which must not decrease in
    // `before` (each 1 to row_count() + 1): the rows held move down, each
    // cell once, within the cells' array when it has room, so that a large
    // sheet is never held twice.
    void insert_empty_rows(std::span<const RowInsert> rows);

    // Rows held, empty rows at the end included.
    int row_count() const { return static_cast<int>(ends_.size()); }
    // The cells of a row that exists (1 <= row <= row_count()).
    RowCells row(int row);
    ConstRowCells row(int row) const;
    // The cells of the row, made to hold at least `width` cells as cell()
    // makes them.
    RowCells row_of_width(int row, int width);
    // Appends a row of the cells (moved from).
    void append_row(Row&& cells);
    void append_row(std::span<Cell> cells);
    // Appends `count` rows of `width` empty cells each.
    void append_empty_rows(size_t count, size_t width);
    // Room for `rows` more rows of `cells` cells in all.
    void reserve(size_t rows, size_t cells);
    // Sets the used extent from the rows held, after cells were put in
    // through row() or a row appended.
    void recompute_extent();

    void set_width(int column, double width) { widths_[column] = width; }
    const std::map<int, double>& widths() const { return widths_; }

private:
    size_t row_begin(size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }

    std::string name_;
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> ends_; // ends_[r - 1]: past the last cell of row r
    int max_column_ = 0;
    std::map<int, double> widths_;
};

// "A" for 1, "AA" for 27; and back.
std::string column_letter(int column);
int column_number(std::string_view letters);

} // namespace brelvix
