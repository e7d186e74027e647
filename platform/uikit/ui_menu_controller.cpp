/*
 * Shows a bar of commands over a view and sends the chosen one to the object that accepted it.
 * Showing walks the responder chain for each item, records the accepted items with their targets,
 * then builds an overlay on the window with a bubble of buttons inside. Clicks and keys come back
 * to the controller through callbacks that carry an index into that record. Hiding clears the
 * record and the widget pointers together, and the menu counts as visible as long as the overlay
 * pointer is set.
 */
#include "platform/uikit/ui_menu_controller.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_view.h"
#include "platform/uikit/view_widget_bridge.h"

namespace {

constexpr int kRowHeight = 36;
constexpr int kArrowLength = 8;
constexpr int kArrowHalfWidth = 9;
constexpr int kCornerRadius = 8;
constexpr int kEdgeMargin = 6;
constexpr int kMaximumChainLength = 256;  // a chain longer than this is taken to loop

const char kItemStyle[] =
    "QPushButton { border: none; background: transparent; color: white; padding: 0 11px; }"
    "QPushButton:pressed { background: rgba(255, 255, 255, 50); }";

const QColor kBubbleColor(30, 30, 30, 235);

// The dark bar of item buttons, in rows when they do not fit side by side, with an arrow
// pointing at the target. It has the focus while shown: the arrow keys move the current item
// (drawn lit), Return or Enter chooses it, Escape closes the menu.
class MenuBubble : public QWidget {
  public:
    explicit MenuBubble(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    // Same order and indexes as the controller's list of shown items. The buttons are children of
    // the bubble, which owns them.
    std::vector<QPushButton*> buttons;
    size_t current = 0;
    std::function<void(size_t)> chosen;
    std::function<void()> closed;

    // Lays the buttons out in rows at most `maximumWidth` wide; the size of the bar.
    QSize arrange(int maximumWidth) {
        rows_.clear();
        int x = 0, y = 0, widest = 0;
        std::vector<QPushButton*> row;
        auto finishRow = [&] {
            rows_.push_back(row);
            widest = std::max(widest, x);
            row.clear();
            x = 0;
            y += kRowHeight;
        };
        for (QPushButton* button : buttons) {
            // A title wider than the whole bar is cut to the bar's width and so takes a row to
            // itself.
            const int width = std::min(button->sizeHint().width(), maximumWidth);
            // With a maximum of 300 and buttons of 120, 110 and 100, the first two reach 230 and
            // the third would reach 330, so it starts a second row; the bar becomes 230 by 72.
            // Testing x > 0 prevents an empty row before the first button.
            if (x > 0 && x + width > maximumWidth) finishRow();
            button->setGeometry(x, y, width, kRowHeight);
            row.push_back(button);
            x += width;
        }
        if (!row.empty()) finishRow();
        barSize_ = QSize(widest, y);
        return barSize_;
    }

    // Places the bar at `bar` (in the parent's coordinates), the arrow tip at `tip`.
    void setShape(const QRect& bar, QPointF tip, bool arrowDown) {
        // The widget is taller than the bar by the arrow's length. With the arrow on top, the
        // widget starts 8 pixels higher and the bar is drawn 8 pixels down inside it, so a bar
        // asked for at y 100 still lands there.
        const int top = arrowDown ? 0 : kArrowLength;
        setGeometry(bar.x(), bar.y() - top, bar.width(), bar.height() + kArrowLength);
        barRect_ = QRect(0, top, bar.width(), bar.height());
        // The tip becomes relative to the widget. This has to follow setGeometry, since x() and
        // y() read the new position.
        tip_ = tip - QPointF(x(), y());
        arrowDown_ = arrowDown;
        // Rows shorter than the bar are centred in it.
        int rowTop = top;
        for (const auto& row : rows_) {
            int width = 0;
            for (QPushButton* button : row) width += button->width();
            // In a bar 230 wide, a row of one 100 wide button starts at 65.
            int x = (bar.width() - width) / 2;
            for (QPushButton* button : row) {
                button->setGeometry(x, rowTop, button->width(), kRowHeight);
                x += button->width();
            }
            rowTop += kRowHeight;
        }
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(barRect_), kCornerRadius, kCornerRadius);
        // The arrow's base lies one pixel inside the bar, so the two shapes overlap and no seam
        // shows between them.
        const double baseY = arrowDown_ ? barRect_.bottom() : barRect_.top() + 1;
        QPainterPath arrow;
        arrow.moveTo(tip_.x() - kArrowHalfWidth, baseY);
        arrow.lineTo(tip_);
        arrow.lineTo(tip_.x() + kArrowHalfWidth, baseY);
        arrow.closeSubpath();
        // Bar and arrow are filled as one path because the colour is translucent: filled apart,
        // their overlap would come out darker.
        painter.fillPath(shape.united(arrow), kBubbleColor);
        if (current < buttons.size())
            painter.fillRect(buttons[current]->geometry(), QColor(255, 255, 255, 50));
        // Thin lines between the items and between the rows.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor(255, 255, 255, 60));
        for (size_t r = 0; r < rows_.size(); ++r) {
            // Starting at 1 draws a line at the left edge of each button except the first in its
            // row.
            for (size_t i = 1; i < rows_[r].size(); ++i) {
                const QRect g = rows_[r][i]->geometry();
                painter.drawLine(g.left(), g.top() + 7, g.left(), g.bottom() - 7);
            }
            if (r > 0) {
                const int y = rows_[r].front()->geometry().top();
                painter.drawLine(barRect_.left() + 6, y, barRect_.right() - 6, y);
            }
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int count = int(buttons.size());
        switch (event->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
            case Qt::Key_Backtab:
                // Adding count before the remainder keeps the value from going negative: with 3
                // items, going back from 0 gives (0 + 3 - 1) % 3 = 2, the last one.
                if (count > 0) current = size_t((int(current) + count - 1) % count);
                update();
                return;
            case Qt::Key_Right:
            case Qt::Key_Down:
            // Tab reaches this switch because focusNextPrevChild declines it; otherwise Qt would
            // use it to move the focus.
            case Qt::Key_Tab:
                if (count > 0) current = size_t((int(current) + 1) % count);
                update();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                // The callback hides the menu, so nothing in the bubble is touched after it.
                if (chosen && current < buttons.size()) chosen(current);
                return;
            case Qt::Key_Escape:
                if (closed) closed();
                return;
            default:
                event->ignore();
        }
    }
    // Tab stays in the menu.
    bool focusNextPrevChild(bool) override { return false; }

  private:
    std::vector<std::vector<QPushButton*>> rows_;
    QSize barSize_;
    QRect barRect_;
    QPointF tip_;
    bool arrowDown_ = true;
};

// The transparent layer over the window: a tap on it hides the menu.
class MenuOverlay : public uikit::OverlayWidget {
  public:
    std::function<void()> outsideTapped;
    std::function<void()> layoutChanged;

