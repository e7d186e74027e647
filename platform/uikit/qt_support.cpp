#include "platform/uikit/qt_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/uikit/ui_window.h"

namespace uikit {

namespace {

constexpr const char* kFamily = "DejaVu Sans";

int channel(double value) { return std::clamp(static_cast<int>(std::lround(value * 255)), 0, 255); }

}  // namespace

QColor toQColor(const UIColor& color) {
    return QColor(channel(color.red), channel(color.green), channel(color.blue),
                  channel(color.alpha));
}

QFont toQFont(const UIFont& font) {
    QFont result(toQString(font.familyName()));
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

void runLater(std::function<void()> work) {
    if (!work || !QCoreApplication::instance()) return;
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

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
        window->installEventFilter(this);
        setGeometry(window->rect());
    } else {
        auto screen = UIScreen::mainScreen()->bounds();
        setWindowFlag(Qt::FramelessWindowHint);
        resize(static_cast<int>(screen.size.width), static_cast<int>(screen.size.height));
    }
}

void OverlayWidget::present() {
    show();
    if (!isWindow()) raise();
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OverlayWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

}  // namespace uikit
