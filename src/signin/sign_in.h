#pragma once

// The sign-in check: a typed user name and password against the credentials file.

#include "core/json_file.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace signin {

// A credentials record that does not have the expected shape. what() names
// the faulty value in French, for the sign-in dialog's error box.
class CredentialsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The iteration count when the credentials record gives none.
inline constexpr long long kDefaultIterations = 200000;

// A typed user name as the lookup compares it: white space removed at both
// ends, then lower-cased.
std::string normalise_user_name(const std::string& typed);

// The record's `iterations`: a number truncated toward zero, or a text that
// spells a decimal integer; kDefaultIterations when missing. Throws
// CredentialsFormatError.
long long iteration_count(const core::Json& credentials);

// Position in `users` of the first record whose `user`, lower-cased, equals
// `user_name` (already normalised); nothing when none does. Throws
// CredentialsFormatError for a record that is not an object or a name that
// is not text, met before the match.
std::optional<std::size_t> find_user(const core::Json& credentials, const std::string& user_name);

enum class SignInOutcome { SignedIn, UnknownUser, WrongPassword };

// The whole check of one sign-in: count, lookup, then the password.
// `user_name` is already normalised. Throws CredentialsFormatError when the
// values it needs are malformed; a failed check is an outcome, not an error.
SignInOutcome check_sign_in(const core::Json& credentials, const std::string& user_name,
                            const std::string& password);

} // namespace signin
