/*
 * Checks core::emojize, which replaces :name: shortcodes in UTF-8 text with emoji, and the table
 * of names behind it. Most tests pass rows of input and expected output to expect_cases, from
 * plain names to odd colons and malformed bytes. The table tests then check its order, look up
 * each entry through emojize, and compare the committed table with fresh output of its Python
 * generator. That last comparison is skipped where Python, the library or the matching version is
 * absent.
 */
#include "core/emoji.h"

#include "core/emoji_table.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Expected texts are what the emoji library's emojize(text, language='alias') prints.
struct Case {
    std::string text;
    std::string expected;
};

// A failed row does not stop the others, and the trace names the input it came from.
void expect_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE("input: " + c.text);
        EXPECT_EQ(core::emojize(c.text), c.expected);
    }
}

TEST(Emojize, ReplacesNamesAndAliases)
{
    // Names may hold more than ASCII letters: accents, a dot, &, +, #, * and the curly apostrophe.
    // In the technologist row the skin tone comes right after the man, before the joiner U+200D,
    // not at the end.
    expect_cases({
        {":thumbs_up:", "\U0001F44D"},
        {":thumbsup:", "\U0001F44D"},
        {":+1:", "\U0001F44D"},
        {":1st_place_medal:", "\U0001F947"},
        {":St._Barth\u00E9lemy:", "\U0001F1E7\U0001F1F1"},
        {":S\u00E3o_Tom\u00E9_&_Pr\u00EDncipe:", "\U0001F1F8\U0001F1F9"},
        {":eight_o\u2019clock:", "\U0001F557"},
        {":thumbs_up_medium-dark_skin_tone:", "\U0001F44D\U0001F3FE"},
        {":man_technologist_medium_skin_tone:", "\U0001F468\U0001F3FD\u200D\U0001F4BB"},
        {":keycap_#:", "#\uFE0F\u20E3"},
        {":keycap_*:", "*\uFE0F\u20E3"},
        {"Bravo :party_popper: c'est fait :thumbs_up:!", "Bravo \U0001F389 c'est fait \U0001F44D!"},
    });
}

TEST(Emojize, AnAliasWinsOverTheSameEnglishNameOfAnotherEmoji)
{
    expect_cases({
        {":dog:", "\U0001F436"}, // the English name alone would give U+1F415
        {":dog_face:", "\U0001F436"},
        {":cat:", "\U0001F431"},
        {":pencil:", "\U0001F4DD"},
    });
}

TEST(Emojize, GivesTheFullyQualifiedFormWithItsVariationSelector)
{
    // U+FE0F asks for the emoji form of a character that also has a plain text form. In "a:b:c"
    // the middle ":b:" is itself a shortcode, so it is replaced between two letters.
    expect_cases({
        {":red_heart:", "\u2764\uFE0F"},
        {":heart:", "\u2764\uFE0F"},
        {":smiling_face:", "\u263A\uFE0F"},
        {":copyright:", "\u00A9\uFE0F"},
        {"a:b:c", "a\U0001F171\uFE0Fc"},
    });
}

TEST(Emojize, FindsNamesWrittenInCompatibilityOrDecomposedForms)
{
    // A name is normalised before it is looked up. The last row has 29 full-width letters of three
    // bytes each and 4 underscores, 91 bytes as written but 33 once normalised, so a length limit
    // applied to the raw text would reject it.
    expect_cases({
        {":\uFF53\uFF4D\uFF49\uFF4C\uFF45:", "\U0001F604"}, // full-width "smile"
        {":\uFB01re:", "\U0001F525"},                       // "fi" ligature
        {":Curac\u0327ao:", "\U0001F1E8\U0001F1FC"},        // combining cedilla
        // Longer than any name as written, but not once normalised.
        {":\uFF4D\uFF41\uFF4E_\uFF54\uFF45\uFF43\uFF48\uFF4E\uFF4F\uFF4C\uFF4F\uFF47\uFF49\uFF53"
         "\uFF54_\uFF4D\uFF45\uFF44\uFF49\uFF55\uFF4D_\uFF53\uFF4B\uFF49\uFF4E_\uFF54\uFF4F\uFF4E"
         "\uFF45:",
         "\U0001F468\U0001F3FD\u200D\U0001F4BB"},
    });
}

