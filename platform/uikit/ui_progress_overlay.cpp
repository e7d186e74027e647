/*
 * Covers a view with a clear widget that draws a dark box holding an indicator and a label. The
 * setters write into that widget and ask for a repaint, and its timer turns the arc only while the
 * overlay is shown in the indeterminate mode. Its life runs one way, from new through shown to
 * hidden, and two flags keep it from being shown again. Fades in both directions animate one
 * opacity effect; an animated hide takes the overlay off its view only when the fade reports its
 * end.
 */
#include "platform/uikit/ui_progress_overlay.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/uikit/qt_support.h"

namespace {

constexpr int kBoxSide = 150;
constexpr int kBoxMaximumWidth = 280;
constexpr double kRingWidth = 5;
// The ring is 5 thick around the radius 17.5, so it reaches from 15 to 20.
constexpr double kOuterRadius = UIProgressOverlay::kRingRadius + kRingWidth / 2;
constexpr double kInnerRadius = UIProgressOverlay::kRingRadius - kRingWidth / 2;
// Twelve steps of 30 degrees, 83 ms apart, make a turn in about a second.
constexpr int kTurnStepDegrees = 30;

// The covering widget: clear, with the box in its middle.
class OverlayWidget : public QWidget {
  public:
    QString label;
    UIProgressOverlayMode mode = UIProgressOverlayMode::Indeterminate;
    float progress = 0;
    int turn = 0;  // degrees the indeterminate arc has turned
    QTimer timer;

    OverlayWidget() {
        timer.setInterval(83);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            turn = (turn + kTurnStepDegrees) % 360;
            update();
        });
    }

    QFont labelFont() const { return uikit::systemFont(16, true); }

    // The middle of the ring is 60 below the top of the 150 high box. Painting and the public
    // ringCenter both use this, so they agree.
    QPointF ringCenter() const {
        const QRectF area = box();
        return QPointF(area.center().x(), area.top() + area.height() * 0.4);
    }

    QRectF box() const {
        const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(label) + 32;
        const int width =
            std::clamp(textWidth, kBoxSide, std::min(kBoxMaximumWidth, this->width()));
        return QRectF((this->width() - width) / 2.0, (height() - kBoxSide) / 2.0, width, kBoxSide);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = box();
        QPainterPath rounded;
        rounded.addRoundedRect(area, 10, 10);
        painter.fillPath(rounded, QColor(0, 0, 0, 200));

        const QPointF center = ringCenter();
        const QRectF outer(center - QPointF(kOuterRadius, kOuterRadius),
                           QSizeF(2 * kOuterRadius, 2 * kOuterRadius));
        const QRectF inner(center - QPointF(kInnerRadius, kInnerRadius),
                           QSizeF(2 * kInnerRadius, 2 * kInnerRadius));
        if (mode == UIProgressOverlayMode::DeterminateRing) {
            // The whole annulus faint, then the part done filled, clockwise from the top.
            QPainterPath ring;
            // A painter path fills by the odd-even rule unless told otherwise, so the inner circle
            // becomes a hole in the outer one.
            ring.addEllipse(outer);
            ring.addEllipse(inner);
            painter.fillPath(ring, QColor(255, 255, 255, 60));
            // Qt counts angles anticlockwise from three o'clock, so a negative sweep runs
            // clockwise: progress 0.25 gives -90, from the top to the right.
            const double sweep = -360.0 * double(progress);
            QPainterPath done;
            done.arcMoveTo(outer, 90);
            done.arcTo(outer, 90, sweep);
            // The way back along the inner edge; arcTo first joins the two edges with a straight
            // line. At progress 0.25 the outer arc goes from 90 to 0 degrees and this one from 0
            // back to 90, and closing the path adds the last side.
            done.arcTo(inner, 90 + sweep, -sweep);
            done.closeSubpath();
            painter.fillPath(done, Qt::white);
        } else {
            const double radius = UIProgressOverlay::kRingRadius;
            painter.setPen(QPen(Qt::white, kRingWidth, Qt::SolidLine, Qt::RoundCap));
            // drawArc takes sixteenths of a degree. The arc covers 270 degrees clockwise, and a
            // growing `turn` moves its start clockwise too: at 30 it starts at 60 degrees.
            painter.drawArc(
                QRectF(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)),
                (90 - turn) * 16, -270 * 16);
        }
        if (!label.isEmpty()) {
            painter.setPen(Qt::white);
            painter.setFont(labelFont());
            const QRectF line(area.left() + 8, area.top() + area.height() * 0.68, area.width() - 16,
                              area.height() * 0.22);
            painter.drawText(
                line, Qt::AlignCenter,
                QFontMetrics(labelFont()).elidedText(label, Qt::ElideRight, int(line.width())));
        }
    }
};

}  // namespace

struct UIProgressOverlay::Private {
    OverlayWidget* widget = nullptr;  // the view's widget
    QGraphicsOpacityEffect* fade = nullptr;
    // The animation deletes itself when it stops, which sets this pointer to null.
    QPointer<QPropertyAnimation> fading;  // the fade under way, if any
    std::string label;
    // Both flags are false before the first showing; `hidden` is never cleared again.
    bool shown = false;
    bool hidden = false;
};