    explicit MenuOverlay(QWidget* window) : OverlayWidget(window) {}

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (outsideTapped) outsideTapped();
    }
    void relayout() override {
        if (layoutChanged) layoutChanged();
    }
};

}  // namespace

// ---- UIMenuItem

Class* UIMenuItem::objcClass() {
    static Class* const cls =
        objc_defineClass("UIMenuItem", objc_getClass("NSObject"),
                         {{"title", imp_implementationWithMethod(&UIMenuItem::title)},
                          {"action", imp_implementationWithMethod(&UIMenuItem::action)}});
    return cls;
}

UIMenuItem::UIMenuItem(std::string title, SEL action) : title_(std::move(title)), action_(action) {
    object_setClass(this, objcClass());
}

// ---- UIMenuController

struct UIMenuController::Private {
    CGRect targetRect = CGRectZero;
    std::weak_ptr<objc_object> targetView;
    std::vector<id> items;

    // One accepted item with the responder that accepted it. The target is held weakly, so an open
    // menu does not keep it alive, and the button pointer turns null when Qt deletes the button.
    struct Shown {
        std::shared_ptr<UIMenuItem> item;
        std::weak_ptr<objc_object> target;
        QPointer<QPushButton> button;
    };
    std::vector<Shown> shown;
    // If the window is destroyed and takes the overlay with it, this turns null by itself and the
    // menu no longer counts as visible.
    QPointer<MenuOverlay> overlay;
    QPointer<MenuBubble> bubble;
    QPointer<QWidget> anchorWidget;

