/*
 * Draws a fixed-size start window and drives its progress bar from a clock through a chain of
 * one-shot timers. The constructor picks the language, prepares the wallpaper, builds the widgets
 * and arms the first tick; update_loading() then re-arms itself until the bar is full and hands
 * over to finish_loading(). At most one timer of this chain is pending, and its id is kept in
 * pending_ so that the destructor can cancel it. The finished_ flag, shared by finish_loading()
 * and the destructor, keeps the end handler from running twice.
 */
#include "gui/splash_screen.h"

#include "core/clock.h"
#include "core/environment.h"
#include "core/guarded.h"
#include "core/logging.h"
#include "core/text.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace gui {

namespace {

// The order of the components is the order shown: each of the six covers one sixth of the
// animation. A splash keeps a reference to one of these constants, which live as long as the
// program.
const SplashTexts english{
    "Korvani Agent version v4.1",
    "Your korvani assistant",
    "Loading…",
    "Ready to start!",
    {"Initializing interface…", "Loading configuration…", "Preparing command handler…",
     "Initializing task manager…", "Loading web data…", "Finalizing…"},
};

const SplashTexts french{
    "Korvani Agent version 4.1",
    "Votre assistant polyvalent",
    "Chargement en cours…",
    "Prêt à démarrer !",
    {"Initialisation de l'interface…", "Chargement des configurations…",
     "Préparation du gestionnaire de commandes…", "Initialisation du gestionnaire de tâches…",
     "Chargement des données web…", "Finalisation…"},
};

// The bar keeps a tenth of a percent; the exact value is progress_value().
constexpr int kBarSteps = 1000;

QFont splash_font(int points, bool semibold = false)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(points);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

QLabel* make_label(QWidget* parent, const std::string& text, const QFont& font, const char* color)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; }")
                             .arg(QLatin1String(color), QLatin1String(SplashScreen::kPanelColor)));
    return label;
}

} // namespace

// The whole value must match: "FR" gives "fr", but "fr_FR" gives "en".
std::string splash_language(const core::Environment& environment)
{
    const std::string lang = core::ascii_lower(environment.get("KA_LANG").value_or("en"));
    return lang == "fr" ? "fr" : "en";
}

const SplashTexts& splash_texts(const std::string& lang)
{
    return lang == "fr" ? french : english;
}

// On a 1920x1080 screen this gives x = 960 - 260 = 700 and y = 540 - 150 = 390. A screen smaller
// than the splash gives negative coordinates, so the window overhangs evenly on both sides.
QRect splash_geometry(QSize screen)
{
    const int x = screen.width() / 2 - SplashScreen::kWidth / 2;
    const int y = screen.height() / 2 - SplashScreen::kHeight / 2;
    return {x, y, SplashScreen::kWidth, SplashScreen::kHeight};
}

QImage prepare_wallpaper(const std::filesystem::path& file)
{
    // With the error_code overload, a failed lookup returns false instead of throwing a
    // filesystem_error, so it ends in the same readable runtime_error as a missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw std::runtime_error("No such file or directory: '" + file.string() + "'");
    }
    QImageReader reader(QString::fromStdString(file.string()));
    QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error("cannot identify image file '" + file.string() +
                                 "': " + reader.errorString().toStdString());
    }
    // Alpha is dropped, not blended: a transparent pixel shows the colour
    // stored under it.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The pixel loop relies on the 32-bit format chosen above, where each QRgb holds alpha in its
    // top byte. Setting that byte to 255 leaves the colour bits untouched.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] |= 0xff000000U;
        }
    }
    image = image.convertToFormat(QImage::Format_RGB32)
                .scaled(SplashScreen::kWidth, SplashScreen::kHeight, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
    if (image.isNull()) {
        throw std::runtime_error("the image could not be resized");
    }
    // Black at alpha 60 over an opaque image keeps 195/255 of each channel.
    const auto darken = [](int channel) { return (channel * 195 + 127) / 255; };
    // Adding 127 before the division rounds to the nearest value: 128 becomes (24960 + 127) / 255
    // = 98, where plain truncation would give 97. Darkening after the scaling means only 520x300
    // pixels are visited, whatever the size of the source.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            line[x] = qRgb(darken(qRed(pixel)), darken(qGreen(pixel)), darken(qBlue(pixel)));
        }
    }
    return image;
}

