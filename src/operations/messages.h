#pragma once

// The folder and web-site operations' reply texts, per language.

#include "core/json_file.h"
#include "core/py_format.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class Environment;
}

namespace operations {

// The reply texts of the folder and web-site operations, per language, read
// from operations_messages.json. A missing or unreadable file never fails:
// the lookups then answer with bracketed placeholder texts.
class MessageCatalogue {
public:
    MessageCatalogue(std::filesystem::path json_dir, core::Environment& environment);

    // Reads the whole file; on failure logs the reason and keeps an empty catalogue.
    void _load_all_operations_messages();
    // Chooses the language section: `lang` when given and not empty, else
    // KA_LANG, lower-cased; anything but "en" and "fr" means "en". Reads the
    // file first when the catalogue is empty.
    void reload_operations_messages(std::optional<std::string> lang = std::nullopt);
    // The template of (category, key) filled with `args`; never fails.
    std::string get_msg(std::string_view category, std::string_view key,
                        const core::FormatArgs& args = {}) const;

    const core::Json& ALL_OPERATIONS_MESSAGES() const { return all_; }
    const core::Json& OPERATIONS_MESSAGES() const { return section_; }
    const std::string& LANG() const { return lang_; }
    // Why the last reading was refused although the file parsed (its top
    // level is not an object); empty otherwise.
    const std::string& format_error() const { return format_error_; }

private:
    std::filesystem::path json_dir_;
    core::Environment& environment_;
    core::Json all_ = core::Json::object();
    core::Json section_ = core::Json::object();
    std::string lang_ = "en";
    std::string format_error_;
};

} // namespace operations
