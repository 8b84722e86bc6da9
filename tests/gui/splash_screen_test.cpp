/*
 * Runs the splash screen on simulated time, so no test really waits. The fake clock says how much
 * time has passed and the fake timers say when a tick runs; progress and caption follow the clock,
 * not the number of ticks. make() builds a splash on the fixture's fakes and counts its end in
 * ends_. Most tests move clock and timers together with step(), while the late-tick test moves the
 * clock alone and then fires the pending timer by hand.
 */
#include "gui/splash_screen.h"

#include "core/clock.h"
#include "core/environment.h"
#include "gui_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/fake_timers.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using gui::SplashScreen;

// The splash is given the addresses of these fakes. Tests keep it in a local variable, so it is
// destroyed before the fixture members it points to.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt widgets cannot be built without an application object.
        gui_test::app();
        ASSERT_TRUE(work_.isValid());
        environment_.set("KA_LANG", "en");
    }

    std::filesystem::path work() const { return work_.path().toStdString(); }

    std::unique_ptr<SplashScreen> make()
    {
        SplashScreen::Services services;
        services.clock = &clock_;
        services.environment = &environment_;
        services.timers = &timers_;
        services.working_dir = work();
        services.out = &out_;
        // A fixed screen size makes the expected position independent of the display the tests run
        // on.
        services.screen = QSize(1366, 768);
        auto splash = std::make_unique<SplashScreen>(std::move(services));
        splash->set_finished_handler([this] { ++ends_; });
        return splash;
    }

    // Moves the clock and the timers together, one millisecond at a time.
    void step(std::chrono::milliseconds span)
    {
        // The clock moves before the timers, so a tick due at 16 ms also reads 16 ms. The other
        // way round it would read 15 ms and every expected progress value would be off.
        for (auto done = 0ms; done < span; done += 1ms) {
            clock_.advance(1ms);
            timers_.advance(1ms);
        }
    }

    std::string caption(const SplashScreen& splash) const
    {
        return splash.component_label()->text().toStdString();
    }

    void write_wallpaper(const QImage& image)
    {
        // Saving an image does not create missing directories.
        std::filesystem::create_directories(work() / "img");
        ASSERT_TRUE(image.save(QString::fromStdString((work() / SplashScreen::kWallpaper).string()),
                               "PNG"));
    }

    QTemporaryDir work_;
    core::FakeEnvironment environment_;
    core::FakeClock clock_;
    gui::FakeTimers timers_;
    std::ostringstream out_;
    int ends_ = 0;
};

