#include "platform/linux_platform.h"

#include "platform/child_process.h"
#include "platform/x11_keys.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <system_error>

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
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        error = "cannot make '" + path.string() + "' absolute: " + ec.message();
        return std::nullopt;
    }
    return absolute;
}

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

ActionResult start_detached(const std::string& program, std::vector<std::string> arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = std::move(arguments);
    request.wait = false;
    ProcessResult result = run_child_process(request);
    if (!result.started) {
        return ActionResult::failure(result.error);
    }
    return ActionResult::success();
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
    if (program.find('/') == std::string::npos) {
        return find_on_path(program);
    }
    const QFileInfo info(QString::fromStdString(program));
    if (info.isFile() && info.isExecutable()) {
        return info.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

} // namespace

BrowserLookup find_alternate_browser()
{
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
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    return {std::nullopt, "no alternate browser found: install one of " + tried +
                              ", or name one in KA_ALT_BROWSER"};
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options) : options_(options) {}

LinuxPlatform::~LinuxPlatform()
{
    reap_launchers(launchers_);
}

ActionResult LinuxPlatform::open_path(const std::filesystem::path& path)
{
    std::string error;
    auto absolute = absolute_path(path, error);
    if (!absolute) {
        return ActionResult::failure(error);
    }
    return start_detached("xdg-open", {absolute->string()});
}

ProcessResult LinuxPlatform::show_folder(const std::filesystem::path& folder)
{
    ProcessResult result;
    auto absolute = absolute_path(folder, result.error);
    if (!absolute) {
        return result;
    }
    // In a session without a desktop environment xdg-open runs the file
    // manager itself and lasts as long as its window: past the wait the
    // folder is showing, and the file manager must live on.
    return run_launcher("xdg-open", {absolute->string()}, options_.show_folder_wait, launchers_);
}

ActionResult LinuxPlatform::open_url(const std::string& url)
{
    if (auto problem = address_problem(url)) {
        return ActionResult::failure(*problem);
    }
    return start_detached("xdg-open", {url});
}

ActionResult LinuxPlatform::open_url_in_alternate_browser(const std::string& url)
{
    if (auto problem = address_problem(url)) {
        return ActionResult::failure(*problem);
    }
    BrowserLookup browser = find_alternate_browser();
    if (!browser.program) {
        return ActionResult::failure(browser.error);
    }
    return start_detached(*browser.program, {url});
}

ActionResult LinuxPlatform::compose_mail()
{
    // Without an address xdg-email opens an empty message in the user's mailer.
    return start_detached("xdg-email", {});
}

ActionResult LinuxPlatform::set_clipboard_text(const std::string& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return ActionResult::failure("no clipboard: the program has no display connection");
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return ActionResult::failure("no clipboard: the display offers none");
    }
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return ActionResult::success();
}

ActionResult LinuxPlatform::send_paste()
{
    return send_x11_key_chord({"Control_L", "v"});
}

ActionResult LinuxPlatform::send_enter()
{
    return send_x11_key_chord({"Return"});
}

ProcessResult LinuxPlatform::run_process(const ProcessRequest& request)
{
    return run_child_process(request);
}

std::filesystem::path LinuxPlatform::known_folder(KnownFolder folder)
{
    const QString home = QDir::homePath();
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
    return std::filesystem::path(home.toStdString());
}

} // namespace platform
