#pragma once

#include "core/json_file.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace credentials_tool {

// The iteration count of a new credentials file.
inline constexpr long long kIterations = 600000;

// Why the file could not be updated; what() is for the person at the terminal.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A user's new key: a random salt and the password's key derived with it.
struct UserKey {
    std::string salt_hex;
    std::string hash_hex;
    long long iterations = kIterations;
};

// A new random salt and the key `password` gives with it after `iterations`
// rounds (the slow step, done before the file is locked). Throws ToolError.
UserKey derive_user_key(const std::string& password, long long iterations);

// The credentials record with `user`'s salt and key set: an existing record
// that the sign-in lookup finds is updated, otherwise a record is added;
// other records and keys are kept. The key's count must be the record's own
// unless no other user's key depends on it. Throws ToolError.
core::Json with_user(core::Json credentials, const std::string& user, const UserKey& key);

// Sets `user`'s key in the credentials file at `path` (created with its
// folder when missing): the file is read, changed and saved under its rewrite
// lock, so that runs at once each keep the others' users. Waits up to
// `lock_wait` for another run; past it, or on any failure, throws ToolError
// and the file is as it was.
void store_user_key(const std::filesystem::path& path, const std::string& user, const UserKey& key,
                    std::chrono::milliseconds lock_wait);

} // namespace credentials_tool
