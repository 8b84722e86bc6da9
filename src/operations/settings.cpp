#include "operations/settings.h"

#include "core/json_file.h"
#include "core/logging.h"

namespace operations {

// The keys must cover those of SERVICE_PAGES: prompt_service_table reads this map with at(), which
// throws on a missing key.
std::map<std::string, std::string> OperationsSettings::default_service_hosts()
{
    return {
        {"gpt", "chatgpt.com"},
        {"mistral", "mistral.ai"},
        {"gemini", "gemini.google.com"},
        {"google", "www.google.fr"},
        {"claude", "claude.ai"},
        {"deep", "chat.deepseek.com"},
        {"perplexity", "www.perplexity.ai"},
        {"pappers", "www.pappers.fr"},
    };
}

bool is_plain_host(const std::string& host)
{
    // Without a colon, npos makes substr take the whole text as the name.
    const std::size_t colon = host.find(':');
    const std::string name = host.substr(0, colon);
    if (name.empty() || name.front() == '-' || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    if (colon == std::string::npos) {
        return true;
    }
    // Everything after the first colon is the port: "a.fr:8443" gives "8443", while "a.fr:80:1"
    // gives "80:1" and fails the digit test.
    const std::string port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos;
}

OperationsSettings load_operations_settings(const std::filesystem::path& json_dir)
{
    OperationsSettings settings;
    const std::filesystem::path file = json_dir / OPERATIONS_SETTINGS_FILE;
    const auto problem = [&](const std::string& what) {
        core::logging::warning(file.string() + ": " + what + "; the default is kept");
    };
    core::Json document;
    try {
        document = core::load_json_file(file);
    } catch (const core::JsonFileError& error) {
        if (error.kind() != core::JsonFileErrorKind::NotFound) {
            problem(error.what());
        }
        return settings;
    }
    if (!document.is_object()) {
        problem("the top level is not an object");
        return settings;
    }
    if (const auto it = document.find("script_interpreter"); it != document.end()) {
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
            settings.script_interpreter = it->get<std::string>();
        } else {
            problem("script_interpreter is not a non-empty text");
        }
    }
    if (const auto it = document.find("service_hosts"); it != document.end()) {
        if (!it->is_object()) {
            problem("service_hosts is not an object");
            // An interpreter accepted above is still returned.
            return settings;
        }
        for (const auto& [key, value] : it->items()) {
            auto known = settings.service_hosts.find(key);
            // Keys are looked up and not added, so the map keeps exactly the default services. The
            // type is tested before the value is read as text, since that read throws on another
            // type.
            if (known == settings.service_hosts.end()) {
                problem("service_hosts has no service '" + key + "'");
            } else if (!value.is_string() || !is_plain_host(value.get<std::string>())) {
                problem("service_hosts." + key + " is not a host name");
            } else {
                known->second = value.get<std::string>();
            }
        }
    }
    return settings;
}

} // namespace operations