TEST(Emojize, LeavesUnknownShortcodesAsWritten)
{
    // Lookup depends on case, and the straight apostrophe does not stand for the curly one. In
    // "12:30:45" the part ":30:" has the shape of a shortcode but names nothing, so it stays.
    expect_cases({
        {":Smile:", ":Smile:"},
        {":O:", ":O:"},
        {":flag_France:", ":flag_France:"},
        {":not_an_emoji:", ":not_an_emoji:"},
        {":eight_o'clock:", ":eight_o'clock:"},
        {":fir\u00E9:", ":fir\u00E9:"},
        {":\u6771\u4EAC:", ":\u6771\u4EAC:"},
        {":smile!:", ":smile!:"},
        {":sm ile:", ":sm ile:"},
        {"12:30:45", "12:30:45"},
        {":" + std::string(100, 'a') + ":", ":" + std::string(100, 'a') + ":"},
    });
}

TEST(Emojize, PairsColonsLeftToRightAndAShortcodeConsumesBothColons)
{
    // An empty name makes no shortcode, so in "::smile:" the first colon is plain text and the
    // second one opens. In ":smile:b:" the closing colon is used up, which leaves "b:" without an
    // opening one.
    expect_cases({
        {"::smile:", ":\U0001F604"},
        {":smile::smile:", "\U0001F604\U0001F604"},
        {"::smile::", ":\U0001F604:"},
        {":thumbs_up::", "\U0001F44D:"},
        {":smile:b:", "\U0001F604b:"},
        {":foo:smile:", ":foo:smile:"}, // ":foo:" is taken, unknown, so "smile:" is left alone
        {":smile: :smile:", "\U0001F604 \U0001F604"},
        {":smile:\n:smile:", "\U0001F604\n\U0001F604"},
        {"::", "::"},
        {":::", ":::"},
        {":", ":"},
        {":smile", ":smile"},
        {"smile:", "smile:"},
        {"a:b :c:", "a:b :c:"},
    });
}

TEST(Emojize, NameCharactersDecideWhereAShortcodeCanStart)
{
    // Inside a name: letters of any script, the curly apostrophe, some combining
    // accents. Not: ASCII apostrophe, symbols, other combining marks, ';'.
    expect_cases({
        {"x:\u00E9:smile:", "x:\u00E9:smile:"},
        {"x:\u00A9:smile:", "x:\u00A9\U0001F604"},
        {":'':smile:", ":''\U0001F604"},
        {":\u2019\u2019:smile:", ":\u2019\u2019:smile:"},
        {":\u0301:smile:", ":\u0301:smile:"},
        {":\u0304:smile:", ":\u0304\U0001F604"},
        {":smile;:smile:", ":smile;\U0001F604"},
    });
}

TEST(Emojize, KeepsTheTextAround)
{
    // Replacement touches only the shortcode: neighbouring letters, emoji, combining marks and
    // no-break spaces come through unchanged, with no space added.
    expect_cases({
        {"", ""},
        {"no colons here", "no colons here"},
        {"Caf\u00E9 \u2615 \u6771\u4EAC na\u00EFve", "Caf\u00E9 \u2615 \u6771\u4EAC na\u00EFve"},
        {"Bonjour \u00E9:smile:\u00FC", "Bonjour \u00E9\U0001F604\u00FC"},
        {"\u6771\u4EAC:sushi:\u5927\u962A", "\u6771\u4EAC\U0001F363\u5927\u962A"},
        {"\U0001F600:smile:\U0001F600", "\U0001F600\U0001F604\U0001F600"},
        {":smile:\u0301", "\U0001F604\u0301"},
        {"Done :white_check_mark:\u00A0!", "Done \u2705\u00A0!"},
    });
}

