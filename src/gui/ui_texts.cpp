/*
 * Supplies the interface captions and the welcome text, from JSON files with built-in texts to
 * fall back on. The loaders catch standard exceptions, print a diagnostic and return the built-in
 * data, so a missing or broken file does not stop the caller. Captions are checked late, one by
 * one in lookup_text, whereas welcome data is checked in full while loading. compose_welcome then
 * fills the chosen templates.
 */
#include "gui/ui_texts.h"

#include "core/environment.h"
#include "core/py_format.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>

namespace gui {

// "EN" gives "en", while "en_US" matches neither code and gives "fr".
std::string interface_language(const core::Environment& environment)
{
    std::string lang = environment.get("KA_LANG").value_or("");
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which non-ASCII bytes can have as plain char.
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lang == "en" || lang == "fr" ? lang : "fr";
}

core::Json builtin_ui_texts()
{
    // Some literals are split right after a hex escape: a following "e" or "c" is itself a hex
    // digit and would be read as part of the escape.
    return core::Json{
        {"en",
         {
             {"toggle_lock_on", "\xF0\x9F\x94\x8C Lock window"},
             {"toggle_lock_off", "\xF0\x9F\x94\x93 Unlock window"},
             {"lock_on_msg", "Window locked: I remain always visible!\n"},
             {"lock_off_msg", "Window unlocked: normal behavior.\n"},
             {"clear_button", "Clear"},
             {"menu_button", "\xE2\x9A\x99\xEF\xB8\x8F Settings"},
             {"send_button", "Send"},
             {"command_failed", "The command failed: {error}"},
         }},
        {"fr",
         {
             {"toggle_lock_on", "\xF0\x9F\x94\x8C Verrouiller la fen\xC3\xAAtre"},
             {"toggle_lock_off", "\xF0\x9F\x94\x93 D\xC3\xA9verrouiller la fen\xC3\xAAtre"},
             {"lock_on_msg", "Fen\xC3\xAAtre verrouill\xC3\xA9"
                             "e : je reste toujours visible !\n"},
             {"lock_off_msg", "Fen\xC3\xAAtre d\xC3\xA9verrouill\xC3\xA9"
                              "e : comportement normal.\n"},
             {"clear_button", "Vider"},
             {"menu_button", "\xE2\x9A\x99\xEF\xB8\x8F Param\xC3\xA8tres"},
             {"send_button", "Envoyer"},
             {"command_failed", "La commande a \xC3\xA9"
                                "chou\xC3\xA9 : {error}"},
         }},
    };
}

core::Json load_ui_texts(const std::filesystem::path& base_dir)
{
    try {
        core::Json texts = core::load_json_file(base_dir / "json" / "ui_texts.json");
        // The object is not merged with the built-in texts. A key it lacks is resolved by
        // lookup_text within the same object, or shown as the key.
        if (texts.is_object()) {
            return texts;
        }
        return builtin_ui_texts();
    } catch (const std::exception& error) {
        std::cout << "Erreur lors du chargement des textes UI: " << error.what() << std::endl;
        return builtin_ui_texts();
    }
}

namespace {

// Returns a pointer into `ui_texts`, valid as long as that object is alive and unchanged, or null
// when the section or text is missing or has the wrong type.
const std::string* text_in(const core::Json& ui_texts, const std::string& section,
                           const std::string& key)
{
    if (!ui_texts.contains(section)) {
        return nullptr;
    }
    const core::Json& texts = ui_texts.at(section);
    if (!texts.is_object() || !texts.contains(key)) {
        return nullptr;
    }
    const core::Json& text = texts.at(key);
    if (!text.is_string()) {
        return nullptr;
    }
    return &text.get_ref<const std::string&>();
}

} // namespace

std::string lookup_text(const core::Json& ui_texts, const std::string& lang, const std::string& key)
{
    if (!ui_texts.is_object()) {
        return key;
    }
    // With "fr" present but lacking "send_button", the "fr" section is searched first, then "en",
    // and at last "send_button" itself is returned.
    const std::string section = ui_texts.contains(lang) ? lang : "en";
    if (const auto* text = text_in(ui_texts, section, key)) {
        return *text;
    }
    if (const auto* text = text_in(ui_texts, "en", key)) {
        return *text;
    }
    return key;
}

WelcomeData builtin_welcome_data()
{
    return {{"{greeting} {user}! Ready to get started?"}, "It's currently {datetime}"};
}

namespace {

// Throws on the first unusable item instead of skipping it, which makes load_welcome_messages drop
// the whole file. An empty list is accepted and stays empty.
std::vector<std::string> templates_of(const core::Json& list)
{
    if (!list.is_array()) {
        throw std::runtime_error("welcome templates are not a list");
    }
    std::vector<std::string> templates;
    for (const auto& item : list) {
        if (!item.is_string()) {
            throw std::runtime_error("a welcome template is not a text");
        }
        templates.push_back(item.get<std::string>());
    }
    return templates;
}

} // namespace

WelcomeData load_welcome_messages(const std::filesystem::path& base_dir, const std::string& lang)
{
    try {
        const core::Json data = core::load_json_file(base_dir / "json" / "welcome_messages.json");
        if (!data.is_object()) {
            throw std::runtime_error("the welcome file does not hold an object");
        }
        WelcomeData welcome;
        // The choice depends on the key being present, not on its value: a malformed `lang` list
        // throws and does not fall back to "en". With neither key the messages stay empty.
        if (data.contains(lang)) {
            welcome.messages = templates_of(data.at(lang));
        } else if (data.contains("en")) {
            welcome.messages = templates_of(data.at("en"));
        }
        // A missing "datetime_formats" becomes an empty object and so ends in the default date
        // line, while one of the wrong type rejects the file.
        const core::Json formats = data.value("datetime_formats", core::Json::object());
        if (!formats.is_object()) {
            throw std::runtime_error("datetime_formats is not an object");
        }
        // Points into `formats`, which must outlive its use below.
        const core::Json* format = nullptr;
        if (formats.contains(lang)) {
            format = &formats.at(lang);
        } else if (formats.contains("en")) {
            format = &formats.at("en");
        }
        if (format == nullptr) {
            welcome.datetime_format = "It's currently {datetime}";
        } else if (format->is_string()) {
            welcome.datetime_format = format->get<std::string>();
        } else {
            throw std::runtime_error("a date-line template is not a text");
        }
        return welcome;
    } catch (const std::exception& error) {
        std::cout << "Erreur lors du chargement des messages de bienvenue: " << error.what()
                  << std::endl;
        return builtin_welcome_data();
    }
}

std::string compose_welcome(const std::string& message_template, const std::string& greeting,
                            const std::string& datetime_format, const QDateTime& now)
{
    // Loading checks only that templates are texts, so a bad field or brace first shows here, as
    // an exception for the caller.
    const std::string message =
        core::py_format(message_template, {{"greeting", greeting}, {"user", kWelcomeUser}});
    // Letter case matters: MM is the month and mm the minutes. The stamp has the same form in both
    // languages; the template supplies the words around it.
    const std::string stamp = now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).toStdString();
    const std::string date_line = core::py_format(datetime_format, {{"datetime", stamp}});
    return message + "\n" + date_line + "\n\n";
}

} // namespace gui
