/*
 * Runs a view controller's life: it creates the view on first request, keeps the navigation item
 * in step with the bar, and puts one controller's view over another's window and takes it away
 * again. Presenting loads the new controller's view, moves that view's widget into an overlay on
 * the host window and links the two controllers; dismissing finds the presenting side and undoes
 * this from the topmost presentation down. The presenter holds the presented controller strongly
 * and is held weakly in return, so the pair forms no ownership cycle. Loading and appearance steps
 * go out as runtime messages, so replaced methods are honoured.
 */
#include "platform/uikit/ui_view_controller.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "platform/foundation/objects/run_loop.h"
#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_bar_button_item.h"
#include "platform/uikit/ui_navigation_controller.h"
#include "platform/uikit/ui_window.h"
#include "platform/uikit/view_widget_bridge.h"

namespace {

constexpr int kSheetWidth = 540;
constexpr int kSheetHeight = 620;
constexpr int kSheetMargin = 20;

// Holds a presented controller's view over the window: the whole window, or a centred sheet
// over a dimmed window.
class PresentationOverlay : public uikit::OverlayWidget {
  public:
    PresentationOverlay(QWidget* window, bool sheet) : OverlayWidget(window), sheet_(sheet) {}

    // `content` is a view's widget.
    void setContent(QWidget* content) {
        // Stored before the relayout below, which does nothing while there is no content.
        content_ = content;
        uikit::placeViewWidget(content, this);
        relayout();
        content->show();
    }

  protected:
    void relayout() override {
        if (!content_) return;
        if (!sheet_) {
            content_->setGeometry(rect());
            return;
        }
        // The size is worked out afresh on each layout, so a sheet shrinks if its window does. In
        // an 800 by 700 window it is 540 by 620 at (130, 40); once the window is 500 by 600 it
        // becomes 460 by 560 at (20, 20).
        const int width = std::min(kSheetWidth, this->width() - 2 * kSheetMargin);
        const int height = std::min(kSheetHeight, this->height() - 2 * kSheetMargin);
        content_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width,
                              height);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Alpha 102 of 255 is 40 percent black, so the window stays visible around a sheet; full
        // screen paints opaque white behind the content.
        painter.fillRect(rect(), sheet_ ? QColor(0, 0, 0, 102) : QColor(Qt::white));
    }

    // The presentation is modal: taps around a sheet go nowhere.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}

  private:
    bool sheet_;
    // The view owns this widget and may destroy it while the overlay still stands; the pointer
    // then reads null and relayout() skips it.
    QPointer<QWidget> content_;
};

// Whether a form sheet fits in `window`; where it does not (a phone), it is shown full screen.
bool sheetFits(const QWidget* window) {
    // With the margins on both sides the window must be at least 580 by 660. A null window counts
    // as too small.
    return window && window->width() >= kSheetWidth + 2 * kSheetMargin &&
           window->height() >= kSheetHeight + 2 * kSheetMargin;
}

}  // namespace

// ---- UINavigationItem

Class* UINavigationItem::objcClass() {
    static Class* const cls = objc_defineClass(
        "UINavigationItem", objc_getClass("NSObject"),
        {{"title", imp_implementationWithMethod(&UINavigationItem::title)},
         {"setTitle:", imp_implementationWithMethod(&UINavigationItem::setTitle)}});
    return cls;
}

UINavigationItem::UINavigationItem() { object_setClass(this, objcClass()); }

UINavigationItem::~UINavigationItem() = default;

const std::string& UINavigationItem::title() const { return title_; }

void UINavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::leftBarButtonItem() const {
    return leftBarButtonItem_;
}

void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    leftBarButtonItem_ = std::move(item);
    changed();
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::rightBarButtonItem() const {
    return rightBarButtonItem_;
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    rightBarButtonItem_ = std::move(item);
    changed();
}

void UINavigationItem::changed() {
    // The owner is a plain pointer that the controller clears in its destructor, so an item kept
    // longer by someone else can still be changed without reaching a dead controller.
    if (owner_) owner_->navigationItemChanged();
}

// ---- UIViewController

struct UIViewController::Private {
    std::shared_ptr<UIView> view;
    // True only while loadView runs; it stops view() from starting a second load from inside the
    // first.
    bool loading = false;
    std::string title;
    std::shared_ptr<UINavigationItem> navigationItem;
    UINavigationController* navigationController = nullptr;  // not owning; it clears this
    std::weak_ptr<UIViewController> presenting;
    std::shared_ptr<UIViewController> presented;
    QPointer<QWidget> presentation;  // the overlay holding the presented view
    int64_t presentationStyle = UIModalPresentationFullScreen;
    int64_t transitionStyle = UIModalTransitionStyleCoverVertical;

