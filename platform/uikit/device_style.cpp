/*
 * Answers the request for a line edit's clear button with a painted icon and passes the other
 * icons on to the base style. The icon is made at the first request and kept for later ones.
 */
#include "platform/uikit/device_style.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The clear button at `side` pixels.
QPixmap clearButtonPixmap(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8e, 0x8e, 0x93));
    // All measures scale with the side: at 16 the inset is 1, the disc 14 wide and the pen 2; at
    // 32 each doubles.
    const qreal inset = side / 16.0;
    painter.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
    QPen cross(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    const qreal near = side * 0.34, far = side * 0.66;
    painter.drawLine(QPointF(near, near), QPointF(far, far));
    painter.drawLine(QPointF(far, near), QPointF(near, far));
    return pixmap;
}

}  // namespace

DeviceStyle::DeviceStyle() = default;

QIcon DeviceStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                const QWidget* widget) const {
    if (icon != SP_LineEditClearButton) return QProxyStyle::standardIcon(icon, option, widget);
    // An icon without pixmaps is null, which marks the cache as unfilled.
    if (clearButton_.isNull()) {
        // Its two sizes, for screens of one and of two device pixels per point.
        clearButton_.addPixmap(clearButtonPixmap(16));
        clearButton_.addPixmap(clearButtonPixmap(32));
    }
    return clearButton_;
}
