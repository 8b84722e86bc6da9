#pragma once

// Loading JSON files strictly (UTF-8, key order kept) and reading their members.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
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

// How a text member reads when it holds null; the catalogues treat null as
// absent, the credentials file as a value of the wrong kind.
enum class NullMember {
    Empty, // as the empty text
    Wrong, // as a value that is not a text
};

// object[key] as a text. An absent key (or anything held by a value that is
// not an object) reads as the empty text, and so does null under
// NullMember::Empty. Returns nothing for a value of another kind, so that the
// caller reports it in its own words. Never throws.
std::optional<std::string> text_member(const Json& object, const std::string& key,
                                       NullMember null_reads);

} // namespace core
