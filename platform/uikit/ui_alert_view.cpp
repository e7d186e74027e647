/*
 * Shows an alert as a box of texts and buttons, centred on an overlay that dims the window, and
 * reports the pressed button to a weakly held delegate. show() builds the box's contents afresh,
 * puts the box in a new overlay and makes the alert hold itself, so that it lives while on screen
 * even if its creator lets go. A click, by mouse or key, ends in tapped(), which hides the alert
 * first and messages the delegate after. hideAlert() undoes what show() set up but keeps the box,
 * so the same alert can be shown again.
 */
#include "platform/uikit/ui_alert_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/view_widget_bridge.h"

namespace {

constexpr int kAlertWidth = 270;
constexpr int kPadding = 16;
constexpr int kButtonHeight = 44;
constexpr int kCornerRadius = 12;

// The background must stay transparent: with two buttons side by side, each covers its part of the
// line above it, which the box paints underneath.
const char kButtonStyle[] =
    "QPushButton { border: none; background: transparent; color: #007aff; }"
    "QPushButton:pressed { background: rgba(0, 0, 0, 20); }"
    "QPushButton:focus { background: rgba(0, 122, 255, 30); }";

// The alert's box: a light rounded panel with thin lines above and between the buttons. Its
// buttons take the focus in turn (Tab and the arrow keys, without leaving the box); Return or
// Enter presses the focused one, Escape the cancel button.
class AlertBox : public QWidget {
  public:
    std::vector<QRect> lines;
    std::vector<QPointer<QPushButton>> focusOrder;  // as drawn
    QPointer<QPushButton> cancel;

  protected:
    // Returning without ignore() consumes the key, so Return with no focused button, or Escape
    // without a cancel button, does nothing and goes no further. Other keys are passed on to the
    // parent widget.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Leaves the loop right after the click: the click runs the delegate, which may
                // show the alert again, and show() clears this list.
                for (QPushButton* button : focusOrder)
                    if (button && button->hasFocus()) return button->click();
                return;
            case Qt::Key_Escape:
                if (cancel) cancel->click();
                return;
            case Qt::Key_Left:
            case Qt::Key_Up:
                focusNextPrevChild(false);
                return;
            case Qt::Key_Right:
            case Qt::Key_Down:
                focusNextPrevChild(true);
                return;
            default:
                event->ignore();
        }
    }

    // Qt hands a child's Tab request up to its parent, so Tab pressed on a button arrives here as
    // well. Returning true tells Qt the move is done, which keeps the focus inside the box.
    bool focusNextPrevChild(bool next) override {
        const int count = int(focusOrder.size());
        int at = 0;
        for (int i = 0; i < count; ++i)
            if (focusOrder[size_t(i)] && focusOrder[size_t(i)]->hasFocus()) at = i;
        if (count > 0) {
            // Adding count - 1 is a step back without going negative: with three buttons, back
            // from 0 gives (0 + 2) % 3 = 2.
            QPushButton* button = focusOrder[size_t((at + (next ? 1 : count - 1)) % count)];
            if (button) button->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, QColor(248, 248, 248));
        // Smoothing is for the rounded corners; the lines are one pixel thin and are filled
        // without it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const QRect& line : lines) painter.fillRect(line, QColor(205, 205, 210));
    }
};

// The dimmed window behind the alert; taps on it go nowhere.
class AlertOverlay : public uikit::OverlayWidget {
  public:
    QPointer<QWidget> box;

    explicit AlertOverlay(QWidget* window) : OverlayWidget(window) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An alpha of 102 out of 255 darkens the window by 40 percent.
        painter.fillRect(rect(), QColor(0, 0, 0, 102));
    }
    // The empty handlers leave the event accepted; QWidget's own would ignore it and let it travel
    // on to the parent.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void relayout() override {
        if (box) box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
    }
};

}  // namespace

struct UIAlertView::Private {
    std::string title;
    std::string message;
    // Weak, so the alert does not keep its delegate alive; once the delegate is gone, a tap only
    // hides the alert.
    std::weak_ptr<objc_object> delegate;
    std::vector<std::string> buttons;  // by index: the cancel button first when there is one
    bool hasCancel = false;
    QPointer<AlertOverlay> overlay;
    std::vector<QPointer<QPushButton>> buttonWidgets;  // by index
    // A deliberate cycle from the alert to itself, made by show() and broken by hideAlert().
    id keepAlive;                                      // the alert itself, while shown
};

