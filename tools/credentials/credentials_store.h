#pragma once

#include "core/json_file.h"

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

// The credentials record with `user`'s salt and key set: an existing record
// that the sign-in lookup finds is updated, otherwise a record is added;
// other records and keys are kept. `iterations` must be the record's own
// count unless no other user's key depends on it. Throws ToolError.
core::Json with_user(core::Json credentials, const std::string& user, const std::string& password,
                     const std::string& salt_hex, long long iterations);

// 16 random bytes from the system's secure source, as lower-case hex.
std::string random_salt_hex();

// Writes the record to `path` through a temporary file in the same folder,
// readable by the owner only, then renamed over it. Creates the folder when
// missing. Throws ToolError.
void save_credentials(const std::filesystem::path& path, const core::Json& credentials);

} // namespace credentials_tool
