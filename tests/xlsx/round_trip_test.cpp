// Workbooks written by other programs: this layer must read them as openpyxl does, keep them
// byte for byte when nothing changed, and keep their content when every sheet is rewritten.
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using xlsx::test::fixture;
using xlsx::test::TempDir;

// The parameter is the file name of a fixture workbook; each test below runs once for each name.
class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, ReadsAsOpenpyxlDoes)
{
    KA_REQUIRE_OPENPYXL();
    auto path = fixture(GetParam());
    auto theirs = xlsx::test::openpyxl_dump(path);
    auto ours = xlsx::test::our_dump(path);
    ASSERT_FALSE(theirs.is_null());
    // Names are compared as a list, so their order counts. This also catches a sheet that only our
    // dump has, which the loop over their sheets would miss.
    EXPECT_EQ(ours["sheetnames"], theirs["sheetnames"]);
    for (auto& [name, sheet] : theirs["sheets"].items()) {
        // Indexing a missing key would quietly add a null to the JSON, so the sheet's presence is
        // checked first.
        ASSERT_TRUE(ours["sheets"].contains(name)) << name;
        EXPECT_EQ(ours["sheets"][name]["merged"], sheet["merged"]) << name;
        // openpyxl reshapes merged cells (it spreads the range's border, drops the other
        // cells' values and styles), so those are compared through the round trip only.
        std::vector<xlsx::CellRange> merged;
        for (const auto& m : sheet["merged"])
            merged.push_back(*xlsx::parse_range(m.get<std::string>()));
        auto in_merged = [&](const std::string& ref) {
            auto at = xlsx::parse_cell_ref(ref);
            for (const auto& m : merged)
                if (m.contains(at->row, at->column))
                    return true;
            return false;
        };
        // The union of both sides' cells is compared, so a cell found in just one dump meets a
        // null in the other and fails, whichever side lacks it.
        std::set<std::string> refs;
        for (auto& [ref, cell] : sheet["cells"].items())
            if (!in_merged(ref))
                refs.insert(ref);
        for (auto& [ref, cell] : ours["sheets"][name]["cells"].items())
            if (!in_merged(ref))
                refs.insert(ref);
        for (const auto& ref : refs)
            EXPECT_EQ(ours["sheets"][name]["cells"][ref], sheet["cells"][ref])
                << name << "!" << ref;
    }
}

TEST_P(RoundTrip, SavingUnchangedKeepsEveryPartByteForByte)
{
    TempDir dir;
    auto path = fixture(GetParam());
    auto wb = xlsx::Workbook::load(path);
    // Asking for a sheet must not count as changing it: the result is dropped, and the save is
    // still expected to give back the original entries.
    for (const auto& name : wb.sheet_names())
        wb.sheet(name);
    wb.save(dir / "copy.xlsx");
    EXPECT_EQ(xlsx::test::zip_entries(dir / "copy.xlsx"), xlsx::test::zip_entries(path));
}

TEST_P(RoundTrip, RewritingEverySheetKeepsWhatOpenpyxlSees)
{
    KA_REQUIRE_OPENPYXL();
    TempDir dir;
    auto path = fixture(GetParam());
    auto wb = xlsx::Workbook::load(path);
    // Nothing is edited; marking every sheet forces each to be written anew, so that the writer is
    // tested on content it did not produce.
    wb.touch_all_sheets();
    wb.save(dir / "rewritten.xlsx");
    auto before = xlsx::test::openpyxl_dump(path);
    auto after = xlsx::test::openpyxl_dump(dir / "rewritten.xlsx");
    ASSERT_FALSE(after.is_null());
    // Both dumps come from openpyxl, so its handling of merged cells is the same on each side and
    // they need no exemption here.
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip,
                         ::testing::Values("complex-styles.xlsx", "date_1904.xlsx", "errors.xlsx",
                                           "merged_range.xlsx", "nonstandard-xml-ns-prefix.xlsx",
                                           "shared_formula_reversed.xlsx",
                                           "shared_formula_simple.xlsx"),
                         [](const auto& param_info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be distinct. \"complex-styles.xlsx\"
                             // becomes \"complex_styles\". A new fixture must still differ from
                             // the others once cut at its first dot.
                             std::string name = param_info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
