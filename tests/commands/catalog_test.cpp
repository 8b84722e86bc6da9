/*
 * Checks the help text and the command catalogue that are derived from the command tables. The
 * pinned tests pass build_command_maps() through help_text or make_commands_catalog and compare
 * the result with files in the fixture directory, so a wanted change to the tables also needs
 * those files and the counts updated. The other tests check trimming, sorting and placeholders on
 * a small hand-made table, and the key rules on the real tables.
 */
#include "commands/catalog.h"
#include "commands/command_tables.h"
#include "core/json_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace commands_test {
namespace {

std::string read_fixture(const std::string& name)
{
    // Binary mode keeps line endings as stored, so the help text is compared byte for byte.
    std::ifstream in(std::string(KA_TEST_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

core::Json as_json(const commands::CommandCatalog& catalog)
{
    core::Json record = core::Json::object();
    record["no_arg"] = core::Json::array();
    for (const auto& entry : catalog.no_arg) {
        record["no_arg"].push_back({{"name", entry.name}, {"desc", entry.desc}});
    }
    record["with_arg"] = core::Json::array();
    for (const auto& entry : catalog.with_arg) {
        record["with_arg"].push_back(
            {{"name", entry.name}, {"desc", entry.desc}, {"placeholder", entry.placeholder}});
    }
    record["special"] = catalog.special;
    return record;
}

TEST(HelpText, IsPinned)
{
    EXPECT_EQ(commands::help_text(commands::build_command_maps()), read_fixture("help_text.txt"));
}

TEST(CommandCatalog, IsPinned)
{
    const commands::CommandCatalog catalog =
        commands::make_commands_catalog(commands::build_command_maps());
    EXPECT_EQ(catalog.no_arg.size(), 63u);
    EXPECT_EQ(catalog.with_arg.size(), 16u);
    EXPECT_EQ(catalog.special.size(), 13u);
    EXPECT_EQ(as_json(catalog), core::parse_json_text(read_fixture("catalog.json")));
}

TEST(CommandCatalog, DescriptionsTrimmedPlaceholdersAndPlainOrder)
{
    commands::CommandMaps maps;
    using enum commands::Operation;
    // The rows are out of order; the expected result sorts keys by byte value: '9' (0x39), 'Z'
    // (0x5A), 'b' (0x62), then the first UTF-8 byte of 'é' (0xC3). "b" comes before "b x" because
    // a prefix sorts first.
    maps.command_map = {{"b x", " \n Padded\t ", open_folder, "b"},
                        {"b", "", open_folder, "b"},
                        {"Zed", "upper", open_folder, "z"},
                        {"9lives", "digit", open_folder, "n"},
                        {"é", "accent", open_folder, "e"}};
    maps.command_arg_map = {{"zz", "  Needs one.  ", launch}, {"web", "", open_website}};
    const commands::CommandCatalog catalog = commands::make_commands_catalog(maps);
    const std::vector<commands::CommandCatalog::NoArg> no_arg = {
        {"9lives", "digit"}, {"Zed", "upper"}, {"b", ""}, {"b x", "Padded"}, {"é", "accent"}};
    EXPECT_EQ(catalog.no_arg, no_arg);
    const std::vector<commands::CommandCatalog::WithArg> with_arg = {
        {"web", "", "web <site|clé>"}, {"zz", "Needs one.", "zz <arg>"}};
    EXPECT_EQ(catalog.with_arg, with_arg);
    EXPECT_EQ(catalog.special.front(), "help");
    EXPECT_EQ(catalog.special.back(), "to do");
}

TEST(CommandTables, KeysAreUniqueAndNoArgumentKeyBeginsAnother)
{
    const commands::CommandMaps maps = commands::build_command_maps();
    for (std::size_t i = 0; i < maps.command_map.size(); ++i) {
        for (std::size_t j = i + 1; j < maps.command_map.size(); ++j) {
            EXPECT_NE(maps.command_map[i].key, maps.command_map[j].key);
        }
    }
    for (const auto& a : maps.command_arg_map) {
        for (const auto& b : maps.command_arg_map) {
            // Comparing addresses skips only the row itself, so two rows with the same key still
            // fail: a string starts with itself.
            if (&a != &b) {
                EXPECT_FALSE(b.key.starts_with(a.key)) << a.key << " begins " << b.key;
            }
        }
    }
}

} // namespace
} // namespace commands_test
