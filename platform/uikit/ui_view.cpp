/*
 * Keeps a tree of views in step with a tree of Qt widgets: background, hidden state and
 * interaction are recorded in Private and then applied to the widget if there is one. Ownership
 * runs downward through the shared pointers in `subviews`, while `superview` and `owner` are raw
 * back pointers that must be cleared before their target dies. The frame has no copy here: it is
 * read from the widget's geometry. Events climb the other way, through nextResponder().
 */
#include "platform/uikit/ui_view.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/uikit/ui_window.h"
#include "platform/uikit/view_widget_bridge.h"

struct UIView::Private {
    explicit Private(QWidget* widget) : widget(widget) {}

    uikit::ViewWidget widget;     // first, so that it goes last, after the subviews
    UIView* superview = nullptr;  // not owning: the superview holds this view
    std::vector<std::shared_ptr<UIView>> subviews;
    UIViewController* owner = nullptr;  // the controller whose root view this is; it clears this
    UIColor background = UIColor::clearColor();
    bool hidden = false;
    bool interaction = true;
};

Class* UIView::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIView", UIResponder::objcClass(),
        {{"removeFromSuperview", imp_implementationWithMethod(&UIView::removeFromSuperview)},
         {"setHidden:", imp_implementationWithMethod(&UIView::setHidden)},
         {"isHidden", imp_implementationWithMethod(&UIView::isHidden)},
         {"setNeedsDisplay", imp_implementationWithMethod(&UIView::setNeedsDisplay)}});
    return cls;
}

UIView::UIView(CGRect frame) : UIView(new QWidget, frame) {}

UIView::UIView(QWidget* widget, CGRect frame) : d_(std::make_unique<Private>(widget)) {
    // Subclass constructors run after this one and can set their own class, which then replaces
    // this one.
    object_setClass(this, objcClass());
    widget->setGeometry(uikit::toQRect(frame));
}

UIView::~UIView() {
    // A subview that is also held elsewhere outlives this view, and its raw back pointer would
    // dangle.
    for (const auto& subview : d_->subviews) subview->d_->superview = nullptr;
}

QWidget* UIView::widget() const { return d_->widget.get(); }

CGRect UIView::frame() const {
    return widget() ? uikit::toCGRect(widget()->geometry()) : CGRectZero;
}

void UIView::setFrame(CGRect frame) {
    if (widget()) widget()->setGeometry(uikit::toQRect(frame));
}

CGRect UIView::bounds() const {
    CGRect rect = frame();
    return CGRectMake(0, 0, rect.size.width, rect.size.height);
}

CGPoint UIView::center() const {
    CGRect rect = frame();
    return CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect));
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    std::shared_ptr<UIView> keep = view;
    // Leaving the old superview first keeps a view in one list only. Adding A again to [A, B, C]
    // gives [B, C, A], and raise() below puts its widget on top to match.
    view->removeFromSuperview();
    view->d_->superview = this;
    d_->subviews.push_back(view);
    QWidget* child = view->widget();
    if (child && widget()) {
        uikit::placeViewWidget(child, widget());
        // Qt hides a widget that gets a new parent, so visibility is set again from the recorded
        // flag.
        child->setVisible(!view->d_->hidden);
        child->raise();
    }
}

void UIView::removeFromSuperview() {
    UIView* parent = d_->superview;
    if (!parent) return;
    // The superview may hold the last reference.
    id keep = weak_from_this().lock();
    d_->superview = nullptr;
    auto& siblings = parent->d_->subviews;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& view) { return view.get() == this; }),
                   siblings.end());
    uikit::takeOutViewWidget(widget());
}

std::shared_ptr<UIView> UIView::superview() const {
    if (!d_->superview) return nullptr;
    return std::static_pointer_cast<UIView>(d_->superview->weak_from_this().lock());
}

const std::vector<std::shared_ptr<UIView>>& UIView::subviews() const { return d_->subviews; }

std::shared_ptr<UIWindow> UIView::window() const {
    const UIView* top = this;
    while (top->d_->superview) top = top->d_->superview;
    // Only the topmost view is tested, so a detached tree gives null and a window gives itself.
    auto* window = dynamic_cast<const UIWindow*>(top);
    if (!window) return nullptr;
    return std::static_pointer_cast<UIWindow>(
        std::const_pointer_cast<objc_object>(window->weak_from_this().lock()));
}

void UIView::setBackgroundColor(UIColor color) {
    d_->background = color;
    if (!widget()) return;
    QPalette palette = widget()->palette();
    palette.setColor(QPalette::Window, uikit::toQColor(color));
    widget()->setPalette(palette);
    // Qt fills a child widget with its Window colour only when auto-fill is on. At alpha 0 it
    // stays off, so what lies behind shows through.
    widget()->setAutoFillBackground(color.alpha > 0);
}

UIColor UIView::backgroundColor() const { return d_->background; }

void UIView::setHidden(bool hidden) {
    d_->hidden = hidden;
    if (!widget()) return;
    // Qt would open a widget without a parent as a window of its own, so a detached view only
    // records the flag; addSubview() applies it later.
    if (hidden)
        widget()->hide();
    else if (widget()->parentWidget() || dynamic_cast<UIWindow*>(this))
        widget()->show();
}

bool UIView::isHidden() const { return d_->hidden; }

void UIView::setUserInteractionEnabled(bool enabled) {
    d_->interaction = enabled;
    // The attribute covers child widgets too, so clicks on the whole subtree fall to what lies
    // beneath.
    if (widget()) widget()->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

bool UIView::isUserInteractionEnabled() const { return d_->interaction; }

void UIView::setNeedsDisplay() {
    if (widget()) widget()->update();
}

UIViewController* UIView::ownerController() const { return d_->owner; }

void UIView::setOwnerController(UIViewController* controller) { d_->owner = controller; }

id UIView::nextResponder() const {
    // The controller comes before the superview; its own nextResponder() then goes on to that
    // superview.
    if (d_->owner) return d_->owner->weak_from_this().lock();
    if (d_->superview) return d_->superview->weak_from_this().lock();
    return nullptr;
}
