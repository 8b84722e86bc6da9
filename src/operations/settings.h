#pragma once

// The optional settings of the desktop operations (json/operations_settings.json).

#include <filesystem>
#include <map>
#include <string>

namespace operations {

// The installation's choices for the desktop operations, read from
// json/operations_settings.json beside the program:
//   {"script_interpreter": "python3",
//    "service_hosts": {"gpt": "chatgpt.com", "claude": "claude.ai", ...}}
// Every key is optional; what is missing or unusable keeps its default.
struct OperationsSettings {
    // The program that runs the scripts of the action folder: a name looked
    // up on PATH, or a path.
    std::string script_interpreter = "python3";
    // Service key of the prompt commands to the host name its page is
    // opened on. Holds every service.
    std::map<std::string, std::string> service_hosts = default_service_hosts();

    static std::map<std::string, std::string> default_service_hosts();
};

inline constexpr const char* OPERATIONS_SETTINGS_FILE = "operations_settings.json";

// Reads the settings file in `json_dir`. A missing file gives the defaults
// silently; a broken file or entry is logged and left at its default.
OperationsSettings load_operations_settings(const std::filesystem::path& json_dir);

// A host name as it may stand between "https://" and a path: letters,
// digits, "-", "." and an optional ":port"; nothing that could add a user,
// a path or a query to the address.
bool is_plain_host(const std::string& host);

} // namespace operations
