/*
 * Decides one sign-in from the parsed credentials. check_sign_in reads the iteration count, finds
 * the user's position, then takes the salt and hash from that record and hands them to
 * verify_password. Malformed values leave as CredentialsFormatError with a French message, while
 * an unknown name or a wrong password comes back as an outcome. A typed name has to pass through
 * normalise_user_name first, because the lookup lower-cases only the stored side.
 */
#include "signin/sign_in.h"

#include "core/text.h"
#include "signin/credentials.h"

#include <cmath>
#include <limits>

namespace signin {

namespace {

using core::Json;

// The result refers into `credentials` and must not outlive it. A missing `users` key counts as an
// empty list, so the lookup ends as an unknown user; a key holding anything but an array, null
// included, throws.
const Json& users_of(const Json& credentials)
{
    // Static because a reference to it is returned; a plain local would be gone by then.
    static const Json empty = Json::array();
    if (!credentials.is_object()) {
        throw CredentialsFormatError("le fichier ne contient pas un objet JSON");
    }
    const auto it = credentials.find("users");
    if (it == credentials.end()) {
        return empty;
    }
    if (!it->is_array()) {
        throw CredentialsFormatError("\xC2\xAB users \xC2\xBB n'est pas une liste");
    }
    return *it;
}

// A text field of a user record; the empty text when missing.
std::string text_field(const Json& record, const char* key, std::size_t position)
{
    std::optional<std::string> text = core::text_member(record, key, core::NullMember::Wrong);
    if (!text) {
        // Positions count from 0 in the code, but the messages number users from 1.
        throw CredentialsFormatError("le champ \xC2\xAB " + std::string(key) +
                                     " \xC2\xBB de l'utilisateur n\xC2\xB0 " +
                                     std::to_string(position + 1) + " n'est pas un texte");
    }
    return std::move(*text);
}

// Takes an optional sign and ASCII digits once the ends are trimmed: " -0250 " gives -250, while
// "", "+" and "1.5" give nothing.
std::optional<long long> parse_decimal(const std::string& text)
{
    const std::string trimmed = core::trim_unicode(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
        negative = trimmed[i] == '-';
        ++i;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Tested before multiplying, since signed overflow is undefined. For a next digit of 8 the
        // bound is 922337203685477579, so 9223372036854775808 stops here instead of wrapping.
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) {
            // Too large for any use; kept as the largest value so the check
            // refuses it as too large rather than as not a number.
            return negative ? std::numeric_limits<long long>::min()
                            : std::numeric_limits<long long>::max();
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

const char* const kNotInteger = "\xC2\xAB iterations \xC2\xBB n'est pas un nombre entier";

} // namespace

std::string normalise_user_name(const std::string& typed)
{
    return core::unicode_lower(core::trim_unicode(typed));
}

long long iteration_count(const Json& credentials)
{
    if (!credentials.is_object()) {
        throw CredentialsFormatError("le fichier ne contient pas un objet JSON");
    }
    const auto it = credentials.find("iterations");
    if (it == credentials.end()) {
        return kDefaultIterations;
    }
    const Json& value = *it;
    constexpr auto kMax = std::numeric_limits<long long>::max();
    constexpr auto kMin = std::numeric_limits<long long>::min();
    // is_number_integer() is true for unsigned values as well; those are left to the next branch,
    // which clamps what long long cannot hold.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<long long>();
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        return n > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d) || std::isinf(d)) {
            throw CredentialsFormatError(kNotInteger);
        }
        // Casting a double outside the range of long long is undefined, so values close to its
        // limit are clamped before the cast. 1000.9 gives 1000, and 0.5 gives 0, which
        // check_sign_in then refuses as below 1.
        const double truncated = std::trunc(d);
        if (truncated >= 9.2e18) {
            return kMax;
        }
        if (truncated <= -9.2e18) {
            return kMin;
        }
        return static_cast<long long>(truncated);
    }
    if (value.is_string()) {
        if (const auto parsed = parse_decimal(value.get<std::string>())) {
            return *parsed;
        }
    }
    throw CredentialsFormatError(kNotInteger);
}

std::optional<std::size_t> find_user(const Json& credentials, const std::string& user_name)
{
    const Json& users = users_of(credentials);
    for (std::size_t i = 0; i < users.size(); ++i) {
        const Json& record = users[i];
        if (!record.is_object()) {
            throw CredentialsFormatError("l'utilisateur n\xC2\xB0 " + std::to_string(i + 1) +
                                         " n'est pas un objet JSON");
        }
        if (core::unicode_lower(text_field(record, "user", i)) == user_name) {
            return i;
        }
    }
    return std::nullopt;
}

SignInOutcome check_sign_in(const Json& credentials, const std::string& user_name,
                            const std::string& password)
{
    // Read before the lookup, so a malformed count throws even when the name is not in the list.
    const long long iterations = iteration_count(credentials);
    const auto position = find_user(credentials, user_name);
    if (!position) {
        return SignInOutcome::UnknownUser;
    }
    const Json& record = users_of(credentials)[*position];
    if (record.empty()) {
        return SignInOutcome::UnknownUser;
    }
    const std::string salt_hex = text_field(record, "salt_hex", *position);
    const std::string hash_hex = text_field(record, "hash_hex", *position);
    bool matches = false;
    try {
        matches = verify_password(password, salt_hex, hash_hex, iterations);
    } catch (const std::invalid_argument&) {
        // verify_password throws the same type for a bad count and a bad salt, so the cause is
        // worked out here: the count is tested first, and what remains is put down to the salt. A
        // malformed hash does not throw; it ends as WrongPassword.
        if (iterations < 1) {
            throw CredentialsFormatError("\xC2\xAB iterations \xC2\xBB doit valoir au moins 1");
        }
        // Counts clamped by iteration_count end here too: 1e30 in the file arrives as the largest
        // long long.
        if (iterations > std::numeric_limits<int>::max()) {
            throw CredentialsFormatError("\xC2\xAB iterations \xC2\xBB est trop grand");
        }
        throw CredentialsFormatError(
            "le champ \xC2\xAB salt_hex \xC2\xBB de l'utilisateur n\xC2\xB0 " +
            std::to_string(*position + 1) +
            " n'est pas un texte hexad\xC3\xA9"
            "cimal valide");
    }
    return matches ? SignInOutcome::SignedIn : SignInOutcome::WrongPassword;
}

} // namespace signin
