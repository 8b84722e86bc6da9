/*
 * Checks the ready-made CONFIG object against literal values, so a changed default fails here
 * before it reaches a user's sheet. One test expands the formula templates for a sample row; the
 * other covers the sheet's layout, formats, default values and colours.
 */
#include "update_formula/config.h"

#include <gtest/gtest.h>

namespace update_formula {
namespace {

// Typed out in full: these texts land in the user's workbook as they are.
TEST(Config, FormulaTemplatesGiveTheRowsFormulas)
{
    EXPECT_EQ(formula_for_row(CONFIG.formulas.J, 15), "=G15/60");
    // The looked-up cell follows the row (E15), while the table's range is absolute and stays
    // $A$2:$C$5100.
    EXPECT_EQ(formula_for_row(CONFIG.formulas.D, 15),
              "=IF(E15=\"\",\"\",IFERROR(VLOOKUP(E15,'BASE DE DONNEE'!$A$2:$C$5100,2,FALSE),"
              "\"Non trouvé\"))");
}

TEST(Config, DescribesTheToDoSheet)
{
    EXPECT_EQ(CONFIG.sheet_name, "daily-bot");
    EXPECT_EQ(CONFIG.data_start_row, 6);
    ASSERT_EQ(CONFIG.col_indices.size(), 12u);
    // Column numbers start at 1: at k = 11 the letter is 'L' and the number 12.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(CONFIG.col_indices[k].first, std::string(1, static_cast<char>('A' + k)));
        EXPECT_EQ(CONFIG.col_indices[k].second, k + 1);
    }
    EXPECT_EQ(CONFIG.col_index("L"), 12);
    // This lookup is case-sensitive, unlike the processor's _get_col_index, which takes "l" for
    // 12.
    EXPECT_EQ(CONFIG.col_index("l"), std::nullopt);
    EXPECT_EQ(CONFIG.key_columns_for_last_row, (std::vector<std::string>{"A", "B", "E", "F", "L"}));
    const Formats& f = CONFIG.formats;
    EXPECT_EQ((std::vector<std::string>{f.date, f.time, f.time_long, f.decimal_short, f.text,
                                        f.priority}),
              (std::vector<std::string>{"DD/MM/YYYY", "HH:MM", "[HH]:MM:SS", "0.00", "@", "0"}));
    EXPECT_EQ(CONFIG.default_values.G, 15.0);
    EXPECT_EQ(CONFIG.default_values.L, "PLANNED");
    EXPECT_EQ(CONFIG.default_values.I_priority, 1);
    EXPECT_EQ(CONFIG.styles.active_fill.fg_color->rgb, "00215381");
    EXPECT_EQ(CONFIG.styles.active_font.color->rgb, "00FFFFFF");
    EXPECT_EQ(CONFIG.styles.planned_font.color->rgb, "00165BD8");
}

} // namespace
} // namespace update_formula
