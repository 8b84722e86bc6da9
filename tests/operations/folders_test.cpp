/*
 * Covers the three ways to open a folder: a client's main folder, a named base folder, and a
 * client's reporting or TVA folder. They differ in how they match, which path they report and
 * which error texts they use, so each group has its own test class. A test writes its catalogue,
 * makes the Operations object, then compares the reply with the calls seen by the recording
 * platform. Many tests end by checking that nothing was opened, since a wrong guess would show the
 * user another client's folder.
 */
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using operations_test::make_dir;
using operations_test::OperationsFixture;
using operations_test::write_file;
using platform::CallKind;

// Builds a complete client record, with the unused names left as empty strings or an empty list
// rather than missing. The path is stored exactly as given, which lets tests add blanks or
// backslashes to it.
core::Json client(const std::string& folder_name, const std::string& nickname,
                  const std::string& path, std::vector<std::string> keywords = {},
                  const std::string& legal = "")
{
    core::Json record = {{"folder_name", folder_name},
                         {"raison_sociale", legal},
                         {"nickname", nickname},
                         {"keywords", keywords},
                         {"folder_path", path}};
    return record;
}

class ClientFolderLookup : public ::testing::Test {
protected:
    std::string dir(const std::string& name) { return fixture.dir(name); }
    operations::Operations& start(const core::Json& records)
    {
        // Writes `folders.json` and rebuilds the object, so call it after creating the directories
        // the records refer to.
        return fixture.start_with_clients(records);
    }

    OperationsFixture fixture;
};

TEST_F(ClientFolderLookup, EmptyCatalogueAnswersNotFoundWhateverTheArgument)
{
    // The empty catalogue is noticed before the argument is examined: even "" gets `not_found`,
    // though with clients loaded a blank text gets `provide_valid`.
    auto& ops = start(core::Json::array());
    EXPECT_EQ(ops.open_da_folder(""), "ERROR[folder.not_found]");
    EXPECT_EQ(ops.open_da_folder("Alpha"), "ERROR[folder.not_found]");
}

TEST_F(ClientFolderLookup, TextThatNormalisesToNothingIsRefused)
{
    auto& ops = start(core::Json::array({client("Alpha", "", dir("alpha"))}));
    EXPECT_EQ(ops.open_da_folder("   "), "ERROR[folder.provide_valid]");
    // A lone combining acute accent. Normalising removes accents, so nothing is left and the
    // request counts as blank, as the spaces above do. Without this check an empty query would be
    // contained in every key.
    EXPECT_EQ(ops.open_da_folder("\u0301"), "ERROR[folder.provide_valid]");
    EXPECT_TRUE(fixture.opened_paths().empty());
}

TEST_F(ClientFolderLookup, WholeKeyOpensTheLabelledFolder)
{
    const std::string path = dir("ecole");
    // The stored path has blanks around it, which are trimmed before use. The reply and the
    // recorded call both show the clean path.
    auto& ops = start(core::Json::array({client("\u00C9cole Nord", "", "  " + path + " ")}));
    // Case, accents and repeated blanks are all levelled out: "  ECOLE   nord " and "École Nord"
    // give the same key. The reply uses the label as the record spells it.
    EXPECT_EQ(ops.open_da_folder("  ECOLE   nord "),
              "SUCCESS[folder.opened name=\u00C9cole Nord][(" + path + ")]");
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{path});
}

TEST_F(ClientFolderLookup, SeveralKeysContainingTheQueryGiveTheNumberedListInIndexOrder)
{
    const std::string bakery = dir("bakery");
    const std::string garage = dir("garage");
    // The first record yields three matching keys, from its folder name, legal name and nickname,
    // and the second yields one. "lef" is inside both "lefevre" and "lefort".
    auto& ops = start(core::Json::array({
        client("Boulangerie Lef\u00E8vre", "Lef\u00E8vre", bakery, {},
               "SAS Boulangerie Lef\u00E8vre"),
        client("Garage Lefort", "", garage),
    }));
    // Keys that lead to the same folder are listed separately, so the bakery appears three times.
    // The list is returned as plain text, without the success or error wrapper.
    EXPECT_EQ(ops.open_da_folder("lef"), "folder.multiple_matches\n"
                                         "1: Boulangerie Lef\u00E8vre -> " +
                                             bakery +
                                             "\n"
                                             "2: SAS Boulangerie Lef\u00E8vre -> " +
                                             bakery +
                                             "\n"
                                             "3: Lef\u00E8vre -> " +
                                             bakery +
                                             "\n"
                                             "4: Garage Lefort -> " +
                                             garage);
    EXPECT_TRUE(fixture.opened_paths().empty());
}

