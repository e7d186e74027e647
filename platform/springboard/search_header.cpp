/*
 * Builds the search bar as a runtime view around a custom widget that paints the background and
 * places its two children. The constructor makes the text field and the Cancel button, then hands
 * both to the widget, whose layout and painting check that they still exist. Painting follows the
 * geometry that layout gave the field, so the white box moves with it. A click on Cancel becomes a
 * runtime message to a weakly held target, and that connection is cut before the state it reads is
 * destroyed.
 */
#include "platform/springboard/search_header.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace {

constexpr int kMargin = 8;
constexpr int kFieldHeight = 30;
constexpr int kCancelGap = 4;

const QColor kBarColor(201, 201, 206);
const QColor kHairlineColor(168, 168, 172);
const QColor kTintColor(0, 122, 255);
const QColor kGlyphColor(142, 142, 147);

// The bar behind the field: it draws the field's rounded box with the magnifying glass (the
// field itself is transparent and leaves room for the glass) and lays the field and the
// button out along its width.
class HeaderWidget : public QWidget {
  public:
    // Both pointers turn null by themselves when Qt deletes the widget, which is why painting and
    // layout test them.
    QPointer<QWidget> field;
    QPointer<QToolButton> cancel;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kBarColor);
        painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), kHairlineColor);
        if (!field) return;
        painter.setRenderHint(QPainter::Antialiasing);
        // This geometry is in the coordinates of the field's parent, so it fits the painter only
        // while the field is a direct child of the bar.
        const QRectF box = field->geometry();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 6, 6);
        // The handle ends 13.5 + 7 = 20.5 from the box's left edge, inside the 26 pixels of left
        // padding that the field's style sheet keeps free of text. Change these together.
        const QPointF lens(box.left() + 13.5, box.center().y() - 1);
        painter.setPen(QPen(kGlyphColor, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(lens, 4.5, 4.5);
        // The handle starts about 4.7 from the centre (3.3 across and down), just at the rim of
        // the 4.5 radius circle.
        painter.drawLine(lens + QPointF(3.3, 3.3), lens + QPointF(7, 7));
    }

    void resizeEvent(QResizeEvent*) override {
        // `right` is the edge still free, moving left as things are placed. With width 320 and a
        // button 60 wide, the button starts at 252, `right` drops to 248 and the field spans 8 to
        // 248.
        int right = width() - kMargin;
        if (cancel) {
            const QSize hint = cancel->sizeHint();
            cancel->setGeometry(right - hint.width(), (height() - hint.height()) / 2, hint.width(),
                                hint.height());
            right -= hint.width() + kCancelGap;
        }
        // On a very narrow bar the remaining width would go negative, so it stops at 0.
        if (field)
            field->setGeometry(kMargin, (height() - kFieldHeight) / 2, std::max(0, right - kMargin),
                               kFieldHeight);
    }
};

}  // namespace

struct SBSearchHeader::Private {
    std::shared_ptr<UITextField> field;
    QPointer<QToolButton> cancel;
    std::weak_ptr<objc_object> cancelTarget;
    SEL cancelAction = nullptr;
};

Class* SBSearchHeader::objcClass() {
    static Class* const cls = objc_defineClass(
        "SBSearchHeader", UIView::objcClass(),
        {{"searchField", imp_implementationWithMethod(&SBSearchHeader::searchField)}});
    return cls;
}

SBSearchHeader::SBSearchHeader(CGRect frame)
    : UIView(new HeaderWidget, frame), d_(std::make_unique<Private>()) {
    // Done once the UIView part exists, so that messages to this object are looked up in the
    // subclass and find `searchField`.
    object_setClass(this, objcClass());
    // The cast holds because the initializer list gave UIView a HeaderWidget.
    auto* bar = static_cast<HeaderWidget*>(widget());
    bar->setFixedHeight(static_cast<int>(kHeight));

    d_->field = std::make_shared<UITextField>();
    d_->field->setPlaceholder("Search");
    d_->field->setFont(UIFont::systemFontOfSize(15));
    addSubview(d_->field);
    if (auto* edit = qobject_cast<QLineEdit*>(d_->field->widget())) {
        edit->setStyleSheet(
            "QLineEdit { background: transparent; color: black; border: none;"
            " padding: 0 2px 0 26px; selection-background-color: rgb(179, 215, 255);"
            " selection-color: black; }");
        // Paths are typed as they are; nothing completes or corrects them.
        edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    bar->field = d_->field->widget();

    d_->cancel = new QToolButton(bar);
    d_->cancel->setText("Cancel");
    d_->cancel->setCursor(Qt::PointingHandCursor);
    // Reached by Tab, not taken by a click (a click closes the screen anyway).
    d_->cancel->setFocusPolicy(Qt::TabFocus);
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    d_->cancel->setFont(font);
    // Both %1 marks take the tint colour, "#007aff". When focused, the 2px border plus 2px 4px
    // padding adds up to the normal 4px 6px, so the text does not shift.
    d_->cancel->setStyleSheet(QString("QToolButton { border: none; background: transparent;"
                                      " color: %1; padding: 4px 6px; }"
                                      "QToolButton:pressed { color: rgba(0, 122, 255, 90); }"
                                      "QToolButton:focus { border: 2px solid %1;"
                                      " border-radius: 5px; padding: 2px 4px; }")
                                  .arg(kTintColor.name()));
    bar->cancel = d_->cancel;
    // The handler keeps a plain pointer to the private state, which is valid only as long as `d_`
    // is; the destructor relies on this.
    Private* d = d_.get();
    QObject::connect(d_->cancel, &QToolButton::clicked, [d] {
        // Locking holds the target for the length of the message, even if the action drops its
        // last other owner. A target that is gone or does not respond makes the click do nothing.
        id target = d->cancelTarget.lock();
        if (target && d->cancelAction && respondsToSelector(target, d->cancelAction))
            msgSend(target, d->cancelAction);
    });
}

SBSearchHeader::~SBSearchHeader() {
    // Runs before `d_` is freed, while the button may live on until its parent widget goes;
    // without it a late click would read freed state. The null receiver removes all handlers of
    // the signal, including ones added through cancelButton().
    if (d_->cancel) QObject::disconnect(d_->cancel, &QToolButton::clicked, nullptr, nullptr);
}

std::shared_ptr<UITextField> SBSearchHeader::searchField() const { return d_->field; }

void SBSearchHeader::setCancelTarget(const id& target, SEL action) {
    d_->cancelTarget = target;
    d_->cancelAction = action;
}

QAbstractButton* SBSearchHeader::cancelButton() const { return d_->cancel; }
