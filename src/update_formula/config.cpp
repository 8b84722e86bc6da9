#include "update_formula/config.h"

namespace update_formula {

namespace {

xlsx::Font font_with_colour(const char* rgb)
{
    xlsx::Font font;
    font.color = xlsx::Color::from_rgb(rgb);
    return font;
}

xlsx::Side thin()
{
    xlsx::Side side;
    side.style = "thin";
    return side;
}

Styles make_styles()
{
    Styles s;
    s.active_fill.pattern_type = "solid";
    s.active_fill.fg_color = xlsx::Color::from_rgb("215381");
    s.active_font = font_with_colour("FFFFFF");
    s.planned_font = font_with_colour("165BD8");
    s.default_border.left = thin();
    s.default_border.right = thin();
    s.default_border.top = thin();
    s.default_border.bottom = thin();
    s.right_align.horizontal = "right";
    s.center_align.horizontal = "center";
    return s;
}

} // namespace

// Compares case-sensitively, so "a" finds nothing; ExcelProcessor::_get_col_index upper-cases the
// letter first.
std::optional<int> Config::col_index(const std::string& letter) const
{
    for (const auto& [key, index] : col_indices)
        if (key == letter)
            return index;
    return std::nullopt;
}

Config make_config()
{
    Config c;
    c.sheet_name = TODO_SHEET.sheet_name;
    c.data_start_row = TODO_SHEET.data_start_row;
    // The first and last entries bound the block that is read, checked for merges and bordered, so
    // they must stay the outermost columns.
    c.columns_to_process = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    // A row filled only in other columns, such as one with just the D and J formulas, does not
    // count as the last row.
    c.key_columns_for_last_row = {"A", "B", "E", "F", "L"};
    c.sort_config = {
        {"L", "string", std::nullopt},
        {"A", "date", std::nullopt},
        {"I", "priority", true},
    };
    c.col_indices = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4},  {"E", 5},  {"F", 6},
                     {"G", 7}, {"H", 8}, {"I", 9}, {"J", 10}, {"K", 11}, {"L", 12}};
    // Filled by position: the order must match the fields of Formats.
    c.formats = {"DD/MM/YYYY", "HH:MM", "[HH]:MM:SS", "0.00", "@", "0"};
    c.formulas.D = "=IF(E{row}=\"\",\"\",IFERROR(VLOOKUP(E{row},'BASE DE DONNEE'!$A$2:$C$5100,"
                   "2,FALSE),\"Non trouvé\"))";
    // A G of 90 gives 1.5 here.
    c.formulas.J = "=G{row}/60";
    c.styles = make_styles();
    c.default_values = {15.0, "PLANNED", 1};
    return c;
}

const Config CONFIG = make_config();

// Searches the template and not the output, so an inserted number is never scanned again:
// "=G{row}/60" with row 7 gives "=G7/60". A template without the placeholder comes back unchanged.
std::string formula_for_row(const std::string& formula_template, int row)
{
    static const std::string placeholder = "{row}";
    const std::string number = std::to_string(row);
    std::string out;
    out.reserve(formula_template.size() + 8);
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = formula_template.find(placeholder, pos);
        if (hit == std::string::npos)
            break;
        out.append(formula_template, pos, hit - pos);
        out += number;
        pos = hit + placeholder.size();
    }
    out.append(formula_template, pos);
    return out;
}

} // namespace update_formula
