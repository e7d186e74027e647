/*
 * Shows a stack of view controllers one at a time, the last in the stack being the one on screen,
 * under a bar of Qt widgets. The stack vector decides everything: push and pop change it and then
 * call showTop, which swaps the content view and has updateNavigationBar derive the title and
 * buttons from the new top. shownTop and the two shown items remember what is on screen, so that a
 * refresh replaces only what differs. Until loadView has built the layout and the bar, showTop
 * returns at once, so the stack can be filled beforehand.
 */
#include "platform/uikit/ui_navigation_controller.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_bar_button_item.h"
#include "platform/uikit/ui_window.h"
#include "platform/uikit/view_widget_bridge.h"

namespace {

constexpr int kBarHeight = 44;
constexpr int kBarMargin = 8;

const char kBarButtonStyle[] =
    "QPushButton { border: none; background: transparent; color: #007aff; padding: 0 6px; }"
    "QPushButton:pressed { color: rgba(0, 122, 255, 90); }"
    "QPushButton:disabled { color: rgba(0, 0, 0, 64); }";

// The bar: a back button or the left button at the left, the title in the middle, the right
// button.
class NavigationBar : public QWidget {
  public:
    explicit NavigationBar(QWidget* parent) : QWidget(parent), title_(new QLabel(this)) {
        setFixedHeight(kBarHeight);
        title_->setFont(uikit::systemFont(17, true));
        title_->setAlignment(Qt::AlignCenter);
        title_->setTextFormat(Qt::PlainText);
    }

    void setTitle(const QString& title) {
        // The full text is kept apart from the label, which may hold a shortened one, so that a
        // wider bar can show more of it again.
        fullTitle_ = title;
        layoutBar();
    }
    QString title() const { return fullTitle_; }

    // Replaces the button on one side (null: none); the old one is retired.
    void setButton(bool right, QPushButton* button) {
        QPointer<QPushButton>& slot = right ? right_ : left_;
        if (slot == button) return;
        uikit::retireWidget(slot);
        slot = button;
        if (button) {
            button->setParent(this);
            button->setStyleSheet(kBarButtonStyle);
            button->setCursor(Qt::PointingHandCursor);
            button->setFocusPolicy(Qt::NoFocus);
            // A child added to a parent that is already on screen stays hidden until it is shown
            // explicitly.
            button->show();
        }
        layoutBar();
    }
    QPushButton* button(bool right) const { return right ? right_ : left_; }

    void layoutBar() {
        const int leftWidth = left_ ? left_->sizeHint().width() : 0;
        const int rightWidth = right_ ? right_->sizeHint().width() : 0;
        if (left_) left_->setGeometry(kBarMargin, 0, leftWidth, kBarHeight);
        if (right_)
            right_->setGeometry(width() - kBarMargin - rightWidth, 0, rightWidth, kBarHeight);
        // Both sides reserve the wider button's width, which centres the title in the bar and not
        // in the gap between the buttons. With a width of 320 and buttons of 60 and 40, side is 60
        // + 16 = 76 and the title gets 168, from 76 to 244, around the middle at 160.
        const int side = std::max(leftWidth, rightWidth) + 2 * kBarMargin;
        const int titleWidth = std::max(0, width() - 2 * side);
        title_->setGeometry(side, 0, titleWidth, kBarHeight);
        title_->setText(title_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, titleWidth));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(248, 248, 248));
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(178, 178, 178));
    }
    void resizeEvent(QResizeEvent*) override { layoutBar(); }

  private:
    QLabel* title_;
    QString fullTitle_;
    QPointer<QPushButton> left_;
    QPointer<QPushButton> right_;
};

// Marks the bar's right button when its item is in the done style.
constexpr const char* kDoneButtonProperty = "_quarvelDoneButton";

// Return and Enter that the content leaves unused press the right button when it is in the
// done style and enabled, as the default button of a desktop dialog.
class DoneButtonKeys : public QObject {
  public:
    // Being a child of the view, the filter is deleted along with it. The bar is another child of
    // that view and may go first, hence the QPointer.
    DoneButtonKeys(QWidget* view, NavigationBar* bar) : QObject(view), bar_(bar) {
        view->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A key press that the focused child ignores travels up to the container view, where this
        // filter meets it. True ends it here, false lets the view have it.
        if (event->type() != QEvent::KeyPress || !bar_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so that one is masked out; with Shift,
        // Ctrl or another modifier the key is left alone.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Looked up at each press, because showItem puts a new button in the bar when the item
        // changes.
        QPushButton* button = bar_->button(true);
        if (!button || !button->isEnabled() || !button->property(kDoneButtonProperty).toBool())
            return false;
        button->click();
        return true;
    }

  private:
    QPointer<NavigationBar> bar_;
};

}  // namespace

