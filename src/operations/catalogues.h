#pragma once

// The installation's catalogues (clients, base folders, files) read into records.

#include "core/json_file.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class Platform;
}

namespace operations {

// A catalogue that parsed but breaks its record format.
class CatalogueFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One client of folders.json, texts as written; an absent or null field is
// the empty text, and null or empty keywords are left out.
struct ClientFolder {
    std::string folder_name;
    std::string raison_sociale;
    std::string nickname;
    std::vector<std::string> keywords;
    std::string folder_path;
    std::string chemin_reporting;
    std::string chemin_TVA;
};

// Reads the records of folders.json. Throws CatalogueFormatError when the top
// level is not a list, a record is not an object or a field has the wrong kind.
std::vector<ClientFolder> parse_client_folders(const core::Json& document);

// One record of base_folders.json as the folder opener reads it.
struct BaseFolderRecord {
    std::string folder_name;
    std::string folder_path;
    std::string relative_path;
};
std::vector<BaseFolderRecord> parse_base_folders(const core::Json& document);

// An element of SIMPLE_FOLDER_DATA: the record's relative_path resolved (under
// the home folder unless absolute) and its folder_name as written.
struct BaseFolderEntry {
    std::string folder_path;
    std::string folder_name;
};

// The base-folder table. base_folders.json missing gives an empty list; any
// other failure throws (core::JsonFileError or CatalogueFormatError).
std::vector<BaseFolderEntry> load_folder_data(const std::filesystem::path& json_dir,
                                              platform::Platform& platform);

// An element of FILES_DATA: the name trimmed and the path resolved. A record
// that cannot be used keeps its place, with what is wrong with it in
// `problem` ("'relative_path' is not a text", "it has no path"), its name when
// that could be read, and no path.
struct FileEntry {
    std::string file_name;
    std::string file_path;
    std::string problem{};
    std::size_t record = 0; // its place in the file, from 1
};

// The file table. A missing or unreadable base_files.json is logged and gives
// an empty list; a top level that is not a list throws CatalogueFormatError;
// a record that cannot be used is logged and kept with its problem.
std::vector<FileEntry> load_files_data(const std::filesystem::path& base_files_json,
                                       platform::Platform& platform);

} // namespace operations
