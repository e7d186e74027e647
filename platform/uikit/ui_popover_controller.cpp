/*
 * Shows a view controller's view in a bubble with an arrow that points at a rectangle of some
 * other view. Presenting puts an overlay over the window and a panel inside it, installs the
 * content there, and has placeContent compute the geometry through place; the same path runs again
 * when the overlay is laid out anew or the content size changes. Presses outside the shape and
 * Escape end in tappedOutside, which asks the delegate before closing. While shown, the popover
 * holds a reference to itself, which close gives up, so callers need not keep one.
 */
#include "platform/uikit/ui_popover_controller.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_view.h"
#include "platform/uikit/ui_view_controller.h"
#include "platform/uikit/view_widget_bridge.h"

namespace {

constexpr int kArrowLength = 13;
constexpr int kArrowHalfWidth = 14;
constexpr int kCornerRadius = 10;
constexpr int kShadow = 14;     // room around the bubble for its shadow
constexpr int kEdgeMargin = 8;  // the bubble keeps this far from the window's edges
// The least room a bubble is shrunk to fit; with less than this it keeps its size.
constexpr int kMinimumRoom = 120;

// The bubble: a rounded rectangle with the arrow on one side, drawn with a soft shadow.
class PopoverPanel : public QWidget {
  public:
    std::function<void()> outsideTapped;
    QWidget* contentHost;

    explicit PopoverPanel(QWidget* parent) : QWidget(parent), contentHost(new QWidget(this)) {
        auto* layout = new QVBoxLayout(contentHost);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // `bubble` and `tip` in the panel's coordinates.
    void setShape(const QRect& bubble, QPointF tip, int64_t direction) {
        bubble_ = bubble;
        tip_ = tip;
        direction_ = direction;
        contentHost->setGeometry(bubble);
        // A mask is in the widget's own coordinates, so the path starts at the origin and not at
        // the bubble's position. It cuts off the content's corners, which would otherwise cover
        // the rounded ones painted beneath.
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(bubble.size())), kCornerRadius,
                               kCornerRadius);
        contentHost->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = path();
        // Seven strokes, from 28 down to 4 wide, are painted over each other with a faint black.
        // Near the outline all of them overlap and further out fewer do, so the shadow fades. The
        // widest reaches 14 to each side, which is kShadow. What falls inside the shape is covered
        // by the white fill afterwards.
        for (int width = kShadow * 2; width > 0; width -= 4) {
            QPainterPathStroker stroker;
            stroker.setWidth(width);
            stroker.setJoinStyle(Qt::RoundJoin);
            painter.fillPath(stroker.createStroke(shape.translated(0, 3)).united(shape),
                             QColor(0, 0, 0, 10));
        }
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 50), 1));
        painter.drawPath(shape);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The panel is larger than the shape by the shadow and the strips beside the arrow, and a
        // press there counts as outside. A press on the shape ends here, so it does not travel on
        // to the overlay, which would dismiss the popover.
        if (!path().contains(event->position()) && outsideTapped) outsideTapped();
    }

  private:
    QPainterPath path() const {
        QPainterPath bubble;
        // Moved in by half a pixel so that the outline, 1 wide, falls on whole pixels and stays
        // sharp.
        bubble.addRoundedRect(QRectF(bubble_).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                              kCornerRadius);
        if (!direction_) return bubble;
        QPolygonF arrow;
        const bool vertical =
            direction_ == UIPopoverArrowDirectionUp || direction_ == UIPopoverArrowDirectionDown;
        // The arrow's base lies a little inside the bubble so the two join without a seam.
        const double inset = 2;
        if (vertical) {
            // QRect's bottom() is the last row inside, so 1 is added to get the edge. With a top
            // of 0 and a height of 100, bottom() is 99, the edge is 100 and the arrow's base lies
            // at 98.
            const double baseY = direction_ == UIPopoverArrowDirectionUp
                                     ? bubble_.top() + inset
                                     : bubble_.bottom() + 1 - inset;
            arrow << QPointF(tip_.x() - kArrowHalfWidth, baseY) << tip_
                  << QPointF(tip_.x() + kArrowHalfWidth, baseY);
        } else {
            const double baseX = direction_ == UIPopoverArrowDirectionLeft
                                     ? bubble_.left() + inset
                                     : bubble_.right() + 1 - inset;
            arrow << QPointF(baseX, tip_.y() - kArrowHalfWidth) << tip_
                  << QPointF(baseX, tip_.y() + kArrowHalfWidth);
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(arrow);
        arrowPath.closeSubpath();
        return bubble.united(arrowPath);
    }

    QRect bubble_;
    QPointF tip_;
    int64_t direction_ = 0;
};

