/*
 * Moves view widgets in and out of Qt parents while their views keep ownership, and detaches
 * nested view widgets before deleting the widget around them. The property that ViewWidget sets on
 * its widget decides which treatment a widget gets.
 */
#include "platform/uikit/view_widget_bridge.h"

#include <QCoreApplication>
#include <QList>

namespace uikit {

namespace {

constexpr const char* kViewWidgetProperty = "_quarvelUIView";

// Takes out of `root` every view widget inside it that is not inside another view widget:
// those go with their own view.
void takeOutViewWidgetsInside(QWidget* root) {
    // The list is a copy, so reparenting a child does not disturb the loop. With a panel holding
    // view A, which holds view B, A is detached and B stays inside it.
    const QList<QWidget*> children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (isViewWidget(child))
            takeOutViewWidget(child);
        else
            takeOutViewWidgetsInside(child);
    }
}

void deleteWidget(QWidget* widget) {
    // Must come first: Qt deletes remaining children along with their parent.
    takeOutViewWidgetsInside(widget);
    widget->hide();
    widget->setParent(nullptr);
    if (QCoreApplication::instance())
        widget->deleteLater();
    else
        delete widget;
}

}  // namespace

ViewWidget::ViewWidget(QWidget* widget) : widget_(widget) {
    if (widget) widget->setProperty(kViewWidgetProperty, true);
}

ViewWidget::~ViewWidget() {
    if (widget_) deleteWidget(widget_);
}

bool isViewWidget(const QWidget* widget) {
    return widget && widget->property(kViewWidgetProperty).toBool();
}

void placeViewWidget(QWidget* viewWidget, QWidget* host) {
    if (!viewWidget || viewWidget == host) return;
    // Saved first because setParent moves the widget to (0, 0) in its new parent.
    const QRect geometry = viewWidget->geometry();
    viewWidget->setParent(host);
    viewWidget->setGeometry(geometry);
}

void takeOutViewWidget(QWidget* viewWidget) {
    if (!viewWidget) return;
    viewWidget->hide();
    viewWidget->setParent(nullptr);
}

void retireWidget(QWidget* widget) {
    if (!widget) return;
    if (isViewWidget(widget)) {
        takeOutViewWidget(widget);
        return;
    }
    deleteWidget(widget);
}

}  // namespace uikit
