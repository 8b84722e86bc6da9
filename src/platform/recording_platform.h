#pragma once

// A Platform that records calls instead of acting, for tests and benchmarks.

#include "platform/platform.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class CallKind {
    OpenPath,
    ShowFolder,
    OpenUrl,
    OpenUrlInAlternateBrowser,
    ComposeMail,
    SetClipboardText,
    KeyboardFocus,
    SendPaste,
    SendEnter,
    RunProcess,
    KnownFolder,
};

// A Platform for tests: records every call in order and answers with the
// results the test scripted, success when it scripted none.
class RecordingPlatform final : public Platform {
public:
    struct Call {
        CallKind kind;
        // The call's arguments as texts: the path, address or clipboard text;
        // for RunProcess the program then its arguments; for KnownFolder the
        // folder's name ("Documents").
        std::vector<std::string> arguments;
        ProcessRequest request; // RunProcess only
    };

    RecordingPlatform();

    std::vector<Call> calls() const;
    std::vector<Call> calls_of(CallKind kind) const;
    void clear_calls();

    // Every later call of that kind (one returning ActionResult) returns it.
    void set_result(CallKind kind, ActionResult result);
    // Results for run_process and show_folder, handed out in the order queued;
    // with the queue empty a call succeeds (status 0, or running when detached).
    void queue_process_result(CallKind kind, ProcessResult result);
    void set_known_folder(KnownFolder folder, std::filesystem::path path);
    // What keyboard_focus answers; another program's window until set.
    void set_keyboard_focus(KeyboardFocus focus);
    // The last text set_clipboard_text put there successfully.
    std::string clipboard_text() const;

    ActionResult open_path(const std::filesystem::path& path) override;
    ProcessResult show_folder(const std::filesystem::path& folder) override;
    ActionResult open_url(const std::string& url) override;
    ActionResult open_url_in_alternate_browser(const std::string& url) override;
    ActionResult compose_mail() override;
    ActionResult set_clipboard_text(const std::string& text) override;
    KeyboardFocus keyboard_focus() override;
    ActionResult send_paste() override;
    ActionResult send_enter() override;
    ProcessResult run_process(const ProcessRequest& request) override;
    std::filesystem::path known_folder(KnownFolder folder) override;

private:
    ActionResult action(CallKind kind, std::vector<std::string> arguments);
    ProcessResult process(Call call, bool detached);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<CallKind, ActionResult> results_;
    std::map<CallKind, std::deque<ProcessResult>> process_results_;
    std::map<KnownFolder, std::filesystem::path> folders_;
    std::string clipboard_;
    KeyboardFocus focus_ = KeyboardFocus::another_program();
};

// "Documents", "Desktop" ...: how the recording names a known folder.
std::string known_folder_name(KnownFolder folder);

} // namespace platform
