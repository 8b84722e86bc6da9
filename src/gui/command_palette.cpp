/*
 * Builds a window that lists commands under a search line and hands the chosen one to an input
 * line or the clipboard. The constructor fills items_ through add_item, and each such row stores
 * its index into items_. apply_filter rebuilds the visible rows from items_ with those same
 * indexes, so get_selected_value finds the right value whether or not a filter is set. Both
 * buttons go through that lookup. Return and a double-click arrive by way of eventFilter, which
 * inserts and then closes the window.
 */
#include "gui/command_palette.h"

#include "gui/qt_text.h"
#include "gui/widget_style.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace gui {

namespace {

const std::string kBullet = "\xE2\x80\xA2 "; // U+2022 and a blank
const std::string kDash = " \xE2\x80\x94 ";  // U+2014 between blanks
const std::string kEmDash = "\xE2\x80\x94";  // U+2014

std::string header(const std::string& title)
{
    return kEmDash + " " + title + " " + kEmDash;
}

QPushButton* make_button(QWidget* parent, const char* caption, const ThemeColors& colors)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    set_button_colours(button, colors.button_bg, colors.button_fg);
    return button;
}

// Rows with room around their text, the row under the keyboard cursor
// outlined with dots. A delegate rather than a style sheet: a style sheet
// would give the list's scroll bar the application's palette, not the theme.
class PaddedRows : public QStyledItemDelegate {
public:
    PaddedRows(QColor outline, QObject* parent) : QStyledItemDelegate(parent), outline_(outline) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The padding is added on both sides, so a row grows by 12 pixels in width and 6 in
        // height.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kPadX, 2 * kPadY);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (option.state & QStyle::State_Selected) {
            // The highlight is painted over the full row first, because the base class below gets
            // a rectangle narrowed by the padding and would leave both ends unfilled.
            painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        }
        QStyleOptionViewItem inner(option);
        // Without the focus flag the base class draws no focus mark of its own beside the dotted
        // one.
        inner.state &= ~QStyle::State_HasFocus;
        inner.rect = option.rect.adjusted(kPadX, 0, -kPadX, 0);
        QStyledItemDelegate::paint(painter, inner, index);
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            painter->setPen(QPen(outline_, 1, Qt::DotLine));
            // A one-pixel outline reaches one pixel past the rectangle's width and height, so both
            // are reduced by 1 to keep it inside the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

private:
    static constexpr int kPadX = 6;
    static constexpr int kPadY = 3;
    QColor outline_;
};

// Accepts the main Return key and the keypad's Enter, on the press and not the release, so one
// stroke acts once.
bool is_return(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

CommandPalette::CommandPalette(const CommandsCatalog& catalog, const ThemeColors& colors,
                               QLineEdit* input_entry)
    : QWidget(nullptr, Qt::Window), input_entry_(input_entry)
{
    // The window has no parent to delete it, so closing it must free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(kTitle));
    set_colours(this, colors.bg, colors.fg);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    search_entry_ = new QLineEdit(this);
    set_colours(search_entry_, colors.entry_bg, colors.fg);
    layout->addWidget(search_entry_);
    layout->addSpacing(6);

    listbox_ = new QListWidget(this);
    listbox_->setSelectionMode(QAbstractItemView::SingleSelection);
    set_colours(listbox_, colors.bg, colors.fg);
    // The list does not take ownership of a delegate set on it; passing listbox_ as parent ties
    // their lifetimes together.
    listbox_->setItemDelegate(new PaddedRows(QColor(qs(colors.fg)), listbox_));
    layout->addWidget(listbox_, 1);
    layout->addSpacing(10);

    // The empty value marks a header: the row can be selected, but get_selected_value returns none
    // for it.
    add_item(header("No argument commands"), "");
    for (const auto& command : catalog.no_arg) {
        add_item(kBullet + command.name + kDash + command.desc, command.name);
    }
    add_blank_row();
    add_item(header("Commands with argument"), "");
    for (const auto& command : catalog.with_arg) {
        // The placeholder serves as both label and inserted text, so the user gets the argument's
        // pattern to fill in.
        add_item(kBullet + command.placeholder + kDash + command.desc, command.placeholder);
    }
    add_blank_row();
    add_item(header("Special"), "");
    for (const auto& text : catalog.special) {
        add_item(kBullet + text, text);
    }
    connect(search_entry_, &QLineEdit::textChanged, this, [this] { apply_filter(); });

    auto* btn_frame = new QWidget(this);
    set_colours(btn_frame, colors.bg, colors.fg);
    auto* buttons = new QHBoxLayout(btn_frame);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    insert_btn_ = make_button(btn_frame, "Insert", colors);
    copy_btn_ = make_button(btn_frame, "Copy", colors);
    buttons->addWidget(insert_btn_);
    buttons->addWidget(copy_btn_);
    buttons->addStretch(1);
    layout->addWidget(btn_frame);
    connect(insert_btn_, &QPushButton::clicked, this, [this] { insert_in_input(); });
    connect(copy_btn_, &QPushButton::clicked, this, [this] { copy_to_clipboard(); });

    // Return acts wherever the focus is in the palette; the double-click is
    // taken on the list's viewport, where the mouse events arrive.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             this, search_entry_, listbox_, listbox_->viewport(), insert_btn_, copy_btn_}) {
        // The filter sees events before the widget does. Return therefore inserts and closes even
        // while the Copy button has the focus.
        widget->installEventFilter(this);
    }
    search_entry_->setFocus();
    fit_title(this);
}

