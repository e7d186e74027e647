/*
 * Routes key presses between the search field, the results table and the Cancel button through one
 * event filter installed on all three widgets. The filter sees a key before its widget does:
 * returning true ends the handling there, returning false lets the widget act as usual. Escape and
 * Alt+Left are tried first, whichever widget has the key, then the keys of Cancel, then those of
 * the field; what is left belongs to the table.
 */
#include "platform/springboard/search_screen_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "platform/foundation/objects/index_path.h"
#include "platform/uikit/ui_text_view.h"

namespace {

// The first row of the table, or null when it has none.
std::shared_ptr<NSIndexPath> firstRowOf(UITableView& table) {
    // Sections without rows are passed over: with row counts 0, 0 and 3 the answer is section 2,
    // row 0.
    for (int64_t s = 0; s < table.numberOfSections(); ++s)
        if (table.numberOfRowsInSection(s) > 0) return std::make_shared<NSIndexPath>(s, 0);
    return nullptr;
}

// Asks the table's delegate to go back; whether it did.
bool goBack(const std::shared_ptr<UITableView>& table) {
    const SEL goBack = selector<"tableViewGoBack:">();
    id delegate = table->delegate();
    // With no delegate, or one that does not answer to the selector, this is false and the key
    // stays with the focused widget.
    return delegate && respondsToSelector(delegate, goBack) &&
           msgSend<bool>(delegate, goBack, id(table));
}

bool isTyping(const QKeyEvent& event) {
    // Shift is not in the mask, so capitals still count as typing.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Backspace needs its own test because its text is not a printable character.
    if (event.key() == Qt::Key_Backspace) return true;
    const QString text = event.text();
    // Arrow keys and the like carry no text, so emptiness is tested before the first character is
    // read.
    return !text.isEmpty() && text.at(0).isPrint();
}

class SearchScreenKeys : public QObject {
  public:
    SearchScreenKeys(QWidget* field, QAbstractButton* cancel,
                     const std::shared_ptr<UITableView>& table)
        : QObject(table->widget()), field_(field), cancel_(cancel), table_(table) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // The lock keeps the table alive until the key is handled, even if a click or the delegate
        // releases it.
        auto table = table_.lock();
        if (!table || !field_) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool inField = watched == field_;
        // Without the keypad flag, the keypad's Enter and arrows compare equal to the plain keys.
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            if (cancel_) cancel_->click();
            return true;
        }
        if (key.key() == Qt::Key_Left && modifiers == Qt::AltModifier) return goBack(table);
        if (watched == cancel_) {
            // A tool button takes Space by itself; Return and Enter press it too.
            if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) ||
                modifiers != Qt::NoModifier)
                return false;
            cancel_->click();
            return true;
        }
        if (inField) {
            if (key.key() != Qt::Key_Down || modifiers != Qt::NoModifier) return false;
            auto first = firstRowOf(*table);
            // With no rows the key is still taken, and the focus stays in the field.
            if (!first) return true;
            table->selectRowAtIndexPath(first);
            table->scrollToRowAtIndexPath(first);
            table->widget()->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key.key() == Qt::Key_Up && modifiers == Qt::NoModifier) {
            auto selected = table->indexPathForSelectedRow();
            auto first = firstRowOf(*table);
            // Up leaves the table only from its first row; with row 2 selected the table gets the
            // key and moves the selection itself.
            if (selected && first && !selected->isEqual(*first)) return false;
            if (selected) table->deselectRowAtIndexPathAnimated(selected, false);
            field_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (isTyping(key) || key.matches(QKeySequence::SelectAll)) {
            field_->setFocus(Qt::OtherFocusReason);
            QKeyEvent typed(QEvent::KeyPress, key.key(), key.modifiers(), key.text(),
                            key.isAutoRepeat(), key.count());
            // The copy passes through this filter again as a key of the field, where the branch
            // above returns false, so the field handles it. Delivery is immediate, which is why a
            // local event is enough.
            QCoreApplication::sendEvent(field_, &typed);
            return true;
        }
        return false;
    }

  private:
    // These become null when their widget is destroyed, which the tests in eventFilter rely on.
    QPointer<QWidget> field_;
    QPointer<QAbstractButton> cancel_;
    std::weak_ptr<UITableView> table_;
};

}  // namespace

void installSearchScreenKeys(const std::shared_ptr<SBSearchHeader>& header,
                             const std::shared_ptr<UITableView>& table) {
    if (!header || !table || !table->widget()) return;
    QWidget* field = header->searchField()->widget();
    QAbstractButton* cancel = header->cancelButton();
    // The table's widget is the QObject parent and deletes the filter.
    auto* keys = new SearchScreenKeys(field, cancel, table);
    field->installEventFilter(keys);
    table->widget()->installEventFilter(keys);
    if (cancel) cancel->installEventFilter(keys);
    QWidget::setTabOrder(field, table->widget());
    if (cancel) QWidget::setTabOrder(table->widget(), cancel);
}