Class* UIAlertView::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIAlertView", UIView::objcClass(),
        {{"show", imp_implementationWithMethod(&UIAlertView::show)},
         {"alertView:clickedButtonAtIndex:",
          imp_implementationWithMethod(&UIAlertView::alertViewClickedButtonAtIndex)}});
    return cls;
}

// An empty cancel title means no cancel button, and the other buttons then count from 0 instead of
// 1.
UIAlertView::UIAlertView(std::string title, std::string message, id delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIView(new AlertBox, CGRectZero), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->title = std::move(title);
    d_->message = std::move(message);
    d_->delegate = delegate;
    if (!cancelButtonTitle.empty()) {
        d_->hasCancel = true;
        d_->buttons.push_back(std::move(cancelButtonTitle));
    }
    for (auto& other : otherButtonTitles) d_->buttons.push_back(std::move(other));
}

UIAlertView::~UIAlertView() { uikit::retireWidget(d_->overlay); }

const std::string& UIAlertView::title() const { return d_->title; }

const std::string& UIAlertView::message() const { return d_->message; }

id UIAlertView::delegate() const { return d_->delegate.lock(); }

void UIAlertView::setDelegate(const id& delegate) { d_->delegate = delegate; }

// The title is only stored; a button for it is made by the next show(). With a cancel button and
// one other, the new index is 2.
int64_t UIAlertView::addButtonWithTitle(const std::string& title) {
    d_->buttons.push_back(title);
    return int64_t(d_->buttons.size()) - 1;
}

int64_t UIAlertView::cancelButtonIndex() const { return d_->hasCancel ? 0 : -1; }

int64_t UIAlertView::numberOfButtons() const { return int64_t(d_->buttons.size()); }

std::string UIAlertView::buttonTitleAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return d_->buttons[size_t(index)];
}

void UIAlertView::show() {
    if (isVisible()) return;
    QWidget* window = uikit::keyWindowWidget();
    if (!window) window = QApplication::activeWindow();
    // The cast is unchecked and relies on the constructor having given UIView an AlertBox.
    auto* box = static_cast<AlertBox*>(widget());
    if (!box) return;

    // Rebuild the contents: texts, then the buttons.
    const QObjectList children = box->children();
    for (QObject* child : children) {
        if (auto* old = qobject_cast<QWidget*>(child)) uikit::retireWidget(old);
    }
    d_->buttonWidgets.clear();
    box->lines.clear();
    box->focusOrder.clear();
    const int textWidth = kAlertWidth - 2 * kPadding;
    int y = kPadding + 4;
    auto addLabel = [&](const std::string& text, const QFont& font) {
        if (text.empty()) return;
        auto* label = new QLabel(uikit::toQString(text), box);
        // QLabel would otherwise guess the format and could render a text that looks like markup
        // as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The height depends on the font and the word wrap, so both are set before it is asked
        // for.
        const int height = label->heightForWidth(textWidth);
        label->setGeometry(kPadding, y, textWidth, height);
        y += height + 6;
    };
    addLabel(d_->title, uikit::systemFont(17, true));
    addLabel(d_->message, uikit::systemFont(13));
    // The last label left a gap of 6 below it; this makes it kPadding. Empty texts add no label
    // and no gap.
    y += kPadding - 6;

    const int count = int(d_->buttons.size());
    // Sized beforehand because makeButton fills it by index, while the buttons are made in drawing
    // order, which is also the order of focusOrder.
    d_->buttonWidgets.resize(size_t(count));
    auto makeButton = [&](int index, const QRect& geometry) {
        auto* button = new QPushButton(uikit::toQString(d_->buttons[size_t(index)]), box);
        const bool cancel = d_->hasCancel && index == 0;
        button->setFont(uikit::systemFont(17, cancel));
        button->setStyleSheet(kButtonStyle);
        button->setFocusPolicy(Qt::TabFocus);
        // With auto-default on, a QPushButton would act on Return itself; off, the key can reach
        // the box's handler.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(geometry);
        box->focusOrder.push_back(button);
        if (cancel) box->cancel = button;
        // The connection holds the alert weakly, so a button does not prolong its life, and a
        // click after its end does nothing.
        std::weak_ptr<objc_object> weakSelf = weak_from_this();
        QObject::connect(button, &QPushButton::clicked, [weakSelf, index] {
            if (auto self = std::static_pointer_cast<UIAlertView>(weakSelf.lock()))
                self->tapped(index);
        });
        d_->buttonWidgets[size_t(index)] = button;
    };
    if (count == 2) {
        // Side by side, the cancel button (index 0) at the left.
        box->lines.push_back(QRect(0, y, kAlertWidth, 1));
        box->lines.push_back(QRect(kAlertWidth / 2, y, 1, kButtonHeight));
        makeButton(0, QRect(0, y, kAlertWidth / 2, kButtonHeight));
        // The widths add up to the box: 135 for the left button, 1 for the line, 134 for this one.
        makeButton(1,
                   QRect(kAlertWidth / 2 + 1, y, kAlertWidth - kAlertWidth / 2 - 1, kButtonHeight));
        y += kButtonHeight;
    } else {
        // One under another, the cancel button last.
        std::vector<int> order;
        // With a cancel button and two others the order is 1, 2, 0, and the three take 3 * 45 =
        // 135 in height, lines included.
        for (int i = d_->hasCancel ? 1 : 0; i < count; ++i) order.push_back(i);
        if (d_->hasCancel) order.push_back(0);
        for (int index : order) {
            box->lines.push_back(QRect(0, y, kAlertWidth, 1));
            makeButton(index, QRect(0, y + 1, kAlertWidth, kButtonHeight));
            y += kButtonHeight + 1;
        }
    }
    // The height is known only now, and the centring below needs the final size.
    box->setFixedSize(kAlertWidth, y);

    auto* overlay = new AlertOverlay(window);
    overlay->box = box;
    uikit::placeViewWidget(box, overlay);
    box->move((overlay->width() - box->width()) / 2, (overlay->height() - box->height()) / 2);
    box->show();
    d_->overlay = overlay;
    // Needs the alert to be owned by a shared_ptr; otherwise the lock gives null and nothing holds
    // it.
    d_->keepAlive = weak_from_this().lock();
    lastShownAlert() = std::static_pointer_cast<UIAlertView>(d_->keepAlive);
    overlay->present();
    // The cancel button is the one drawn bold, the default; without one, the first button.
    overlay->takeFocus(box->cancel
                           ? box->cancel.data()
                           : (d_->buttonWidgets.empty() ? nullptr : d_->buttonWidgets[0].data()));
}

