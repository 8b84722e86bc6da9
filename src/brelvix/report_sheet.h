#pragma once

// The report's sheets built in memory before the workbook is written once.

#include <cstdint>
#include <map>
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
    HAlign horizontal = HAlign::General;
    VAlign vertical = VAlign::Bottom;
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

struct CellStyle {
    Font font = Font::Default;
    Alignment alignment{};
    bool border = false; // thin on the four sides
    NumFormat format = NumFormat::General;
    bool operator==(const CellStyle&) const = default;
    std::uint32_t key() const;
};

struct Cell {
    // An Amount is a Number that also keeps its exact value, units * 10^-scale,
    // so that sums of amounts are exact.
    enum class Kind : std::uint8_t { Empty, Text, Number, Integer, DateTime, Bool, Amount };
    Kind kind = Kind::Empty;
    CellStyle style{};
    std::uint8_t scale = 0; // Amount
    union {
        double number = 0;  // Number, Integer, Bool (0 or 1); DateTime: days since 1970-01-01
        std::int64_t units; // Amount
    };
    std::string text;

    // The value a Number, Amount, Integer or Bool shows.
    double value() const;

    bool is_number() const { return kind == Kind::Number || kind == Kind::Amount; }

    bool has_value() const { return kind != Kind::Empty; }
    static Cell of_text(std::string s)
    {
        Cell c;
        if (!s.empty()) {
            c.kind = Kind::Text;
            c.text = std::move(s);
        }
        return c;
    }
    static Cell of_number(double v)
    {
        Cell c;
        c.kind = Kind::Number;
        c.number = v;
        return c;
    }
    // The amount units * 10^-scale, shown as the nearest double.
    static Cell of_amount(std::int64_t units, int scale);
    static Cell of_integer(long long v)
    {
        Cell c;
        c.kind = Kind::Integer;
        c.number = static_cast<double>(v);
        return c;
    }
    static Cell of_date(std::int32_t days)
    {
        Cell c;
        c.kind = Kind::DateTime;
        c.number = days;
        c.style.format = NumFormat::DateTime;
        return c;
    }
    static Cell of_bool(bool v)
    {
        Cell c;
        c.kind = Kind::Bool;
        c.number = v ? 1 : 0;
        return c;
    }
};

// The value's text form whose length sizes a column: a text as it stands, a
// decimal number in its shortest round-trip form with at least one decimal
// ("1000.0"), a whole count as digits, a date as "2024-01-31 00:00:00",
// true/false as "True"/"False"; empty for an empty cell.
std::string plain_text(const Cell& cell);
// Number of characters (code points) of a UTF-8 text.
size_t char_count(std::string_view s);
// char_count(plain_text(cell)), without building the text of a text cell.
size_t plain_text_length(const Cell& cell);

using Row = std::vector<Cell>;

// One sheet. Rows and columns count from 1. A cell exists once it is written
// or styled; the used extent is the highest row and column holding a cell,
// at least 1 x 1 as for an empty sheet.
class Sheet {
public:
    explicit Sheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    int max_row() const;
    int max_column() const { return max_column_ > 0 ? max_column_ : 1; }

    // The cell, created (empty, unstyled) when missing.
    Cell& cell(int row, int column);
    // The cell when it exists, else null.
    const Cell* find(int row, int column) const;
    Cell* find(int row, int column);

    // Inserts `count` empty rows before `row`; later rows move down.
    void insert_rows(int row, int count);
    // Deletes `count` columns from `column`; columns to their right move left.
    void delete_columns(int column, int count);

    // Direct access for the operations that rebuild a sheet in one pass.
    std::vector<Row>& rows() { return rows_; }
    const std::vector<Row>& rows() const { return rows_; }
    void recompute_extent();

    void set_width(int column, double width) { widths_[column] = width; }
    const std::map<int, double>& widths() const { return widths_; }

private:
    std::string name_;
    std::vector<Row> rows_; // rows_[r - 1][c - 1]
    int max_column_ = 0;
    std::map<int, double> widths_;
};

// "A" for 1, "AA" for 27; and back.
std::string column_letter(int column);
int column_number(std::string_view letters);

} // namespace brelvix
