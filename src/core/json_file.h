#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

using Json = nlohmann::ordered_json;

// Why a JSON file could not be loaded.
enum class JsonFileErrorKind {
    NotFound,    // the file does not exist
    Unreadable,  // it exists but cannot be opened or read
    InvalidUtf8, // its bytes are not strict UTF-8
    Parse,       // not valid JSON (a leading byte-order mark counts as such)
};

class JsonFileError : public std::runtime_error {
public:
    JsonFileError(JsonFileErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind)
    {
    }
    JsonFileErrorKind kind() const { return kind_; }

private:
    JsonFileErrorKind kind_;
};

// Parses JSON text, keeping the key order of objects. Rejects a leading
// byte-order mark and bytes that are not strict UTF-8. Throws JsonFileError
// (kind InvalidUtf8 or Parse).
Json parse_json_text(std::string_view text);

// Reads and parses a JSON file. Throws JsonFileError.
Json load_json_file(const std::filesystem::path& path);

// Reads a whole file as bytes. Throws JsonFileError (NotFound or Unreadable).
std::string read_file_bytes(const std::filesystem::path& path);

} // namespace core
