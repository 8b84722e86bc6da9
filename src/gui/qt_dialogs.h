#pragma once

#include "gui/widget_style.h"
#include "operations/dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>

class QFileDialog;
class QInputDialog;

namespace gui {

// The questions operations put to the user, as modal Qt dialogs owned by the
// main window, in the theme `theme` gives them. Every text is shown as plain
// text.
class QtDialogs final : public operations::Dialogs {
public:
    QtDialogs(QWidget* parent, WindowTheming theme) : parent_(parent), theme_(std::move(theme)) {}

    // A whole number from `min` to `max`; the spin box refuses anything else.
    // Nothing when the user cancels or closes the dialog.
    std::optional<int> ask_priority(const std::string& title, const std::string& prompt, int min,
                                    int max, int initial) override;
    // An existing file; nothing when the user cancels.
    std::optional<std::filesystem::path> ask_fec_file(const std::string& title,
                                                      const std::filesystem::path& start_dir,
                                                      const std::string& filter) override;

    // The dialogs as they are shown, for the tests' eyes.
    QInputDialog* make_priority_dialog(const std::string& title, const std::string& prompt, int min,
                                       int max, int initial) const;
    QFileDialog* make_fec_dialog(const std::string& title, const std::filesystem::path& start_dir,
                                 const std::string& filter) const;

    // "*.*" matches only names with a dot on Linux; an "All files" filter
    // must list files without an extension as well.
    static QString portable_filter(const std::string& filter);

private:
    QPointer<QWidget> parent_;
    WindowTheming theme_;
};

// A modal error box with `title`, `text` (plain) and OK, over `parent` when it is on screen,
// else on its own (a window not yet shown would give it no place). It stays above every other
// window, as another copy's always-on-top window is when a copy refused its working folder says
// so, and takes the focus; returns when the user closed it.
void show_error_box(QWidget* parent, const std::string& title, const std::string& text);

} // namespace gui
