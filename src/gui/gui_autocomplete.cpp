#include "gui/gui_autocomplete.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace gui {

namespace {

// The list's width in characters when nothing else is asked for.
constexpr int kListWidthChars = 20;

} // namespace

AutocompleteEntry::AutocompleteEntry(QWidget* parent, const std::vector<std::string>& suggestions,
                                     Timers& timers)
    : QLineEdit(parent), suggestions_(&suggestions), timers_(&timers)
{
}

void AutocompleteEntry::bind_key(Qt::Key key, std::function<void()> handler)
{
    key_handlers_[key] = std::move(handler);
}

QListWidget* AutocompleteEntry::listbox() const
{
    return popup_ != nullptr && popup_->isVisible() ? popup_ : nullptr;
}

std::vector<std::string> AutocompleteEntry::shown_rows() const
{
    std::vector<std::string> rows;
    if (QListWidget* list = listbox()) {
        for (int row = 0; row < list->count(); ++row) {
            rows.push_back(list->item(row)->text().toStdString());
        }
    }
    return rows;
}

void AutocompleteEntry::on_keyrelease()
{
    // The whole line is matched, not the word at the cursor.
    const QString typed = text().toLower();
    if (typed.isEmpty()) {
        hide_listbox();
        return;
    }
    QStringList matches;
    for (const std::string& word : *suggestions_) {
        const QString suggestion = QString::fromStdString(word);
        if (suggestion.toLower().startsWith(typed)) {
            matches.append(suggestion);
        }
    }
    if (matches.isEmpty()) {
        hide_listbox();
        return;
    }
    show_matches(matches);
}

void AutocompleteEntry::show_matches(const QStringList& matches)
{
    if (popup_ == nullptr) {
        // A tool-tip window is left alone by the window manager, is never
        // activated and does not keep the application running on its own.
        popup_ = new QListWidget(this);
        popup_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        popup_->setAttribute(Qt::WA_ShowWithoutActivating);
        popup_->setFocusPolicy(Qt::NoFocus);
        // A window of its own, yet drawn in the line's colours (the theme's),
        // also after a change of theme.
        popup_->setAttribute(Qt::WA_WindowPropagation);
        popup_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        popup_->setSelectionMode(QAbstractItemView::SingleSelection);
        // Only a selection the user makes takes a word: the keys' own
        // highlighting runs with the list's signals blocked.
        connect(popup_, &QListWidget::itemSelectionChanged, this, [this] { on_listbox_select(); });
    }
    {
        // Every showing starts afresh: no row highlighted.
        const QSignalBlocker blocker(popup_);
        popup_->clear();
        popup_->addItems(matches);
        popup_->setCurrentRow(-1);
        popup_->clearSelection();
    }
    popup_->ensurePolished();
    const int rows = std::min<int>(kMaxRows, popup_->count());
    const int frame = 2 * popup_->frameWidth();
    int width = popup_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * kListWidthChars + frame;
    if (popup_->count() > rows) {
        width += popup_->verticalScrollBar()->sizeHint().width();
    }
    popup_->setFixedSize(width, rows * popup_->sizeHintForRow(0) + frame);
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->scrollToTop();
    popup_->show();
}

void AutocompleteEntry::hide_listbox()
{
    // Only hidden: the list may be in the middle of its own mouse handling.
    if (popup_ != nullptr) {
        popup_->hide();
    }
}

void AutocompleteEntry::on_listbox_select()
{
    QListWidget* list = listbox();
    if (list == nullptr) {
        return;
    }
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (!selected.isEmpty()) {
        const QString word = selected.first()->text();
        clear();
        insert(word);
    }
    hide_listbox();
}

void AutocompleteEntry::select_row(int row)
{
    const QSignalBlocker blocker(popup_);
    popup_->clearSelection();
    popup_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    popup_->scrollToItem(popup_->item(row));
}

void AutocompleteEntry::on_down()
{
    QListWidget* list = listbox();
    if (list == nullptr || list->count() == 0) {
        return;
    }
    const QList<QListWidgetItem*> selected = list->selectedItems();
    select_row(selected.isEmpty() ? 0 : (list->row(selected.first()) + 1) % list->count());
}

void AutocompleteEntry::on_up()
{
    QListWidget* list = listbox();
    if (list == nullptr || list->count() == 0) {
        return;
    }
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int count = list->count();
    select_row(selected.isEmpty() ? count - 1 : (list->row(selected.first()) + count - 1) % count);
}

void AutocompleteEntry::on_return()
{
    on_listbox_select();
}

bool AutocompleteEntry::on_tab()
{
    QListWidget* list = listbox();
    if (list == nullptr || list->count() == 0) {
        return false;
    }
    // The first word, whichever row is highlighted.
    select_row(0);
    on_listbox_select();
    return true;
}

void AutocompleteEntry::check_focus()
{
    QListWidget* list = listbox();
    if (list == nullptr) {
        return;
    }
    const QWidget* focus = QApplication::focusWidget();
    if (focus != list && !list->isAncestorOf(focus)) {
        hide_listbox();
    }
}

bool AutocompleteEntry::event(QEvent* event)
{
    // Qt moves the focus on Tab before keyPressEvent sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        on_tab()) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void AutocompleteEntry::keyPressEvent(QKeyEvent* event)
{
    const auto bound = key_handlers_.find(event->key());
    if (bound != key_handlers_.end()) {
        event->accept();
        bound->second();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        on_down();
        break;
    case Qt::Key_Up:
        on_up();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        on_return();
        break;
    default:
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void AutocompleteEntry::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    on_keyrelease();
}

void AutocompleteEntry::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Never cancelled: each loss of focus checks once.
    timers_->after(kFocusCheckDelay, [entry = QPointer<AutocompleteEntry>(this)] {
        if (entry) {
            entry->check_focus();
        }
    });
}

} // namespace gui
