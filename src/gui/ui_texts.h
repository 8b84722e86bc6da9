#pragma once

#include "core/json_file.h"

#include <QDateTime>

#include <filesystem>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace gui {

// The name the welcome message greets.
inline constexpr const char* kWelcomeUser = "Oska L";

// "en" or "fr" from KA_LANG, lower-cased; anything else (or nothing) is "fr".
std::string interface_language(const core::Environment& environment);

// The built-in captions, a fresh copy: language code to key to text.
core::Json builtin_ui_texts();

// json/ui_texts.json under `base_dir`: the file's object as it is; the
// built-in texts when the file holds no object or cannot be loaded (the
// latter with a diagnostic).
core::Json load_ui_texts(const std::filesystem::path& base_dir);

// The text of `key` in the `lang` section (the "en" section when there is no
// `lang` section), else in the "en" section, else the key itself. Sections
// and texts of the wrong shape count as missing.
std::string lookup_text(const core::Json& ui_texts, const std::string& lang,
                        const std::string& key);

struct WelcomeData {
    std::vector<std::string> messages;
    std::string datetime_format;
    bool operator==(const WelcomeData&) const = default;
};

WelcomeData builtin_welcome_data();

// json/welcome_messages.json under `base_dir`: the templates of `lang` (of
// "en" when the file has no `lang` key) and its date-line template; the
// built-in data as a whole when anything of it cannot be used.
WelcomeData load_welcome_messages(const std::filesystem::path& base_dir, const std::string& lang);

// The welcome text: `message_template` filled with the greeting and the user,
// a line break, the date line, and a blank line. Throws core::PyFormatError
// for a template with another field or a lone brace.
std::string compose_welcome(const std::string& message_template, const std::string& greeting,
                            const std::string& datetime_format, const QDateTime& now);

} // namespace gui
