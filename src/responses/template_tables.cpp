/*
 * Reads the template tables so that a value of the wrong shape yields no texts instead of an
 * exception, and reports such values when a table is loaded. The lookups chain: a missing key
 * gives a null value, which in turn gives an empty list. The warnings come from a separate pass
 * over a list of expected shapes, which mirrors what the lookups would skip and changes nothing in
 * the table.
 */
#include "responses/template_tables.h"

#include "core/logging.h"
#include "core/py_format.h"

#include <optional>

namespace responses::detail {

std::vector<std::string> texts_of(const core::Json& value)
{
    std::vector<std::string> texts;
    if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_string()) {
                texts.push_back(element.get<std::string>());
            }
        }
    }
    return texts;
}

const core::Json& member(const core::Json& object, const std::string& key)
{
    // One lasting null value, so that a reference can be returned even when there is nothing to
    // refer to. A found member is a reference into the object passed in, which must therefore
    // outlive its use.
    static const core::Json absent;
    if (!object.is_object()) {
        return absent;
    }
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

std::vector<std::string> texts_at(const core::Json& config, const std::string& key)
{
    return texts_of(member(config, key));
}

std::vector<std::string> texts_at(const core::Json& config, const std::string& key,
                                  const std::string& slot)
{
    // If the outer key is missing, the inner lookup receives null and returns null again, so no
    // check is needed between the two.
    return texts_of(member(member(config, key), slot));
}

std::string fill_field(std::string_view text, const std::string& field, const std::string& value)
{
    try {
        return core::py_format(text, {{field, value}});
    } catch (const core::PyFormatError&) {
        return std::string(text);
    }
}

namespace {

struct KeyShape {
    const char* key;
    bool by_slot;                     // an object of lists rather than one list
    std::optional<const char*> field; // the one field its texts may use
};

// Has to agree with the builders: a key's layout must match how they look it up, and its field
// must be the one they pass to fill_field. Otherwise the warnings would describe something other
// than what the replies do.
constexpr KeyShape kShapes[] = {
    {"greetings", true, "weekday"},
    {"success_intros", false, "greeting"},
    {"time_appropriate_intros", true, std::nullopt},
    {"action_specific_intros", true, std::nullopt},
    {"success_ends", false, std::nullopt},
    {"error_intros", false, std::nullopt},
    {"category_intros", true, std::nullopt},
    {"category_explanations", true, std::nullopt},
    {"category_suggestions", true, std::nullopt},
    {"error_ends", false, std::nullopt},
};

void warn(const std::string& file, const std::string& where, const std::string& what)
{
    core::logging::warning("responses: " + file + ": " + where + " " + what);
}

void check_list(const core::Json& value, const KeyShape& shape, const std::string& file,
                const std::string& where)
{
    if (!value.is_array()) {
        warn(file, where, "is not a list of texts; ignored");
        return;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            warn(file, where, "holds a value that is not a text; ignored");
            continue;
        }
        // Texts without a field are never formatted, so braces in them are plain characters and
        // need no trial.
        if (!shape.field) {
            continue;
        }
        // A trial run with a dummy value. The result is dropped; only the exception matters, as
        // the same one makes fill_field fall back to the raw text.
        try {
            core::py_format(element.get<std::string>(), {{*shape.field, "x"}});
        } catch (const core::PyFormatError& e) {
            warn(file, where,
                 "template \"" + element.get<std::string>() + "\" (" + e.what() +
                     ") is used as it stands");
        }
    }
}

} // namespace

void warn_about_shapes(const core::Json& config, const std::string& file)
{
    for (const KeyShape& shape : kShapes) {
        const auto it = config.find(shape.key);
        // A missing key is allowed and passes without a warning.
        if (it == config.end()) {
            continue;
        }
        if (!shape.by_slot) {
            check_list(*it, shape, file, shape.key);
            continue;
        }
        if (!it->is_object()) {
            warn(file, shape.key, "is not an object of lists; ignored");
            continue;
        }
        for (const auto& [slot, value] : it->items()) {
            // The message names the place as key and slot, such as "greetings.night".
            check_list(value, shape, file, std::string(shape.key) + "." + slot);
        }
    }
}

} // namespace responses::detail
