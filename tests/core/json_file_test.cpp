/*
 * Checks the JSON reader from text in memory up to files on disk: which texts parse, which kind of
 * error the others raise, and how text members are read from an object. Two helpers, parse_failure
 * and load_failure, turn a thrown JsonFileError into a value the tests can compare. The file tests
 * share a fixture that writes exact bytes into a temporary directory of their own. Invalid UTF-8,
 * bad syntax, a missing file and an unreadable one must stay distinct kinds.
 */
#include "core/json_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace core {
namespace {

using namespace std::literals;

// Gives the kind of error that parsing raises. If the text parses after all, the failure is
// already recorded, and the NotFound returned only satisfies the signature; it also differs from
// the kinds the callers expect.
JsonFileErrorKind parse_failure(std::string_view text)
{
    try {
        parse_json_text(text);
    } catch (const JsonFileError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "parsed without error: " << text;
    return JsonFileErrorKind::NotFound;
}

TEST(TextMember, ReadsTextsAndLeavesTheWrongKindToTheCaller)
{
    const Json record = parse_json_text(R"({"name": "Dupr\u00e9", "empty": "", "none": null,
                                            "number": 3, "list": ["a"], "flag": false})");
    // An empty optional means the member has the wrong kind, which differs from an empty text.
    // Only a null member gives different results in the two modes; an absent one reads as empty in
    // both.
    struct Row {
        const char* key;
        std::optional<std::string> null_empty; // under NullMember::Empty
        std::optional<std::string> null_wrong; // under NullMember::Wrong
    };
    const Row rows[] = {
        {"name", "Dupr\u00e9", "Dupr\u00e9"},
        {"empty", "", ""},
        {"absent", "", ""},
        {"none", "", std::nullopt},
        {"number", std::nullopt, std::nullopt},
        {"list", std::nullopt, std::nullopt},
        {"flag", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(text_member(record, row.key, NullMember::Empty), row.null_empty);
        EXPECT_EQ(text_member(record, row.key, NullMember::Wrong), row.null_wrong);
    }
    // A value that is not an object has no members.
    EXPECT_EQ(text_member(Json::array({"name"}), "name", NullMember::Wrong), "");
}

TEST(ParseJsonText, KeepsKeyOrderAndLetsTheLastDuplicateWinInPlace)
{
    // The second zeta replaces the value 1 with 4 but keeps the first one's place, so the keys
    // read zeta, alpha and the size is 2.
    const Json value = parse_json_text(R"({"zeta": 1, "alpha": {"b": 2, "a": 3}, "zeta": 4})");
    std::vector<std::string> keys;
    for (const auto& [key, item] : value.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(value["zeta"], 4);
    // Order is kept in nested objects too: b was written before a.
    EXPECT_EQ(value["alpha"].begin().key(), "b");
    EXPECT_EQ(value.size(), 2u);
}

TEST(ParseJsonText, AcceptsNanInfinitiesAndOverflowingNumbersOutsideStrings)
{
    // The bare words become numbers, while the same words inside a key or a text, even after an
    // escaped quote, must stay untouched.
    const Json value = parse_json_text(
        R"({"n": [1, NaN, 2.5, -Infinity, 3e2, Infinity, -4], "NaN": "Infinity \"NaN", "s": "-Infinity"})");
    const Json& n = value["n"];
    // Stops the test here if the count is wrong, since the lines below index up to 6.
    ASSERT_EQ(n.size(), 7u);
    EXPECT_EQ(n[0], 1);
    // NaN is unequal even to itself, so isnan is needed in place of a comparison.
    EXPECT_TRUE(std::isnan(n[1].get<double>()));
    EXPECT_EQ(n[2], 2.5);
    EXPECT_EQ(n[3].get<double>(), -INFINITY);
    EXPECT_EQ(n[4], 300.0);
    EXPECT_EQ(n[5].get<double>(), INFINITY);
    EXPECT_EQ(n[6], -4);
    EXPECT_EQ(value["NaN"], "Infinity \"NaN");
    EXPECT_EQ(value["s"], "-Infinity");
    EXPECT_TRUE(std::isnan(parse_json_text("NaN").get<double>()));
    // Numbers beyond the range of a double read as infinities, not errors.
    const Json big = parse_json_text("[1e400, 7, -2E+999, 1e-400, 0.5]");
    EXPECT_EQ(big[0].get<double>(), INFINITY);
    EXPECT_EQ(big[1], 7);
    EXPECT_EQ(big[2].get<double>(), -INFINITY);
    EXPECT_EQ(big[3].get<double>(), 0.0);
    EXPECT_EQ(big[4], 0.5);
}

TEST(ParseJsonText, RejectsWhatIsNotJson)
{
    // Only the exact spellings NaN, Infinity and -Infinity are let in, so nan, -NaN and NaNx fail.
    // The tab row holds a real tab character, which JSON forbids inside a string unless it is
    // escaped.
    for (std::string_view text :
         {""sv, "  "sv, "{"sv, "[1,]"sv, "{'a': 1}"sv, "nan"sv, "-NaN"sv, "NaNx"sv, "[Infinity1]"sv,
          "\"tab\there\""sv, "[1] 2"sv, "// note\n{}"sv, "01"sv}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(parse_failure(text), JsonFileErrorKind::Parse);
    }
}

TEST(ParseJsonText, ByteOrderMarkIsAParseError)
{
    // The three bytes are U+FEFF in valid UTF-8, so the kind is Parse and not InvalidUtf8.
    EXPECT_EQ(parse_failure("\xEF\xBB\xBF{}"), JsonFileErrorKind::Parse);
    // Elsewhere than at the start it is an ordinary character.
    EXPECT_EQ(parse_json_text("[\"\xEF\xBB\xBF\"]")[0], "\uFEFF");
}

TEST(ParseJsonText, RejectsBytesThatAreNotStrictUtf8)
{
    for (std::string_view bad : {"\xC0\xAF"sv,         // overlong '/'
                                 "\xE0\x80\xAF"sv,     // overlong, three bytes
                                 "\xF0\x80\x80\xAF"sv, // overlong, four bytes
                                 "\xED\xA0\x80"sv,     // surrogate U+D800
                                 "\xED\xBF\xBF"sv,     // surrogate U+DFFF
                                 "\xF4\x90\x80\x80"sv, // U+110000
                                 "\xF5\x80\x80\x80"sv, // lead byte past the range
                                 "\xC3"sv,             // truncated
                                 "\x80"sv,             // lone continuation byte
                                 "\xFF"sv}) {
        // The pieces are joined at run time because in a single literal the letter b would be read
        // as one more digit of the hex escape before it. For the truncated \xC3 that b also stands
        // where a continuation byte is due.
        const std::string text = "{\"k\": \"a" + std::string(bad) + "b\"}";
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_failure(text), JsonFileErrorKind::InvalidUtf8);
    }
    // The other side of the limits: U+10FFFF is the last code point and U+FFFF the last of three
    // bytes, and both must pass.
    EXPECT_EQ(parse_json_text("[\"\xF4\x8F\xBF\xBF \xEF\xBF\xBF \xF0\x9F\x98\x80\"]")[0],
              "\U0010FFFF \uFFFF \U0001F600");
}

// Each test gets its own fixture object and so its own directory, which QTemporaryDir removes when
// the fixture is destroyed.
class JsonFileTest : public ::testing::Test {
protected:
    // Puts the bytes in the file exactly as given, zero bytes included, with binary mode ruling
    // out newline translation. The unnamed stream closes at the end of its statement, so the
    // content is on disk before the path is returned.
    std::filesystem::path write(const std::string& name, std::string_view bytes)
    {
        const std::filesystem::path path = std::filesystem::path(dir_.path().toStdString()) / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path dir() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

// Works like parse_failure but returns the whole error, so that callers can check the message as
// well as the kind.
JsonFileError load_failure(const std::filesystem::path& path)
{
    try {
        load_json_file(path);
    } catch (const JsonFileError& e) {
        return e;
    }
    ADD_FAILURE() << "loaded without error: " << path;
    return JsonFileError(JsonFileErrorKind::NotFound, "");
}

TEST_F(JsonFileTest, LoadsAFile)
{
    const auto path = write("websites.json", "{\"b\": [\"caf\u00e9\"], \"a\": null}\n");
    const Json value = load_json_file(path);
    EXPECT_EQ(value.begin().key(), "b");
    EXPECT_EQ(value["b"][0], "caf\u00e9");
}

TEST_F(JsonFileTest, ReportsEachFailureWithItsKindAndTheFileName)
{
    struct Case {
        std::filesystem::path path;
        JsonFileErrorKind kind;
    };
    std::filesystem::create_directory(dir() / "folder.json");
    // A FIFO no one writes to is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((dir() / "pipe.json").c_str(), 0644), 0);
    // A missing folder on the way counts as NotFound, just like a missing file. A folder or a pipe
    // does exist, so it is Unreadable. In latin1.json the lone byte E9 starts a UTF-8 sequence
    // that the quote after it breaks off.
    const Case cases[] = {
        {dir() / "missing.json", JsonFileErrorKind::NotFound},
        {dir() / "no-such-dir" / "x.json", JsonFileErrorKind::NotFound},
        {dir() / "folder.json", JsonFileErrorKind::Unreadable},
        {dir() / "pipe.json", JsonFileErrorKind::Unreadable},
        {write("bom.json", "\xEF\xBB\xBF[]"), JsonFileErrorKind::Parse},
        {write("latin1.json", "[\"caf\xE9\"]"), JsonFileErrorKind::InvalidUtf8},
        {write("broken.json", "{\"a\": 1,\n \"b\": }"), JsonFileErrorKind::Parse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const JsonFileError error = load_failure(c.path);
        EXPECT_EQ(error.kind(), c.kind);
        // The message must hold the full path, so that a user can tell which file is at fault.
        EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos)
            << error.what();
    }
}

TEST_F(JsonFileTest, UnreadableFileIsNotReportedAsMissing)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    const auto path = write("locked.json", "[]");
    // With no permission bits left the file still exists but cannot be opened, which must not look
    // like NotFound.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(load_failure(path).kind(), JsonFileErrorKind::Unreadable);
}

TEST_F(JsonFileTest, ReadsBytesUnchanged)
{
    // The s suffix keeps the length of the literal; without it the string would end at the zero
    // byte. The mark, the invalid FF and the CR LF must all come back, since this call neither
    // decodes nor checks.
    const std::string bytes = "\xEF\xBB\xBF\0\xFF\r\n"s;
    EXPECT_EQ(read_file_bytes(write("raw.bin", bytes)), bytes);
    EXPECT_EQ(read_file_bytes(write("empty.bin", "")), "");
}

} // namespace
} // namespace core