// The transparent layer over the window behind the panel: a tap on it is a tap outside, and so
// is Escape that the content leaves unused.
class PopoverOverlay : public uikit::OverlayWidget {
  public:
    std::function<void()> outsideTapped;
    std::function<void()> layoutChanged;

    explicit PopoverOverlay(QWidget* window) : OverlayWidget(window) {}

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (outsideTapped) outsideTapped();
    }
    // Other keys are ignored explicitly, so that Qt offers them to the parent widget.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && outsideTapped)
            outsideTapped();
        else
            event->ignore();
    }
    void relayout() override {
        if (layoutChanged) layoutChanged();
    }
};

// The result of place, in the coordinates of its anchor and bounds. `direction` is the way the
// arrow points, so with Up the bubble lies below the anchor.
struct Placement {
    int64_t direction = 0;
    QRect bubble;
    QPointF tip;
};

// Where the bubble of `size` goes next to `anchor` inside `bounds`, with the arrow on one of
// the permitted sides: the first that has room for it, else the one with the most room.
Placement place(const QRect& anchor, QSize size, const QRect& bounds, int64_t permitted) {
    // A mask without a usable direction is taken as all of them, so the loop below finds at least
    // one option and `chosen` is not null after it.
    if ((permitted & UIPopoverArrowDirectionAny) == 0) permitted = UIPopoverArrowDirectionAny;
    // Keeping the size within bounds also keeps the lower limit of the origin clamps below from
    // passing the upper one, which std::clamp requires.
    size = size.boundedTo(bounds.size());
    const QPointF center = QRectF(anchor).center();
    struct Option {
        int64_t direction;
        int room;
        int needed;
    };
    // Room is measured from the anchor's edge plus the arrow to the edge of bounds. Take bounds of
    // 784 x 584 at (8, 8), an anchor of 50 x 40 at (100, 400) and a size of 320 x 480: Up has 592
    // - 453 = 139 and Down 400 - 13 - 8 = 379, both short of 480, while Left has 792 - 163 = 629
    // for 320 and is chosen.
    const Option options[] = {
        {UIPopoverArrowDirectionUp, bounds.bottom() + 1 - (anchor.bottom() + 1 + kArrowLength),
         size.height()},
        {UIPopoverArrowDirectionDown, anchor.top() - kArrowLength - bounds.top(), size.height()},
        {UIPopoverArrowDirectionLeft, bounds.right() + 1 - (anchor.right() + 1 + kArrowLength),
         size.width()},
        {UIPopoverArrowDirectionRight, anchor.left() - kArrowLength - bounds.left(), size.width()},
    };
    const Option* chosen = nullptr;
    for (const Option& option : options) {
        if (!(permitted & option.direction)) continue;
        if (option.room >= option.needed) {
            chosen = &option;
            break;
        }
        // Remembered in case no side is large enough; on a tie the earlier one stays.
        if (!chosen || option.room > chosen->room) chosen = &option;
    }
    Placement placement;
    placement.direction = chosen->direction;
    const bool vertical = chosen->direction == UIPopoverArrowDirectionUp ||
                          chosen->direction == UIPopoverArrowDirectionDown;
    // Too little room: shrink to what there is, unless that would leave too little to use (the
    // bubble then overlaps the anchor instead).
    if (chosen->room < chosen->needed && chosen->room >= kMinimumRoom) {
        if (vertical)
            size.setHeight(chosen->room);
        else
            size.setWidth(chosen->room);
    }
    QPoint origin;
    switch (chosen->direction) {
        case UIPopoverArrowDirectionUp:
            origin =
                QPoint(int(center.x() - size.width() / 2.0), anchor.bottom() + 1 + kArrowLength);
            break;
        case UIPopoverArrowDirectionDown:
            origin = QPoint(int(center.x() - size.width() / 2.0),
                            anchor.top() - kArrowLength - size.height());
            break;
        case UIPopoverArrowDirectionLeft:
            origin =
                QPoint(anchor.right() + 1 + kArrowLength, int(center.y() - size.height() / 2.0));
            break;
        default:
            origin = QPoint(anchor.left() - kArrowLength - size.width(),
                            int(center.y() - size.height() / 2.0));
            break;
    }
    // Centring on the anchor can push the bubble past an edge, so it is moved back inside. In the
    // example with Left, the centre at 420 gives a top of 420 - 240 = 180, which is limited to 592
    // - 480 = 112.
    origin.setX(std::clamp(origin.x(), bounds.left(), bounds.right() + 1 - size.width()));
    origin.setY(std::clamp(origin.y(), bounds.top(), bounds.bottom() + 1 - size.height()));
    placement.bubble = QRect(origin, size);
    const QRect& b = placement.bubble;
    // The arrow's middle stays this far, 10 + 14 = 24, from the bubble's ends, so that its base
    // does not run into a rounded corner.
    const double inset = kCornerRadius + kArrowHalfWidth;
    // A side shorter than 48 leaves no valid range for the tip. The limits then cross, which
    // std::clamp does not allow, and the middle is used.
    auto along = [&](double value, double low, double high) {
        return low > high ? (low + high) / 2 : std::clamp(value, low, high);
    };
    // The tip follows the anchor's centre and not the bubble's, so the arrow still points at the
    // anchor after the bubble was moved. In the example it lands at (150, 420), on the anchor's
    // right edge.
    switch (chosen->direction) {
        case UIPopoverArrowDirectionUp:
            placement.tip = QPointF(along(center.x(), b.left() + inset, b.right() + 1 - inset),
                                    b.top() - kArrowLength);
            break;
        case UIPopoverArrowDirectionDown:
            placement.tip = QPointF(along(center.x(), b.left() + inset, b.right() + 1 - inset),
                                    b.bottom() + 1 + kArrowLength);
            break;
        case UIPopoverArrowDirectionLeft:
            placement.tip = QPointF(b.left() - kArrowLength,
                                    along(center.y(), b.top() + inset, b.bottom() + 1 - inset));
            break;
        default:
            placement.tip = QPointF(b.right() + 1 + kArrowLength,
                                    along(center.y(), b.top() + inset, b.bottom() + 1 - inset));
            break;
    }
    return placement;
}

}  // namespace