// The initialisers depend on the member order in the class: services_ first, then lang_ read from
// its environment, then texts_ chosen by lang_. The environment, clock and timers pointers must be
// non-null, as construction uses all three.
SplashScreen::SplashScreen(Services services)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      services_(std::move(services)), lang_(splash_language(*services_.environment)),
      texts_(splash_texts(lang_))
{
    // Its going must not count as the program's last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(false);

    QSize screen = services_.screen;
    if (screen.isEmpty() && QGuiApplication::primaryScreen() != nullptr) {
        screen = QGuiApplication::primaryScreen()->geometry().size();
    }
    setFixedSize(kWidth, kHeight);
    move(splash_geometry(screen).topLeft());

    const std::filesystem::path base =
        services_.working_dir.empty() ? std::filesystem::current_path() : services_.working_dir;
    // A wallpaper that cannot be prepared does not stop the start: the cause goes to the output
    // stream and paintEvent() fills the window with a plain colour instead.
    try {
        bg_image_ = prepare_wallpaper(base / kWallpaper);
    } catch (const std::exception& error) {
        bg_image_ = QImage();
        *services_.out << "Erreur chargement image de fond : " << error.what() << std::endl;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    inner_ = new QWidget(this);
    // The object name lets the style sheet select this panel alone; a bare QWidget selector would
    // also apply to the widgets inside it.
    inner_->setObjectName(QStringLiteral("inner"));
    inner_->setStyleSheet(
        QStringLiteral("QWidget#inner { background-color: %1; }").arg(QLatin1String(kPanelColor)));
    inner_->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(inner_, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(inner_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_label_ = make_label(inner_, texts_.title_text, splash_font(18, true), kTitleColor);
    subtitle_label_ = make_label(inner_, texts_.subtitle_text, splash_font(10), kSubtitleColor);
    loading_label_ = make_label(inner_, texts_.loading_text, splash_font(11), kMutedColor);
    column->addSpacing(4);
    column->addWidget(title_label_, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    column->addWidget(subtitle_label_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(loading_label_, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    auto* progress_frame = new QWidget(inner_);
    auto* frame_layout = new QHBoxLayout(progress_frame);
    frame_layout->setContentsMargins(4, 0, 4, 0);
    progress_bar_ = new QProgressBar(progress_frame);
    progress_bar_->setOrientation(Qt::Horizontal);
    progress_bar_->setRange(0, kBarSteps);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setMinimumWidth(320);
    progress_bar_->setFixedHeight(14);
    // The trough is black at alpha 0x50 over the panel; the bar has no border.
    progress_bar_->setStyleSheet(QStringLiteral("QProgressBar { background-color: rgba(0, 0, 0, "
                                                "80); border: 0px; }"
                                                "QProgressBar::chunk { background-color: %1; }")
                                     .arg(QLatin1String(kProgressColor)));
    frame_layout->addWidget(progress_bar_);
    column->addWidget(progress_frame);
    column->addSpacing(6 + 6);

    component_label_ = make_label(inner_, texts_.components[0], splash_font(9), kMutedColor);
    column->addWidget(component_label_, 0, Qt::AlignHCenter);
    column->addSpacing(2);

    show();
    // Read after show(), so the time spent loading the wallpaper and building widgets is not taken
    // out of the animation.
    start_time_ = services_.clock->monotonic();
    arm(kTick, &SplashScreen::update_loading);
}

// The timer is cancelled first because its callback captures this object. An unfinished splash
// then signals its end here, through core::run_guarded, since an exception leaving a destructor
// would terminate the program.
SplashScreen::~SplashScreen()
{
    if (pending_ != 0) {
        services_.timers->cancel(pending_);
        pending_ = 0;
    }
    if (!finished_) {
        // Set before the handler runs, so that a finish_loading() call made from it returns at
        // once.
        finished_ = true;
        if (finished_handler_) {
            const std::function<void()> handler = std::move(finished_handler_);
            core::run_guarded("The end of the splash", handler);
        }
    }
}

void SplashScreen::arm(std::chrono::milliseconds delay, void (SplashScreen::*step)())
{
    pending_ = services_.timers->after(delay, [this, step] {
        // Cleared before the step, not after it: the step may arm the next timer, whose id would
        // otherwise be wiped, or finish_loading() may have destroyed the splash, leaving no member
        // to write to.
        pending_ = 0;
        (this->*step)();
    });
}

// Progress comes from elapsed time, not from a count of ticks, so late ticks make the bar jump
// ahead without lengthening the animation. At 750 ms progress is 50, the bar stands at 500 of
// 1000, and the component index is 0.5 * 6 = 3, the fourth text.
void SplashScreen::update_loading()
{
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(services_.clock->monotonic() - start_time_)
            .count();
    progress_ = std::min(100.0, elapsed_ms / total_duration_ms * 100.0);
    progress_bar_->setValue(static_cast<int>(std::lround(progress_ / 100.0 * kBarSteps)));

    const auto n = static_cast<int>(texts_.components.size());
    // At 100 percent the product is 6, one past the last index, so the clamp holds it at 5.
    const int index = std::clamp(static_cast<int>(progress_ / 100.0 * n), 0, n - 1);
    component_label_->setText(QString::fromStdString(texts_.components[index]));

    if (progress_ < 100.0) {
        arm(kTick, &SplashScreen::update_loading);
    } else {
        // Replaces the last component text set just above within the same tick. No further tick is
        // armed, only the closing delay.
        component_label_->setText(QString::fromStdString(texts_.ready_text));
        arm(kFinishDelay, &SplashScreen::finish_loading);
    }
}

// Returns early on a repeated call. finished_ is set before the handler runs, so if the handler
// destroys the splash, the destructor does not signal a second time.
void SplashScreen::finish_loading()
{
    if (finished_) {
        return;
    }
    finished_ = true;
    // The handler may destroy the splash: keep it out of the object first.
    const std::function<void()> handler = std::move(finished_handler_);
    // A moved-from std::function is left in an unspecified state, so the member is emptied
    // explicitly.
    finished_handler_ = nullptr;
    if (handler) {
        handler();
    }
}

void SplashScreen::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (bg_image_.isNull()) {
        painter.fillRect(rect(), QColor(QLatin1String(kWindowColor)));
    } else {
        // The prepared image has exactly the window's fixed size, so drawing it at the origin
        // covers everything.
        painter.drawImage(QPoint(0, 0), bg_image_);
    }
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open and the timer chain running, so the end is still
    // signalled in the usual way.
    event->ignore();
}

} // namespace gui
