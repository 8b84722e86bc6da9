#pragma once

// The to-do processor's description of the to-do sheet (CONFIG): columns, sort order, number
// formats, formulas, styles and default values.
#include "update_formula/todo_sheet.h"
#include "xlsx/style.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace update_formula {

// One key of the row order: the column, how its value is compared ("string", "date",
// "priority"), and whether a numeric key runs backwards (absent means ascending).
struct SortKey {
    std::string col_letter;
    std::string type;
    std::optional<bool> reverse;
};

struct Formats {
    std::string date;          // A
    std::string time;          // B, and C when it holds an end time
    std::string time_long;     // H
    std::string decimal_short; // J
    std::string text;          // C and I when emptied
    std::string priority;      // I on planned rows
};

// Templates in which "{row}" stands for the row that receives the formula.
struct Formulas {
    std::string D;
    std::string J;
};

struct Styles {
    xlsx::Fill active_fill;
    xlsx::Font active_font;
    xlsx::Font planned_font;
    xlsx::Border default_border;
    xlsx::Alignment right_align;
    xlsx::Alignment center_align;
};

struct DefaultValues {
    double G = 15.0;
    std::string L;
    int I_priority = 1;
};

// The description of the to-do sheet, its entries in their fixed order.
struct Config {
    std::string sheet_name;
    int data_start_row = TODO_SHEET.data_start_row;
    std::vector<std::string> columns_to_process;
    std::vector<std::string> key_columns_for_last_row;
    std::vector<SortKey> sort_config;
    std::vector<std::pair<std::string, int>> col_indices; // letter -> 1-based column, in order
    Formats formats;
    Formulas formulas;
    Styles styles;
    DefaultValues default_values;

    // The column number of an upper-case letter, or empty when the description lacks it.
    std::optional<int> col_index(const std::string& letter) const;
};

// A fresh copy of the to-do sheet description.
Config make_config();

// The to-do sheet description the program uses; never changed once built.
extern const Config CONFIG;

// A formula template with every "{row}" replaced by the row number.
std::string formula_for_row(const std::string& formula_template, int row);

} // namespace update_formula