struct UIPopoverController::Private {
    std::shared_ptr<UIViewController> content;
    CGSize contentSize{320, 480};
    std::weak_ptr<objc_object> delegate;
    QPointer<PopoverOverlay> overlay;
    QPointer<PopoverPanel> panel;
    // Held weakly, since the view the popover points at may be destroyed while it is open.
    QPointer<QWidget> anchorWidget;
    QRect anchorRect;  // in the anchor widget's coordinates
    int64_t permitted = UIPopoverArrowDirectionAny;
    // The side chosen by the last placement; close sets it back to unknown.
    int64_t direction = UIPopoverArrowDirectionUnknown;
    id keepAlive;  // the popover itself, while shown

    // Moves the controller's view into the panel, with viewWillAppear: before it is shown and
    // viewDidAppear: after. Without a view, its widget or a panel it does nothing and sends no
    // messages.
    void install(const std::shared_ptr<UIViewController>& controller, bool animated) {
        auto view = controller->view();
        if (!view || !view->widget() || !panel) return;
        view->removeFromSuperview();
        uikit::placeViewWidget(view->widget(), panel->contentHost);
        panel->contentHost->layout()->addWidget(view->widget());
        msgSend(controller, selector<"viewWillAppear:">(), animated);
        view->widget()->show();
        msgSend(controller, selector<"viewDidAppear:">(), animated);
        // Only for content replaced while the popover is open. On first presentation the overlay
        // is not visible yet, and the presenting method takes the focus itself.
        if (overlay && overlay->isVisible()) overlay->takeFocus(nullptr);
    }