    // Takes the presented controller (and any it presents) off the screen.
    void endPresentation(bool animated) {
        // The local pointer keeps the controller alive until both disappearance messages are sent,
        // since the presenter's reference may have been the last one.
        std::shared_ptr<UIViewController> shown = std::move(presented);
        presented.reset();
        if (!shown) return;
        // Works from the top down: if A presents B and B presents C, ending A's presentation takes
        // C off before B.
        shown->d_->endPresentation(animated);
        // Hidden first, while the focus is still inside, so that it goes back where it was.
        if (presentation) presentation->hide();
        msgSend(shown, selector<"viewWillDisappear:">(), animated);
        // The widget must leave the overlay before the overlay is retired: a Qt parent deletes its
        // children, and this widget belongs to the view, which may be shown again.
        if (shown->isViewLoaded()) uikit::takeOutViewWidget(shown->d_->view->widget());
        uikit::retireWidget(presentation);
        presentation = nullptr;
        // Cleared between the two messages, so presentingViewController() still gives the
        // presenter in viewWillDisappear and null in viewDidDisappear.
        shown->d_->presenting.reset();
        msgSend(shown, selector<"viewDidDisappear:">(), animated);
    }
};

Class* UIViewController::objcClass() {
    using C = UIViewController;
    static Class* const cls = objc_defineClass(
        "UIViewController", UIResponder::objcClass(),
        {{"loadView", imp_implementationWithMethod(&C::loadView)},
         {"viewDidLoad", imp_implementationWithMethod(&C::viewDidLoad)},
         {"viewWillAppear:", imp_implementationWithMethod(&C::viewWillAppear)},
         {"viewDidAppear:", imp_implementationWithMethod(&C::viewDidAppear)},
         {"viewWillDisappear:", imp_implementationWithMethod(&C::viewWillDisappear)},
         {"viewDidDisappear:", imp_implementationWithMethod(&C::viewDidDisappear)}});
    return cls;
}

UIViewController::UIViewController() : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
}

UIViewController::~UIViewController() {
    // The view may have been handed to another controller since, so the link is cleared only if it
    // still points here.
    if (d_->view && d_->view->ownerController() == this) d_->view->setOwnerController(nullptr);
    if (d_->navigationItem) d_->navigationItem->owner_ = nullptr;
    if (d_->presented) d_->presented->d_->presenting.reset();
    uikit::retireWidget(d_->presentation);
}

const std::string& UIViewController::title() const { return d_->title; }

void UIViewController::setTitle(const std::string& title) {
    d_->title = title;
    // The item's setter also refreshes the navigation bar. The link is one way: a title set on the
    // item directly does not change the controller's own title.
    navigationItem()->setTitle(title);
}

std::shared_ptr<UIView> UIViewController::view() {
    // A call made from within loadView gets whatever has been set so far, possibly null, instead
    // of recursing.
    if (d_->view || d_->loading) return d_->view;
    d_->loading = true;
    // Through the runtime, so that a subclass's or a hook's loadView is the one that runs.
    if (id self = weak_from_this().lock())
        msgSend(self, selector<"loadView">());
    else
        loadView();
    // A loadView that set no view falls back to the plain white one; the qualified call bypasses
    // overrides.
    if (!d_->view) UIViewController::loadView();
    // Loading is over before viewDidLoad is sent, and the view is set by then, so view() can be
    // called freely there.
    d_->loading = false;
    if (id self = weak_from_this().lock())
        msgSend(self, selector<"viewDidLoad">());
    else
        viewDidLoad();
    return d_->view;
}

bool UIViewController::isViewLoaded() const { return d_->view != nullptr; }

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // The outgoing view is released only if it still names this controller. Setting null leaves
    // the controller unloaded, so the next view() loads again and sends viewDidLoad again.
    if (d_->view && d_->view->ownerController() == this) d_->view->setOwnerController(nullptr);
    d_->view = std::move(view);
    if (d_->view) d_->view->setOwnerController(this);
}

void UIViewController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    view->setBackgroundColor(UIColor::whiteColor());
    setView(view);
}

