/*
 * Puts the operations' questions to the user through Qt's ready-made dialogs and turns a cancelled
 * dialog into an empty optional.
 */
#include "gui/window_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

namespace gui {

std::optional<int> WindowDialogs::ask_priority(const std::string& title, const std::string& prompt,
                                               int min, int max, int initial)
{
    bool chosen = false;
    const int value =
        QInputDialog::getInt(owner_, QString::fromStdString(title), QString::fromStdString(prompt),
                             initial, min, max, 1, &chosen);
    // getInt() returns a number even after a cancel, so only the flag can tell a chosen value from
    // none.
    if (!chosen) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::filesystem::path>
WindowDialogs::ask_fec_file(const std::string& title, const std::filesystem::path& start_dir,
                            const std::string& filter)
{
    const QString file = QFileDialog::getOpenFileName(owner_, QString::fromStdString(title),
                                                      QString::fromStdString(start_dir.string()),
                                                      QString::fromStdString(filter));
    // A cancelled file dialog gives a null string, which isEmpty() covers.
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(file.toStdString());
}

} // namespace gui