    // The counterpart of install. It takes the view's widget out of the panel, and has to run
    // before the overlay is retired, since a Qt parent deletes its children with it.
    void uninstall(const std::shared_ptr<UIViewController>& controller, bool animated) {
        msgSend(controller, selector<"viewWillDisappear:">(), animated);
        // Checked first so that a view is not loaded merely to be taken out.
        if (controller->isViewLoaded()) uikit::takeOutViewWidget(controller->view()->widget());
        msgSend(controller, selector<"viewDidDisappear:">(), animated);
    }
};

Class* UIPopoverController::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIPopoverController", objc_getClass("NSObject"),
        {{"isPopoverVisible", imp_implementationWithMethod(&UIPopoverController::isPopoverVisible)},
         {"dismissPopoverAnimated:",
          imp_implementationWithMethod(&UIPopoverController::dismissPopoverAnimated)}});
    return cls;
}

UIPopoverController::UIPopoverController(std::shared_ptr<UIViewController> contentViewController)
    : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->content = std::move(contentViewController);
}

UIPopoverController::~UIPopoverController() { uikit::retireWidget(d_->overlay); }

std::shared_ptr<UIViewController> UIPopoverController::contentViewController() const {
    return d_->content;
}

void UIPopoverController::setContentViewControllerAnimated(
    std::shared_ptr<UIViewController> controller, bool animated) {
    if (!controller || controller == d_->content) return;
    auto previous = std::move(d_->content);
    d_->content = controller;
    // While nothing is shown the controller is only stored; presenting installs it later.
    if (!isPopoverVisible()) return;
    // The old content leaves before the new one enters, as both use the same host widget and
    // layout.
    if (previous) d_->uninstall(previous, animated);
    d_->install(controller, animated);
}

CGSize UIPopoverController::popoverContentSize() const { return d_->contentSize; }

void UIPopoverController::setPopoverContentSizeAnimated(CGSize size, bool) {
    d_->contentSize = size;
    // An open popover is placed again at once, which can also move it to another side of the
    // anchor.
    if (isPopoverVisible()) placeContent();
}

id UIPopoverController::delegate() const { return d_->delegate.lock(); }

void UIPopoverController::setDelegate(const id& delegate) { d_->delegate = delegate; }

void UIPopoverController::presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
    CGRect rect, std::shared_ptr<UIView> view, int64_t arrowDirections, bool animated) {
    // Presenting needs content and a view in a shown window; without them the call returns and
    // leaves things as they were.
    if (!view || !view->widget() || !d_->content) return;
    QWidget* window = uikit::shownWindowOf(view->widget());
    if (!window) return;
    // The overlay belongs to one window, so a popover open in another is closed first. In the same
    // window the overlay and the content stay, only the anchor changes, and no appearance messages
    // are sent again.
    if (d_->overlay && d_->overlay->parentWidget() != window) close(false);
    d_->anchorWidget = view->widget();
    d_->anchorRect = uikit::toQRect(rect);
    d_->permitted = arrowDirections;
    if (!d_->overlay) {
        auto* overlay = new PopoverOverlay(window);
        auto* panel = new PopoverPanel(overlay);
        // The callbacks hold the popover weakly, so one that fires after it is gone does nothing.
        std::weak_ptr<objc_object> weakSelf = weak_from_this();
        auto outside = [weakSelf] {
            if (auto self = std::static_pointer_cast<UIPopoverController>(weakSelf.lock()))
                self->tappedOutside();
        };
        overlay->outsideTapped = outside;
        panel->outsideTapped = outside;
        overlay->layoutChanged = [weakSelf] {
            if (auto self = std::static_pointer_cast<UIPopoverController>(weakSelf.lock()))
                self->placeContent();
        };
        d_->overlay = overlay;
        d_->panel = panel;
        d_->install(d_->content, animated);
    }
    // The reference to itself lets the caller drop its own while the popover is open. It needs an
    // object owned by a shared_ptr; otherwise lock gives null.
    d_->keepAlive = weak_from_this().lock();
    // Placed before the overlay is presented, so that the bubble already has its geometry when it
    // comes up.
    placeContent();
    d_->overlay->present();
    d_->overlay->takeFocus(nullptr);
}

