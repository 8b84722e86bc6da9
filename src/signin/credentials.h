#pragma once

// The credentials file (beside the program, else in the working folder) and the PBKDF2 password
// check.

#include "core/json_file.h"

#include <filesystem>
#include <string>

namespace signin {

// The program's own directory joined with `relative_path`; unchecked.
std::filesystem::path resource_path(const std::string& relative_path);

// The parsed JSON of resource_path(relpath); only when that file does not
// exist, the same path under the current working directory. Throws
// std::runtime_error whose what() a user can read: not found (naming both
// places), unreadable, or a parse error with its position.
core::Json load_json_resource(const std::string& relpath);

// load_json_resource with both places handed in.
core::Json load_json_resource(const std::string& relpath, const std::filesystem::path& program_dir,
                              const std::filesystem::path& working_dir);

// PBKDF2-HMAC-SHA256 of `plain` (UTF-8 bytes) compared in constant time with
// the 32 bytes `hash_hex` spells (either case). A stored hash of another
// length or with a non-hex digit never matches. Throws std::invalid_argument
// for a salt of odd length or with a non-hex digit, and for an iteration
// count below 1 or too large for the library.
bool verify_password(const std::string& plain, const std::string& salt_hex,
                     const std::string& hash_hex, long long iterations);

// The key verify_password compares with, as lower-case hex; same errors.
std::string derive_key_hex(const std::string& plain, const std::string& salt_hex,
                           long long iterations);

} // namespace signin