TEST_F(ClientFolderLookup, OneKeyContainingTheQueryOpens)
{
    const std::string garage = dir("garage");
    // A part of a name is accepted when a single key contains it: "lefo" fits only "garage
    // lefort", so the folder opens without a list.
    auto& ops = start(core::Json::array({client("Garage Lefort", "", garage)}));
    EXPECT_EQ(ops.open_da_folder("lefo"),
              "SUCCESS[folder.opened name=Garage Lefort][(" + garage + ")]");
}

TEST_F(ClientFolderLookup, HyphenFallbackFindsTheNicknameWrittenWithAHyphen)
{
    const std::string path = dir("nord-est");
    // The index key keeps its hyphen, so "nord est" is not found there. The fallback treats
    // hyphens as blanks and then matches the nickname, which also becomes the name shown.
    auto& ops = start(core::Json::array({client("ARTISANS", "Nord-Est", path)}));
    EXPECT_EQ(ops.open_da_folder("nord est"),
              "SUCCESS[folder.opened name=Nord-Est][(" + path + ")]");
}

TEST_F(ClientFolderLookup, FallbackKeepsAccentsSoAPlainLetterDoesNotMatch)
{
    // Index keys lose their accents but keep hyphens, so "ecole sud" misses "ecole-sud". The
    // fallback handles the hyphen but compares "École" with "Ecole" as different, so both routes
    // fail. The reply repeats the text as typed.
    auto& ops = start(core::Json::array({client("ECOLE", "\u00C9cole-Sud", dir("sud"))}));
    EXPECT_EQ(ops.open_da_folder("Ecole sud"), "ERROR[folder.no_match name=Ecole sud]");
}

TEST_F(ClientFolderLookup, FallbackPrefersTheFirstExactMatchOverPartialOnes)
{
    const std::string first = dir("first");
    // With hyphens read as blanks, all three records contain "saint jean". The first holds it only
    // as part of longer names, the second and third match it whole. The second wins because it
    // comes earlier, and no list is shown.
    auto& ops = start(core::Json::array({
        client("Saint-Jean-Sud", "Saint-Jean Nord", dir("partial")),
        client("SAINT-JEAN", "Saint-Jean", first),
        client("Saint-Jean", "", dir("later")),
    }));
    // No key holds "saint jean" (keys keep the hyphen); the nickname comes
    // before the folder name of its record.
    EXPECT_EQ(ops.open_da_folder("saint jean"),
              "SUCCESS[folder.opened name=Saint-Jean][(" + first + ")]");
}

TEST_F(ClientFolderLookup, FallbackListsNicknameAndFolderNameOfOneRecordApart)
{
    const std::string a = dir("a");
    const std::string b = dir("b");
    // Neither name of the first record equals "mont blanc", so there is no exact match and every
    // partial one is listed.
    auto& ops = start(core::Json::array({
        client("MONT-BLANC SUD", "Mont-Blanc Nord", a),
        client("Cave du Mont-Blanc", "", b),
    }));
    // Here the nickname comes before the folder name, whereas the index list puts the folder name
    // first. Both names of one record keep their own line.
    EXPECT_EQ(ops.open_da_folder("mont blanc"), "folder.multiple_matches\n"
                                                "1: Mont-Blanc Nord -> " +
                                                    a +
                                                    "\n"
                                                    "2: MONT-BLANC SUD -> " +
                                                    a +
                                                    "\n"
                                                    "3: Cave du Mont-Blanc -> " +
                                                    b);
}

TEST_F(ClientFolderLookup, OnlyTheChosenCandidateIsTriedEvenWhenItsPathIsMissing)
{
    const std::string missing = (fixture.tree() / "gone").string();
    // The first record matches "alpha" whole but its folder is missing. The second contains the
    // word and its folder exists, yet it is not tried: opening a different client than the one
    // named would be worse than an error.
    auto& ops = start(core::Json::array({
        client("Alpha", "", missing),
        client("Alpha Bis", "", dir("alpha-bis")),
    }));
    EXPECT_EQ(ops.open_da_folder("alpha"), "ERROR[folder.path_invalid name=Alpha]");
    EXPECT_TRUE(fixture.opened_paths().empty());
}

TEST_F(ClientFolderLookup, WindowsPathsAreReportedInvalid)
{
    // A drive-letter path names no folder on Linux, so it gets the same answer as a missing one.
    auto& ops = start(core::Json::array({client("Alpha", "", "C:\\Clients\\Alpha")}));
    EXPECT_EQ(ops.open_da_folder("alpha"), "ERROR[folder.path_invalid name=Alpha]");
}

