/*
 * Exercises the sign-in dialog from its fields down to the language write, the reloads and the
 * final result. The fixture supplies services that record calls instead of acting, so a test can
 * compare what was reloaded or opened, and in which order. Since the dialog and its message boxes
 * are modal, a timer-based driver works them from inside the event loop. The password check is
 * asynchronous: a test waits until checking() is false before it reads the outcome. The last tests
 * hold the check on a promise to observe the dialog while it runs.
 */
#include "gui_fixture.h"

#include "gui/login_dialog.h"
#include "signin/credentials.h"
#include "support/fake_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace gui_test;

namespace {

using core::Json;

// Split in two because a hex escape takes in every hex digit that follows: the "c" of "chec" would
// otherwise join \x89.
const std::string kFailureTitle = "\xC3\x89"
                                  "chec";
const QString kFrench = QStringLiteral("Fran\u00E7ais");

Json user_record(const std::string& user, const std::string& password)
{
    // The count of 2 must equal "iterations" in the credentials that hold this record, or the
    // right password would no longer match its hash.
    return Json{{"user", user},
                {"salt_hex", "a148faa8d76b100a"},
                {"hash_hex", signin::derive_key_hex(password, "a148faa8d76b100a", 2)}};
}

// admin/secret and bob/hunter2, with a cheap count.
Json credentials()
{
    // The name is stored in capitals on purpose: tests type "admin" or " Admin " and expect
    // "admin" as the result, which shows that case is ignored.
    return Json{{"iterations", 2},
                {"users", {user_record("ADMIN", "secret"), user_record("bob", "hunter2")}}};
}

// Drives the modal windows as they come up: every message box is recorded
// ("title|text") and closed; each time the sign-in dialog is the active modal
// window, the next step is run on it.
class Driver {
public:
    // Has to exist before a blocking call such as run_login_dialog, which returns only once the
    // dialog has closed. The steps must lead to that closing; when they run out, the driver only
    // handles message boxes.
    explicit Driver(std::vector<std::function<void(gui::LoginDialog&)>> steps = {})
        : steps_(std::move(steps))
    {
        schedule();
    }

    std::vector<std::string> boxes;

private:
    void schedule()
    {
        // With context_ as the receiver, a pending shot is dropped when the driver is destroyed,
        // so the lambda never runs on a dead object.
        QTimer::singleShot(1, &context_, [this] { tick(); });
    }
    void tick()
    {
        // The next tick is armed first: a step may block in a nested loop.
        schedule();
        QWidget* modal = QApplication::activeModalWidget();
        // A message box raised over the dialog becomes the active modal window, so it is recorded
        // and closed before another step can run.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
            box->accept();
        } else if (auto* dialog = dynamic_cast<gui::LoginDialog*>(modal)) {
            // A step waits until the previous check has finished. The index moves on before the
            // step is called, so a tick nested inside that step cannot run it a second time.
            if (next_ < steps_.size() && dialog->isVisible() && !dialog->checking()) {
                steps_[next_++](*dialog);
            }
        }
    }

    QObject context_;
    std::vector<std::function<void(gui::LoginDialog&)>> steps_;
    std::size_t next_ = 0;
};

// The two ways to close the dialog without signing in.
std::vector<std::pair<std::string, std::function<void(gui::LoginDialog&)>>> closing_ways()
{
    return {
        {"Annuler", [](gui::LoginDialog& d) { d.cancel_button()->click(); }},
        {"window close", [](gui::LoginDialog& d) { d.close(); }},
    };
}

// OK, and the wait for the check's outcome.
void press_ok(gui::LoginDialog& dialog)
{
    // Returns before the outcome is known, hence the wait. A failed ASSERT_TRUE leaves only this
    // helper; the calling test goes on.
    dialog.on_ok();
    ASSERT_TRUE(wait_until([&dialog] { return !dialog.checking(); }));
}

// Types a name and a password and presses Return in the password field.
std::function<void(gui::LoginDialog&)> sign_in_as(const std::string& user,
                                                  const std::string& password)
{
    // Captured by value, because the step runs later, when the strings it was built from may be
    // gone.
    return [user, password](gui::LoginDialog& dialog) {
        dialog.ent_user()->setText(QString::fromStdString(user));
        dialog.ent_pass()->setText(QString::fromStdString(password));
        QTest::keyClick(dialog.ent_pass(), Qt::Key_Return);
    };
}

