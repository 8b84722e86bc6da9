#include "brelvix/excel_exporter.h"

#include "brelvix/fec_fixture.h"
#include "core/clock.h"
#include "platform/recording_platform.h"
#include "support/fake_clock.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace brelvix;
using namespace brelvix_test;
using namespace brelvix_report_test;

// Every sample that imports is reviewed; those whose review completes give a
// workbook that openpyxl reads, with the three sheets every report has.
TEST(ReportSamples, EverySampleThatImportsGivesAReadableReportOrAReviewError)
{
    const std::filesystem::path folder = KA_TEST_SOURCE_DIR "/fixtures/samples";
    std::set<std::string> reported, imported;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find("LICENSE") == 0 || name.find("COPYRIGHT") == 0 || name == "README.md")
            continue;
        if (!error_of([&] { import_fec(e.path().string()); }).empty())
            continue;
        imported.insert(name);
        TempDir dir;
        platform::RecordingPlatform platform;
        core::FakeClock clock;
        std::filesystem::path report;
        const std::string error = error_of([&] {
            report = analyser_fec(e.path().string(), ReportSeams{platform, clock, dir.path()});
        });
        if (!error.empty()) {
            EXPECT_TRUE(report.empty());
            EXPECT_TRUE(platform.calls_of(platform::CallKind::OpenPath).empty());
            continue;
        }
        reported.insert(name);
        const auto wb = read_workbook(report);
        ASSERT_TRUE(wb.contains("sheets")) << name;
        const std::vector<std::string> sheets = wb["sheets"];
        ASSERT_GE(sheets.size(), 3u) << name;
        EXPECT_EQ(sheets[0], "Notes synthèse") << name;
        EXPECT_EQ(sheets[1], "Résumé Anomalies") << name;
        EXPECT_EQ(sheets[2], "Balance Anomalies") << name;
        EXPECT_EQ(platform.calls_of(platform::CallKind::OpenPath).size(), 1u) << name;
    }
    // The pipe-separated exports do not import; the oldest Tryton file imports
    // but lacks its JournalCode column (a blank after the name).
    EXPECT_EQ(imported, (std::set<std::string>{"tryton-FEC.csv", "tryton-FEC-previous.csv",
                                               "tryton-FEC-2018-04-09.csv"}));
    EXPECT_EQ(reported, (std::set<std::string>{"tryton-FEC.csv", "tryton-FEC-previous.csv"}));
}

} // namespace