// Entries are appended to items_ and not removed or reordered, so an index stored in a row stays
// valid when the list is rebuilt.
void CommandPalette::add_item(const std::string& display, const std::string& insert_value)
{
    items_.push_back({display, insert_value});
    auto* row = new QListWidgetItem(qs(display), listbox_);
    row->setData(Qt::UserRole, static_cast<int>(items_.size() - 1));
}

void CommandPalette::add_blank_row()
{
    // A spacer between sections; not an item, so the filter never shows it.
    new QListWidgetItem(QString(), listbox_);
}

void CommandPalette::apply_filter()
{
    const QString query = search_entry_->text().trimmed().toLower();
    // Clearing the list also drops the selection, so after a change of the search text Insert and
    // Copy do nothing until a row is selected again.
    listbox_->clear();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const QString display = qs(items_[index].display);
        // Headers are matched like other items: " Arg " becomes "arg" and keeps the headers "No
        // argument commands" and "Commands with argument".
        if (query.isEmpty() || display.toLower().contains(query)) {
            auto* row = new QListWidgetItem(display, listbox_);
            row->setData(Qt::UserRole, static_cast<int>(index));
        }
    }
}

std::vector<std::string> CommandPalette::shown_rows() const
{
    std::vector<std::string> rows;
    for (int row = 0; row < listbox_->count(); ++row) {
        rows.push_back(listbox_->item(row)->text().toStdString());
    }
    return rows;
}

std::optional<std::string> CommandPalette::get_selected_value() const
{
    const QList<QListWidgetItem*> selected = listbox_->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // Each row knows its own item, so two rows of equal text keep their own
    // values.
    const QVariant index = selected.first()->data(Qt::UserRole);
    // Blank rows were given no index, so their data is invalid.
    if (!index.isValid()) {
        return std::nullopt;
    }
    const std::string& value = items_.at(static_cast<std::size_t>(index.toInt())).insert_value;
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

void CommandPalette::insert_in_input()
{
    const std::optional<std::string> value = get_selected_value();
    // input_entry_ is a QPointer and turns null if the input line is destroyed while the palette
    // is open.
    if (!value || !input_entry_) {
        return;
    }
    input_entry_->clear();
    input_entry_->insert(qs(*value));
    input_entry_->setFocus(Qt::OtherFocusReason);
}

void CommandPalette::copy_to_clipboard()
{
    const std::optional<std::string> value = get_selected_value();
    if (!value) {
        return;
    }
    QApplication::clipboard()->setText(qs(*value));
}

void CommandPalette::on_double_click()
{
    // The value must be read before close(). The deletion that close() sets off is deferred to the
    // event loop, so eventFilter can still return normally.
    insert_in_input();
    close();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (is_return(event) ||
        (watched == listbox_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)) {
        on_double_click();
        // Returning true consumes the event, so the watched widget does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace gui
