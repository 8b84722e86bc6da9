#pragma once

// The reply builder: greetings, success and error replies drawn from the reply templates.

#include "core/json_file.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Clock;
class Environment;
class Random;
} // namespace core

namespace responses {

// Template files to try for each reply language, in order; each language's
// file stands in for the other when it cannot be read.
inline const std::map<std::string, std::vector<std::string>> FALLBACK_FILES = {
    {"fr", {"responses_config_fr.json", "responses_config.json"}},
    {"en", {"responses_config.json", "responses_config_fr.json"}},
};

inline constexpr std::string_view HUMOROUS_NOTES_FILE = "humorous_responses.json";

// The assistant's voice: greetings by time of day, success replies and error
// replies drawn at random from the template files of the reply language.
//
// The tables are loaded by the constructor and replaced as a whole by
// reload_config(); the builders only read them. Loading never fails: a file
// that cannot be read or parsed gives way to the next one, then to empty
// tables (and built-in humorous notes).
//
// Every random draw is one Random::index() call over the whole candidate
// list, in this order:
//   get_greeting()          1. the greeting text (from "Yo!" alone when the
//                              slots are empty)
//   get_success_response()  1. the greeting, as get_greeting()
//                           2. the intro
//                           3. the action phrase, only when a keyword of
//                              action_specific_intros decides and has texts
//                           4. the end, only when success_ends has texts
//                           5. the coin (Random::coin(), always tossed)
//                           6. the humorous note, only when the coin shows
//                              true and the language has notes
//   get_error_response()    1. the intro, 2. the explanation, 3. the
//                              suggestion, 4. the end: each only when its
//                              list has texts
//                           5. the coin (always tossed)
//                           6. the pattern, index into both / explanation /
//                              suggestion / neither; not for critical errors
class Responses {
public:
    Responses(std::filesystem::path config_dir, const core::Clock& clock, core::Random& random,
              const core::Environment& environment);

    // Chooses the language anew from KA_LANG (else the system locale) and
    // reloads the template tables and the humorous notes.
    void reload_config();

    std::string get_greeting() const;
    std::string get_success_response(std::string_view action, std::string_view details) const;
    std::string get_error_response(std::string_view error_type) const;

    // "en" or "fr".
    const std::string& LANG() const { return lang_; }
    const std::filesystem::path& CONFIG_DIR() const { return config_dir_; }
    // The template table: always an object, empty when no file loaded.
    const core::Json& config() const { return config_; }
    // Language code to list of notes.
    const core::Json& humorous_notes_data() const { return humorous_notes_data_; }
    // Name of the template file that loaded; empty when none did.
    const std::string& config_file() const { return config_file_; }

private:
    std::filesystem::path config_dir_;
    const core::Clock& clock_;
    core::Random& random_;
    const core::Environment& environment_;

    std::string lang_ = "en";
    core::Json config_ = core::Json::object();
    core::Json humorous_notes_data_ = core::Json::object();
    std::string config_file_;
};

} // namespace responses