struct UINavigationController::Private {
    std::vector<std::shared_ptr<UIViewController>> stack;
    QPointer<NavigationBar> bar;
    QVBoxLayout* layout = nullptr;  // owned by the view's widget
    // A null left item means either an empty side or the back button, which has no item; the bar's
    // button tells the two apart.
    std::shared_ptr<UIBarButtonItem> shownLeftItem, shownRightItem;
    // Held here so that its view can still be taken out after the controller has left the stack.
    std::shared_ptr<UIViewController> shownTop;
};

Class* UINavigationController::objcClass() {
    static Class* const cls =
        objc_defineClass("UINavigationController", UIViewController::objcClass());
    return cls;
}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root)
    : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    if (root) {
        root->setNavigationControllerPointer(this);
        d_->stack.push_back(std::move(root));
    }
}

UINavigationController::~UINavigationController() {
    // The controllers hold a bare pointer back and can outlive this object through other owners,
    // so it is cleared. One that by now points to another navigation controller is left as it is.
    for (const auto& controller : d_->stack)
        if (controller->navigationControllerPointer() == this)
            controller->setNavigationControllerPointer(nullptr);
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return d_->stack.empty() ? nullptr : d_->stack.back();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::viewControllers() const {
    return d_->stack;
}

void UINavigationController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    view->setBackgroundColor(UIColor::whiteColor());
    d_->layout = new QVBoxLayout(view->widget());
    d_->layout->setContentsMargins(0, 0, 0, 0);
    d_->layout->setSpacing(0);
    d_->bar = new NavigationBar(view->widget());
    d_->layout->addWidget(d_->bar);
    new DoneButtonKeys(view->widget(), d_->bar);
    // showTop does nothing while the view is not loaded, so the view is set before the call that
    // fills it.
    setView(view);
    showTop();
}

void UINavigationController::showTop() {
    if (!isViewLoaded() || !d_->layout) return;
    auto container = view();
    auto top = topViewController();
    // The old view is removed only while it still sits in this container, since it may have been
    // moved elsewhere in the meantime.
    if (d_->shownTop && d_->shownTop != top && d_->shownTop->isViewLoaded() &&
        d_->shownTop->view()->superview() == container)
        d_->shownTop->view()->removeFromSuperview();
    d_->shownTop = top;
    if (top) {
        auto content = top->view();
        if (content && content->superview() != container) {
            container->addSubview(content);
            // The stretch factor of 1 gives the content the height left under the bar, whose own
            // height is fixed.
            d_->layout->addWidget(content->widget(), 1);
        }
    }
    updateNavigationBar();
}

void UINavigationController::updateNavigationBar() {
    NavigationBar* bar = d_->bar;
    if (!bar) return;
    auto top = topViewController();
    std::shared_ptr<UINavigationItem> item = top ? top->navigationItem() : nullptr;
    std::string title = item ? item->title() : std::string();
    // The navigation item's title comes first; the controller's own title stands in when that is
    // empty.
    if (title.empty() && top) title = top->title();
    bar->setTitle(uikit::toQString(title));

    showItem(true, item ? item->rightBarButtonItem() : nullptr);
    // The top controller's own left button takes the place of the back button.
    auto left = item ? item->leftBarButtonItem() : nullptr;
    // With fewer than two controllers there is nothing to go back to. showItem then gets a null
    // item and clears a back button left over from a deeper stack.
    if (left || d_->stack.size() < 2) {
        showItem(false, left);
        return;
    }
    // A new back button is needed only when an item's button holds the left side or nothing does.
    // Otherwise the button there is already the back button and just gets a new label below.
    if (d_->shownLeftItem || !bar->button(false)) {
        d_->shownLeftItem = nullptr;
        auto* back = new QPushButton;
        back->setFont(uikit::systemFont(17));
        // The click handler holds the controller weakly, so it neither keeps it alive nor touches
        // it once it is gone.
        std::weak_ptr<objc_object> weakSelf = weak_from_this();
        QObject::connect(back, &QPushButton::clicked, [weakSelf] {
            if (auto self = std::static_pointer_cast<UINavigationController>(weakSelf.lock()))
                self->popViewControllerAnimated(true);
        });
        bar->setButton(false, back);
    }
    // At least two entries exist here, so the index is valid. With the titles Mail, Inbox and
    // Message the size is 3, index 1 is Inbox, and that is the name after the arrow.
    const auto& previous = d_->stack[d_->stack.size() - 2];
    const std::string back = previous->title().empty() ? "Back" : previous->title();
    bar->button(false)->setText(QString::fromUtf8("\u2039 ") + uikit::toQString(back));
    // The new text changes the button's size hint, so the bar has to be laid out again after
    // setText.
    bar->layoutBar();
}

