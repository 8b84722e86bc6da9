/*
 * Locates JSON resources beside the program or in the working folder, and derives and checks
 * password keys. Both key functions go through one PBKDF2 routine with HMAC-SHA-256, which takes
 * its salt as hex text and rejects bad parameters by throwing. Each then holds the raw key in a
 * local buffer that a scope guard wipes on the way out.
 */
#include "signin/credentials.h"

#include "core/paths.h"
#include "core/scope_exit.h"
#include "signin/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace signin {

namespace {

constexpr std::size_t kKeyLength = 32; // the output length of SHA-256

// Returns 0 to 15, or -1 for another character, which callers must test before combining digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes a hex text spells, or nothing when its length is odd or a
// character is not a hex digit.
std::optional<std::vector<unsigned char>> decode_hex(const std::string& text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

std::array<unsigned char, kKeyLength> derive_key(const std::string& plain,
                                                 const std::string& salt_hex, long long iterations)
{
    const auto salt = decode_hex(salt_hex);
    if (!salt) {
        throw std::invalid_argument("the salt is not valid hexadecimal text");
    }
    if (iterations < 1) {
        throw std::invalid_argument("the iteration count must be at least 1");
    }
    // OpenSSL takes the count as an int, so a larger value would be changed by the cast below.
    if (iterations > INT_MAX) {
        throw std::invalid_argument("the iteration count is too large");
    }
    // The data pointer of an empty vector may be null, so an empty salt is passed as a valid
    // address with length 0.
    static const unsigned char empty = 0;
    std::array<unsigned char, kKeyLength> key{};
    const int ok = PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()),
                                     salt->empty() ? &empty : salt->data(),
                                     static_cast<int>(salt->size()), static_cast<int>(iterations),
                                     EVP_sha256(), static_cast<int>(key.size()), key.data());
    if (ok != 1) {
        // No caller receives the buffer on this path, so it has to be wiped here before the
        // exception leaves.
        wipe_bytes(key.data(), key.size());
        throw std::runtime_error("the key derivation failed");
    }
    return key;
}

} // namespace

std::filesystem::path resource_path(const std::string& relative_path)
{
    return core::program_dir() / relative_path;
}

core::Json load_json_resource(const std::string& relpath)
{
    // With the error code form, an unreadable working folder does not throw; "." takes its place
    // and the lookup goes on.
    std::error_code error;
    std::filesystem::path working_dir = std::filesystem::current_path(error);
    if (error) {
        working_dir = ".";
    }
    return load_json_resource(relpath, core::program_dir(), working_dir);
}

core::Json load_json_resource(const std::string& relpath, const std::filesystem::path& program_dir,
                              const std::filesystem::path& working_dir)
{
    const std::filesystem::path first = program_dir / relpath;
    std::error_code error;
    // A file we may not even look at counts as present: reading it then
    // reports why, instead of silently taking another file.
    const bool first_exists = std::filesystem::exists(first, error) || error;
    // Once the first file counts as present the choice is final: a parse error in it is thrown,
    // and the working folder is not tried.
    if (first_exists) {
        return core::load_json_file(first);
    }
    const std::filesystem::path second = working_dir / relpath;
    try {
        return core::load_json_file(second);
    } catch (const core::JsonFileError& e) {
        // Only a file missing from both places gets the message naming both paths. Other failures
        // of the second file pass through unchanged.
        if (e.kind() == core::JsonFileErrorKind::NotFound) {
            throw core::JsonFileError(e.kind(),
                                      "file not found in the program folder (" + first.string() +
                                          ") nor in the working folder (" + second.string() + ")");
        }
        throw;
    }
}

std::string derive_key_hex(const std::string& plain, const std::string& salt_hex,
                           long long iterations)
{
    auto key = derive_key(plain, salt_hex, iterations);
    // Runs when the function ends, also if building the text throws. The returned hex text is a
    // separate copy of the key that this does not wipe.
    const core::ScopeExit wipe_key([&key] { wipe_bytes(key.data(), key.size()); });
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * key.size());
    for (const unsigned char byte : key) {
        // High half first, the reverse of decode_hex: byte 79 is written as "4f", and 32 bytes
        // become 64 characters.
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

bool verify_password(const std::string& plain, const std::string& salt_hex,
                     const std::string& hash_hex, long long iterations)
{
    auto key = derive_key(plain, salt_hex, iterations);
    const core::ScopeExit wipe_key([&key] { wipe_bytes(key.data(), key.size()); });
    auto expected = decode_hex(hash_hex);
    // A malformed stored hash or one of another length counts as a mismatch, while a bad salt or
    // iteration count has already thrown above. Equal lengths are also what the comparison below
    // relies on, since it reads key.size() bytes from both buffers.
    if (!expected || expected->size() != key.size()) {
        return false;
    }
    // Declared after the check because it dereferences the optional, and after the vector itself
    // so that the wipe runs before its memory is released.
    const core::ScopeExit wipe_expected(
        [&expected] { wipe_bytes(expected->data(), expected->size()); });
    // CRYPTO_memcmp takes a time that does not depend on where the bytes differ, unlike an
    // ordinary comparison that stops at the first difference.
    return CRYPTO_memcmp(key.data(), expected->data(), key.size()) == 0;
}

} // namespace signin
