#pragma once
// Real UIKit widgets as tests drive them: the process's QApplication (offscreen under ctest), a
// shown key window per test, clicks as a person makes them, and runtime class names of the
// test's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>

#include "platform/uikit/uikit.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_clicks.h"

class UIKitTest : public testing::Test {
  protected:
    void SetUp() override {
        testApplication<QApplication>();
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
        objc_clearLastError();
    }

    void TearDown() override {
        UIMenuController::sharedMenuController()->setMenuVisibleAnimated(false, false);
        if (window) window->widget()->hide();
        window.reset();
        settle();
    }

    // A shown key window of the device's screen size whose root controller's view fills it.
    std::shared_ptr<UIWindow> showWindow(std::shared_ptr<UIViewController> root = nullptr) {
        window = std::make_shared<UIWindow>();
        rootController = root ? root : std::make_shared<UIViewController>();
        window->setRootViewController(rootController);
        window->makeKeyAndVisible();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
        // Keys go to the active window.
        window->widget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window->widget()));
        return window;
    }

    // Runs the event loop until nothing is pending, deferred deletions included.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A click sent to `widget` itself at `at` (its coordinates).
    static void click(QWidget* widget, QPoint at) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    }

    // A key pressed as a person presses it: sent to the widget that has the keyboard focus.
    static void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the focus";
        QTest::keyClick(focused, key, modifiers);
    }

    // A plain focusable widget in the root controller's view, holding the focus.
    QWidget* focusElsewhere() {
        auto* widget = new QWidget(rootController->view()->widget());
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->setGeometry(0, 0, 10, 10);
        widget->show();
        widget->setFocus(Qt::OtherFocusReason);
        return widget;
    }

    static QPoint centerOf(const CGRect& rect) {
        return QPoint(int(rect.origin.x + rect.size.width / 2),
                      int(rect.origin.y + rect.size.height / 2));
    }

    // A runtime class name used nowhere else (classes are never removed, so a repeated run of
    // a test needs new names).
    static std::string className(const std::string& suffix) {
        static int made = 0;
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "." + info->name() + "." + suffix + "." +
               std::to_string(++made);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> rootController;
};
