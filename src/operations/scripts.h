#pragma once

// Running the scripts of action/ (script commands, balances).

#include <filesystem>
#include <string>

namespace operations {

// A script name as the script commands take it: trimmed, with ".py"
// appended unless it already ends with it (letter case counts).
std::string script_file_name(const std::string& script_name);

// Where a script of an action folder lies, or why it may not run: a name
// may hold sub-folders ("/" or "\") but must stay inside the folder, so an
// absolute name, a ".." part or a link leading outside is refused.
struct ScriptLocation {
    std::filesystem::path relative; // "\" read as "/"
    std::string refusal;            // empty when the name is acceptable
};
ScriptLocation locate_script(const std::filesystem::path& action_dir, const std::string& name);

// A child's output as text: the locale's encoding (undecodable bytes
// replaced), every line end turned into a line feed.
std::string decode_output(const std::string& bytes);

} // namespace operations
