/*
 * Carries out desktop actions by checking the input, starting a helper program and turning its
 * outcome into a result. Most openers go through launch, which joins run_launcher to
 * launcher_outcome; show_folder hands back the launcher's result as it is. Launchers that outlast
 * their wait are kept in launchers_, which the next launch and the destructor clear of those that
 * have ended. Clipboard access depends on a running QGuiApplication, while focus queries and key
 * presses are passed to the X11 functions.
 */
#include "platform/linux_platform.h"

#include "platform/child_process.h"
#include "platform/x11_focus.h"
#include "platform/x11_keys.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>
#include <QWindow>

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// xdg-open and the browsers read an argument that begins with "-" as an
// option; a path is made absolute so that it never does.
std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& path,
                                                   std::string& error)
{
    if (path.empty()) {
        error = "no path given";
        return std::nullopt;
    }
    std::error_code ec;
    // In the folder /home/a, "-notes.txt" becomes "/home/a/-notes.txt". The overload with an error
    // code reports failure without throwing, and the path need not exist.
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        error = "cannot make '" + path.string() + "' absolute: " + ec.message();
        return std::nullopt;
    }
    return absolute;
}

// Returns nothing when the address may be passed on. Only emptiness and a leading "-" are checked,
// not the scheme or the form; unlike a path, an address cannot be made absolute, so one that would
// be read as an option is refused.
std::optional<std::string> address_problem(const std::string& url)
{
    if (url.empty()) {
        return "no address given";
    }
    if (url.front() == '-') {
        return "'" + url + "' is not an address";
    }
    return std::nullopt;
}

// The last line with text of what a launcher wrote to its standard error.
std::string last_line(const std::string& text)
{
    // For "warning\nno such file\r\n\n" the last character that is not blank is at 19 and the line
    // break before it at 7, so the result is the 12 characters from 8: "no such file". Text of
    // blanks alone gives an empty string.
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = text.find_last_of('\n', end);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return text.substr(first, end + 1 - first);
}

// xdg-open and xdg-email end with status 3 when no program is set up for the
// kind of thing they were given.
constexpr int NO_HANDLER_STATUS = 3;

// The launcher's outcome as an opener's result; `target` names what was to
// open ("'/home/a/b.pdf'", "a new mail").
ActionResult launcher_outcome(const ProcessResult& result, const std::string& program,
                              const std::string& target)
{
    // In both cases run_launcher has already put the reason into error.
    if (!result.started || result.crashed) {
        return ActionResult::failure(result.error);
    }
    // running has to be looked at as well as the status, because a launcher left running still has
    // exit_code -1.
    if (result.running || result.exit_code == 0) {
        return ActionResult::success();
    }
    // The launcher's own words come before any meaning read from its status.
    if (std::string reason = last_line(result.standard_error); !reason.empty()) {
        return ActionResult::failure(std::move(reason));
    }
    const std::string name = std::filesystem::path(program).filename().string();
    // Status 3 has this meaning only for the xdg tools; a browser ending with 3 gets the general
    // message below, such as "'firefox' could not open ... (exit status 3)".
    if (result.exit_code == NO_HANDLER_STATUS && name.starts_with("xdg-")) {
        return ActionResult::failure("no application is set up to open " + target);
    }
    return ActionResult::failure("'" + name + "' could not open " + target + " (exit status " +
                                 std::to_string(result.exit_code) + ")");
}

std::optional<std::string> find_on_path(const std::string& name)
{
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.toStdString();
}