std::weak_ptr<UIAlertView>& UIAlertView::lastShownAlert() {
    static std::weak_ptr<UIAlertView> alert;
    return alert;
}

std::shared_ptr<UIAlertView> UIAlertView::visibleAlert() {
    auto alert = lastShownAlert().lock();
    return alert && alert->isVisible() ? alert : nullptr;
}

// show() sets the overlay pointer and hideAlert() clears it, so it alone tells whether the alert
// is up.
bool UIAlertView::isVisible() const { return d_->overlay != nullptr; }

void UIAlertView::dismissWithClickedButtonIndexAnimated(int64_t, bool) { hideAlert(); }

void UIAlertView::alertViewClickedButtonAtIndex(const id&, int64_t) {}

// Visibility is checked first because buttonWidgets is not cleared on hiding. The bound is the
// number of widgets, not of titles, since a title may have been added after show().
QAbstractButton* UIAlertView::buttonAtIndex(int64_t index) const {
    if (!isVisible() || index < 0 || index >= int64_t(d_->buttonWidgets.size())) return nullptr;
    return d_->buttonWidgets[size_t(index)];
}

void UIAlertView::hideAlert() {
    if (!d_->overlay) return;
    // Moved to a local so that the alert, if this was the last reference, is destroyed when the
    // function ends and not while it still uses d_.
    id keep = std::move(d_->keepAlive);
    d_->keepAlive = nullptr;
    // Hidden first, while the focus is still inside, so that it goes back where it was.
    d_->overlay->hide();
    // Must come before the overlay is retired: Qt deletes children with their parent, and the box
    // is needed for the next show().
    uikit::takeOutViewWidget(widget());
    uikit::retireWidget(d_->overlay);
    d_->overlay = nullptr;
}

void UIAlertView::tapped(int64_t index) {
    // Holds the alert through the messages below, since hideAlert() drops the reference that kept
    // it alive.
    id self = weak_from_this().lock();
    // Hidden before the delegate hears of it, so that a delegate can show this alert again or
    // another one from its handler.
    hideAlert();
    id delegate = d_->delegate.lock();
    static SEL clicked = selector<"alertView:clickedButtonAtIndex:">();
    static SEL didDismiss = selector<"alertView:didDismissWithButtonIndex:">();
    // Either method may be missing from the delegate; when both are there, the click is reported
    // before the dismissal.
    if (delegate && respondsToSelector(delegate, clicked)) msgSend(delegate, clicked, self, index);
    if (delegate && respondsToSelector(delegate, didDismiss))
        msgSend(delegate, didDismiss, self, index);
}
