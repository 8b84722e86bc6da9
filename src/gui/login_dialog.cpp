/*
 * Shows a modal sign-in window, checks the name and password on a worker thread and returns the
 * signed-in user, or nothing. run_login_dialog owns the dialog for one exec; inside it, on_ok
 * starts a check and on_checked receives the outcome back on the window's thread. From there a
 * failure goes to fail, which counts attempts, while a success sets the language, runs the reloads
 * and closes. Every close passes through done. The flags checking_ and abandoned_ link these
 * steps: one marks a check in flight, the other a dialog closed before its result came.
 */
#include "gui/login_dialog.h"

#include "core/logging.h"
#include "core/paths.h"
#include "gui/qt_text.h"
#include "signin/secret.h"
#include "signin/sign_in.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <utility>

namespace gui {

namespace {

// The dialog has a fixed size, so the constructor can centre it from these numbers before any
// layout has run.
constexpr int kWidth = 460;
constexpr int kHeight = 480;
const QString kNoLogo(QChar(0x25C6)); // ◆

// Families are tried in order, with the caller's first. Qt also looks further down the list for
// glyphs a family lacks, which is how the emoji in the field labels find a font.
QFont dialog_font(int points, const QStringList& first_families = {})
{
    QFont font;
    QStringList families = first_families;
    families << QStringLiteral("Segoe UI") << QStringLiteral("Noto Sans")
             << QStringLiteral("DejaVu Sans") << QStringLiteral("Noto Color Emoji");
    font.setFamilies(families);
    font.setPointSize(points);
    return font;
}

// Changes one role in a copy of the widget's palette, so its other colours stay as they were.
void set_role(QWidget* widget, QPalette::ColorRole role, const char* colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(QString::fromLatin1(colour)));
    widget->setPalette(palette);
}

// Without autoFillBackground a child widget would let its parent show through and the colour would
// not appear.
void fill(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A white box with a one-pixel grey border around a field.
QFrame* field_wrap(QWidget* parent)
{
    auto* wrap = new QFrame(parent);
    wrap->setFrameShape(QFrame::Box);
    wrap->setFrameShadow(QFrame::Plain);
    wrap->setLineWidth(1);
    QPalette palette = wrap->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::WindowText, QColor(0xD1, 0xD5, 0xDB)); // the border line
    wrap->setPalette(palette);
    wrap->setAutoFillBackground(true);
    return wrap;
}

QLineEdit* field_entry(QWidget* parent)
{
    auto* entry = new QLineEdit(parent);
    // With the line edit's own frame this leaves 6 pixels around the text.
    entry->setTextMargins(4, 4, 4, 4);
    set_role(entry, QPalette::Text, "#111827");
    return entry;
}

QPushButton* padded_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(QStringLiteral("padding: 6px 12px;"));
    // Return belongs to the dialog as a whole, never to the focused button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// The order here is the order in the language box. on_checked finds the code by comparing the
// shown text, so each display text must stay unique.
const std::vector<std::pair<QString, std::string>>& LoginDialog::lang_display_to_code()
{
    static const std::vector<std::pair<QString, std::string>> table = {
        {QStringLiteral("Fran\u00E7ais"), "fr"},
        {QStringLiteral("Anglais"), "en"},
    };
    return table;
}

// Sets the style for the whole application, not just for root, and skips it when Fusion is already
// active. setStyle takes ownership of the new style. A null root gets no font but the style still
// changes.
void apply_ttk_style(QWidget* root)
{
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
    }
    if (root != nullptr) {
        root->setFont(dialog_font(10));
    }
}

