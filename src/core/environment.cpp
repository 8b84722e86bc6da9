#include "core/environment.h"

#include <cstdlib>
#include <locale.h>

namespace core {

std::optional<std::string> SystemEnvironment::get(const std::string& name) const
{
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

void SystemEnvironment::set(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::string SystemEnvironment::system_locale_name() const
{
    // The user's default locale comes from the usual variables, in the order
    // the C library gives them precedence; "C" and "POSIX" name no language.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0') {
            std::string name(value);
            if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) {
                return {};
            }
            return name;
        }
    }
    return {};
}

} // namespace core
