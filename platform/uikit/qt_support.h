#pragma once
// Qt glue shared by the UIKit stand-ins' sources (not part of the public headers): text,
// colours, fonts and rectangles in Qt's terms, the look, windows, and overlays. How a view's
// widget is owned is view_widget_bridge.h's business.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/foundation/geometry.h"
#include "platform/uikit/ui_color.h"

namespace uikit {

inline QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStdString(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QColor toQColor(const UIColor& color);
QFont toQFont(const UIFont& font);
// The family every stand-in draws with: installed on a bare machine and offscreen.
QFont systemFont(double size, bool bold = false);
QRect toQRect(const CGRect& rect);
CGRect toCGRect(const QRect& rect);

// The look.
QColor tintColor();       // buttons, accessories
QColor separatorColor();  // lines between rows
QColor groupedBackgroundColor();
QColor selectionColor();
QColor secondaryTextColor();  // grey text

// The shown top-level window that holds `widget`, or null.
QWidget* shownWindowOf(QWidget* widget);
// The shown window that holds `widget`, else the key window if shown, else null.
QWidget* hostWindowFor(QWidget* widget);
// The key window's widget while it is shown, else null.
QWidget* keyWindowWidget();

// A widget that covers the whole of its window and stays above the window's other children,
// following the window's size. Subclasses lay their contents out in relayout().
//
// The keyboard focus goes into the overlay with takeFocus (a menu, a popover, an alert answer
// keys while shown) and Tab keeps it among the overlay's widgets; when the overlay hides, the
// widget that had the focus before it was presented gets it back.
class OverlayWidget : public QWidget {
  public:
    // With no window, the overlay is a window of its own the size of the screen.
    explicit OverlayWidget(QWidget* window);
    // Shows the overlay above everything else in the window.
    void present();
    // Gives the focus to `widget` inside the overlay, or to the first widget in it that Tab
    // would reach when `widget` is null (to the overlay itself when there is none).
    void takeFocus(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    virtual void relayout() {}

  private:
    // The widgets inside that Tab reaches, in order.
    QList<QWidget*> tabStops() const;
    QPointer<QWidget> focusBefore_;
};

}  // namespace uikit
