/*
 * Answers platform calls from memory: each call is stored with its arguments and then gets a
 * scripted or default result. Calls returning an ActionResult go through action, where a scripted
 * result stays in force; those returning a ProcessResult go through process, which uses up a
 * queue. Focus and folders come from values of their own. One mutex guards all this state and is
 * not recursive, so a method must not call action or process while it holds the lock.
 */
#include "platform/recording_platform.h"

namespace platform {

std::string known_folder_name(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::Home:
        return "Home";
    case KnownFolder::Documents:
        return "Documents";
    case KnownFolder::Desktop:
        return "Desktop";
    case KnownFolder::Downloads:
        return "Downloads";
    }
    return "Unknown";
}

// Each folder kind gets a fixed path, so tests do not depend on the machine's real folders. The
// paths are not checked on disk.
RecordingPlatform::RecordingPlatform()
    : folders_{{KnownFolder::Home, "/home/tester"},
               {KnownFolder::Documents, "/home/tester/Documents"},
               {KnownFolder::Desktop, "/home/tester/Desktop"},
               {KnownFolder::Downloads, "/home/tester/Downloads"}}
{
}

std::vector<RecordingPlatform::Call> RecordingPlatform::calls() const
{
    // The copy is made under the lock, so the caller can go through it while other threads add
    // calls.
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordingPlatform::Call> RecordingPlatform::calls_of(CallKind kind) const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> found;
    for (const auto& call : calls_) {
        if (call.kind == kind) {
            found.push_back(call);
        }
    }
    return found;
}

void RecordingPlatform::clear_calls()
{
    // Only the record is emptied; scripted results, queues, folders, focus and clipboard text
    // stay.
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingPlatform::set_result(CallKind kind, ActionResult result)
{
    std::lock_guard lock(mutex_);
    // Replaces an earlier result for the kind. It has no effect on kinds that do not go through
    // action, such as RunProcess or KnownFolder.
    results_[kind] = std::move(result);
}

void RecordingPlatform::queue_process_result(CallKind kind, ProcessResult result)
{
    std::lock_guard lock(mutex_);
    // Only RunProcess and ShowFolder calls take from these queues; a result queued for another
    // kind is never handed out.
    process_results_[kind].push_back(std::move(result));
}

void RecordingPlatform::set_known_folder(KnownFolder folder, std::filesystem::path path)
{
    std::lock_guard lock(mutex_);
    folders_[folder] = std::move(path);
}

void RecordingPlatform::set_keyboard_focus(KeyboardFocus focus)
{
    std::lock_guard lock(mutex_);
    focus_ = std::move(focus);
}

std::string RecordingPlatform::clipboard_text() const
{
    std::lock_guard lock(mutex_);
    return clipboard_;
}

ActionResult RecordingPlatform::action(CallKind kind, std::vector<std::string> arguments)
{
    std::lock_guard lock(mutex_);
    // Recorded before the result is looked up, so calls scripted to fail appear in the record too.
    calls_.push_back({kind, std::move(arguments), {}});
    auto it = results_.find(kind);
    return it == results_.end() ? ActionResult::success() : it->second;
}

ProcessResult RecordingPlatform::process(Call call, bool detached)
{
    std::lock_guard lock(mutex_);
    const CallKind kind = call.kind;
    calls_.push_back(std::move(call));
    // Each kind has its own queue, made empty on first use. With exit codes 2 and 5 queued, the
    // first call gets 2, the second 5 and the third the default below.
    auto& queue = process_results_[kind];
    if (!queue.empty()) {
        ProcessResult result = std::move(queue.front());
        queue.pop_front();
        return result;
    }
    ProcessResult result;
    result.started = true;
    result.running = detached;
    // A detached child has no known status, so it gets -1 as in a real detached start.
    result.exit_code = detached ? -1 : 0;
    return result;
}

ActionResult RecordingPlatform::open_path(const std::filesystem::path& path)
{
    return action(CallKind::OpenPath, {path.string()});
}

ProcessResult RecordingPlatform::show_folder(const std::filesystem::path& folder)
{
    // Passing false makes the default answer a launcher that ended with status 0, not one left
    // running.
    return process({CallKind::ShowFolder, {folder.string()}, {}}, false);
}

ActionResult RecordingPlatform::open_url(const std::string& url)
{
    return action(CallKind::OpenUrl, {url});
}

ActionResult RecordingPlatform::open_url_in_alternate_browser(const std::string& url)
{
    return action(CallKind::OpenUrlInAlternateBrowser, {url});
}

ActionResult RecordingPlatform::compose_mail()
{
    return action(CallKind::ComposeMail, {});
}

ActionResult RecordingPlatform::set_clipboard_text(const std::string& text)
{
    // action has released the mutex by the time it returns, which lets it be locked again below.
    // After a scripted failure the earlier clipboard text stays.
    ActionResult result = action(CallKind::SetClipboardText, {text});
    if (result.ok) {
        std::lock_guard lock(mutex_);
        clipboard_ = text;
    }
    return result;
}

KeyboardFocus RecordingPlatform::keyboard_focus()
{
    std::lock_guard lock(mutex_);
    calls_.push_back({CallKind::KeyboardFocus, {}, {}});
    return focus_;
}

ActionResult RecordingPlatform::send_paste()
{
    return action(CallKind::SendPaste, {});
}

ActionResult RecordingPlatform::send_enter()
{
    return action(CallKind::SendEnter, {});
}

ProcessResult RecordingPlatform::run_process(const ProcessRequest& request)
{
    // The program comes first, so running "git" with "status" is recorded as {"git", "status"}.
    // The whole request is kept beside it for checks on environment, folder or timeout.
    std::vector<std::string> arguments{request.program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    return process({CallKind::RunProcess, std::move(arguments), request}, !request.wait);
}

std::filesystem::path RecordingPlatform::known_folder(KnownFolder folder)
{
    std::lock_guard lock(mutex_);
    calls_.push_back({CallKind::KnownFolder, {known_folder_name(folder)}, {}});
    // The constructor filled in each kind, so this finds an entry and does not add an empty one.
    return folders_[folder];
}

} // namespace platform