TEST_F(ClientFolderLookup, ShellFailureBecomesTheOpeningErrorReply)
{
    auto& ops = start(core::Json::array({client("Alpha", "", dir("alpha"))}));
    // The folder exists, so the request passes the path check and fails only in the platform,
    // whose error text is copied into the reply.
    fixture.platform.set_result(CallKind::OpenPath,
                                platform::ActionResult::failure("xdg-open not found"));
    EXPECT_EQ(ops.open_da_folder("Alpha"),
              "ERROR[folder.error_opening name=Alpha error=xdg-open not found]");
}

TEST_F(ClientFolderLookup, RelativeStoredPathsLieUnderTheWorkingFolder)
{
    make_dir(fixture.working_dir() / "clients" / "alpha");
    // The stored path uses a backslash. It is read as a separator and joined to the working folder
    // before the call.
    auto& ops = start(core::Json::array({client("Alpha", "", "clients\\alpha")}));
    // The reply shows the path as the catalogue stores it, while the platform receives the full
    // path checked below. Base folders differ: they report the resolved path.
    EXPECT_EQ(ops.open_da_folder("alpha"), "SUCCESS[folder.opened name=Alpha][(clients\\alpha)]");
    EXPECT_EQ(fixture.opened_paths(),
              std::vector<std::string>{(fixture.working_dir() / "clients/alpha").string()});
}

// Base folders come from `base_folders.json`, so these tests write that file themselves and use
// `fixture.make()` instead of the client helper.
class BaseFolders : public ::testing::Test {
protected:
    OperationsFixture fixture;
};

TEST_F(BaseFolders, OpensTheNamedFolderWithItsPathResolved)
{
    make_dir(fixture.home() / "Documents" / "Models");
    // The record that merely contains "docs" is placed first, so opening the second one proves
    // that the whole name is compared. Its path is relative to the home folder and uses a
    // backslash.
    write_file(fixture.json_dir() / "base_folders.json", R"([
      {"folder_name": "docs folder", "relative_path": "Documents"},
      {"folder_name": "DOCS", "relative_path": "Documents\\Models"}
    ])");
    auto& ops = fixture.make();
    const std::string models = (fixture.home() / "Documents").string() + "/Models";
    // Blanks and case in the request are ignored, and the reply takes the spelling of the record.
    EXPECT_EQ(ops.open_folder("  Docs  "), "SUCCESS[folder.opened name=DOCS][(" + models + ")]");
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{models});
    EXPECT_EQ(ops.open_folder("doc"), "ERROR[folder.no_match name=doc]");
    // A request that matches nothing is quoted back untrimmed, with its blanks. One that is blank
    // throughout is refused earlier with another message.
    EXPECT_EQ(ops.open_folder(" Do "), "ERROR[folder.no_match name= Do ]");
    EXPECT_EQ(ops.open_folder("  "), "ERROR[folder.provide_valid]");
}

TEST_F(BaseFolders, FolderPathHidesRelativePathEvenWhenBlank)
{
    const std::string preferred = make_dir(fixture.tree() / "preferred");
    make_dir(fixture.home() / "other");
    // In "Blank", the mere presence of `folder_path` hides the relative path, although `other`
    // exists under the home folder. No usable text gives `missing_path`, while a path that leads
    // nowhere, as in "Gone", gives `path_invalid`.
    fixture.write_catalogue("base_folders.json", core::Json::parse(R"([
      {"folder_name": "Both", "folder_path": ")" + preferred + R"(", "relative_path": "other"},
      {"folder_name": "Blank", "folder_path": "   ", "relative_path": "other"},
      {"folder_name": "Gone", "relative_path": "nowhere"}
    ])"));
    auto& ops = fixture.make();
    EXPECT_EQ(ops.open_folder("both"), "SUCCESS[folder.opened name=Both][(" + preferred + ")]");
    EXPECT_EQ(ops.open_folder("blank"), "ERROR[folder.missing_path name=Blank]");
    EXPECT_EQ(ops.open_folder("gone"), "ERROR[folder.path_invalid name=Gone]");
}