// Tries a scaled image first when a size is given, then falls back to the picture at its natural
// size, so a result may be larger or smaller than asked. A missing or unreadable file gives
// nullopt; the error_code overload keeps the existence test from throwing.
std::optional<QPixmap> load_logo(const std::filesystem::path& path, std::optional<QSize> size)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    const QString name = qs(path.string());
    if (size) {
        QImage image(name);
        if (!image.isNull()) {
            // The aspect ratio is ignored: a 100 x 50 picture asked for at 48 x 48 fills the whole
            // square and looks stretched.
            const QImage scaled =
                image.convertToFormat(QImage::Format_ARGB32)
                    .scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!scaled.isNull()) {
                return QPixmap::fromImage(scaled);
            }
        }
    }
    QPixmap natural(name);
    if (natural.isNull()) {
        return std::nullopt;
    }
    return natural;
}

// Throws when no environment is given, because on_checked dereferences it without a test. The
// style must be applied before build, which reads the style's palette, and build must come before
// the focus call, since it creates ent_user_.
LoginDialog::LoginDialog(QWidget* master, core::Json credentials, int max_attempts,
                         LoginServices services)
    : QDialog(master), creds_(std::move(credentials)), max_attempts_(max_attempts),
      services_(std::move(services))
{
    if (services_.environment == nullptr) {
        throw std::invalid_argument("the sign-in dialog needs an environment");
    }
    setWindowTitle(QStringLiteral("Authentification"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres on the primary screen, adding its origin in case it does not start at 0,0. On a
        // 1920 x 1080 screen at the origin this gives 960 - 230 = 730 and 540 - 240 = 300.
        move(area.x() + area.width() / 2 - kWidth / 2, area.y() + area.height() / 2 - kHeight / 2);
    }
    apply_ttk_style(this);
    fill(this, QColor(0xEC, 0xEE, 0xF2));
    build();
    ent_user_->setFocus(Qt::OtherFocusReason);
}

std::filesystem::path LoginDialog::resource(const std::string& relpath) const
{
    return (services_.resource_dir.empty() ? core::program_dir() : services_.resource_dir) /
           relpath;
}

// Takes the first path that loads and leaves its pixmap in `image`; when none does, `image` ends
// up empty and the label shows the diamond. The label has no parent yet: it gets one when its
// layout is installed in build.
QLabel* LoginDialog::logo_label(const std::vector<std::string>& relpaths,
                                std::optional<QPixmap>& image)
{
    for (const auto& relpath : relpaths) {
        image = load_logo(resource(relpath), QSize(48, 48));
        if (image) {
            break;
        }
    }
    auto* label = new QLabel;
    if (image) {
        label->setPixmap(*image);
    } else {
        label->setText(kNoLogo);
        label->setContentsMargins(6, 0, 6, 0);
    }
    return label;
}

void LoginDialog::build()
{
    // The style's own window colour covers the dialog's, as a themed frame would.
    auto* root_pad = new QWidget(this);
    fill(root_pad, QApplication::style()->standardPalette().color(QPalette::Window));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(root_pad);
    auto* pad = new QVBoxLayout(root_pad);
    pad->setContentsMargins(16, 16, 16, 16);
    pad->setSpacing(0);

    // Header: logo, title and subtitle, logo.
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    logo_left_label_ = logo_label({"img/korvani_logo.png", "korvani_logo.png"}, logo_left_);
    logo_right_label_ = logo_label({"img/LOGO T V1 PICO.png", "LOGO T V1 PICO.png"}, logo_right_);
    auto* title_box = new QVBoxLayout;
    title_box->setContentsMargins(10, 0, 10, 0);
    title_box->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Korvani Agent"));
    QFont title_font = dialog_font(14, {QStringLiteral("Segoe UI Semibold")});
    title_font.setWeight(QFont::DemiBold);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("Veuillez vous connecter pour continuer"));
    subtitle->setAlignment(Qt::AlignCenter);
    set_role(subtitle, QPalette::WindowText, "#555555");
    title_box->addWidget(title);
    title_box->addWidget(subtitle);
    header->addWidget(logo_left_label_);
    header->addLayout(title_box, 1);
    header->addWidget(logo_right_label_);
    pad->addLayout(header);
    pad->addSpacing(12);

    auto* card = new QFrame(root_pad);
    card->setObjectName(QStringLiteral("card"));
    fill(card, QColor(0xF7, 0xF7, 0xFB));
    pad->addWidget(card, 1);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(0);

    // User name.
    rows->addSpacing(4);
    rows->addWidget(new QLabel(QStringLiteral("\U0001F464  Utilisateur")));
    rows->addSpacing(4);
    auto* user_wrap = field_wrap(card);
    auto* user_box = new QHBoxLayout(user_wrap);
    user_box->setContentsMargins(9, 7, 9, 7); // 8 and 6 inside the 1-pixel border
    ent_user_ = field_entry(user_wrap);
    ent_user_->setText(QStringLiteral("admin"));
    user_box->addWidget(ent_user_);
    rows->addWidget(user_wrap);
    rows->addSpacing(10);

    // Password and its show toggle.
    rows->addSpacing(4);
    rows->addWidget(new QLabel(QStringLiteral("\U0001F512  Mot de passe")));
    rows->addSpacing(4);
    auto* pwd_wrap = field_wrap(card);
    auto* inner_pwd = new QHBoxLayout(pwd_wrap);
    // The right margin is 1 because 8 pixels of spacing follow the check box below; together they
    // match the 9 on the left.
    inner_pwd->setContentsMargins(9, 7, 1, 7);
    inner_pwd->setSpacing(0);
    ent_pass_ = field_entry(pwd_wrap);
    ent_pass_->setEchoMode(QLineEdit::Password);
    ent_pass_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;")); // •
    btn_toggle_ = new QCheckBox(QStringLiteral("Afficher"), pwd_wrap);
    // The wrap's grey is for its border line only.
    set_role(btn_toggle_, QPalette::WindowText,
             qPrintable(QApplication::palette().color(QPalette::WindowText).name()));
    connect(btn_toggle_, &QCheckBox::toggled, this, [this] { toggle_show(); });
    inner_pwd->addWidget(ent_pass_, 1);
    inner_pwd->addSpacing(8);
    inner_pwd->addWidget(btn_toggle_);
    inner_pwd->addSpacing(8);
    rows->addWidget(pwd_wrap);
    rows->addSpacing(6);
    // Needs both the field and the check box to exist. The box starts unchecked, so the password
    // starts hidden.
    toggle_show();

    rows->addSpacing(4);
    auto* muted = new QLabel(QStringLiteral("3 tentatives maximum"));
    set_role(muted, QPalette::WindowText, "#6B7280");
    rows->addWidget(muted);

    // Language.
    rows->addSpacing(10);
    rows->addWidget(new QLabel(QStringLiteral("\U0001F310  Langue / Language")));
    rows->addSpacing(4);
    cmb_lang_ = new QComboBox(card);
    for (const auto& entry : lang_display_to_code()) {
        cmb_lang_->addItem(entry.first);
    }
    cmb_lang_->setEditable(false);
    cmb_lang_->setMinimumContentsLength(10);
    cmb_lang_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The text must match a table entry exactly, otherwise the box would stay on its first item.
    cmb_lang_->setCurrentText(QStringLiteral("Anglais"));
    rows->addWidget(cmb_lang_, 0, Qt::AlignLeft);
    rows->addSpacing(6);

    // The maker's link.
    rows->addSpacing(18);
    auto* link_frame = new QHBoxLayout;
    link_frame->setSpacing(0);
    link_frame->addWidget(new QLabel(QStringLiteral("D\u00E9couvrez d'autres outils sur ")));
    lbl_link_ = new QLabel(QString::fromLatin1(kMakerHost));
    QFont link_font = dialog_font(10);
    link_font.setUnderline(true);
    lbl_link_->setFont(link_font);
    set_role(lbl_link_, QPalette::WindowText, "#1E90FF");
    lbl_link_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the press is caught in eventFilter.
    lbl_link_->installEventFilter(this);
    link_frame->addWidget(lbl_link_);
    link_frame->addStretch(1);
    rows->addLayout(link_frame);
    rows->addSpacing(6);

    // Buttons, right-aligned: "Se connecter" then "Annuler".
    rows->addSpacing(12);
    auto* btns = new QHBoxLayout;
    btns->setSpacing(0);
    btns->addStretch(1);
    btn_ok_ = padded_button(QStringLiteral("Se connecter"), card);
    btn_cancel_ = padded_button(QStringLiteral("Annuler"), card);
    connect(btn_ok_, &QPushButton::clicked, this, [this] { on_ok(); });
    connect(btn_cancel_, &QPushButton::clicked, this, [this] { on_cancel(); });
    btns->addWidget(btn_ok_);
    btns->addSpacing(8);
    btns->addWidget(btn_cancel_);
    rows->addLayout(btns);
    rows->addStretch(1);
}

