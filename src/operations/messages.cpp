/*
 * Holds the operations' message texts, read from a JSON file, and formats them on request.
 * reload_operations_messages loads the file if nothing is held yet, settles the language and
 * copies that language's part into section_, so it has to run before get_msg can find a text.
 * get_msg then reads section_ alone, looks up category and key, and fills in the arguments.
 * Missing texts and format errors come back as bracketed text in place of the message, so the
 * caller still has something to show.
 */
#include "operations/messages.h"

#include "core/environment.h"
#include "core/logging.h"
#include "core/text.h"

namespace operations {

namespace {

constexpr const char* kFileName = "operations_messages.json";

// The name the data files' template engine gives a value's kind in its messages.
std::string type_name(const core::Json& value)
{
    switch (value.type()) {
    case core::Json::value_t::null:
        return "NoneType";
    case core::Json::value_t::boolean:
        return "bool";
    case core::Json::value_t::number_integer:
    case core::Json::value_t::number_unsigned:
        return "int";
    case core::Json::value_t::number_float:
        return "float";
    case core::Json::value_t::string:
        return "str";
    case core::Json::value_t::array:
        return "list";
    case core::Json::value_t::object:
        return "dict";
    default:
        return "object";
    }
}

// Empty texts, lists and maps, zero, false and null all count as "nothing".
bool is_blank_value(const core::Json& value)
{
    switch (value.type()) {
    case core::Json::value_t::null:
        return true;
    case core::Json::value_t::boolean:
        return !value.get<bool>();
    case core::Json::value_t::number_integer:
    case core::Json::value_t::number_unsigned:
    case core::Json::value_t::number_float:
        return value.get<double>() == 0.0;
    case core::Json::value_t::string:
        return value.get_ref<const std::string&>().empty();
    case core::Json::value_t::array:
    case core::Json::value_t::object:
        return value.empty();
    default:
        return true;
    }
}

// Words a wrong kind of value in the template engine's terms: a list where a map is needed gives
// "'list' object has no attribute 'get'".
std::string no_attribute(const core::Json& value, std::string_view attribute)
{
    return "'" + type_name(value) + "' object has no attribute '" + std::string(attribute) + "'";
}

} // namespace

MessageCatalogue::MessageCatalogue(std::filesystem::path json_dir, core::Environment& environment)
    : json_dir_(std::move(json_dir)), environment_(environment)
{
}

// Both failure paths leave an empty object in all_, which makes the next reload try the file
// again. A wrong top level is recorded in format_error_, while a failed load is only logged.
void MessageCatalogue::_load_all_operations_messages()
{
    format_error_.clear();
    try {
        core::Json loaded = core::load_json_file(json_dir_ / kFileName);
        if (!loaded.is_object()) {
            format_error_ = std::string(kFileName) + ": the top level is not an object";
            core::logging::warning(std::string("Erreur lors du chargement de ") + kFileName +
                                   ": the top level is not an object");
            all_ = core::Json::object();
            return;
        }
        all_ = std::move(loaded);
    } catch (const std::exception& error) {
        core::logging::warning(std::string("Erreur lors du chargement de ") + kFileName + ": " +
                               error.what());
        all_ = core::Json::object();
    }
}

void MessageCatalogue::reload_operations_messages(std::optional<std::string> lang)
{
    // Once the file has given any content it is not read again; later calls only choose the
    // language anew.
    if (all_.empty()) {
        _load_all_operations_messages();
    }
    std::string chosen;
    if (lang && !lang->empty()) {
        chosen = *lang;
    } else if (auto from_environment = environment_.get("KA_LANG");
               from_environment && !from_environment->empty()) {
        chosen = *from_environment;
    }
    // A language passed in goes before KA_LANG, and letter case does not matter: "FR" gives fr,
    // while "de" or no setting at all gives en.
    chosen = core::ascii_lower(chosen);
    if (chosen != "en" && chosen != "fr") {
        chosen = "en";
    }
    lang_ = chosen;

    const core::Json* found = nullptr;
    // The contains test comes first because operator[] on a non-const object would insert a null
    // for an absent key. A file without the chosen language falls back to its en part.
    if (all_.contains(chosen)) {
        found = &all_[chosen];
    } else if (all_.contains("en")) {
        found = &all_["en"];
    }
    // A blank part becomes an empty object, so lookups report a missing translation. A part of
    // another kind, such as a filled list, is kept, and get_msg answers with a translation error.
    section_ = (found == nullptr || is_blank_value(*found)) ? core::Json::object() : *found;
}

std::string MessageCatalogue::get_msg(std::string_view category, std::string_view key,
                                      const core::FormatArgs& args) const
{
    const std::string where = std::string(category) + "." + std::string(key);
    const auto translation_error = [&](const std::string& message) {
        return "[Translation error: " + where + " - " + message + "]";
    };

    if (!section_.is_object()) {
        return translation_error(no_attribute(section_, "get"));
    }
    const auto category_it = section_.find(std::string(category));
    if (category_it == section_.end()) {
        return "[Missing translation: " + where + "]";
    }
    const core::Json& messages = *category_it;
    if (!messages.is_object()) {
        return translation_error(no_attribute(messages, "get"));
    }
    const auto key_it = messages.find(std::string(key));
    // An empty text or null counts as missing, and so does the number 0. A number such as 5 passes
    // on to the next test and is reported as an 'int' without 'format'.
    if (key_it == messages.end() || is_blank_value(*key_it)) {
        return "[Missing translation: " + where + "]";
    }
    if (!key_it->is_string()) {
        return translation_error(no_attribute(*key_it, "format"));
    }
    try {
        return core::py_format(key_it->get_ref<const std::string&>(), args);
    } catch (const core::PyFormatError& error) {
        if (error.kind() == core::PyFormatErrorKind::KeyError) {
            return translation_error(std::string("missing key: ") + error.what());
        }
        return translation_error(error.what());
    }
}

} // namespace operations
