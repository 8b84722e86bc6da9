/*
 * Checks user-name normalisation and the sign-in decision on credentials built in memory as JSON.
 * record() hashes a password with signin::derive_key_hex, file_of() puts such records beside an
 * iteration count, and the tables hand the result to check_sign_in(). One table expects an
 * outcome, the other a CredentialsFormatError whose text holds a given fragment. The typed name is
 * normalised before the call, while the password goes in as typed.
 */
#include "signin/credentials.h"
#include "signin/sign_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::Json;
using signin::SignInOutcome;

// The default of both record() and file_of(). A case meant to sign in must give both the same
// count, or the derived keys differ and the outcome is WrongPassword.
constexpr long long kIterations = 2;

// A user record whose key is `password`'s under the given count.
Json record(const std::string& user, const std::string& password,
            long long iterations = kIterations, const std::string& salt_hex = "0a0b0c0d")
{
    // The count shapes the hash but is not stored in the record: it stands once, at the top level,
    // for all users.
    return Json{{"user", user},
                {"salt_hex", salt_hex},
                {"hash_hex", signin::derive_key_hex(password, salt_hex, iterations)}};
}

// `iterations` is a Json rather than a number so that a case can store text, a fraction, null or
// true.
Json file_of(Json users, Json iterations = kIterations)
{
    return Json{{"iterations", std::move(iterations)}, {"users", std::move(users)}};
}

TEST(NormaliseUserName, TrimsAndLowerCases)
{
    // Lower-casing and trimming must work on characters, not bytes: C3 89 becomes C3 A9, and the
    // three-byte blank E2 80 83 goes as a whole. A \x escape takes in all the hex digits after it,
    // so a letter from a to f right behind one needs the literal split.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" Admin ", "admin"},
        {"\tADMIN\n", "admin"},
        {"\xC3\x89lodie Martin", "\xC3\xA9lodie martin"}, // É, and the inner blank kept
        {"\xE2\x80\x83jo\xC2\xA0", "jo"},                 // Unicode spaces at both ends
        {"", ""},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(signin::normalise_user_name(typed), expected) << typed;
    }
}

TEST(CheckSignIn, LookupAndPasswordTable)
{
    // `typed_user` is raw input that the loop normalises; names inside `credentials` stay as
    // stored.
    struct Case {
        std::string name;
        Json credentials;
        std::string typed_user;
        std::string password;
        SignInOutcome expected;
    };
    // Stored names are compared without regard to case but are not trimmed: the typed "admin "
    // becomes "admin", which differs from the stored "admin ". The first match decides, so "two"
    // is checked against the hash of "one". The records hashed with 3 rounds sign in only if "3"
    // and 3.9 are both read as 3.
    const std::vector<Case> cases = {
        {"typed name trimmed and lower-cased matches an upper-case stored one",
         file_of({record("ADMIN", "secret")}), " Admin ", "secret", SignInOutcome::SignedIn},
        {"wrong password", file_of({record("admin", "secret")}), "admin", "Secret",
         SignInOutcome::WrongPassword},
        {"password not trimmed", file_of({record("admin", "secret")}), "admin", "secret ",
         SignInOutcome::WrongPassword},
        {"a stored name with a trailing blank never matches", file_of({record("admin ", "pw")}),
         "admin ", "pw", SignInOutcome::UnknownUser},
        {"only the first of two names equal but for case is checked",
         file_of({record("Zoe", "one"), record("zoe", "two")}), "zoe", "two",
         SignInOutcome::WrongPassword},
        {"empty name: unknown while every record is named", file_of({record("admin", "pw")}), "",
         "pw", SignInOutcome::UnknownUser},
        {"empty name matches a record without a name",
         file_of({Json{{"salt_hex", "0a0b0c0d"},
                       {"hash_hex", signin::derive_key_hex("pw", "0a0b0c0d", kIterations)}}}),
         "", "pw", SignInOutcome::SignedIn},
        {"an empty record matched by an empty name counts as unknown", file_of({Json::object()}),
         "", "", SignInOutcome::UnknownUser},
        {"an empty password is checked like any other", file_of({record("admin", "")}), "admin", "",
         SignInOutcome::SignedIn},
        {"missing salt is an empty salt",
         file_of(
             {Json{{"user", "a"}, {"hash_hex", signin::derive_key_hex("pw", "", kIterations)}}}),
         "a", "pw", SignInOutcome::SignedIn},
        {"missing hash never matches", file_of({Json{{"user", "a"}, {"salt_hex", "00"}}}), "a", "",
         SignInOutcome::WrongPassword},
        {"iterations as decimal text", file_of({record("a", "pw", 3)}, "3"), "a", "pw",
         SignInOutcome::SignedIn},
        {"iterations as a number truncated toward zero", file_of({record("a", "pw", 3)}, 3.9), "a",
         "pw", SignInOutcome::SignedIn},
        {"iterations missing: the default count",
         Json{{"users", {record("a", "pw", signin::kDefaultIterations)}}}, "a", "pw",
         SignInOutcome::SignedIn},
        {"users missing: nobody is known", Json::object(), "admin", "pw",
         SignInOutcome::UnknownUser},
        {"an iteration count below 1 only matters for a matched user",
         file_of({record("a", "pw")}, 0), "b", "pw", SignInOutcome::UnknownUser},
        {"a malformed record after the match is never reached", file_of({record("a", "pw"), 42}),
         "a", "pw", SignInOutcome::SignedIn},
        {"unknown keys are ignored",
         Json{{"iterations", kIterations}, {"note", "x"}, {"users", {record("a", "pw")}}}, "a",
         "pw", SignInOutcome::SignedIn},
    };
    for (const auto& c : cases) {
        // An exception is not caught here: it would fail the test and leave the later cases unrun.
        EXPECT_EQ(signin::check_sign_in(c.credentials, signin::normalise_user_name(c.typed_user),
                                        c.password),
                  c.expected)
            << c.name;
    }
}