void LoginDialog::toggle_show()
{
    ent_pass_->setEchoMode(btn_toggle_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

LoginDialog::~LoginDialog()
{
    // A check still running finishes on its own; the cursor is ours to give back.
    if (checking_) {
        // Override cursors form a stack, so the one on_ok pushed must be popped exactly once.
        // end_check clears checking_ when it pops, which keeps this from doing it again.
        QApplication::restoreOverrideCursor();
    }
}

// Starts one check and returns at once, so the window keeps responding. The guard is needed even
// though the button is disabled, because Return in keyPressEvent calls this directly.
void LoginDialog::on_ok()
{
    if (checking_) {
        return;
    }
    QByteArray utf8 = ent_pass_->text().toUtf8();
    std::string password(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    signin::wipe(utf8);
    checking_ = true;
    btn_ok_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The worker owns copies of everything it reads; the dialog may be gone
    // when it ends, and then nobody hears of its result.
    auto checked = std::make_shared<CheckResult>();
    // The widgets are read here, on the window's thread; the worker must not touch them.
    checked->user = signin::normalise_user_name(ent_user_->text().toStdString());
    auto check = services_.check_sign_in ? services_.check_sign_in : signin::check_sign_in;
    // The lambda is mutable so that it can wipe its own password once the check has ended, whether
    // it returned or threw.
    QThread* worker = QThread::create([checked, check = std::move(check), creds = creds_,
                                       password = std::move(password)]() mutable {
        // An exception leaving the thread would end the program. It becomes an error text instead,
        // and the outcome left unset tells on_checked that the check itself failed.
        try {
            checked->outcome = check(creds, checked->user, password);
        } catch (const std::exception& error) {
            checked->error = error.what();
        } catch (...) {
            checked->error = "?";
        }
        signin::wipe(password);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With the dialog as context, the call is queued to the window's thread and dropped if the
    // dialog has been destroyed. Connecting before start means a quick check cannot finish
    // unheard.
    connect(worker, &QThread::finished, this, [this, checked] { on_checked(*checked); });
    worker->start();
}

// Undoes what on_ok changed. on_checked calls it first, so message boxes appear without the wait
// cursor and another try is possible.
void LoginDialog::end_check()
{
    checking_ = false;
    btn_ok_->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void LoginDialog::on_checked(const CheckResult& checked)
{
    end_check();
    // Reading the flag also resets it, so a result dropped for one closing does not cause the next
    // one to be dropped.
    if (std::exchange(abandoned_, false)) {
        return; // closed while the check ran
    }
    // A check that threw costs no attempt: the dialog stays open and fail is not called.
    if (!checked.outcome) {
        show_box(QStringLiteral("Erreur"),
                 QStringLiteral("Fichier des identifiants invalide : ") + qs(checked.error));
        return;
    }
    const signin::SignInOutcome outcome = *checked.outcome;
    const std::string& user = checked.user;
    if (outcome == signin::SignInOutcome::UnknownUser) {
        fail("Utilisateur inconnu.");
        return;
    }
    if (outcome == signin::SignInOutcome::WrongPassword) {
        fail("Mot de passe incorrect.");
        return;
    }

    // Falls back to "en" when the shown text matches no entry; choosing the first entry gives
    // "fr".
    std::string code = "en";
    for (const auto& [shown, lang] : lang_display_to_code()) {
        if (shown == cmb_lang_->currentText()) {
            code = lang;
        }
    }
    // Set before the reloads so that they run with the chosen language already in place.
    services_.environment->set("KA_LANG", code);
    try {
        // Iterates over pointers to avoid copying the callbacks, and skips empty ones. The first
        // one to throw stops the rest and leaves the dialog open without a result, though KA_LANG
        // keeps its new value.
        for (const auto* reload : {&services_.reload_config, &services_.reload_operations_messages,
                                   &services_.reload_command_messages}) {
            if (*reload) {
                (*reload)();
            }
        }
    } catch (const std::exception& error) {
        show_box(QStringLiteral("Erreur"),
                 QStringLiteral("Le chargement des messages a \u00E9chou\u00E9 : ") +
                     qs(error.what()));
        return;
    }
    // Must be set before done, which ends exec and lets run_login_dialog read it.
    result_ = core::Json{{"user", user}};
    done(QDialog::Accepted);
}

// Counts a wrong name or password, and closes once no attempt is left. With a maximum of 3 the
// boxes show 2, 1 and 0 remaining, and the dialog closes after the third is dismissed. The
// displayed number never drops below 0.
void LoginDialog::fail(const std::string& msg)
{
    ++attempts_;
    const int remaining = max_attempts_ - attempts_;
    show_box(QStringLiteral("\u00C9chec"), qs(msg) + QStringLiteral("\nEssais restants : ") +
                                               QString::number(std::max(0, remaining)));
    if (remaining <= 0) {
        result_.reset();
        done(QDialog::Rejected);
    }
}

void LoginDialog::on_cancel()
{
    result_.reset();
    done(QDialog::Rejected);
}

// QDialog also calls this when the window's close button is used, so that route clears the result
// like "Annuler" does.
void LoginDialog::reject()
{
    on_cancel();
}

void LoginDialog::done(int code)
{
    // True only when closing overtakes a running check. On the way from on_checked, end_check has
    // already cleared checking_, so an ordinary close leaves this false.
    abandoned_ = checking_;
    // The password is not kept once the dialog has closed, whichever way.
    ent_pass_->clear();
    QDialog::done(code);
}

// Uses the supplied opener if there is one, else the desktop's. Failure is only logged, so a link
// that will not open cannot disturb the sign-in.
void LoginDialog::open_telmoro()
{
    try {
        if (services_.open_url) {
            services_.open_url(kMakerUrl);
        } else if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerUrl)))) {
            core::logging::warning(std::string("Could not open ") + kMakerUrl);
        }
    } catch (const std::exception& error) {
        core::logging::error(std::string("Could not open ") + kMakerUrl + ": " + error.what());
    }
}

void LoginDialog::show_box(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    // Error texts come from exceptions; plain text shows any markup in them literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Receives keys the focused child did not use. Handling Escape here keeps it from QDialog, whose
// default would reject the dialog.
void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        on_ok();
        return;
    case Qt::Key_Escape:
        event->accept(); // not bound: the dialog stays as it is
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbl_link_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        open_telmoro();
        // Returning true consumes the press, so the label never sees it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns nullopt after a cancel, after the last failed attempt, or when master was destroyed
// meanwhile. The dialog lives on the heap because master, as its parent, may delete it during
// exec; the QPointer then turns null and prevents a second delete.
std::optional<core::Json> run_login_dialog(QWidget* master, const core::Json& credentials,
                                           int max_attempts, LoginServices services)
{
    auto* dialog = new LoginDialog(master, credentials, max_attempts, std::move(services));
    const QPointer<LoginDialog> alive(dialog);
    dialog->exec();
    if (alive.isNull()) {
        return std::nullopt; // destroyed with its master while open
    }
    // Copied out before the delete, since the result belongs to the dialog. If a check is still
    // running, the destructor restores the cursor and the worker finishes with its own copies.
    std::optional<core::Json> result = dialog->result();
    delete dialog;
    return result;
}

} // namespace gui
