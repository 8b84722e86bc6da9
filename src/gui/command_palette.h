#pragma once

#include "gui/theme_colors.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace gui {

// Every command the interpreter knows, as the palette lists it: the
// commands typed alone, those typed with an argument (shown by their
// placeholder, e.g. "da <nom-dossier>") and the special texts.
struct CommandsCatalog {
    struct NoArg {
        std::string name;
        std::string desc;
    };
    struct WithArg {
        std::string name;
        std::string desc;
        std::string placeholder;
    };
    std::vector<NoArg> no_arg;
    std::vector<WithArg> with_arg;
    std::vector<std::string> special;
};

// A small window listing the catalogue in three sections under a live
// filter. Choosing a row only puts its text into the input line or on the
// clipboard; nothing is sent. Double-click or Return inserts and closes;
// Escape does nothing. Deletes itself when closed.
class CommandPalette : public QWidget {
public:
    // One row made by add_item; `insert_value` is empty for the headers.
    struct Item {
        std::string display;
        std::string insert_value;
    };

    static constexpr const char* kTitle = "Command Palette";

    CommandPalette(const CommandsCatalog& catalog, const ThemeColors& colors,
                   QLineEdit* input_entry);

    // Shows the rows whose lower-case text holds the trimmed, lower-cased
    // search text; every row when it is empty.
    void apply_filter();
    // The text Insert and Copy use for the selected row; none when nothing,
    // a header or a blank row is selected.
    std::optional<std::string> get_selected_value() const;
    // Replaces the input line's text by the selected value and focuses it.
    void insert_in_input();
    void copy_to_clipboard();
    // Inserts, then closes, even when there was nothing to insert.
    void on_double_click();

    const std::vector<Item>& items() const { return items_; }
    // The rows on show, in order.
    std::vector<std::string> shown_rows() const;
    QLineEdit* search_entry() const { return search_entry_; }
    QListWidget* listbox() const { return listbox_; }
    QPushButton* insert_btn() const { return insert_btn_; }
    QPushButton* copy_btn() const { return copy_btn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add_item(const std::string& display, const std::string& insert_value);
    void add_blank_row();

    QPointer<QLineEdit> input_entry_;
    std::vector<Item> items_;
    QLineEdit* search_entry_ = nullptr;
    QListWidget* listbox_ = nullptr;
    QPushButton* insert_btn_ = nullptr;
    QPushButton* copy_btn_ = nullptr;
};

} // namespace gui