Class* UIProgressOverlay::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIProgressOverlay", UIView::objcClass(),
        {{"setMode:", imp_implementationWithFunction([](const id& self, SEL, int64_t mode) {
              if (auto* overlay = dynamic_cast<UIProgressOverlay*>(self.get()))
                  overlay->setMode(UIProgressOverlayMode(mode));
          })},
         {"setLabelText:", imp_implementationWithMethod(&UIProgressOverlay::setLabelText)},
         {"setProgress:", imp_implementationWithMethod(&UIProgressOverlay::setProgress)},
         {"hide:", imp_implementationWithMethod(&UIProgressOverlay::hide)},
         {"hide", imp_implementationWithFunction([](const id& self, SEL) {
              if (auto* overlay = dynamic_cast<UIProgressOverlay*>(self.get())) overlay->hide(true);
          })}});
    return cls;
}

UIProgressOverlay::UIProgressOverlay()
    : UIView(new OverlayWidget, CGRectZero), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->widget = static_cast<OverlayWidget*>(widget());
    // The effect belongs to the widget and goes with it, so a plain pointer is kept.
    d_->fade = new QGraphicsOpacityEffect(d_->widget);
    d_->fade->setOpacity(1);
    d_->widget->setGraphicsEffect(d_->fade);
}

UIProgressOverlay::~UIProgressOverlay() { d_->widget->timer.stop(); }

std::shared_ptr<UIProgressOverlay> UIProgressOverlay::showAddedTo(
    const std::shared_ptr<UIView>& view, bool animated) {
    if (!view) return nullptr;
    // It must be made by make_shared: show needs a shared owner to hand to the view.
    auto overlay = std::make_shared<UIProgressOverlay>();
    overlay->show(view, animated);
    return overlay;
}

void UIProgressOverlay::show(const std::shared_ptr<UIView>& view, bool animated) {
    auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!self || d_->shown || d_->hidden) return;
    view->addSubview(self);
    setFrame(view->bounds());
    d_->widget->raise();
    d_->shown = true;
    if (d_->widget->mode == UIProgressOverlayMode::Indeterminate) d_->widget->timer.start();
    if (animated) fadeTo(0, 1);
}

QPropertyAnimation* UIProgressOverlay::fadeTo(double from, double to) {
    // Two animations would fight over the same opacity. One that is stopped early does not emit
    // finished().
    if (d_->fading) d_->fading->stop();
    d_->fading = new QPropertyAnimation(d_->fade, "opacity", d_->widget);
    d_->fading->setDuration(int(kFadeSeconds * 1000));
    d_->fading->setStartValue(from);
    d_->fading->setEndValue(to);
    d_->fading->start(QAbstractAnimation::DeleteWhenStopped);
    // The caller can still connect to finished() after the start, since the fade ends 200 ms
    // later, from the event loop.
    return d_->fading;
}

void UIProgressOverlay::setMode(UIProgressOverlayMode mode) {
    d_->widget->mode = mode;
    // Before the showing the timer stays off; show starts it if the mode is still indeterminate
    // then.
    if (mode == UIProgressOverlayMode::Indeterminate && d_->shown)
        d_->widget->timer.start();
    else
        d_->widget->timer.stop();
    d_->widget->update();
}

UIProgressOverlayMode UIProgressOverlay::mode() const { return d_->widget->mode; }

void UIProgressOverlay::setLabelText(const std::string& text) {
    d_->label = text;
    d_->widget->label = uikit::toQString(text);
    d_->widget->update();
}

const std::string& UIProgressOverlay::labelText() const { return d_->label; }

void UIProgressOverlay::setProgress(float progress) {
    d_->widget->progress = std::clamp(progress, 0.0f, 1.0f);
    d_->widget->update();
}

float UIProgressOverlay::progress() const { return d_->widget->progress; }

void UIProgressOverlay::hide(bool animated) {
    if (d_->hidden) return;
    // Set before the fade, so that a second hide during it does nothing. Hiding an overlay that
    // was never shown also bars it from being shown later.
    d_->hidden = true;
    d_->shown = false;
    d_->widget->timer.stop();
    // Without a superview there is nothing to fade on, so no animation is started.
    if (!animated || !superview()) {
        removeFromSuperview();
        return;
    }
    // The superview keeps the overlay until the fade has ended.
    const std::weak_ptr<objc_object> weak = weak_from_this();
    // The fade starts at the present opacity, so hiding half-way through the fade-in goes from
    // about 0.5 to 0 without a jump. The weak pointer does not prolong the overlay's life, and the
    // connection ends with the widget.
    QObject::connect(fadeTo(d_->fade->opacity(), 0), &QPropertyAnimation::finished, d_->widget,
                     [weak] {
                         if (auto self = std::dynamic_pointer_cast<UIView>(weak.lock()))
                             self->removeFromSuperview();
                     });
}

bool UIProgressOverlay::isShown() const { return d_->shown; }

CGPoint UIProgressOverlay::ringCenter() const {
    const QPointF center = d_->widget->ringCenter();
    return CGPointMake(center.x(), center.y());
}