TEST_F(SplashTest, LanguageFollowsKaLangWithEnglishForAnythingElse)
{
    struct Case {
        std::optional<std::string> ka_lang;
        std::string lang;
        std::string title;
        std::string first_caption;
    };
    // "FR" is accepted as French, so case is ignored; "En" gives English, as any value other than
    // French does.
    const Case cases[] = {
        {std::nullopt, "en", "Korvani Agent version v4.1", "Initializing interface…"},
        {"de", "en", "Korvani Agent version v4.1", "Initializing interface…"},
        {"", "en", "Korvani Agent version v4.1", "Initializing interface…"},
        {"En", "en", "Korvani Agent version v4.1", "Initializing interface…"},
        {"FR", "fr", "Korvani Agent version 4.1", "Initialisation de l'interface…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ka_lang.value_or("(unset)"));
        if (c.ka_lang) {
            environment_.set("KA_LANG", *c.ka_lang);
        } else {
            // The rounds share one environment, so the unset case has to remove the value that
            // SetUp stored.
            environment_.unset("KA_LANG");
        }
        const auto splash = make();
        EXPECT_EQ(splash->lang(), c.lang);
        EXPECT_EQ(splash->title_label()->text().toStdString(), c.title);
        EXPECT_EQ(caption(*splash), c.first_caption);
    }
}

TEST_F(SplashTest, FrenchTextsAreTheFrenchColumn)
{
    environment_.set("KA_LANG", "fr");
    auto splash = make();
    EXPECT_EQ(splash->subtitle_label()->text().toStdString(), "Votre assistant polyvalent");
    EXPECT_EQ(splash->loading_label()->text().toStdString(), "Chargement en cours…");
    // Ticks fall on multiples of 16 ms, and 94 * 16 = 1504 is the first one at or past the full
    // 1500 ms.
    step(1504ms);
    // The ready text has an ordinary blank before "!".
    EXPECT_EQ(caption(*splash), "Prêt à démarrer !");
}

TEST_F(SplashTest, CentredOnTheScreenNotOnAParent)
{
    // The left edge is (1366 - 520) / 2 = 423 and the top (768 - 300) / 2 = 234. A width of 1365
    // gives 422.5, which is cut to 422.
    EXPECT_EQ(gui::splash_geometry(QSize(1366, 768)), QRect(423, 234, 520, 300));
    EXPECT_EQ(gui::splash_geometry(QSize(1365, 768)), QRect(422, 234, 520, 300));
    const auto splash = make();
    EXPECT_EQ(splash->pos(), QPoint(423, 234));
    EXPECT_EQ(splash->size(), QSize(520, 300));
    // make() never calls show(), so the splash has to show itself.
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(SplashTest, TimelineFollowsElapsedTimeThenEndsOnce)
{
    auto splash = make();
    EXPECT_DOUBLE_EQ(splash->progress_value(), 0.0);
    EXPECT_EQ(caption(*splash), "Initializing interface…");

    // Ticks come every 16 ms; each row is the state right after the tick
    // at that time.
    struct Row {
        int at_ms;
        std::string caption;
    };
    // Captions change on the first tick past a progress mark: 240 ms is 16 % and keeps the first
    // text, 256 ms is about 17.07 % and brings the second.
    const Row rows[] = {
        {16, "Initializing interface…"},
        {240, "Initializing interface…"},
        {256, "Loading configuration…"},
        {496, "Loading configuration…"},
        {512, "Preparing command handler…"},
        {752, "Initializing task manager…"},
        {1008, "Loading web data…"},
        {1248, "Loading web data…"},
        {1264, "Finalizing…"},
        {1488, "Finalizing…"},
        {1504, "Ready to start!"},
    };
    int now = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at_ms);
        // Row times count from the start, so only the difference to the previous row is stepped.
        step(std::chrono::milliseconds(row.at_ms - now));
        now = row.at_ms;
        // Progress is the elapsed time over 1500 ms, in percent. At 1504 ms that would be about
        // 100.27, so it is capped at 100.
        EXPECT_NEAR(splash->progress_value(), std::min(100.0, row.at_ms / 15.0), 1e-9);
        EXPECT_EQ(caption(*splash), row.caption);
        EXPECT_EQ(ends_, 0);
    }
    EXPECT_EQ(splash->progress()->value(), splash->progress()->maximum());
    EXPECT_EQ(splash->loading_label()->text().toStdString(), "Loading…");

    // The end comes 120 ms after the tick that reached 100, at 1504 + 120 = 1624 ms, and not one
    // millisecond sooner.
    step(119ms);
    EXPECT_EQ(ends_, 0);
    step(1ms);
    EXPECT_EQ(ends_, 1);
    EXPECT_TRUE(splash->finished());
    EXPECT_EQ(timers_.pending(), 0U);
    // Neither more time nor the destruction of a finished splash may report a second end.
    step(2s);
    splash.reset();
    EXPECT_EQ(ends_, 1);
}

TEST_F(SplashTest, LateTicksJumpToTheValueForTheTimeElapsed)
{
    auto splash = make();
    // Only the clock moves, so the first tick runs late. It must show 700 / 15, about 46.67, where
    // counting ticks would give about 1.07.
    clock_.advance(700ms);
    ASSERT_TRUE(timers_.run_next());
    EXPECT_NEAR(splash->progress_value(), 700.0 / 15.0, 1e-9);
    EXPECT_EQ(caption(*splash), "Preparing command handler…");

    clock_.advance(900ms);
    ASSERT_TRUE(timers_.run_next());
    EXPECT_DOUBLE_EQ(splash->progress_value(), 100.0);
    EXPECT_EQ(caption(*splash), "Ready to start!");
    // The one timer left is the end itself. Its 120 ms wait starts from this late tick, so the
    // splash stays full for a moment even though 1600 ms have passed.
    ASSERT_EQ(timers_.pending(), 1U);
    EXPECT_EQ(ends_, 0);
    clock_.advance(120ms);
    ASSERT_TRUE(timers_.run_next());
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(timers_.run_next());
}

