/*
 * Turns a script name from a command into a checked path under an action folder, runs it through
 * the platform's process call and turns the outcome into a reply. A run keeps one order: complete
 * the name, refuse what leaves the folder, check that the file exists, and only then build the
 * request. launch captures output and works from project_root_, while run_script_sync captures
 * none and works from working_dir_; launch_sync and editer_balances rest on the latter. The two
 * listing methods run nothing and format records already held in memory.
 */
#include "operations/scripts.h"

#include "core/environment.h"
#include "core/logging.h"
#include "core/text.h"
#include "operations/operations.h"
#include "platform/platform.h"

#include <QString>

#include <system_error>

namespace operations {

namespace fs = std::filesystem;

namespace {

bool lies_within(const fs::path& path, const fs::path& folder)
{
    // The comparison is on text alone, so both paths must be resolved beforehand. Against
    // "/p/action", "/p/action/a.py" gives "a.py" and passes, "/p/other" gives "../other", and the
    // folder itself gives "."; paths with no common root give an empty result.
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

fs::path resolved(const fs::path& path)
{
    // Links are followed in the part of the path that exists, so a script that does not exist yet
    // still gets a comparable path. On an error the path is only normalised as text.
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : result;
}

bool is_script_file(const fs::path& path)
{
    // The error_code form makes a failed query read as "not a file" instead of throwing; both
    // callers run this check outside their try blocks.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The sign-in's choices reach the scripts even where they were recorded
// through the environment seam only.
void pass_session(platform::ProcessRequest& request, const core::Environment& environment)
{
    // A variable the environment does not hold is left out of the request rather than set to an
    // empty text.
    for (const char* name : {"KA_LANG", "KA_CURRENT_USER"}) {
        if (auto value = environment.get(name)) {
            request.environment[name] = *value;
        }
    }
}

// How a script that ran to its end (not one stopped at a time limit) ended,
// when not with status 0.
std::string script_end(const platform::ProcessResult& result)
{
    if (result.crashed) {
        return "was stopped by signal " + std::to_string(result.signal);
    }
    return "exited with " + std::to_string(result.exit_code);
}

} // namespace

std::string script_file_name(const std::string& script_name)
{
    // " balance clt " becomes "balance clt.py", while "Tools.PY" becomes "Tools.PY.py" because the
    // comparison is exact.
    std::string name = core::trim_unicode(script_name);
    if (!name.ends_with(".py")) {
        name += ".py";
    }
    return name;
}

ScriptLocation locate_script(const fs::path& action_dir, const std::string& name)
{
    // Backslashes are turned first so that "sub\..\x.py" splits into parts on every platform;
    // otherwise the ".." test below could see one long file name.
    ScriptLocation location{fs::path(core::replace_all(name, '\\', '/')), {}};
    const auto refuse = [&] {
        location.refusal = "The script name '" + name +
                           "' is refused: a script must lie inside the action folder.";
        return location;
    };
    // A root name without a root directory, such as "C:x.py" on Windows, is not absolute, yet
    // joining it to action_dir could discard that folder.
    if (location.relative.is_absolute() || location.relative.has_root_name()) {
        return refuse();
    }
    // Any ".." part is refused, even in "sub/../x.py", which would end up inside the folder.
    for (const fs::path& part : location.relative) {
        if (part == "..") {
            return refuse();
        }
    }
    // The parts looked harmless as text; resolving both sides also catches a link that leads
    // outside, and still matches when the action folder is itself reached through a link.
    if (!lies_within(resolved(action_dir / location.relative), resolved(action_dir))) {
        return refuse();
    }
    return location;
}

std::string decode_output(const std::string& bytes)
{
    const std::string text =
        QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            // A CR LF pair counts as one line end, so the LF is skipped: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += text[i];
        }
    }
    return lines;
}

std::string Operations::launch(const std::string& script_name)
{
    const std::string name = script_file_name(script_name);
    const fs::path action_dir = project_root_ / "action";
    const ScriptLocation location = locate_script(action_dir, name);
    if (!location.refusal.empty()) {
        return replies_.get_error_response(location.refusal);
    }
    const fs::path script = action_dir / location.relative;
    if (!is_script_file(script)) {
        return replies_.get_error_response("The script file '" + script.string() +
                                           "' does not exist.");
    }
    try {
        platform::ProcessRequest request;
        request.program = settings_.script_interpreter;
        // "-u" turns off Python's output buffering, so text printed before a sudden end is not
        // lost in the child's buffer.
        request.arguments = {"-u", script.string()};
        request.working_directory = project_root_;
        // An inherited PYTHONHOME would point the interpreter at another installation's standard
        // library.
        request.environment_removed = {"PYTHONHOME"};
        pass_session(request, environment_);
        const platform::ProcessResult result = platform_.run_process(request);
        // Without a start or a normal end there is no exit status to report, so the platform's own
        // error goes through the catch below and gets its prefix.
        if (!result.started || result.timed_out) {
            throw std::runtime_error(result.error);
        }
        const std::string output = decode_output(result.standard_output);
        if (!result.crashed && result.exit_code == 0) {
            return replies_.get_success_response("Launching script '" + name + "'",
                                                 "(in " + script.string() + ")\n" + output);
        }
        const std::string outcome = "Script '" + name + "' " + script_end(result);
        // Both output streams go to the log only; the reply carries just the outcome line.
        core::logging::warning(outcome + "\n--- STDOUT ---\n" + output + "\n--- STDERR ---\n" +
                               decode_output(result.standard_error));
        return replies_.get_error_response(outcome);
    } catch (const std::exception& error) {
        return replies_.get_error_response("Error launching script '" + name +
                                           "': " + error.what());
    }
}

// Returns the reply together with a success flag, so that editer_balances can tell a failure
// without reading the reply text.
Operations::ScriptOutcome Operations::run_script_sync(const std::string& script_name)
{
    const std::string name = script_file_name(script_name);
    const ScriptLocation location = locate_script(working_dir_ / "action", name);
    if (!location.refusal.empty()) {
        return {false, replies_.get_error_response(location.refusal)};
    }
    const fs::path relative = fs::path("action") / location.relative;
    if (!is_script_file(working_dir_ / relative)) {
        return {false, replies_.get_error_response("The script '" + relative.string() +
                                                   "' does not exist.")};
    }
    const auto failure = [&](const std::string& message) {
        return ScriptOutcome{false,
                             replies_.get_error_response("Error while executing the script '" +
                                                         name + "': " + message)};
    };
    try {
        platform::ProcessRequest request;
        request.program = settings_.script_interpreter;
        // This path is relative to working_dir_, which is also the child's working directory set
        // below; changing one without the other would make the interpreter miss the script.
        request.arguments = {relative.string()};
        request.working_directory = working_dir_;
        request.capture_output = false;
        pass_session(request, environment_);
        const platform::ProcessResult result = platform_.run_process(request);
        // The order of the tests matters: the signal and exit code are read only once the process
        // is known to have started and not timed out.
        if (!result.started || result.timed_out) {
            return failure(result.error);
        }
        if (result.crashed) {
            return failure("Command '" + request.program + " " + relative.string() + "' " +
                           script_end(result) + ".");
        }
        if (result.exit_code != 0) {
            return failure("Command '" + request.program + " " + relative.string() +
                           "' returned non-zero exit status " + std::to_string(result.exit_code) +
                           ".");
        }
        return {true,
                replies_.get_success_response("The script '" + name + "' finished successfully.",
                                              "(" + relative.string() + ")")};
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}

std::string Operations::launch_sync(const std::string& script_name)
{
    return run_script_sync(script_name).reply;
}

std::string Operations::editer_balances(const std::string& /*args*/)
{
    std::optional<std::string> first_failure;
    std::string reply;
    // All three scripts run even after a failure. If "balance frns" fails and "balance clt"
    // succeeds, the reply is the failure of "balance frns"; when all succeed, it is the reply of
    // "balance clt".
    for (const char* script : {"balance gene", "balance frns", "balance clt"}) {
        ScriptOutcome outcome = run_script_sync(script);
        // The failure is copied here before the move below empties outcome.reply.
        if (!outcome.succeeded && !first_failure) {
            first_failure = outcome.reply;
        }
        reply = std::move(outcome.reply);
    }
    return first_failure ? *first_failure : reply;
}

std::string Operations::list_json_folders()
{
    if (simple_folder_data_.empty()) {
        return replies_.get_error_response("No folder found in the JSON file.");
    }
    std::string listing = "list of folders in the JSON file:\n";
    for (const BaseFolderEntry& entry : simple_folder_data_) {
        listing += " - " + entry.folder_name + " : " + entry.folder_path + "\n";
    }
    return replies_.get_success_response("found the ", listing);
}

std::string Operations::list_json_files()
{
    if (files_data_.empty()) {
        return replies_.get_error_response("No file found in the JSON file.");
    }
    std::string listing = "list of files in the JSON file:\n";
    for (const FileEntry& entry : files_data_) {
        // A record that cannot be used shows what of it could not be read.
        const bool broken = !entry.problem.empty();
        // The placeholders stand in only for a record with a problem; an empty field of any other
        // record is shown empty.
        listing += " - " + (broken && entry.file_name.empty() ? "Unknown name" : entry.file_name) +
                   " : " + (broken && entry.file_path.empty() ? "Unknown path" : entry.file_path) +
                   "\n";
    }
    return replies_.get_success_response("found the", listing);
}

} // namespace operations
