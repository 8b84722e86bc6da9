#pragma once

#include "gui/timers.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

class QLabel;
class QProgressBar;

namespace core {
class Clock;
class Environment;
} // namespace core

namespace gui {

// The texts of the splash in one language.
struct SplashTexts {
    std::string title_text;
    std::string subtitle_text;
    std::string loading_text;
    std::string ready_text;
    std::array<std::string, 6> components;
};

// "fr" or "en" from KA_LANG, lower-cased; anything else, or nothing, is "en".
std::string splash_language(const core::Environment& environment);
// The French texts for "fr", the English ones for every other value.
const SplashTexts& splash_texts(const std::string& lang);

// 520x300 centred on a screen of `screen` pixels (integer halves, as the
// window system counts them).
QRect splash_geometry(QSize screen);

// The wallpaper as the splash draws it: transparency dropped (the colours
// under it kept), stretched to exactly 520x300, each channel darkened to
// 195/255. Throws std::runtime_error with a readable cause.
QImage prepare_wallpaper(const std::filesystem::path& file);

// The window shown between sign-in and the main window: a progress animation
// of 1500 ms that depends on elapsed time alone, then its end signal.
//
// The splash signals its end exactly once: 120 ms after the tick that fills
// the bar, or, should it be destroyed before that, from its destructor, so
// that whoever waits for it is never left waiting. Destroying it cancels its
// pending timer; nothing of it runs afterwards.
class SplashScreen final : public QWidget {
public:
    struct Services {
        const core::Clock* clock = nullptr;
        const core::Environment* environment = nullptr;
        // Must outlive the splash; the splash cancels its own timer.
        Timers* timers = nullptr;
        // Where img/telmoro_wallpaper.png is looked for; the current
        // directory when empty.
        std::filesystem::path working_dir;
        // Where the wallpaper's diagnostic line goes.
        std::ostream* out = &std::cout;
        // The screen the splash is centred on; the primary screen when empty.
        QSize screen;
    };

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 300;
    static constexpr int total_duration_ms = 1500;
    static constexpr std::chrono::milliseconds kTick{16};
    static constexpr std::chrono::milliseconds kFinishDelay{120};
    static constexpr const char* kWallpaper = "img/telmoro_wallpaper.png";
    static constexpr const char* kWindowColor = "#0b0b0f";
    static constexpr const char* kPanelColor = "#00070E";
    static constexpr const char* kTitleColor = "#ffffff";
    static constexpr const char* kSubtitleColor = "#b8c0cc";
    static constexpr const char* kMutedColor = "#9aa4b2";
    static constexpr const char* kProgressColor = "#6ee7b7";

    // Builds the window, shows it and arms the first tick; the animation
    // counts from the end of construction.
    explicit SplashScreen(Services services);
    ~SplashScreen() override;
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // What runs when the splash ends; it may destroy the splash.
    void set_finished_handler(std::function<void()> handler)
    {
        finished_handler_ = std::move(handler);
    }

    // One tick of the animation.
    void update_loading();
    // Signals the end; touches nothing of the splash afterwards.
    void finish_loading();

    const std::string& lang() const { return lang_; }
    const SplashTexts& texts() const { return texts_; }
    // The bar's value, 0 to 100, not rounded.
    double progress_value() const { return progress_; }
    bool finished() const { return finished_; }
    // The prepared wallpaper; null when it could not be prepared.
    const QImage& background() const { return bg_image_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* subtitle_label() const { return subtitle_label_; }
    QLabel* loading_label() const { return loading_label_; }
    QLabel* component_label() const { return component_label_; }
    QProgressBar* progress() const { return progress_bar_; }
    QWidget* panel() const { return inner_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The splash ends on its own; a close request of the window system is
    // refused rather than leave the start waiting on a hidden window.
    void closeEvent(QCloseEvent* event) override;

private:
    void arm(std::chrono::milliseconds delay, void (SplashScreen::*step)());

    Services services_;
    std::string lang_;
    const SplashTexts& texts_;
    QImage bg_image_;
    QWidget* inner_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* subtitle_label_ = nullptr;
    QLabel* loading_label_ = nullptr;
    QLabel* component_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    std::chrono::steady_clock::time_point start_time_{};
    double progress_ = 0.0;
    Timers::Id pending_ = 0;
    bool finished_ = false;
    std::function<void()> finished_handler_;
};

} // namespace gui
