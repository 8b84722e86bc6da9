/*
 * Compares whole reports, cell by cell, with JSON dumps kept in the pinned folder. Each fixture is
 * reviewed into a temporary folder through a recording platform and a fake clock, the workbook is
 * read back as JSON, the path of the reviewed file is masked, and the first difference from the
 * dump fails the test. With KA_PIN_WRITE set, the same route rewrites the dumps and returns before
 * comparing.
 */
#include "brelvix/excel_exporter.h"

#include "brelvix/fec_fixture.h"
#include "company_year.h"
#include "core/clock.h"
#include "platform/recording_platform.h"
#include "support/fake_clock.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace brelvix;
using namespace brelvix_test;
using namespace brelvix_report_test;
using nlohmann::json;

const std::filesystem::path kPinned = KA_TEST_SOURCE_DIR "/fixtures/pinned";

// The path of the reviewed file, in the ledger titles, as a placeholder.
void hide_path(json& node, const std::string& path)
{
    if (node.is_string()) {
        std::string s = node.get<std::string>();
        // The search starts over after each replacement, so the loop ends only if `path` is
        // non-empty and does not occur in "<FEC>".
        for (size_t at; (at = s.find(path)) != std::string::npos;)
            s.replace(at, path.size(), "<FEC>");
        node = s;
    } else if (node.is_structured()) {
        for (auto& child : node)
            hide_path(child, path);
    }
}

void expect_pinned(const std::string& fec, const std::string& name)
{
    TempDir dir;
    platform::RecordingPlatform platform;
    core::FakeClock clock;
    const auto report = analyser_fec(fec, ReportSeams{platform, clock, dir.path()});
    json got = read_workbook(report);
    hide_path(got, fec);
    const std::filesystem::path pinned = kPinned / (name + ".json");
    if (std::getenv("KA_PIN_WRITE") != nullptr) {
        std::ofstream(pinned) << got.dump(1) << '\n';
        return;
    }
    std::ifstream in(pinned);
    ASSERT_TRUE(in) << pinned;
    const json expected = json::parse(in);
    EXPECT_EQ(first_difference(expected, got), "") << name;
}

TEST(ReportPinned, EveryCellOfTheReportsOfTheFixturesStaysAsPinned)
{
    TempDir dir;
    expect_pinned(dir.write("fec.txt", fec_text(company_year())), "company-year");
    expect_pinned((kPinned / "generated-400.txt").string(), "generated-400");
    for (const std::string name : {"tryton-FEC", "tryton-FEC-previous"})
        expect_pinned(std::string(KA_TEST_SOURCE_DIR "/fixtures/samples/") + name + ".csv", name);
}

} // namespace
