/*
 * Keeps one process-wide weak reference to the window last made key, and mounts a root view
 * controller's view in a layout that fills the window's widget. Appearance messages go through the
 * runtime. makeKeyAndVisible sends them when the root was set before the window was shown,
 * setRootViewController when the window is already visible; the shared appeared flag keeps the two
 * from both announcing the same root.
 */
#include "platform/uikit/ui_window.h"

#include <QVBoxLayout>
#include <QWidget>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_view_controller.h"

namespace {

// Weak, so being key does not keep a window alive; once it is destroyed, lock() gives null.
std::weak_ptr<UIWindow>& keyWindowStore() {
    static std::weak_ptr<UIWindow> key;
    return key;
}

}  // namespace

// ---- UIScreen

Class* UIScreen::objcClass() {
    static Class* const cls = objc_defineClass("UIScreen", objc_getClass("NSObject"));
    return cls;
}

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static const auto screen = std::make_shared<UIScreen>();
    return screen;
}

UIScreen::UIScreen() { object_setClass(this, objcClass()); }

CGRect UIScreen::bounds() const {
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad)
        return CGRectMake(0, 0, 768, 1024);
    return CGRectMake(0, 0, 320, 568);
}

// ---- UIWindow

struct UIWindow::Private {
    std::shared_ptr<UIViewController> root;
    QVBoxLayout* layout = nullptr;  // owned by the widget; holds the root view
    bool appeared = false;
};

Class* UIWindow::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIWindow", UIView::objcClass(),
        {{"makeKeyAndVisible", imp_implementationWithMethod(&UIWindow::makeKeyAndVisible)}});
    return cls;
}

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen()->bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(new QWidget, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    widget()->setWindowTitle("Quarvel");
    d_->layout = new QVBoxLayout(widget());
    d_->layout->setContentsMargins(0, 0, 0, 0);
    d_->layout->setSpacing(0);
    setBackgroundColor(UIColor::whiteColor());
}

UIWindow::~UIWindow() = default;

void UIWindow::makeKeyAndVisible() {
    // For a window no shared_ptr owns, the lock gives null and this leaves no key window.
    keyWindowStore() = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    setHidden(false);
    widget()->show();
    if (d_->root && !d_->appeared) {
        // Set before sending, so a handler that calls makeKeyAndVisible again does not repeat the
        // messages.
        d_->appeared = true;
        // This copy keeps the controller alive if a handler replaces the root.
        auto root = d_->root;
        msgSend(root, selector<"viewWillAppear:">(), false);
        msgSend(root, selector<"viewDidAppear:">(), false);
    }
}

bool UIWindow::isKeyWindow() const { return keyWindowStore().lock().get() == this; }

std::shared_ptr<UIViewController> UIWindow::rootViewController() const { return d_->root; }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == d_->root) return;
    auto previous = std::move(d_->root);
    // Read once, before any handler runs, so the outgoing and incoming controllers are treated
    // alike.
    const bool shown = widget()->isVisible();
    if (previous && previous->isViewLoaded()) {
        if (shown) msgSend(previous, selector<"viewWillDisappear:">(), false);
        previous->view()->removeFromSuperview();
        if (shown) msgSend(previous, selector<"viewDidDisappear:">(), false);
    }
    d_->root = controller;
    d_->appeared = false;
    if (!controller) return;
    // The first access loads the view, so viewDidLoad runs before viewWillAppear:.
    auto view = controller->view();
    if (!view) return;
    addSubview(view);
    d_->layout->addWidget(view->widget());
    if (shown) {
        d_->appeared = true;
        msgSend(controller, selector<"viewWillAppear:">(), false);
        msgSend(controller, selector<"viewDidAppear:">(), false);
    }
}

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return keyWindowStore().lock(); }

id UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }
