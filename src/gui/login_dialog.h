#pragma once

#include "core/environment.h"
#include "core/json_file.h"
#include "signin/sign_in.h"

#include <QDialog>
#include <QPixmap>
#include <QSize>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

// What the sign-in dialog acts on outside itself.
struct LoginServices {
    core::Environment* environment = nullptr;         // KA_LANG is written here
    std::function<void()> reload_config;              // the reply builder's
    std::function<void()> reload_operations_messages; // the desktop operations'
    std::function<void()> reload_command_messages;    // the command interpreter's
    // Opens the maker's address; empty: the desktop's default browser.
    std::function<void(const std::string& url)> open_url;
    // Where the logos are looked up; empty: the program's directory.
    std::filesystem::path resource_dir;
    // The check of one sign-in (signin::check_sign_in when empty). It runs on
    // a worker thread, so that the dialog stays alive through 600,000 PBKDF2
    // rounds: it must touch nothing of the dialog. Throws as
    // signin::check_sign_in does.
    std::function<signin::SignInOutcome(const core::Json& credentials, const std::string& user_name,
                                        const std::string& password)>
        check_sign_in;
};

// The maker's web site shown under the fields.
inline constexpr const char* kMakerHost = "telmoro.example";
inline constexpr const char* kMakerUrl = "https://telmoro.example/outils";

// The sign-in window: a user name, a password and the interface language,
// checked against the credentials record. Modal over its (usually hidden)
// master; its result is set only by a successful sign-in. Throws
// std::invalid_argument when `services` has no environment.
class LoginDialog final : public QDialog {
public:
    LoginDialog(QWidget* master, core::Json credentials, int max_attempts = 3,
                LoginServices services = {});
    ~LoginDialog() override;

    // {"user": name trimmed and lower-cased} after a successful sign-in;
    // none otherwise.
    const std::optional<core::Json>& result() const { return result_; }
    int attempts() const { return attempts_; }

    void toggle_show();
    // Starts the check of the typed name and password on a worker thread and
    // returns at once; OK is disabled and the cursor busy until the outcome
    // comes back to the dialog (a failure box, or the sign-in). Does nothing
    // while a check runs.
    void on_ok();
    // True from on_ok() until its outcome has been handled.
    bool checking() const { return checking_; }
    void fail(const std::string& msg);
    void on_cancel();
    void open_telmoro();

    // The shown language names and their codes, in the box's order.
    static const std::vector<std::pair<QString, std::string>>& lang_display_to_code();

    QLineEdit* ent_user() const { return ent_user_; }
    QLineEdit* ent_pass() const { return ent_pass_; }
    QCheckBox* btn_toggle() const { return btn_toggle_; }
    QComboBox* cmb_lang() const { return cmb_lang_; }
    QPushButton* ok_button() const { return btn_ok_; }
    QPushButton* cancel_button() const { return btn_cancel_; }
    QLabel* lbl_link() const { return lbl_link_; }
    QLabel* logo_left_label() const { return logo_left_label_; }
    QLabel* logo_right_label() const { return logo_right_label_; }

    void reject() override; // the window manager's close request
    void done(int code) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CheckResult {
        std::string user; // as typed, trimmed and lower-cased
        std::optional<signin::SignInOutcome> outcome;
        std::string error; // the malformed value, when the check threw
    };

    void build();
    void end_check();
    void on_checked(const CheckResult& checked);
    QLabel* logo_label(const std::vector<std::string>& relpaths, std::optional<QPixmap>& image);
    void show_box(const QString& title, const QString& text);
    std::filesystem::path resource(const std::string& relpath) const;

    core::Json creds_;
    int max_attempts_;
    int attempts_ = 0;
    bool checking_ = false;
    // Closed while a check ran: its outcome is dropped.
    bool abandoned_ = false;
    LoginServices services_;
    std::optional<core::Json> result_;
    std::optional<QPixmap> logo_left_;
    std::optional<QPixmap> logo_right_;

    QLineEdit* ent_user_ = nullptr;
    QLineEdit* ent_pass_ = nullptr;
    QCheckBox* btn_toggle_ = nullptr;
    QComboBox* cmb_lang_ = nullptr;
    QPushButton* btn_ok_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
    QLabel* lbl_link_ = nullptr;
    QLabel* logo_left_label_ = nullptr;
    QLabel* logo_right_label_ = nullptr;
};

// Shows the dialog over `master` (modal), waits in a nested event loop until
// it is closed (success, "Annuler", window close, attempts used up) and
// returns its result.
std::optional<core::Json> run_login_dialog(QWidget* master, const core::Json& credentials,
                                           int max_attempts, LoginServices services);

// The image at `path` scaled to `size` (smoothly), else at its natural size;
// none when the file is missing or cannot be decoded.
std::optional<QPixmap> load_logo(const std::filesystem::path& path,
                                 std::optional<QSize> size = std::nullopt);

// The application's widget style (Fusion) and the dialog's fonts; the style
// stays in force after the dialog closes.
void apply_ttk_style(QWidget* root);

} // namespace gui