TEST_F(BaseFolders, ReadsTheCatalogueAtEveryCallWithTheWorkingFolderAsFallback)
{
    // The fixture writes no `base_folders.json` by default, so this first request finds none in
    // either place.
    auto& ops = fixture.make();
    const std::string reply = ops.open_folder("x");
    // Only the start is compared, because the rest is the loader's own description of the failure.
    EXPECT_EQ(reply.rfind("ERROR[folder.error_loading error=", 0), 0u) << reply;

    const std::string target = make_dir(fixture.tree() / "t");
    // Written after the object was made. The next call on the same object sees it, so nothing is
    // kept from the failed attempt.
    write_file(fixture.working_dir() / "json/base_folders.json",
               R"([{"folder_name": "t", "folder_path": ")" + target + R"("}])");
    EXPECT_EQ(ops.open_folder("t"), "SUCCESS[folder.opened name=t][(" + target + ")]");

    // The program folder's file now exists but is not valid JSON. It takes precedence and its
    // error is reported, even though the good file in the working folder is still there.
    write_file(fixture.json_dir() / "base_folders.json", "{");
    EXPECT_EQ(ops.open_folder("t").rfind("ERROR[folder.error_loading error=", 0), 0u);
}

TEST_F(BaseFolders, OpeningFailureNamesTheRecord)
{
    const std::string target = make_dir(fixture.tree() / "t");
    // The request is in lower case and the record is not, so the error can be seen to name the
    // record and not the typed text.
    write_file(fixture.json_dir() / "base_folders.json",
               R"([{"folder_name": "Tools", "folder_path": ")" + target + R"("}])");
    auto& ops = fixture.make();
    fixture.platform.set_result(CallKind::OpenPath, platform::ActionResult::failure("boom"));
    EXPECT_EQ(ops.open_folder("tools"), "ERROR[folder.error_opening name=Tools error=boom]");
}

// Reuses the client setup, with records that carry the two extra paths. `open_reporting` and
// `open_tva` share their matching and most texts, so the tests usually call both.
class ClientSubfolders : public ClientFolderLookup {
protected:
    // `folder_path` is a fixed dummy that no test expects to see. If "/x" turned up in a reply or
    // a call, the wrong field was used.
    core::Json record(const std::string& folder_name, const std::string& nickname,
                      const std::string& reporting, const std::string& vat)
    {
        return {{"folder_name", folder_name},
                {"nickname", nickname},
                {"folder_path", "/x"},
                {"chemin_reporting", reporting},
                {"chemin_TVA", vat}};
    }
};

TEST_F(ClientSubfolders, EmptyCatalogue)
{
    // These two commands use their own fixed English text here, not the `folder.not_found` entry
    // that the main client lookup gives.
    auto& ops = start(core::Json::array());
    EXPECT_EQ(ops.open_reporting("a"), "ERROR[The folder mapping file was not found.]");
    EXPECT_EQ(ops.open_tva("a"), "ERROR[The folder mapping file was not found.]");
}

TEST_F(ClientSubfolders, ExactMatchWinsAndOpensWithoutWaiting)
{
    const std::string reporting = dir("sj-reporting");
    const std::string vat = dir("sj-tva");
    // Hyphens count as blanks from the start, so "saint-jean" is contained in the first record and
    // equals the nickname of the second. The exact match wins over the earlier partial one.
    auto& ops = start(core::Json::array({
        record("SAINT JEAN NORD", "", dir("r1"), dir("t1")),
        record("CLINIQUE", "Saint Jean", reporting, vat),
    }));
    EXPECT_EQ(ops.open_reporting("saint-jean"),
              "SUCCESS[opened the folder 'Saint Jean'][(" + reporting + ")]");
    EXPECT_EQ(ops.open_tva("SAINT-JEAN"), "SUCCESS[opened the folder 'Saint Jean'][(" + vat + ")]");
    // Each command opened its own path, and the dummy main folder stayed out of it.
    EXPECT_EQ(fixture.opened_paths(), (std::vector<std::string>{reporting, vat}));
    // An exact match uses the plain open call for reporting too. The waiting viewer is kept for
    // partial matches.
    EXPECT_TRUE(fixture.platform.calls_of(CallKind::ShowFolder).empty());
}