TEST_F(SplashTest, DestroyedBeforeItsEndCountsAsEndedOnce)
{
    // While animating, while the end is pending, and after the end.
    for (const auto lifetime : {100ms, 1550ms, 1700ms}) {
        SCOPED_TRACE(lifetime.count());
        ends_ = 0;
        auto splash = make();
        // 1550 ms lies between the full bar at 1504 ms and the end at 1624 ms; 1700 ms lies after
        // both.
        step(lifetime);
        splash.reset();
        // In the first two rounds the destruction itself reports the end. In the last one it was
        // already reported and must not be again.
        EXPECT_EQ(ends_, 1);
        EXPECT_EQ(timers_.pending(), 0U);
        step(3s);
        EXPECT_EQ(ends_, 1);
    }
}

TEST_F(SplashTest, TheHandlerMayDestroyTheSplashInsideTheEnd)
{
    auto splash = make();
    // Replaces the counting handler set by make(). Destroying the splash normally counts as an
    // end, so here it must notice that its end is already under way.
    splash->set_finished_handler([this, &splash] {
        ++ends_;
        splash.reset();
    });
    step(2s);
    EXPECT_EQ(splash, nullptr);
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(timers_.pending(), 0U);
}

TEST_F(SplashTest, MissingWallpaperGivesTheDiagnosticAndThePlainBackground)
{
    const auto splash = make();
    EXPECT_TRUE(splash->background().isNull());
    const std::string line = out_.str();
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("Erreur chargement image de fond : ", 0), 0U) << line;
    EXPECT_NE(line.find("telmoro_wallpaper.png"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
    // The first line break is also the last character, so exactly one line was written.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(splash->grab().toImage().pixelColor(1, 1), QColor("#0b0b0f"));
    EXPECT_EQ(caption(*splash), "Initializing interface…");
}

TEST_F(SplashTest, AnUnreadableWallpaperFallsBackLikeAMissingOne)
{
    gui_test::write_file(work() / SplashScreen::kWallpaper, "not an image");
    const auto splash = make();
    EXPECT_TRUE(splash->background().isNull());
    EXPECT_EQ(out_.str().rfind("Erreur chargement image de fond : ", 0), 0U);
}

TEST_F(SplashTest, WallpaperIsStretchedOpaqueAndDarkened)
{
    struct Case {
        const char* name;
        QSize size;
        QColor stored;   // as written, alpha included
        QColor expected; // as drawn
    };
    // Each colour channel is scaled by 195/255: 100 gives 76, 200 gives 153 and 50 gives 38. The
    // transparent red still comes out as red 195, so alpha is dropped, not blended.
    const Case cases[] = {
        {"wide", QSize(1920, 1080), QColor(255, 255, 255), QColor(195, 195, 195)},
        {"square", QSize(100, 100), QColor(100, 200, 50), QColor(76, 153, 38)},
        {"transparent", QSize(64, 40), QColor(255, 0, 0, 0), QColor(195, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This format stores colour apart from alpha. A premultiplied one would turn the fully
        // transparent red into black before it was saved.
        QImage image(c.size, QImage::Format_ARGB32);
        image.fill(c.stored);
        write_wallpaper(image);
        out_.str("");
        const auto splash = make();
        const QImage& bg = splash->background();
        ASSERT_FALSE(bg.isNull());
        EXPECT_EQ(bg.size(), QSize(520, 300));
        // Opposite corners show that the picture fills the whole area, even when a square is
        // stretched to 520 by 300.
        EXPECT_EQ(bg.pixelColor(0, 0), c.expected);
        EXPECT_EQ(bg.pixelColor(519, 299), c.expected);
        EXPECT_EQ(splash->grab().toImage().pixelColor(1, 1), c.expected);
        EXPECT_EQ(out_.str(), "");
    }
}

} // namespace
