/*
 * Converts colours, fonts and rectangles to Qt's whole-number forms, finds the shown window to
 * work in, and runs the overlays that cover one. An overlay remembers the focused widget when
 * presented, keeps Tab among its own widgets, and gives the focus back when hidden. Its size
 * follows the window through an event filter, and each resize ends in relayout().
 */
#include "platform/uikit/qt_support.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <cmath>

#include "platform/uikit/ui_window.h"

namespace uikit {

namespace {

constexpr const char* kFamily = "DejaVu Sans";

// Rounds, then clamps: 0.5 gives 127.5 and so 128, while 1.2 gives 306 and so 255.
int channel(double value) { return std::clamp(static_cast<int>(std::lround(value * 255)), 0, 255); }

}  // namespace

QColor toQColor(const UIColor& color) {
    return QColor(channel(color.red), channel(color.green), channel(color.blue),
                  channel(color.alpha));
}

QFont toQFont(const UIFont& font) {
    QFont result(toQString(font.familyName()));
    // A pixel size must be above zero for Qt, so 0.4, which rounds to 0, becomes 1.
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize()))));
    result.setBold(font.isBold());
    return result;
}

QFont systemFont(double size, bool bold) {
    QFont result(kFamily);
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    result.setBold(bold);
    return result;
}

QRect toQRect(const CGRect& rect) {
    // Position and size round separately: x 10.5 with width 20.5 becomes 11 and 21. Negative sizes
    // become 0.
    return QRect(static_cast<int>(std::lround(rect.origin.x)),
                 static_cast<int>(std::lround(rect.origin.y)),
                 std::max(0, static_cast<int>(std::lround(rect.size.width))),
                 std::max(0, static_cast<int>(std::lround(rect.size.height))));
}

CGRect toCGRect(const QRect& rect) {
    return CGRectMake(rect.x(), rect.y(), rect.width(), rect.height());
}

QColor tintColor() { return QColor(0, 122, 255); }
QColor separatorColor() { return QColor(200, 199, 204); }
QColor groupedBackgroundColor() { return QColor(239, 239, 244); }
QColor selectionColor() { return QColor(217, 217, 217); }
QColor secondaryTextColor() { return QColor(142, 142, 147); }

QWidget* keyWindowWidget() {
    auto window = UIWindow::keyWindow();
    QWidget* widget = window ? window->widget() : nullptr;
    return widget && widget->isVisible() ? widget : nullptr;
}

QWidget* shownWindowOf(QWidget* widget) {
    QWidget* top = widget ? widget->window() : nullptr;
    return top && top->isVisible() ? top : nullptr;
}

QWidget* hostWindowFor(QWidget* widget) {
    if (QWidget* top = shownWindowOf(widget)) return top;
    return keyWindowWidget();
}

OverlayWidget::OverlayWidget(QWidget* window) : QWidget(window) {
    if (window) {
        // A child gets no event when its parent resizes, so the overlay watches the window for it.
        window->installEventFilter(this);
        setGeometry(window->rect());
    } else {
        auto screen = UIScreen::mainScreen()->bounds();
        setWindowFlag(Qt::FramelessWindowHint);
        resize(static_cast<int>(screen.size.width), static_cast<int>(screen.size.height));
    }
}

void OverlayWidget::present() {
    // Only a hidden overlay records the focus; presenting a shown one again must not replace the
    // widget to return to.
    if (!isVisible()) {
        QWidget* focused = QApplication::focusWidget();
        if (focused != this && !isAncestorOf(focused)) focusBefore_ = focused;
    }
    show();
    if (!isWindow()) raise();
}

QList<QWidget*> OverlayWidget::tabStops() const {
    QList<QWidget*> stops;
    // Visibility is judged relative to the overlay, so the stops are found even before it is
    // shown. Their order is that of the object tree.
    for (QWidget* candidate : findChildren<QWidget*>())
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisibleTo(this) &&
            candidate->isEnabled())
            stops.append(candidate);
    return stops;
}

bool OverlayWidget::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = tabStops();
    // True tells Qt that the Tab is dealt with, so the focus stays put.
    if (stops.isEmpty()) return true;
    qsizetype at = -1;
    // A stop also matches when the focus is on a widget within it; the last match counts.
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (stops[i] == QApplication::focusWidget() ||
            stops[i]->isAncestorOf(QApplication::focusWidget()))
            at = i;
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative: of 3 stops, 0 goes back to 2, and 2 goes
    // on to 0. With no current stop, both directions start at the first.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayWidget::takeFocus(QWidget* widget, Qt::FocusReason reason) {
    if (!widget) {
        const QList<QWidget*> stops = tabStops();
        if (!stops.isEmpty()) widget = stops.front();
    }
    // With nothing to take it inside, the overlay holds the focus itself, so that keys do not
    // reach what it covers.
    (widget ? widget : this)->setFocus(reason);
}

void OverlayWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding is when Qt would move a focus left inside to any next widget.
    QWidget* focused = QApplication::focusWidget();
    // A focus that has already moved outside the overlay is left there.
    if (focusBefore_ && focusBefore_->isVisible() && (!focused || isAncestorOf(focused)))
        focusBefore_->setFocus(Qt::PopupFocusReason);
    focusBefore_ = nullptr;
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed, and the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OverlayWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

}  // namespace uikit