void UIPopoverController::placeContent() {
    if (!d_->overlay || !d_->panel) return;
    QRect anchor = d_->anchorRect;
    // Only the corner is mapped into the window's coordinates; the size stays as given. Mapping
    // afresh on each call follows an anchor view that has moved.
    if (d_->anchorWidget)
        anchor.moveTopLeft(d_->anchorWidget->mapTo(
            d_->overlay->parentWidget() ? d_->overlay->parentWidget() : d_->anchorWidget->window(),
            d_->anchorRect.topLeft()));
    const QRect bounds =
        d_->overlay->rect().adjusted(kEdgeMargin, kEdgeMargin, -kEdgeMargin, -kEdgeMargin);
    // Rounded to whole pixels and at least 1, so a zero or negative size still gives a valid
    // bubble.
    const QSize size(std::max(1, int(std::lround(d_->contentSize.width))),
                     std::max(1, int(std::lround(d_->contentSize.height))));
    const Placement placement = place(anchor, size, bounds, d_->permitted);
    d_->direction = placement.direction;
    // The panel must cover the tip as well as the bubble, so the tip joins in as a small
    // rectangle. A bubble of 320 x 480 at (163, 112) with its tip at (150, 420) gives an area from
    // x 150, and with the shadow the panel starts at (136, 98).
    QRect area = placement.bubble.united(QRectF(placement.tip, QSizeF(1, 1)).toAlignedRect());
    area.adjust(-kShadow, -kShadow, kShadow, kShadow);
    d_->panel->setGeometry(area);
    // The shape is passed in the panel's own coordinates: in the same example the bubble is at
    // (27, 14) and the tip at (14, 322).
    d_->panel->setShape(placement.bubble.translated(-area.topLeft()),
                        placement.tip - QPointF(area.topLeft()), placement.direction);
    d_->panel->show();
}

void UIPopoverController::dismissPopoverAnimated(bool animated) { close(animated); }

void UIPopoverController::close(bool animated) {
    if (!d_->overlay) return;
    // The reference to itself may be the last one, so it moves to a local that keeps this object
    // alive until the method returns.
    id keep = std::move(d_->keepAlive);
    d_->keepAlive = nullptr;
    // Hidden first, while the focus is still inside, so that it goes back where it was.
    d_->overlay->hide();
    if (d_->content) d_->uninstall(d_->content, animated);
    uikit::retireWidget(d_->overlay);
    // Clearing the pointer is what makes isPopoverVisible false, so the content's disappearance
    // messages above still find the popover visible. A later close returns at its first line.
    d_->overlay = nullptr;
    d_->panel = nullptr;
    d_->direction = UIPopoverArrowDirectionUnknown;
}

void UIPopoverController::tappedOutside() {
    // Strong references to both sides are held throughout, as the delegate's answer or close could
    // release the last other one.
    id self = weak_from_this().lock();
    id delegate = d_->delegate.lock();
    static SEL shouldDismiss = selector<"popoverControllerShouldDismissPopover:">();
    static SEL didDismiss = selector<"popoverControllerDidDismissPopover:">();
    // Without a delegate, or with one that does not implement the question, the popover is
    // dismissed.
    bool dismiss = true;
    if (delegate && respondsToSelector(delegate, shouldDismiss)) {
        // An answer that could not be had (a wrong signature, reported) lets the popover go.
        if (auto answer = msgSendChecked<bool>(delegate, shouldDismiss, self)) dismiss = *answer;
    }
    if (!dismiss) return;
    close(true);
    // Sent only on this path, after the popover has closed; dismissPopoverAnimated calls close
    // directly and does not notify the delegate.
    if (delegate && respondsToSelector(delegate, didDismiss)) msgSend(delegate, didDismiss, self);
}

// The overlay is a QPointer, so this also turns false when the window is destroyed and takes the
// overlay with it.
bool UIPopoverController::isPopoverVisible() const { return d_->overlay != nullptr; }

int64_t UIPopoverController::arrowDirection() const { return d_->direction; }

QWidget* UIPopoverController::popoverWidget() const { return d_->panel; }