TEST(Emojize, PassesMalformedUtf8ThroughAndNeverCountsItAsAName)
{
    // A bad byte ends a possible name but is still copied to the output. A lone lead byte such as
    // C3 must not swallow the colon after it, or the shortcode that follows would be missed.
    expect_cases({
        {"\xFF:smile:\xFE", "\xFF\U0001F604\xFE"},
        {":smile\xFF:", ":smile\xFF:"},
        {":\xC3:smile:", ":\xC3\U0001F604"},                 // lead byte without its continuation
        {":\xC0\xAF:smile:", ":\xC0\xAF\U0001F604"},         // overlong form
        {":\xED\xA0\x80:smile:", ":\xED\xA0\x80\U0001F604"}, // surrogate
        {":smile:\xE2\x82", "\U0001F604\xE2\x82"},           // cut short at the end
    });
}

TEST(EmojiTable, IsStrictlySortedAndEveryEntryIsReachable)
{
    using core::emoji_data::kEmojiTable;
    using core::emoji_data::kNameCharRanges;
    for (std::size_t i = 1; i < std::size(kEmojiTable); ++i) {
        // Strict order also rules out duplicate names.
        ASSERT_LT(kEmojiTable[i - 1].name, kEmojiTable[i].name) << "entry " << i;
    }
    for (std::size_t i = 1; i < std::size(kNameCharRanges); ++i) {
        // Ranges may neither overlap nor touch: after one ending at 12, the next may start at 14
        // but not at 13.
        ASSERT_LT(kNameCharRanges[i - 1].last + 1, kNameCharRanges[i].first) << "range " << i;
    }
    for (const auto& entry : kEmojiTable) {
        const std::string shortcode = ":" + std::string(entry.name) + ":";
        // Going through emojize rather than the table also catches a name holding a character the
        // scanner does not accept. The angle brackets show that the whole shortcode was replaced
        // and nothing around it.
        ASSERT_EQ(core::emojize("<" + shortcode + ">"), "<" + std::string(entry.emoji) + ">")
            << shortcode;
    }
}

QString system_python()
{
    const char* value = std::getenv("KA_SYSTEM_PYTHON");
    // An empty variable counts as unset; the null test comes first because the value is
    // dereferenced next.
    return QString::fromUtf8(value != nullptr && *value != '\0' ? value : "/usr/bin/python3");
}

// Runs python with arguments; returns its standard output, or nothing when it fails.
std::optional<QByteArray> run_python(const QStringList& arguments)
{
    QProcess process;
    process.start(system_python(), arguments);
    // Waits up to two minutes; a program that could not start also fails here. The exit code is
    // meaningful only after a normal exit, so that is tested before it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

TEST(EmojiTable, MatchesWhatTheGeneratorWritesFromTheEmojiLibrary)
{
    const QString source_dir = QStringLiteral(KA_PROJECT_SOURCE_DIR);
    const QString committed_path = source_dir + "/src/core/emoji_table.inc";
    if (!QFileInfo(system_python()).isExecutable()) {
        GTEST_SKIP() << "no system Python to run the generator";
    }
    // Prints the same source line the generator puts in the table, so the versions can be compared
    // by searching for it.
    const auto source = run_python(
        {"-c", "import emoji, unicodedata; print('Source: emoji %s, Unicode %s character data.'"
               " % (emoji.__version__, unicodedata.unidata_version))"});
    if (!source) {
        GTEST_SKIP() << "the emoji library is not installed for the system Python";
    }
    QFile committed_file(committed_path);
    ASSERT_TRUE(committed_file.open(QIODevice::ReadOnly)) << committed_path.toStdString();
    const QByteArray committed = committed_file.readAll();
    // Trimmed because print ends the line with a newline that need not match the table's.
    if (!committed.contains(source->trimmed())) {
        GTEST_SKIP() << "the table comes from another emoji library or Unicode version than the "
                        "installed "
                     << source->trimmed().toStdString();
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Generated into a temporary folder, so the committed table is not overwritten.
    const QString generated_path = dir.filePath("emoji_table.inc");
    ASSERT_TRUE(run_python({source_dir + "/tools/gen_emoji_table.py", generated_path}));
    QFile generated_file(generated_path);
    ASSERT_TRUE(generated_file.open(QIODevice::ReadOnly));
    // Compared as a plain condition, so a failure does not print both tables in full.
    EXPECT_TRUE(generated_file.readAll() == committed)
        << "src/core/emoji_table.inc differs from the generator's output; regenerate it with "
           "/usr/bin/python3 tools/gen_emoji_table.py";
}

} // namespace
