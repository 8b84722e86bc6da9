/*
 * Drives typed lines through Commands down to the real operations and the default data, then
 * checks what reaches the desktop. Installation prepares a program folder in a temporary tree, and
 * the fixture wires replies, operations and services on top of it with a fake clock, scripted
 * random draws and a fake environment. RecordingPlatform keeps the desktop calls, which the tests
 * read back by kind; loops over several lines clear them before each one. Tests that need a dialog
 * answer it through FakeDialogs.
 */
#include "commands/commands.h"
#include "commands/program_services.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "fakes.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"
#include "responses/responses.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/scripted_random.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace commands_test {
namespace {

namespace fs = std::filesystem;
using platform::CallKind;

// The interpreter over the real operations and the default data of the
// installation, each client's folder made real in a temporary tree, the
// desktop recorded.
// The default data copied into a program folder, each client's folder made
// real in the temporary tree.
struct Installation {
    explicit Installation(const fs::path& root) : json_dir(root / "program" / "json")
    {
        // The data is copied because folders.json is rewritten below; the project's own files stay
        // as they are.
        fs::create_directories(json_dir);
        fs::copy(fs::path(KA_PROJECT_SOURCE_DIR) / "data" / "json", json_dir,
                 fs::copy_options::recursive);
        core::Json clients = core::load_json_file(json_dir / "folders.json");
        for (core::Json& client : clients) {
            // The folder on disk takes the client's folder_name, which lets a test recognise the
            // client from the last part of the opened path.
            const fs::path folder = root / "clients" / client["folder_name"].get<std::string>();
            fs::create_directories(folder);
            client["folder_path"] = folder.string();
        }
        // The new paths must be on disk before the fixture's later members are built over this
        // directory.
        write_file(json_dir / "folders.json", clients.dump(2));
        fs::create_directories(root / "work");
    }
    fs::path json_dir;
};

// The interpreter over the real operations and the default installation,
// the desktop recorded.
class DefaultInstallationTest : public ::testing::Test {
protected:
    fs::path json_dir() const { return installation.json_dir; }

    core::Json catalogue(const char* name) const { return core::load_json_file(json_dir() / name); }

    // The order of these members matters, since they are constructed from top to bottom and
    // destroyed in reverse. The temporary directory comes first, then the installed data, then the
    // fakes, and after them the objects that are handed these paths and fakes. Moving `commands`
    // or `operations` up would pass them members that are not constructed yet.
    TempDir temp;
    Installation installation{temp.path()};
    platform::RecordingPlatform desktop;
    core::FakeClock clock;
    core::ScriptedRandom random;
    core::FakeEnvironment environment;
    responses::Responses replies{json_dir(), clock, random, environment};
    operations::Operations operations{temp.path() / "program", temp.path() / "work", desktop,
                                      replies, environment};
    commands::ProgramServices services{operations, replies,
                                       brelvix::ReportSeams{desktop, clock, temp.path() / "work"}};
    std::ostringstream out;
    commands::Commands commands{services, temp.path() / "program", clock, random, environment, out};
};

TEST_F(DefaultInstallationTest, ClientNamesAndClientRowsOpenOneClientFolderEach)
{
    // The lines vary accents, case and outer spaces. "Lefèvre" and "  Pain " lead to the same
    // folder, so one client can have several keywords.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"Lefèvre", "BOULANGERIE LEFEVRE"},
        {"garage dupré", "GARAGE DUPRE"},
        {"  Pain ", "BOULANGERIE LEFEVRE"},
    };
    for (const auto& [line, folder] : lines) {
        SCOPED_TRACE(line);
        // Without clearing, the calls of earlier lines would add up and the count of one would
        // fail from the second line on.
        desktop.clear_calls();
        commands.process_command(line);
        const auto opened = desktop.calls_of(CallKind::OpenPath);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(fs::path(opened[0].arguments.at(0)).filename(), folder);
    }

    // Collects the distinct paths opened by the client rows. Each row must open exactly one
    // folder, and two rows leading to the same client would count once, leaving the total below
    // the expected number if no other row made up for it.
    std::set<std::string> folders;
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        if (row.operation != commands::Operation::open_da_folder) {
            continue;
        }
        SCOPED_TRACE(std::string(row.key));
        desktop.clear_calls();
        commands.process_command(std::string(row.key));
        const auto opened = desktop.calls_of(CallKind::OpenPath);
        ASSERT_EQ(opened.size(), 1u);
        folders.insert(opened[0].arguments.at(0));
    }
    EXPECT_EQ(folders.size(), 20u);
}

