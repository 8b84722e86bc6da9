/*
 * Loads the data directory of the source tree through the gui loaders and checks that its texts,
 * welcome templates and images are complete. The built-in values serve as the yardstick: window
 * texts must agree with them, while the welcome data must differ from them.
 */
#include "core/json_file.h"
#include "gui/splash_screen.h"
#include "gui/ui_texts.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include <filesystem>

namespace {

const std::filesystem::path kData = std::filesystem::path(KA_PROJECT_SOURCE_DIR) / "data";

// Every key the window and its menus ask for, and the failure line.
const std::vector<std::string> kKeys = {
    "toggle_lock_on",   "toggle_lock_off",      "lock_on_msg",          "lock_off_msg",
    "clear_button",     "menu_button",          "send_button",          "minimal_button_reduced",
    "task_frame_title", "task_label_no_active", "task_button_start",    "menu_window_title",
    "menu_title",       "menu_theme_button",    "menu_commands_button", "menu_close_button",
    "command_failed",
};

TEST(ShippedWindowTexts, BothLanguagesHaveEveryKeyAndTheBuiltInOnesAgree)
{
    const core::Json texts = gui::load_ui_texts(kData);
    const core::Json builtin = gui::builtin_ui_texts();
    for (const std::string lang : {"en", "fr"}) {
        // Checked before texts[lang] is indexed below, so a missing language ends the test here.
        ASSERT_TRUE(texts.contains(lang));
        for (const auto& key : kKeys) {
            ASSERT_TRUE(texts[lang].contains(key)) << lang << " " << key;
            EXPECT_TRUE(texts[lang][key].is_string()) << lang << " " << key;
            // The built-in texts may hold fewer keys, so only those present in both are compared.
            if (builtin[lang].contains(key)) {
                EXPECT_EQ(texts[lang][key], builtin[lang][key]) << lang << " " << key;
            }
        }
        // Every listed key was found above, so an equal count means that the file has no key
        // beyond the list.
        EXPECT_EQ(texts[lang].size(), kKeys.size()) << lang;
    }
}

TEST(ShippedWelcomeMessages, EveryTemplateUsesOnlyItsOwnFields)
{
    // A fixed moment with different day and month: 5 January must print as 05/01/2026, which shows
    // the day coming first.
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0));
    for (const std::string lang : {"en", "fr"}) {
        const gui::WelcomeData welcome = gui::load_welcome_messages(kData, lang);
        EXPECT_GE(welcome.messages.size(), 3u) << lang;
        // Equal data would mean that the built-in messages were returned in place of the ones on
        // disk.
        EXPECT_NE(welcome, gui::builtin_welcome_data());
        for (const auto& message : welcome.messages) {
            const std::string text =
                gui::compose_welcome(message, "Hi", welcome.datetime_format, now);
            EXPECT_NE(text.find("Oska L"), std::string::npos) << message;
            EXPECT_NE(text.find("Hi"), std::string::npos) << message;
            EXPECT_NE(text.find("05/01/2026 09:00:00\n\n"), std::string::npos) << message;
        }
    }
}

TEST(ShippedArtwork, EveryImageDecodesAtItsSize)
{
    struct Case {
        const char* file;
        QSize size;
    };
    const Case cases[] = {
        {"img/telmoro_wallpaper.png", QSize(1040, 600)},
        {"img/korvani_logo.png", QSize(96, 96)},
        {"img/LOGO T V1 PICO.png", QSize(96, 96)},
        {"img/icone_agent.ico", QSize(16, 16)},
    };
    for (const Case& c : cases) {
        // A reader is used, not a QImage built from the path, because it keeps an error text for
        // the failure message.
        QImageReader reader(QString::fromStdString((kData / c.file).string()));
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << c.file << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.size) << c.file;
    }
    // The stored 1040 by 600 picture is halved in both directions to fill the 520 by 300 splash.
    const QImage wallpaper = gui::prepare_wallpaper(kData / gui::SplashScreen::kWallpaper);
    EXPECT_EQ(wallpaper.size(), QSize(520, 300));
}

} // namespace
