/*
 * Checks password verification against fixed PBKDF2 results, and the search for a JSON resource in
 * two folders. The first group separates two kinds of bad input: a malformed stored hash simply
 * does not match, while a bad salt or iteration count throws. The second group builds a program
 * folder and a working folder under one temporary root and shows that the program folder is tried
 * first. The working folder is used only when the program folder has no such file, not when its
 * file is broken.
 */
#include "signin/credentials.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct KnownAnswer {
    std::string password;
    std::string salt_hex;
    // Wider than int, so that a count above INT_MAX can be passed in and refused instead of being
    // cut down on the way.
    long long iterations;
    std::string key_hex; // from Python's hashlib.pbkdf2_hmac("sha256", ...)
};

const std::vector<KnownAnswer> kKnownAnswers = {
    {"password", "73616c74", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
    {"password", "73616c74", 4096,
     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    {"correct horse", "00112233445566778899aabbccddeeff", 1000,
     "4c5805526868c915a4cba43d75ec6b0a07152bb7b9ca30501c96ea0f91886829"},
    {"", "a1b2c3d4", 1, "0c106f1230fe478519f070459bddfbb664dbe85d920060a3e4dfb0ca0efa236d"},
    // UTF-8 bytes of the password, and an empty salt.
    {"mot de passe \xC3\xA9\xE2\x82\xAC", "", 10,
     "7374dad03655bc87d4f8b4754d043614152bd3320106460a0977aaa58ebae028"},
    // Upper-case salt digits.
    {"Pa55word!", "DEADBEEFCAFEBABE", 3,
     "f7875f2ae2427cb5a25a7ec0908d039270ae278874826c82e0042e1230843b93"},
};

std::string upper(std::string text)
{
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(VerifyPassword, MatchesKnownAnswersInEitherCase)
{
    for (const auto& k : kKnownAnswers) {
        SCOPED_TRACE(k.password + " / " + k.salt_hex);
        // The derived key is compared as text, so it must come out in lower case; the stored key
        // below may be in either case.
        EXPECT_EQ(signin::derive_key_hex(k.password, k.salt_hex, k.iterations), k.key_hex);
        EXPECT_TRUE(signin::verify_password(k.password, k.salt_hex, k.key_hex, k.iterations));
        EXPECT_TRUE(
            signin::verify_password(k.password, k.salt_hex, upper(k.key_hex), k.iterations));
        EXPECT_FALSE(
            signin::verify_password(k.password + "x", k.salt_hex, k.key_hex, k.iterations));
        // One iteration more gives another key, so this shows that the count really enters the
        // calculation.
        EXPECT_FALSE(signin::verify_password(k.password, k.salt_hex, k.key_hex, k.iterations + 1));
    }
}

TEST(VerifyPassword, AStoredHashOfTheWrongShapeNeverMatches)
{
    const KnownAnswer& k = kKnownAnswers[2];
    const std::string& key = k.key_hex;
    // A key is 32 bytes, or 64 hex digits. The short rows are true beginnings of the right key, so
    // comparing only the digits present would wrongly accept them. The rows with "g" and "0x" keep
    // the length at 64, so a length check alone would not refuse them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"odd length", key.substr(0, 63)},
        {"31 bytes", key.substr(0, 62)},
        {"33 bytes", key + "00"},
        {"non-hex digit", key.substr(0, 63) + "g"},
        {"blank around", " " + key},
        {"line break after", key + "\n"},
        {"empty", ""},
        {"0x prefix", "0x" + key.substr(2)},
    };
    for (const auto& [name, stored] : cases) {
        EXPECT_FALSE(signin::verify_password(k.password, k.salt_hex, stored, k.iterations)) << name;
    }
}

TEST(VerifyPassword, RefusesABadSaltOrIterationCount)
{
    struct Case {
        std::string name;
        std::string salt_hex;
        long long iterations;
    };
    // The last row widens INT_MAX before adding 1, since the sum would overflow as an int.
    const std::vector<Case> cases = {
        {"odd salt", "abc", 1},
        {"non-hex salt", "zz", 1},
        {"blank in salt", "ab cd", 1},
        {"zero iterations", "abcd", 0},
        {"negative iterations", "abcd", -5},
        {"more iterations than the library takes", "abcd", static_cast<long long>(INT_MAX) + 1},
    };
    for (const auto& c : cases) {
        // The stored hash has the right length and valid digits, so the exception can only come
        // from the salt or the count.
        EXPECT_THROW(signin::verify_password("pw", c.salt_hex, std::string(64, '0'), c.iterations),
                     std::invalid_argument)
            << c.name;
    }
}

class ResourceLookup : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    // Neither folder exists until a test writes into it, so a test can also leave one out
    // entirely.
    fs::path program() const { return fs::path(root_.path().toStdString()) / "program"; }
    fs::path working() const { return fs::path(root_.path().toStdString()) / "work"; }

    static void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before load() runs.
        std::ofstream(path, std::ios::binary) << text;
    }

    core::Json load() const
    {
        return signin::load_json_resource("json/credentials.json", program(), working());
    }

    QTemporaryDir root_;
};

TEST_F(ResourceLookup, TakesTheProgramFolderFirst)
{
    write(program() / "json/credentials.json", R"({"from": "program"})");
    write(working() / "json/credentials.json", R"({"from": "work"})");
    EXPECT_EQ(load()["from"], "program");
}

TEST_F(ResourceLookup, TakesTheWorkingFolderOnlyWhenTheProgramFolderHasNoFile)
{
    fs::create_directories(working());
    write(working() / "json/credentials.json", R"({"from": "work"})");
    EXPECT_EQ(load()["from"], "work");
}

TEST_F(ResourceLookup, AFileThatExistsButCannotBeUsedIsAnErrorWithNoSecondTry)
{
    // A valid file waits in the working folder, so quietly moving on to it would return a value
    // and be caught as a missing error.
    write(working() / "json/credentials.json", R"({"from": "work"})");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"broken JSON", "{\"users\": ["},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8", "{\"user\": \"\xFF\"}"},
    };
    for (const auto& [name, text] : cases) {
        write(program() / "json/credentials.json", text);
        // Caught by hand rather than with EXPECT_THROW, because the message is examined too: it
        // must name the place in the program folder.
        try {
            load();
            ADD_FAILURE() << name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find((program() / "json").string()),
                      std::string::npos)
                << name << ": " << error.what();
        }
    }
    // A folder where the file should be cannot be read either.
    fs::remove(program() / "json/credentials.json");
    // The file is removed first, as a folder cannot be created under a name that a file still
    // holds.
    fs::create_directories(program() / "json/credentials.json");
    EXPECT_THROW(load(), std::runtime_error);
}

TEST_F(ResourceLookup, NotFoundNamesBothPlaces)
{
    try {
        // Nothing has been written yet, so both places are tried and the message must give the
        // full path of each.
        load();
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find((program() / "json/credentials.json").string()), std::string::npos)
            << text;
        EXPECT_NE(text.find((working() / "json/credentials.json").string()), std::string::npos)
            << text;
    }
    // A broken file in the working folder is reported as such.
    write(working() / "json/credentials.json", "[1,");
    // The program folder still has no file, so the broken one in the working folder is reached and
    // must raise an error as well.
    EXPECT_THROW(load(), std::runtime_error);
}

} // namespace