TEST_F(DefaultInstallationTest, EveryNamedCatalogueEntryIsInTheDefaultData)
{
    std::set<std::string> sites;
    const core::Json websites = catalogue("websites.json");
    // websites.json is an object whose keys are the site names, while the two catalogues below are
    // arrays of records that carry the name in a field.
    for (auto entry = websites.begin(); entry != websites.end(); ++entry) {
        sites.insert(entry.key());
    }
    std::set<std::string> folders;
    for (const core::Json& record : catalogue("base_folders.json")) {
        folders.insert(record["folder_name"].get<std::string>());
    }
    std::set<std::string> files;
    for (const core::Json& record : catalogue("base_files.json")) {
        files.insert(record["file_name"].get<std::string>());
    }
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        const std::string argument(row.argument);
        SCOPED_TRACE(std::string(row.key));
        switch (row.operation) {
        case commands::Operation::open_website:
        case commands::Operation::open_website_edge:
            EXPECT_TRUE(sites.contains(argument));
            break;
        case commands::Operation::open_folder:
            EXPECT_TRUE(folders.contains(argument));
            break;
        case commands::Operation::open_file:
            EXPECT_TRUE(files.contains(argument));
            break;
        // Client rows are exercised by the test above; the arguments of the other operations are
        // not looked up here.
        default:
            break;
        }
    }
    // The folders and files of the alias groups.
    for (const char* name : {"modele", "modele da", "agent"}) {
        EXPECT_TRUE(folders.contains(name)) << name;
    }
    // The loop above sees only command_map rows, so names reached through aliases are listed by
    // hand, and a new alias target has to be added here.
    for (const char* name :
         {"note synthese", "codes", "suivi mails", "portefeuille", "to do", "to do korvani"}) {
        EXPECT_TRUE(files.contains(name)) << name;
    }
}

TEST_F(DefaultInstallationTest, WebSiteRowsOpenTheirAddresses)
{
    for (const commands::Command& row : commands::build_command_maps().command_map) {
        if (row.operation != commands::Operation::open_website &&
            row.operation != commands::Operation::open_website_edge) {
            continue;
        }
        SCOPED_TRACE(std::string(row.key));
        desktop.clear_calls();
        const std::string reply = commands.process_command(std::string(row.key));
        EXPECT_FALSE(reply.empty());
        // The expected call kind follows the row's operation, so a site opened in the wrong
        // browser gives zero calls of that kind and fails.
        const auto kind = row.operation == commands::Operation::open_website
                              ? CallKind::OpenUrl
                              : CallKind::OpenUrlInAlternateBrowser;
        EXPECT_EQ(desktop.calls_of(kind).size(), 1u);
    }
}

TEST_F(DefaultInstallationTest, UpdateTodoReportsTheMissingScript)
{
    // Installation puts only the json directory into the program folder, so the script is absent.
    // The reply must name it, and no process may be started.
    const std::string reply = commands.process_command("update todo");
    EXPECT_NE(reply.find("update_formula.py' does not exist."), std::string::npos) << reply;
    EXPECT_TRUE(desktop.calls_of(CallKind::RunProcess).empty());
}

TEST_F(DefaultInstallationTest, PlannedTaskAsksTheWindowForItsPriority)
{
    // No window is set yet, so this reply shows that the workbook's existence is checked before a
    // priority is asked for.
    EXPECT_EQ(commands.process_command("plan Revoir la TVA"),
              "Erreur : le fichier Excel 'todofiles/to-do-list.xlsx' n'a pas été trouvé.");
    // An empty file is enough: it passes the existence check, and the cancelled dialog ends the
    // command before the workbook's contents matter.
    write_file(temp.path() / "work" / "todofiles" / "to-do-list.xlsx", "");
    FakeDialogs window;
    window.priority = std::nullopt;
    commands.set_parent_window(&window);
    EXPECT_EQ(commands.process_command("plan Revoir la TVA"), "Opération annulée.");
    ASSERT_EQ(window.asked.size(), 1u);
    // FakeDialogs records "title|prompt", so the bar in the expected text marks the end of the
    // title and pins it whole while leaving the prompt open.
    EXPECT_TRUE(window.asked[0].starts_with("Priorité de la tâche|")) << window.asked[0];
}

