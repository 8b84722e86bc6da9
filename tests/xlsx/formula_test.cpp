/*
 * Runs a table of formulas through xlsx::translate_formula with a shift in rows and columns and
 * compares the text that comes back.
 */
#include "xlsx/formula.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* formula;
    long rows;
    long columns;
    const char* expected;
};

TEST(TranslateFormula, MovesRelativeReferencesOnly)
{
    // Parts after a $ stay put, as do quoted text, sheet names, function names and table columns
    // that look like cells. A whole-column range takes just the column shift, a whole-row range
    // just the row shift. A1 moved up one row leaves the sheet and becomes #REF!.
    const Case cases[] = {
        {"A1+B2", 2, 1, "B3+C4"},
        {"$A$1+$A2+A$2", 3, 3, "$A$1+$A5+D$2"},
        {"SUM(A1:B3)", 1, 0, "SUM(A2:B4)"},
        {"SUM(A:A)", 5, 2, "SUM(C:C)"},
        {"SUM(1:1)", 5, 2, "SUM(6:6)"},
        {"'BASE DE DONNEE'!$A$2:$C$5100", 4, 0, "'BASE DE DONNEE'!$A$2:$C$5100"},
        {"VLOOKUP(E7,'BASE DE DONNEE'!A2:C9,2,FALSE)", 1, 0,
         "VLOOKUP(E8,'BASE DE DONNEE'!A3:C10,2,FALSE)"},
        {"Sheet2!B1*2", 1, 1, "Sheet2!C2*2"},
        {"IF(E6=\"A1\",\"\",LOG10(A1))", 1, 0, "IF(E7=\"A1\",\"\",LOG10(A2))"},
        {"1.5E+3+A1", 0, 1, "1.5E+3+B1"},
        {"Table1[Col A1]+A1", 1, 0, "Table1[Col A1]+A2"},
        {"A1-1", -1, 0, "#REF!-1"},
        {"'It''s A1'!A1", 0, 1, "'It''s A1'!B1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::translate_formula(c.formula, c.rows, c.columns), c.expected) << c.formula;
}

} // namespace