std::optional<std::string> executable_path(const std::string& program)
{
    // A name without a slash is looked up on PATH; anything with a slash is taken as a path, a
    // relative one from the current folder.
    if (program.find('/') == std::string::npos) {
        return find_on_path(program);
    }
    const QFileInfo info(QString::fromStdString(program));
    // Folders usually carry the execute permission too, so isExecutable alone would let one
    // through.
    if (info.isFile() && info.isExecutable()) {
        return info.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

} // namespace

BrowserLookup find_alternate_browser()
{
    // A browser named here is binding: when it cannot be used the lookup fails with a message that
    // names it, and the candidates are not tried. An empty value counts as unset.
    const char* chosen = std::getenv("KA_ALT_BROWSER");
    if (chosen != nullptr && *chosen != '\0') {
        if (auto program = executable_path(chosen)) {
            return {program, {}};
        }
        return {std::nullopt, std::string("the alternate browser '") + chosen +
                                  "' (KA_ALT_BROWSER) was not found or is not executable"};
    }
    std::string tried;
    for (const auto& candidate : alternate_browser_candidates) {
        if (auto program = find_on_path(candidate)) {
            return {program, {}};
        }
        // Collects the names for the failure message, with a comma before each but the first.
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    return {std::nullopt, "no alternate browser found: install one of " + tried +
                              ", or name one in KA_ALT_BROWSER"};
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options) : options_(options) {}

LinuxPlatform::~LinuxPlatform()
{
    // Collects only launchers that have already ended. Those still running are neither killed nor
    // waited for, so the applications they run outlive this object.
    reap_launchers(launchers_);
}

ActionResult LinuxPlatform::open_path(const std::filesystem::path& path)
{
    std::string error;
    auto absolute = absolute_path(path, error);
    if (!absolute) {
        return ActionResult::failure(error);
    }
    // The quoted path is the target named in failure messages; the launcher gets it without
    // quotes, as a single argument.
    return launch("xdg-open", {absolute->string()}, "'" + absolute->string() + "'");
}

ActionResult LinuxPlatform::launch(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& target)
{
    return launcher_outcome(run_launcher(program, arguments, options_.launcher_wait, launchers_),
                            program, target);
}

ProcessResult LinuxPlatform::show_folder(const std::filesystem::path& folder)
{
    ProcessResult result;
    // The reason goes straight into the result, whose started is still false, so the caller sees a
    // launch that failed.
    auto absolute = absolute_path(folder, result.error);
    if (!absolute) {
        return result;
    }
    return run_launcher("xdg-open", {absolute->string()}, options_.launcher_wait, launchers_);
}

ActionResult LinuxPlatform::open_url(const std::string& url)
{
    if (auto problem = address_problem(url)) {
        return ActionResult::failure(*problem);
    }
    return launch("xdg-open", {url}, "'" + url + "'");
}

ActionResult LinuxPlatform::open_url_in_alternate_browser(const std::string& url)
{
    if (auto problem = address_problem(url)) {
        return ActionResult::failure(*problem);
    }
    // Looked up anew on each call, so a browser installed while the program runs is found.
    BrowserLookup browser = find_alternate_browser();
    if (!browser.program) {
        return ActionResult::failure(browser.error);
    }
    return launch(*browser.program, {url}, "'" + url + "'");
}

ActionResult LinuxPlatform::compose_mail()
{
    // Without an address xdg-email opens an empty message in the user's mailer.
    return launch("xdg-email", {}, "a new mail");
}

ActionResult LinuxPlatform::set_clipboard_text(const std::string& text)
{
    // The cast gives null both when there is no application object and when it is a plain
    // QCoreApplication, which has no clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return ActionResult::failure("no clipboard: the program has no display connection");
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return ActionResult::failure("no clipboard: the display offers none");
    }
    // Sets the clipboard used by Ctrl+V, not the X11 selection that a middle click pastes.
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return ActionResult::success();
}

KeyboardFocus LinuxPlatform::keyboard_focus()
{
    // Our windows by their X11 ids, when Qt shows them on an X11 display; the
    // process id covers them anyway where the window carries _NET_WM_PID.
    std::vector<unsigned long> own_windows;
    // On other display systems winId() is not an X11 window id, so the list stays empty there and
    // the process id is all that identifies us.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QWindow* window : QGuiApplication::allWindows()) {
            // A window without a handle has not been created on the display yet, and asking for
            // its winId() would create it.
            if (window->handle() != nullptr) {
                own_windows.push_back(static_cast<unsigned long>(window->winId()));
            }
        }
    }
    return query_x11_focus(own_windows, static_cast<long>(::getpid()));
}

ActionResult LinuxPlatform::send_paste()
{
    // These are X keysym names, with the modifier ahead of the key it is held for.
    return send_x11_key_chord({"Control_L", "v"});
}

ActionResult LinuxPlatform::send_enter()
{
    return send_x11_key_chord({"Return"});
}

ProcessResult LinuxPlatform::run_process(const ProcessRequest& request)
{
    // Uses no member of this object, launchers_ included, so a call from another thread does not
    // meet the openers' state.
    return run_child_process(request);
}

std::filesystem::path LinuxPlatform::known_folder(KnownFolder folder)
{
    const QString home = QDir::homePath();
    // Falls back to an English folder name under home when Qt knows no location: with home
    // /home/a, Downloads becomes "/home/a/Downloads". The folder is not created, so it may not
    // exist.
    auto located = [&](QStandardPaths::StandardLocation location, const char* fallback) {
        QString path = QStandardPaths::writableLocation(location);
        if (path.isEmpty()) {
            path = home + '/' + QString::fromLatin1(fallback);
        }
        return std::filesystem::path(path.toStdString());
    };
    switch (folder) {
    case KnownFolder::Home:
        return std::filesystem::path(home.toStdString());
    case KnownFolder::Documents:
        return located(QStandardPaths::DocumentsLocation, "Documents");
    case KnownFolder::Desktop:
        return located(QStandardPaths::DesktopLocation, "Desktop");
    case KnownFolder::Downloads:
        return located(QStandardPaths::DownloadLocation, "Downloads");
    }
    // Reached only with a value outside the enumeration.
    return std::filesystem::path(home.toStdString());
}

} // namespace platform