// A small export in the FEC layout (ISO-8859-1, tab-separated): a purchase,
// its payment and a sale over one fiscal year.
std::string small_fec()
{
    const std::string header =
        "JournalCode\tJournalLib\tEcritureNum\tEcritureDate\tCompteNum\tCompteLib\t"
        "CompAuxNum\tCompAuxLib\tPieceRef\tPieceDate\tEcritureLib\tDebit\tCredit\t"
        "EcritureLet\tDateLet\tValidDate\tMontantdevise\tIdevise\r\n";
    // Three entries of two lines each: an opening balance of 1000,00, a purchase of 120,00 and a
    // sale of 600,00. Debit and credit are equal within each entry, and both columns total
    // 1720,00. Every line must keep the 18 tab-separated fields of the header, empty ones
    // included. The byte \xe8 is "è" in ISO-8859-1; the escape ends there because "v" is not a
    // hexadecimal digit.
    const std::vector<std::string> lines = {
        "AN\tA nouveaux\t1\t20250101\t512000\tBanque\t\t\tAN1\t20250101\tReprise\t"
        "1000,00\t0,00\t\t\t20250101\t\t",
        "AN\tA nouveaux\t1\t20250101\t101000\tCapital\t\t\tAN1\t20250101\tReprise\t"
        "0,00\t1000,00\t\t\t20250101\t\t",
        "HA\tAchats\t2\t20250310\t606000\tFournitures\t\t\tF12\t20250310\tPapeterie\t"
        "120,00\t0,00\t\t\t20250310\t\t",
        "HA\tAchats\t2\t20250310\t401000\tFournisseurs\tF001\tBureau Plus\tF12\t20250310\t"
        "Papeterie\t0,00\t120,00\t\t\t20250310\t\t",
        "VT\tVentes\t3\t20251115\t411000\tClients\tC001\tBoulangerie Lef\xe8vre\tV7\t"
        "20251115\tPrestation\t600,00\t0,00\t\t\t20251115\t\t",
        "VT\tVentes\t3\t20251115\t706000\tPrestations\t\t\tV7\t20251115\tPrestation\t"
        "0,00\t600,00\t\t\t20251115\t\t",
    };
    std::string text = header;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

TEST_F(DefaultInstallationTest, ReviewWritesAndOpensTheReport)
{
    FakeDialogs window;
    commands.set_parent_window(&window);
    // The path can be set after the window is handed over, because the dialog is only asked when
    // the command runs. The file name carries the closing date 20251231, which matches the year of
    // the entries.
    window.fec_file = temp.path() / "123456789FEC20251231.txt";
    write_file(*window.fec_file, small_fec());
    EXPECT_EQ(commands.process_command("Brelvix"),
              "FEC file analysis completed, report generated.");
    // The report goes under the work folder, not beside the chosen file, and must be the single
    // path opened.
    const fs::path report = temp.path() / "work" / "export" / "export_anomalies.xlsx";
    EXPECT_TRUE(fs::exists(report));
    const auto opened = desktop.calls_of(CallKind::OpenPath);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::path(opened[0].arguments.at(0)), report);
}

TEST_F(DefaultInstallationTest, ReviewOfAFileThatIsNoExportReportsTheImportError)
{
    FakeDialogs window;
    commands.set_parent_window(&window);
    window.fec_file = temp.path() / "notes.txt";
    write_file(*window.fec_file, "Compte rendu de la réunion\nRien à signaler\n");
    const std::string reply = commands.process_command("analyser fec");
    // The review's English message wraps the French one of the import. Only this fixed beginning
    // is checked; the detail after the last colon is printed if the test fails.
    EXPECT_TRUE(reply.starts_with("Error while analyzing the file: Erreur lors de l'importation "
                                  "du fichier FEC : "))
        << reply;
    EXPECT_TRUE(desktop.calls_of(CallKind::OpenPath).empty());
}

} // namespace
} // namespace commands_test