TEST_F(ClientSubfolders, SinglePartialMatchWaitsForTheViewerOnlyForReporting)
{
    const std::string reporting = dir("rep");
    const std::string vat = dir("vat");
    // "nord est" is only part of this name, so both commands take the partial route, where they
    // part ways: reporting uses ShowFolder, TVA uses OpenPath.
    auto& ops = start(core::Json::array({record("ARTISANS DU NORD-EST", "", reporting, vat)}));

    EXPECT_EQ(ops.open_reporting("nord est"),
              "SUCCESS[I found and opened 'ARTISANS DU NORD-EST'][(" + reporting + ")]");
    const auto shown = fixture.platform.calls_of(CallKind::ShowFolder);
    // A fatal check, because the next line indexes into the list.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].arguments.at(0), reporting);
    EXPECT_TRUE(fixture.opened_paths().empty());

    // The viewer started but ended with exit code 1 and no error text, so the reply has no reason
    // after the name.
    platform::ProcessResult failed;
    failed.started = true;
    failed.exit_code = 1;
    fixture.platform.queue_process_result(CallKind::ShowFolder, failed);
    EXPECT_EQ(ops.open_reporting("nord est"), "ERROR[Error while opening 'ARTISANS DU NORD-EST'.]");

    // A viewer still up when the wait ends has shown the folder.
    platform::ProcessResult still_up;
    // `running` makes the difference from the case above: a process that has not ended has no exit
    // code to judge, and it counts as a success.
    still_up.started = true;
    still_up.running = true;
    fixture.platform.queue_process_result(CallKind::ShowFolder, still_up);
    EXPECT_EQ(ops.open_reporting("nord est"),
              "SUCCESS[I found and opened 'ARTISANS DU NORD-EST'][(" + reporting + ")]");

    EXPECT_EQ(ops.open_tva("nord est"),
              "SUCCESS[I found and opened 'ARTISANS DU NORD-EST'][(" + vat + ")]");
    EXPECT_EQ(fixture.opened_paths(), std::vector<std::string>{vat});
    // Three reporting requests gave three viewer calls: one with the default result, one failed
    // and one still running. The TVA request added none.
    EXPECT_EQ(fixture.platform.calls_of(CallKind::ShowFolder).size(), 3u);

    fixture.platform.set_result(CallKind::OpenPath, platform::ActionResult::failure("boom"));
    EXPECT_EQ(ops.open_tva("nord est"), "ERROR[Error while opening 'ARTISANS DU NORD-EST': boom]");
}

TEST_F(ClientSubfolders, ReportingViewerThatCannotStartIsReported)
{
    auto& ops = start(core::Json::array({record("ALPHA BETA", "", dir("r"), dir("t"))}));
    // `started` is left unset and only the error is filled in. Here the reply does carry the
    // reason, unlike a viewer that started and then exited with a failure.
    platform::ProcessResult not_started;
    not_started.error = "no file manager";
    fixture.platform.queue_process_result(CallKind::ShowFolder, not_started);
    EXPECT_EQ(ops.open_reporting("alpha"),
              "ERROR[Error while opening 'ALPHA BETA': no file manager]");
}

TEST_F(ClientSubfolders, InvalidPathsHaveTheirOwnTexts)
{
    // "ALPHA" is matched whole and "GAMMA DELTA" in part, and the two routes word the same problem
    // differently: "is not a valid folder" against "is not valid". An empty path and a missing
    // directory are treated alike.
    auto& ops = start(core::Json::array({
        record("ALPHA", "", "", ""),
        record("GAMMA DELTA", "", (fixture.tree() / "none").string(), ""),
    }));
    EXPECT_EQ(ops.open_reporting("alpha"),
              "ERROR[The path associated with 'ALPHA' is not a valid folder.]");
    EXPECT_EQ(ops.open_tva("gamma"), "ERROR[The path associated with 'GAMMA DELTA' is not valid.]");
    EXPECT_EQ(ops.open_reporting("gamma"),
              "ERROR[The path associated with 'GAMMA DELTA' is not valid.]");
    // All three requests stop at the path check, before the platform is involved.
    EXPECT_TRUE(fixture.platform.calls().empty());
}

TEST_F(ClientSubfolders, SeveralPartialMatchesGiveThePlainList)
{
    // None of these paths exist. They are listed anyway, because a list of choices does not check
    // the folders behind it.
    auto& ops = start(core::Json::array({
        record("CAVE DU PORT", "Port-Vendres", "/r/a", "/t/a"),
        record("BISTROT DU PORT", "", "/r/b", "/t/b"),
    }));
    // The nickname precedes the folder name of its record, "Port-Vendres" matches despite the
    // hyphen, and each line shows the path for the command used, here the TVA one.
    EXPECT_EQ(ops.open_tva("port"), "I found several folders that match your search:\n"
                                    "1: Port-Vendres -> /t/a\n"
                                    "2: CAVE DU PORT -> /t/a\n"
                                    "3: BISTROT DU PORT -> /t/b\n"
                                    "\nPlease specify your search or use the number in your "
                                    "next command.");
    // The unmatched text is quoted with its accent, not in the normalised form used for the
    // comparison.
    EXPECT_EQ(ops.open_reporting("\u00E9cole"),
              "ERROR[I can't find any folder that matches '\u00E9cole'.]");
    EXPECT_TRUE(fixture.platform.calls().empty());
}

} // namespace
