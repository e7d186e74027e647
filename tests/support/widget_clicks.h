#pragma once
// Clicks on real widgets as a person makes them: sent to the window, which finds the widget
// under the point, so that whatever covers the widget (an overlay, a popover) takes the click.

#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

// A click on the window at the place of `at` in `widget`.
inline void clickThroughWindow(QWidget* widget, QPoint at) {
    ASSERT_NE(widget, nullptr);
    QWidget* top = widget->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
}