void UIViewController::viewDidLoad() {}
void UIViewController::viewWillAppear(bool) {}
void UIViewController::viewDidAppear(bool) {}
void UIViewController::viewWillDisappear(bool) {}
void UIViewController::viewDidDisappear(bool) {}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!d_->navigationItem) {
        d_->navigationItem = std::make_shared<UINavigationItem>();
        // Written straight to the field, and before the owner is set, so creating the item does
        // not trigger a bar update.
        d_->navigationItem->title_ = d_->title;
        d_->navigationItem->owner_ = this;
    }
    return d_->navigationItem;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    if (!d_->navigationController) return nullptr;
    // Turns the plain pointer into a shared one; the result is null if no shared pointer owns the
    // navigation controller any more.
    return std::static_pointer_cast<UINavigationController>(
        d_->navigationController->weak_from_this().lock());
}

UINavigationController* UIViewController::navigationControllerPointer() const {
    return d_->navigationController;
}

void UIViewController::setNavigationControllerPointer(UINavigationController* controller) {
    d_->navigationController = controller;
}

void UIViewController::navigationItemChanged() {
    if (d_->navigationController) d_->navigationController->updateNavigationBar();
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    return d_->presenting.lock();
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    return d_->presented;
}

int64_t UIViewController::modalPresentationStyle() const { return d_->presentationStyle; }

void UIViewController::setModalPresentationStyle(int64_t style) { d_->presentationStyle = style; }

int64_t UIViewController::modalTransitionStyle() const { return d_->transitionStyle; }

void UIViewController::setModalTransitionStyle(int64_t style) { d_->transitionStyle = style; }

void UIViewController::presentViewControllerAnimatedCompletion(
    std::shared_ptr<UIViewController> controller, bool animated, std::function<void()> completion) {
    auto self = std::static_pointer_cast<UIViewController>(weak_from_this().lock());
    // The presenter must itself be held by a shared pointer, because the presented controller
    // keeps a weak reference to it. On this and the other early returns the completion is dropped,
    // not called.
    if (!controller || !self || controller == self) return;
    if (d_->presented || controller->d_->presenting.lock()) {
        std::fprintf(stderr, "UIKit: %s is already presenting a view controller\n",
                     d_->presented ? "the controller" : "the presented controller's presenter");
        return;
    }
    // Loads the view if needed, so viewDidLoad comes before viewWillAppear.
    auto view = controller->view();
    if (!view || !view->widget()) return;
    // The presenter's own view is not loaded merely to find the window; without one the bridge is
    // asked with null.
    QWidget* host = uikit::hostWindowFor(isViewLoaded() ? d_->view->widget() : nullptr);
    const bool sheet =
        controller->modalPresentationStyle() == UIModalPresentationFormSheet && sheetFits(host);
    // Detached from its former superview first, as the overlay is about to become the widget's
    // parent.
    view->removeFromSuperview();
    auto* overlay = new PresentationOverlay(host, sheet);
    // Both directions are linked before viewWillAppear is sent, so that handler can already ask
    // for its presenter or dismiss itself.
    d_->presentation = overlay;
    d_->presented = controller;
    controller->d_->presenting = self;
    overlay->setContent(view->widget());
    msgSend(controller, selector<"viewWillAppear:">(), animated);
    overlay->present();
    overlay->takeFocus(nullptr);
    msgSend(controller, selector<"viewDidAppear:">(), animated);
    performOnMainThread(std::move(completion));
}

void UIViewController::dismissViewControllerAnimatedCompletion(bool animated,
                                                               std::function<void()> completion) {
    // A controller that is presenting dismisses what it shows and stays; otherwise its presenter
    // dismisses it. With A presenting B and B presenting C, the call on B removes C, and a second
    // call on B removes B.
    std::shared_ptr<UIViewController> presenter =
        d_->presented ? std::static_pointer_cast<UIViewController>(weak_from_this().lock())
                      : d_->presenting.lock();
    if (!presenter && d_->navigationController) {
        // A controller inside a presented navigation controller dismisses that one.
        if (auto navigation = navigationController())
            navigation->dismissViewControllerAnimatedCompletion(animated, std::move(completion));
        return;
    }
    // With nothing to dismiss the call has no effect, and the completion does not run.
    if (!presenter || !presenter->d_->presented) return;
    presenter->d_->endPresentation(animated);
    performOnMainThread(std::move(completion));
}

id UIViewController::nextResponder() const {
    // Events climb from the root view to the controller, then to that view's superview if it has
    // one, else to the presenter. A view not yet loaded is not loaded for this.
    if (d_->view) {
        if (auto superview = d_->view->superview()) return superview;
    }
    if (auto presenting = d_->presenting.lock()) return presenting;
    return nullptr;
}