// Holds the fake environment, a temporary resource directory and the logs the services write to.
// The service lambdas keep a pointer to the fixture, so a dialog built from services() must not
// outlive the test.
class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(resources_.isValid());
    }

    gui::LoginServices services()
    {
        gui::LoginServices s;
        s.environment = &environment_;
        s.reload_config = [this] { record("config"); };
        s.reload_operations_messages = [this] { record("operations"); };
        s.reload_command_messages = [this] { record("commands"); };
        s.open_url = [this](const std::string& url) { opened_.push_back(url); };
        s.resource_dir = resources_.path().toStdString();
        return s;
    }

    // Each reload notes the language it would read.
    void record(const std::string& name)
    {
        calls_.push_back(name + ":" + environment_.get("KA_LANG").value_or("unset"));
        // The call is noted before the throw, so a failing reload appears in calls_ too. An empty
        // failing_reload_ matches no name and lets the three succeed.
        if (name == failing_reload_) {
            throw std::runtime_error(name + " catalogue is not a record");
        }
    }

    core::FakeEnvironment environment_;
    QTemporaryDir resources_;
    std::vector<std::string> calls_;
    std::vector<std::string> opened_;
    std::string failing_reload_;
};

TEST_F(LoginDialogTest, AttemptsAndResultTable)
{
    struct Case {
        std::string name;
        Json creds;
        int max_attempts;
        std::vector<std::pair<std::string, std::string>> inputs;
        std::vector<std::string> boxes;
        std::optional<Json> result;
    };
    // The number appended is what remains after the failure: three attempts give "2", "1", "0",
    // and after "0" the dialog ends without a result. Unknown names and wrong passwords draw on
    // the same count.
    const std::string wrong = kFailureTitle + "|Mot de passe incorrect.\nEssais restants : ";
    const std::string unknown = kFailureTitle + "|Utilisateur inconnu.\nEssais restants : ";
    // Outer blanks are dropped from the typed name but not from the stored one, so neither "admin
    // " nor "admin" finds this record.
    const Json trailing_blank = {{"iterations", 2}, {"users", {user_record("admin ", "x")}}};
    const std::vector<Case> cases = {
        {"three wrong passwords",
         credentials(),
         3,
         {{"admin", "a"}, {"admin", "b"}, {"admin", "c"}},
         {wrong + "2", wrong + "1", wrong + "0"},
         std::nullopt},
        {"unknown names and wrong passwords count alike",
         credentials(),
         3,
         {{"nobody", "x"}, {"admin", "x"}, {"nobody", "x"}},
         {unknown + "2", wrong + "1", unknown + "0"},
         std::nullopt},
        {"a single attempt", credentials(), 1, {{"admin", "x"}}, {wrong + "0"}, std::nullopt},
        {"signed in after a failure",
         credentials(),
         3,
         {{"nobody", "secret"}, {" Admin ", "secret"}},
         {unknown + "2"},
         Json{{"user", "admin"}}},
        {"signed in at once", credentials(), 3, {{"BOB", "hunter2"}}, {}, Json{{"user", "bob"}}},
        {"a stored name with a trailing blank is never found",
         trailing_blank,
         2,
         {{"admin ", "x"}, {"admin", "x"}},
         {unknown + "1", unknown + "0"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::function<void(gui::LoginDialog&)>> steps;
        for (const auto& [user, password] : c.inputs) {
            steps.push_back(sign_in_as(user, password));
        }
        Driver driver(std::move(steps));
        const auto result = gui::run_login_dialog(nullptr, c.creds, c.max_attempts, services());
        EXPECT_EQ(driver.boxes, c.boxes) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST_F(LoginDialogTest, ReturnSignsInWhicheverWidgetHasTheFocusAndEscapeDoesNothing)
{
    const std::vector<std::pair<std::string, std::function<QWidget*(gui::LoginDialog&)>>> widgets =
        {
            {"user field", [](gui::LoginDialog& d) -> QWidget* { return d.ent_user(); }},
            {"password field", [](gui::LoginDialog& d) -> QWidget* { return d.ent_pass(); }},
            {"show toggle", [](gui::LoginDialog& d) -> QWidget* { return d.btn_toggle(); }},
            {"language box", [](gui::LoginDialog& d) -> QWidget* { return d.cmb_lang(); }},
            {"OK button", [](gui::LoginDialog& d) -> QWidget* { return d.ok_button(); }},
            {"Annuler", [](gui::LoginDialog& d) -> QWidget* { return d.cancel_button(); }},
        };
    for (const auto& [name, widget_of] : widgets) {
        // A new dialog for each widget, since a successful sign-in closes it. Only the password is
        // typed; the user field already holds "admin".
        gui::LoginDialog dialog(nullptr, credentials(), 3, services());
        dialog.show();
        dialog.ent_pass()->setText(QStringLiteral("secret"));
        QWidget* widget = widget_of(dialog);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible()) << name << ": Escape closed the dialog";
        EXPECT_EQ(dialog.result(), std::nullopt) << name;
        // Return must sign in even when the focus is on Annuler, where a button's own handling
        // would cancel instead.
        QTest::keyClick(widget, Qt::Key_Return);
        ASSERT_TRUE(wait_until([&dialog] { return !dialog.checking(); })) << name;
        EXPECT_FALSE(dialog.isVisible()) << name;
        EXPECT_EQ(dialog.result(), (Json{{"user", "admin"}})) << name;
    }
}

TEST_F(LoginDialogTest, WritesTheChosenLanguageThenReloadsInOrder)
{
    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("Anglais"), "en"},
        {kFrench, "fr"},
    };
    for (const auto& [shown, code] : cases) {
        calls_.clear();
        // "de" is not one of the two languages offered, so "en" or "fr" found afterwards must have
        // been written by the dialog. The box still opens on Anglais.
        environment_.set("KA_LANG", "de");
        gui::LoginDialog dialog(nullptr, credentials(), 3, services());
        dialog.show();
        EXPECT_EQ(dialog.cmb_lang()->currentText(), QStringLiteral("Anglais"));
        dialog.cmb_lang()->setCurrentText(shown);
        dialog.ent_pass()->setText(QStringLiteral("secret"));
        press_ok(dialog);
        EXPECT_EQ(environment_.get("KA_LANG"), code);
        // Each entry holds the language read during that reload, so "config:fr" proves the
        // variable was written before the first reload and not after it.
        EXPECT_EQ(calls_, (std::vector<std::string>{"config:" + code, "operations:" + code,
                                                    "commands:" + code}));
        EXPECT_EQ(dialog.result(), (Json{{"user", "admin"}}));
    }
}

TEST_F(LoginDialogTest, LanguageBoxOffersTheTwoNamesOnlyAndNoTypedValue)
{
    gui::LoginDialog dialog(nullptr, credentials(), 3, services());
    QStringList names;
    for (int i = 0; i < dialog.cmb_lang()->count(); ++i) {
        names << dialog.cmb_lang()->itemText(i);
    }
    // French comes first although the box opens on Anglais, so the initial choice is not simply
    // the first entry.
    EXPECT_EQ(names, (QStringList{kFrench, QStringLiteral("Anglais")}));
    EXPECT_FALSE(dialog.cmb_lang()->isEditable());
}

TEST_F(LoginDialogTest, AMalformedRecordOrAFailingReloadShowsTheCauseAndKeepsTheDialogOpen)
{
    struct Case {
        std::string name;
        Json credentials;
        std::string failing_reload;
        std::string cause;              // part of the box's text
        std::vector<std::string> calls; // reloads run
    };
    Json bad_salt = credentials();
    // Three hex digits do not make whole bytes. The first record is the one to spoil, because its
    // name is the one already in the user field.
    bad_salt["users"][0]["salt_hex"] = "a1b";
    const std::vector<Case> cases = {
        {"iterations not an integer",
         Json{{"iterations", "many"}, {"users", {}}},
         "",
         "iterations",
         {}},
        {"users not a list", Json{{"users", {{"user", "admin"}}}}, "", "users", {}},
        {"a record of the wrong shape", Json{{"users", {"admin"}}}, "", "objet", {}},
        {"bad salt hex", bad_salt, "", "salt_hex", {}},
        {"the second reload fails",
         credentials(),
         "operations",
         "operations catalogue",
         {"config:en", "operations:en"}},
    };
    for (const auto& c : cases) {
        calls_.clear();
        failing_reload_ = c.failing_reload;
        gui::LoginDialog dialog(nullptr, c.credentials, 3, services());
        dialog.show();
        dialog.ent_pass()->setText(QStringLiteral("secret"));
        // Without steps it only records and closes the error box; the dialog itself is left to the
        // test.
        Driver driver;
        press_ok(dialog);
        ASSERT_EQ(driver.boxes.size(), 1u) << c.name;
        // rfind with position 0 looks at the start only, so this checks that the title is
        // "Erreur".
        EXPECT_EQ(driver.boxes[0].rfind("Erreur|", 0), 0u) << c.name << ": " << driver.boxes[0];
        EXPECT_NE(driver.boxes[0].find(c.cause), std::string::npos)
            << c.name << ": " << driver.boxes[0];
        // A fault in the credentials stops before any reload. When "operations" fails, "config"
        // has already run and "commands" is not reached.
        EXPECT_EQ(calls_, c.calls) << c.name;
        EXPECT_TRUE(dialog.isVisible()) << c.name;
        EXPECT_EQ(dialog.result(), std::nullopt) << c.name;
        // Such an error is not a wrong answer by the user, so it uses up no attempt.
        EXPECT_EQ(dialog.attempts(), 0) << c.name;
        dialog.cancel_button()->click();
        EXPECT_FALSE(dialog.isVisible()) << c.name;
        EXPECT_EQ(dialog.result(), std::nullopt) << c.name;
    }
}

TEST_F(LoginDialogTest, AFailureKeepsTheFieldsAndClosingClearsThePassword)
{
    gui::LoginDialog dialog(nullptr, credentials(), 3, services());
    dialog.show();
    dialog.ent_user()->setText(QStringLiteral(" Admin "));
    dialog.ent_pass()->setText(QStringLiteral("wrong"));
    Driver driver;
    press_ok(dialog);
    EXPECT_EQ(driver.boxes.size(), 1u);
    // The text is compared with its blanks and capital: the name is normalised for the check, not
    // in the field.
    EXPECT_EQ(dialog.ent_user()->text(), QStringLiteral(" Admin "));
    EXPECT_EQ(dialog.ent_pass()->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(dialog.isVisible());

    dialog.ent_pass()->setText(QStringLiteral("secret"));
    press_ok(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ent_pass()->text(), QString());
    // Only the failure counts; the successful second try leaves the number at 1.
    EXPECT_EQ(dialog.attempts(), 1);
}

TEST_F(LoginDialogTest, CancelAndWindowCloseEndWithoutResult)
{
    for (const auto& [name, close] : closing_ways()) {
        // Both ways of closing share one fixture, so the log and the variable are reset before
        // each.
        calls_.clear();
        environment_.unset("KA_LANG");
        Driver driver({[close = close](gui::LoginDialog& d) {
            // The right password is typed first, so a close that signed in by mistake would give a
            // result and run the reloads.
            d.ent_pass()->setText(QStringLiteral("secret"));
            close(d);
        }});
        EXPECT_EQ(gui::run_login_dialog(nullptr, credentials(), 3, services()), std::nullopt)
            << name;
        EXPECT_TRUE(driver.boxes.empty()) << name;
        EXPECT_TRUE(calls_.empty()) << name;
        EXPECT_EQ(environment_.get("KA_LANG"), std::nullopt) << name;
    }
}

TEST_F(LoginDialogTest, ShowToggleRevealsAndMasksThePassword)
{
    gui::LoginDialog dialog(nullptr, credentials(), 3, services());
    dialog.show();
    dialog.ent_pass()->setText(QStringLiteral("abc"));
    const QString masked(3, QChar(0x2022));
    // displayText() is what the field draws, whereas text() would be "abc" in either mode.
    EXPECT_EQ(dialog.ent_pass()->displayText(), masked);
    dialog.btn_toggle()->click();
    EXPECT_EQ(dialog.ent_pass()->displayText(), QStringLiteral("abc"));
    dialog.btn_toggle()->click();
    EXPECT_EQ(dialog.ent_pass()->displayText(), masked);
}

TEST_F(LoginDialogTest, LinkOpensTheMakersAddressAndTheDialogStays)
{
    gui::LoginDialog dialog(nullptr, credentials(), 3, services());
    dialog.show();
    EXPECT_EQ(dialog.lbl_link()->text().toStdString(), gui::kMakerHost);
    // The right button goes first, while the log is still empty, so an address opened by it would
    // show.
    QTest::mouseClick(dialog.lbl_link(), Qt::RightButton);
    EXPECT_TRUE(opened_.empty());
    QTest::mouseClick(dialog.lbl_link(), Qt::LeftButton);
    EXPECT_EQ(opened_, std::vector<std::string>{gui::kMakerUrl});
    EXPECT_NE(std::string(gui::kMakerUrl).find(gui::kMakerHost), std::string::npos);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(LoginDialogTest, LogosAreLoadedAtFortyEightPixelsOrReplacedByADiamond)
{
    const std::filesystem::path dir = resources_.path().toStdString();
    const auto draw = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        // The source is 100 by 60, so a 48 by 48 pixmap shows that the image was scaled, and to a
        // square.
        QImage image(100, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    };
    struct Case {
        std::string name;
        std::vector<std::string> files;
        bool left;
        bool right;
    };
    const std::vector<Case> cases = {
        {"none", {}, false, false},
        {"left in img", {"img/korvani_logo.png"}, true, false},
        {"left beside the program, right in img",
         {"korvani_logo.png", "img/LOGO T V1 PICO.png"},
         true,
         true},
        {"right beside the program", {"LOGO T V1 PICO.png"}, false, true},
        {"a file that is not an image", {"img/korvani_logo.png:broken"}, false, false},
    };
    for (const auto& c : cases) {
        // The cases share one directory, so files left by the previous case would be found as
        // logos in this one.
        std::filesystem::remove_all(dir / "img");
        std::filesystem::remove(dir / "korvani_logo.png");
        std::filesystem::remove(dir / "LOGO T V1 PICO.png");
        for (const auto& file : c.files) {
            // ":broken" is a marker of this table and not part of the file name. Its seven
            // characters are cut off, so a 27-character entry gives a 20-character path.
            if (file.ends_with(":broken")) {
                write_file(dir / file.substr(0, file.size() - 7), "not a picture");
            } else {
                draw(dir / file);
            }
        }
        gui::LoginDialog dialog(nullptr, credentials(), 3, services());
        const std::vector<std::pair<QLabel*, bool>> sides = {{dialog.logo_left_label(), c.left},
                                                             {dialog.logo_right_label(), c.right}};
        for (const auto& [label, has_image] : sides) {
            if (has_image) {
                EXPECT_EQ(label->pixmap().size(), QSize(48, 48)) << c.name;
            } else {
                // The fallback is text in the same label, so the pixmap must be null as well as
                // the diamond present.
                EXPECT_TRUE(label->pixmap().isNull()) << c.name;
                EXPECT_EQ(label->text(), QString(QChar(0x25C6))) << c.name;
            }
        }
    }
}

TEST_F(LoginDialogTest, TheShippedLogosLoad)
{
    gui::LoginServices s = services();
    // Only the resource directory differs from the fixture's services: this test reads the
    // project's own data files and fails if one is missing or cannot be decoded.
    s.resource_dir = std::filesystem::path(KA_PROJECT_SOURCE_DIR) / "data";
    gui::LoginDialog dialog(nullptr, credentials(), 3, s);
    EXPECT_EQ(dialog.logo_left_label()->pixmap().size(), QSize(48, 48));
    EXPECT_EQ(dialog.logo_right_label()->pixmap().size(), QSize(48, 48));
}

TEST_F(LoginDialogTest, IsAFixedSizeModalWindowCentredOnTheScreen)
{
    gui::LoginDialog dialog(nullptr, credentials(), 3, services());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Authentification"));
    EXPECT_EQ(dialog.size(), QSize(460, 480));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 230 and 240 are half the window's width and height: on a 1920 by 1080 screen the corner is
    // at (730, 300).
    EXPECT_EQ(dialog.pos(), QPoint(screen.width() / 2 - 230, screen.height() / 2 - 240));
    EXPECT_EQ(dialog.ent_user()->text(), QStringLiteral("admin"));
    EXPECT_EQ(dialog.ent_pass()->text(), QString());
}

// Stands outside the fixture, whose SetUp calls app(), so it has to make that call itself.
TEST(LoginDialogServices, AnEnvironmentIsRequired)
{
    app();
    EXPECT_THROW(gui::LoginDialog(nullptr, Json::object(), 3, gui::LoginServices{}),
                 std::invalid_argument);
}

} // namespace

// A check that waits for the test's word, so that the dialog can be watched
// while it runs; released at the latest when the test ends.
class HeldCheck {
public:
    // release_ is declared before released_, so the promise is already built when its future is
    // taken.
    HeldCheck() : released_(release_.get_future().share()) {}
    ~HeldCheck() { release(); }

    void release()
    {
        // A promise accepts one value and throws on a second. The exchange lets a test release
        // early and the destructor release again.
        if (!released_once_.exchange(true)) {
            release_.set_value();
        }
    }
    std::function<signin::SignInOutcome(const Json&, const std::string&, const std::string&)>
    check()
    {
        // Each check waits on its own copy of the shared future, while the counters are reached
        // through this, so the object must outlive the running check.
        return [this, released = released_](const Json& creds, const std::string& user,
                                            const std::string& password) {
            on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Raised before the wait, so a test can see that the check has begun while it is still
            // held.
            ++started;
            released.wait();
            return signin::check_sign_in(creds, user, password);
        };
    }

    // Both are atomic because the check writes them on its own thread while the test reads them.
    // on_gui_thread starts true, so it turns false only if a check really ran on another thread.
    std::atomic<int> started{0};
    std::atomic<bool> on_gui_thread{true};

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::atomic<bool> released_once_{false};
};

// The dialog over `held`'s check, shown, with the right password typed.
std::unique_ptr<gui::LoginDialog> dialog_over(HeldCheck& held, gui::LoginServices services)
{
    // Replaced before the services are moved into the dialog. The check refers to held, which the
    // callers therefore declare before the dialog, so that it is destroyed after it.
    services.check_sign_in = held.check();
    auto dialog =
        std::make_unique<gui::LoginDialog>(nullptr, credentials(), 3, std::move(services));
    dialog->show();
    dialog->ent_pass()->setText(QStringLiteral("secret"));
    return dialog;
}

TEST_F(LoginDialogTest, TheCheckRunsOffTheGuiThreadWhileTheDialogKeepsProcessingEvents)
{
    HeldCheck held;
    const auto shown = dialog_over(held, services());
    gui::LoginDialog& dialog = *shown;
    QTest::keyClick(dialog.ent_pass(), Qt::Key_Return);

    EXPECT_TRUE(dialog.checking());
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Events go on: a timer fires and typing reaches the fields, while the
    // check is still held.
    bool fired = false;
    QTimer::singleShot(20, &dialog, [&fired] { fired = true; });
    EXPECT_TRUE(wait_until([&fired] { return fired; }));
    // Puts the caret at the end without selecting, so that "x" is appended to "admin" and does not
    // land elsewhere.
    dialog.ent_user()->end(false);
    QTest::keyClicks(dialog.ent_user(), QStringLiteral("x"));
    EXPECT_EQ(dialog.ent_user()->text(), QStringLiteral("adminx"));
    // Return again, or OK, starts no second check.
    QTest::keyClick(dialog.ent_pass(), Qt::Key_Return);
    dialog.on_ok();
    // The check may not have begun yet, so its start is waited for. The count is read again after
    // the release, which would reveal a second check that had only been queued.
    ASSERT_TRUE(wait_until([&held] { return held.started == 1; }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), std::nullopt);

    held.release();
    ASSERT_TRUE(wait_until([&dialog] { return !dialog.checking(); }));
    EXPECT_EQ(held.started, 1);
    EXPECT_FALSE(held.on_gui_thread);
    // The name as it was when OK was pressed.
    EXPECT_EQ(dialog.result(), (Json{{"user", "admin"}}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    // Null means that no override is left, so the wait cursor was taken off as often as it was
    // set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LoginDialogTest, ClosingTheDialogWhileTheCheckRunsDropsItsOutcome)
{
    for (const auto& [name, close] : closing_ways()) {
        calls_.clear();
        environment_.unset("KA_LANG");
        HeldCheck held;
        const auto shown = dialog_over(held, services());
        gui::LoginDialog& dialog = *shown;
        dialog.on_ok();
        // The check is still held here, so the dialog closes before any outcome exists; release()
        // then lets a successful one arrive late.
        close(dialog);
        EXPECT_FALSE(dialog.isVisible()) << name;
        held.release();
        // checking() stays true on the hidden dialog until the check is over, and shown keeps the
        // object alive for that wait.
        ASSERT_TRUE(wait_until([&dialog] { return !dialog.checking(); })) << name;
        EXPECT_EQ(dialog.result(), std::nullopt) << name;
        // The password was right, so a reload or a language written here would mean that the late
        // outcome had been applied.
        EXPECT_TRUE(calls_.empty()) << name;
        EXPECT_EQ(environment_.get("KA_LANG"), std::nullopt) << name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << name;
    }
}