    void layout();
};

// Works out the bar and arrow from the current sizes. It runs when the menu is shown and again
// whenever the overlay reports a layout change, so it must give a full result each time.
void UIMenuController::Private::layout() {
    if (!overlay || !bubble) return;
    QRect target = uikit::toQRect(targetRect);
    // The rectangle is in the view's coordinates; only its corner is moved to the window's, and
    // its size stays.
    if (anchorWidget && overlay->parentWidget())
        target.moveTopLeft(anchorWidget->mapTo(overlay->parentWidget(), target.topLeft()));
    const QRect bounds =
        overlay->rect().adjusted(kEdgeMargin, kEdgeMargin, -kEdgeMargin, -kEdgeMargin);
    // The width passed on is at least 1, even in a window narrower than its margins.
    const QSize size = bubble->arrange(std::max(1, bounds.width()));
    const double centerX = target.x() + targetRect.size.width / 2;
    // Above the target when there is room, else below it.
    const bool above = target.top() - kArrowLength - size.height() >= bounds.top();
    // Below the target, the bar is also held inside the bottom margin, even if it then covers part
    // of the target. The + 1 is there because QRect's bottom() is the last row inside, not the
    // edge after it.
    const int y = above ? target.top() - kArrowLength - size.height()
                        : std::min(bounds.bottom() + 1 - size.height(),
                                   int(target.y() + targetRect.size.height) + kArrowLength);
    // The upper limit is never less than the lower one, as std::clamp requires; a bar too wide for
    // the space starts at the left margin.
    const int x = std::clamp(int(centerX - size.width() / 2.0), bounds.left(),
                             std::max(bounds.left(), bounds.right() + 1 - size.width()));
    const QRect bar(x, y, size.width(), size.height());
    // The tip follows the target's centre but stays 17 pixels (corner radius 8 plus half arrow 9)
    // from each end, so the arrow's base does not run into a rounded corner.
    const double tipX = std::clamp(centerX, double(bar.left() + kCornerRadius + kArrowHalfWidth),
                                   double(bar.right() + 1 - kCornerRadius - kArrowHalfWidth));
    const QPointF tip(tipX, above ? bar.bottom() + 1 + kArrowLength : bar.top() - kArrowLength);
    bubble->setShape(bar, tip, above);
    bubble->show();
}

Class* UIMenuController::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIMenuController", objc_getClass("NSObject"),
        {{"isMenuVisible", imp_implementationWithMethod(&UIMenuController::isMenuVisible)}});
    return cls;
}

std::shared_ptr<UIMenuController> UIMenuController::sharedMenuController() {
    // Never destroyed: its widgets must not outlive the application object at exit.
    static auto* const shared =
        new std::shared_ptr<UIMenuController>(std::make_shared<UIMenuController>());
    return *shared;
}

UIMenuController::UIMenuController() : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
}

UIMenuController::~UIMenuController() { uikit::retireWidget(d_->overlay); }

void UIMenuController::setTargetRectInView(CGRect rect, std::shared_ptr<UIView> view) {
    d_->targetRect = rect;
    // Held weakly: if the view is gone by the time the menu is to be shown, nothing appears.
    d_->targetView = view;
}

void UIMenuController::setMenuItems(std::vector<id> items) {
    d_->items.clear();
    // This filter is what allows the plain static casts to UIMenuItem when the menu is shown. A
    // menu already on screen has its own list and does not change.
    for (id& item : items)
        if (std::dynamic_pointer_cast<UIMenuItem>(item)) d_->items.push_back(std::move(item));
}

const std::vector<id>& UIMenuController::menuItems() const { return d_->items; }