void UINavigationController::showItem(bool right, const std::shared_ptr<UIBarButtonItem>& item) {
    NavigationBar* bar = d_->bar;
    std::shared_ptr<UIBarButtonItem>& shown = right ? d_->shownRightItem : d_->shownLeftItem;
    QAbstractButton* itemButton = item ? item->button() : nullptr;
    // Comparing the item alone is not enough: a back button has no item, so a null item would seem
    // to be shown already and the button would stay. The second test sees that a button is there
    // and goes on to remove it.
    if (item == shown && itemButton == bar->button(right)) return;
    shown = item;
    QPushButton* button = nullptr;
    if (item) {
        button = new QPushButton(uikit::toQString(item->title()));
        button->setFont(uikit::systemFont(17, item->style() == UIBarButtonItemStyleDone));
        button->setProperty(kDoneButtonProperty, item->style() == UIBarButtonItemStyleDone);
        // The bar's shown item is the strong reference; the button's handler needs only a weak
        // one.
        std::weak_ptr<objc_object> weakItem = item;
        QObject::connect(button, &QPushButton::clicked, [weakItem] {
            if (auto tapped = std::static_pointer_cast<UIBarButtonItem>(weakItem.lock()))
                tapped->sendAction();
        });
        item->attachButton(button);
    }
    bar->setButton(right, button);
}

// The views are swapped at once; `animated` is only passed on in the messages.
void UINavigationController::pushViewControllerAnimated(
    std::shared_ptr<UIViewController> controller, bool animated) {
    // A controller can stand in the stack only once, so pushing it again, or pushing null, changes
    // nothing.
    if (!controller || std::find(d_->stack.begin(), d_->stack.end(), controller) != d_->stack.end())
        return;
    // Read once, so that the messages before and after the swap come in pairs. While the container
    // is not visible none are sent from here; the top controller gets its own when the container
    // appears.
    const bool shown = isViewLoaded() && view()->widget()->isVisible();
    auto previous = topViewController();
    // Set before the messages and before showTop, so the controller can already reach its
    // navigation controller when viewWillAppear: runs.
    controller->setNavigationControllerPointer(this);
    if (shown && previous) msgSend(previous, selector<"viewWillDisappear:">(), animated);
    if (shown) msgSend(controller, selector<"viewWillAppear:">(), animated);
    d_->stack.push_back(controller);
    showTop();
    if (shown && previous) msgSend(previous, selector<"viewDidDisappear:">(), animated);
    if (shown) msgSend(controller, selector<"viewDidAppear:">(), animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (d_->stack.size() < 2) return nullptr;
    const bool shown = isViewLoaded() && view()->widget()->isVisible();
    // These copies keep both controllers alive through the messages, even after the stack has let
    // go of the popped one.
    auto popped = d_->stack.back();
    auto next = d_->stack[d_->stack.size() - 2];
    if (shown) msgSend(popped, selector<"viewWillDisappear:">(), animated);
    if (shown) msgSend(next, selector<"viewWillAppear:">(), animated);
    d_->stack.pop_back();
    showTop();
    // The pointer may have changed during the messages above, for instance by a push onto another
    // navigation controller; only one that still points here is cleared.
    if (popped->navigationControllerPointer() == this)
        popped->setNavigationControllerPointer(nullptr);
    if (shown) msgSend(popped, selector<"viewDidDisappear:">(), animated);
    if (shown) msgSend(next, selector<"viewDidAppear:">(), animated);
    return popped;
}

// This and the three methods below cover the container itself coming and going, while push and pop
// cover a change of the top in a visible container. The base class acts first, then the top
// controller.
void UINavigationController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto top = topViewController()) msgSend(top, selector<"viewWillAppear:">(), animated);
}

void UINavigationController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (auto top = topViewController()) msgSend(top, selector<"viewDidAppear:">(), animated);
}

void UINavigationController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (auto top = topViewController()) msgSend(top, selector<"viewWillDisappear:">(), animated);
}

void UINavigationController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (auto top = topViewController()) msgSend(top, selector<"viewDidDisappear:">(), animated);
}

// Gives the full title even where the label shows it shortened, and an empty string before
// loadView has made the bar.
std::string UINavigationController::navigationBarTitle() const {
    return d_->bar ? uikit::toStdString(d_->bar->title()) : std::string();
}

QWidget* UINavigationController::navigationBar() const { return d_->bar; }
