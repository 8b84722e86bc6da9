#include "core/environment.h"
#include "core/json_file.h"
#include "core/logging.h"
#include "core/text.h"
#include "responses/responses.h"
#include "responses/template_tables.h"

#include <optional>

namespace responses {

namespace {

// KA_LANG decides when it names a reply language exactly (letter case aside,
// blanks included); otherwise the user's locale does.
std::string choose_language(const core::Environment& environment)
{
    const std::string requested = core::ascii_lower(environment.get("KA_LANG").value_or(""));
    if (requested == "en" || requested == "fr") {
        return requested;
    }
    const std::string locale = core::ascii_lower(environment.system_locale_name());
    return locale.rfind("fr", 0) == 0 ? "fr" : "en";
}

// The parsed file, or nothing when it cannot be read or parsed. A file whose
// top level is not an object cannot serve as a table and counts as unusable.
std::optional<core::Json> load_object(const std::filesystem::path& path)
{
    core::Json value;
    try {
        value = core::load_json_file(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        core::logging::warning("responses: " + path.filename().string() +
                               " does not hold a JSON object; ignored");
        return std::nullopt;
    }
    return value;
}

core::Json built_in_notes()
{
    return core::Json{{"en", {" Great job!"}}, {"fr", {" Excellent travail !"}}};
}

} // namespace

Responses::Responses(std::filesystem::path config_dir, const core::Clock& clock,
                     core::Random& random, const core::Environment& environment)
    : config_dir_(std::move(config_dir)), clock_(clock), random_(random), environment_(environment)
{
    reload_config();
}

void Responses::reload_config()
{
    lang_ = choose_language(environment_);

    // No merge: the first file that loads is the whole table, even when empty.
    config_ = core::Json::object();
    config_file_.clear();
    for (const std::string& name : FALLBACK_FILES.at(lang_)) {
        if (auto table = load_object(config_dir_ / name)) {
            config_ = std::move(*table);
            config_file_ = name;
            detail::warn_about_shapes(config_, name);
            break;
        }
    }

    if (auto notes = load_object(config_dir_ / HUMOROUS_NOTES_FILE)) {
        humorous_notes_data_ = std::move(*notes);
    } else {
        humorous_notes_data_ = built_in_notes();
    }
}

} // namespace responses