void UIMenuController::setMenuVisibleAnimated(bool visible, bool) {
    // An open menu is taken down first, so showing twice rebuilds it with fresh targets instead of
    // stacking a second overlay.
    hideMenu();
    if (!visible) return;
    auto view = std::static_pointer_cast<UIView>(d_->targetView.lock());
    if (!view || !view->widget()) return;
    QWidget* window = uikit::shownWindowOf(view->widget());
    if (!window) return;

    static SEL canPerform = selector<"canPerformAction:withSender:">();
    static SEL next = selector<"nextResponder">();
    std::vector<Private::Shown> shown;
    for (const id& object : d_->items) {
        auto item = std::static_pointer_cast<UIMenuItem>(object);
        // Each item starts again from the view, so different items can end up with different
        // targets: if the view refuses one and its next responder accepts it, that responder gets
        // the action.
        id responder = view;
        for (int step = 0; responder && step < kMaximumChainLength; ++step) {
            // A responder without this method is passed over, not counted as a refusal for the
            // whole chain.
            if (respondsToSelector(responder, canPerform) &&
                msgSend<bool>(responder, canPerform, item->action(), id())) {
                // Items that no responder accepts are left out, so an index into shown can differ
                // from the index into the item list.
                shown.push_back({item, responder, nullptr});
                break;
            }
            responder =
                respondsToSelector(responder, next) ? msgSend<id>(responder, next) : nullptr;
        }
    }
    if (shown.empty()) return;

    auto* overlay = new MenuOverlay(window);
    auto* bubble = new MenuBubble(overlay);
    // The callbacks live in the widgets and hold the controller weakly; once it is gone they do
    // nothing.
    std::weak_ptr<objc_object> weakSelf = weak_from_this();
    for (size_t i = 0; i < shown.size(); ++i) {
        auto* button = new QPushButton(uikit::toQString(shown[i].item->title()), bubble);
        button->setFont(uikit::systemFont(14));
        button->setStyleSheet(kItemStyle);
        // A button that took the focus on a click would draw the arrow keys away from the bubble.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, [weakSelf, i] {
            if (auto self = std::static_pointer_cast<UIMenuController>(weakSelf.lock()))
                self->choose(i);
        });
        shown[i].button = button;
        bubble->buttons.push_back(button);
    }
    overlay->outsideTapped = [weakSelf] {
        if (auto self = std::static_pointer_cast<UIMenuController>(weakSelf.lock()))
            self->hideMenu();
    };
    // Escape and a tap outside share one callback.
    bubble->closed = overlay->outsideTapped;
    bubble->chosen = [weakSelf](size_t index) {
        if (auto self = std::static_pointer_cast<UIMenuController>(weakSelf.lock()))
            self->choose(index);
    };
    overlay->layoutChanged = [weakSelf] {
        if (auto self = std::static_pointer_cast<UIMenuController>(weakSelf.lock()))
            self->d_->layout();
    };
    // The record and the pointers must be in place before layout(), which returns at once without
    // an overlay and a bubble, and before the overlay can report a layout change.
    d_->shown = std::move(shown);
    d_->overlay = overlay;
    d_->bubble = bubble;
    d_->anchorWidget = view->widget();
    d_->layout();
    overlay->present();
    overlay->takeFocus(bubble);
}

bool UIMenuController::isMenuVisible() const { return d_->overlay != nullptr; }

std::vector<std::string> UIMenuController::visibleItemTitles() const {
    std::vector<std::string> titles;
    if (!isMenuVisible()) return titles;
    for (const auto& shown : d_->shown) titles.push_back(shown.item->title());
    return titles;
}

std::vector<QAbstractButton*> UIMenuController::itemButtons() const {
    std::vector<QAbstractButton*> buttons;
    if (!isMenuVisible()) return buttons;
    for (const auto& shown : d_->shown) buttons.push_back(shown.button);
    return buttons;
}

// Also runs when no menu is up, since each call to show or hide starts here.
void UIMenuController::hideMenu() {
    uikit::retireWidget(d_->overlay);
    d_->overlay = nullptr;
    d_->bubble = nullptr;
    d_->shown.clear();
}

void UIMenuController::choose(size_t index) {
    // Turns away an index that arrives after the list has been cleared.
    if (index >= d_->shown.size()) return;
    // A copy, because hideMenu empties the list that holds the entry.
    const Private::Shown chosen = d_->shown[index];
    // Hiding comes before the action is sent, so an action that opens the menu again does not have
    // its new menu closed here.
    hideMenu();
    // The target may have gone away while the menu was open; the choice then only closes the menu.
    id target = chosen.target.lock();
    if (!target) return;
    const SEL action = chosen.item->action();
    const std::string name = sel_getName(action);
    if (!name.empty() && name.back() == ':')
        msgSend(target, action, id(weak_from_this().lock()));
    else
        msgSend(target, action);
}