// Order matters for bad records: 42 ahead of the match is an error, while the table above has it
// after the match and signs in. Records are numbered from 1 in the message, so the one at index 0
// is reported as 1. A count of 0 is an error here because "admin" matches.
TEST(CheckSignIn, MalformedValuesAreErrorsNamingTheFault)
{
    struct Case {
        std::string name;
        Json credentials;
        std::string user;
        std::string cause; // part of the error text
    };
    const Json good = record("admin", "pw");
    const std::vector<Case> cases = {
        {"top level not an object", Json::array({good}), "admin", "objet JSON"},
        {"iterations not a number", file_of({good}, "beaucoup"), "admin", "iterations"},
        {"iterations text with a fraction", file_of({good}, "3.0"), "admin", "iterations"},
        {"iterations null", file_of({good}, nullptr), "admin", "iterations"},
        {"iterations true", file_of({good}, true), "admin", "iterations"},
        {"users not a list", Json{{"users", good}}, "admin", "users"},
        {"a record that is not an object", file_of({42, good}), "admin", "n\xC2\xB0 1"},
        {"a name that is not text", file_of({Json{{"user", 7}}, good}), "admin", "user"},
        {"salt not text", file_of({Json{{"user", "admin"}, {"salt_hex", 12}}}), "admin",
         "salt_hex"},
        {"salt not hex", file_of({Json{{"user", "admin"}, {"salt_hex", "xyz0"}}}), "admin",
         "salt_hex"},
        {"salt of odd length", file_of({Json{{"user", "admin"}, {"salt_hex", "abc"}}}), "admin",
         "salt_hex"},
        {"hash not text",
         file_of({Json{{"user", "admin"}, {"salt_hex", "00"}, {"hash_hex", Json::array()}}}),
         "admin", "hash_hex"},
        {"iterations below 1", file_of({good}, 0), "admin", "au moins 1"},
        {"iterations beyond the library", file_of({good}, 3000000000LL), "admin", "trop grand"},
    };
    for (const auto& c : cases) {
        try {
            // The failure on the next line is reached only when nothing was thrown. Another
            // exception type would leave the loop and fail the test.
            signin::check_sign_in(c.credentials, c.user, "pw");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const signin::CredentialsFormatError& error) {
            // Looking for a fragment lets the wording around it change.
            EXPECT_NE(std::string(error.what()).find(c.cause), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

} // namespace
