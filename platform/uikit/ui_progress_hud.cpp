/*
 * Draws a small dark box over a view, with a spinner that turns until the work is reported done
 * and a check mark from then on. The view object keeps the state that callers read and passes the
 * text and the done flag to its own Qt widget, which paints from them; a timer in the widget moves
 * the spinner on and asks for repaints. Without a given frame the box takes its size from the
 * text. Only showInView centres it, so the text belongs before the showing.
 */
#include "platform/uikit/ui_progress_hud.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/uikit/qt_support.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kMaximumWidth = 280;
constexpr int kSpokes = 12;

// The box: a spinner or a check mark above the text.
class HudWidget : public QWidget {
  public:
    QString text;
    bool done = false;
    int phase = 0;
    QTimer timer;

    HudWidget() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Twelve steps of 83 ms make one turn in about a second.
        timer.setInterval(83);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            phase = (phase + 1) % kSpokes;
            update();
        });
    }

    QFont textFont() const { return uikit::systemFont(16, true); }

    // The size that holds the text, at least the standard one.
    QSize preferredSize() const {
        const QFontMetrics metrics(textFont());
        // Text 100 wide keeps the standard 160 (100 + 32 is less), 200 gives 232, and 400 is cut
        // to 248, which gives the maximum of 280.
        const int textWidth = std::min(kMaximumWidth - 32, metrics.horizontalAdvance(text));
        return QSize(std::max(kWidth, textWidth + 32), kHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, QColor(0, 0, 0, 200));
        // With a text the sign moves up to make room: in a box 120 high its centre is at 45.6
        // instead of 60.
        const QPointF center(width() / 2.0, text.isEmpty() ? height() / 2.0 : height() * 0.38);
        if (done) {
            painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF(
                {center + QPointF(-15, 0), center + QPointF(-5, 11), center + QPointF(16, -13)}));
        } else {
            for (int i = 0; i < kSpokes; ++i) {
                // The spoke at `phase` has age 0 and is opaque; the one before it has age 1 and
                // alpha 238, the oldest age 11 and alpha 68. Adding kSpokes keeps the remainder
                // from going negative.
                const int age = (phase - i + kSpokes) % kSpokes;
                const double angle = 2 * M_PI * i / kSpokes;
                // Spoke 0 points up and the rest follow clockwise, as y grows downwards: spoke 3
                // has the direction (1, 0), to the right.
                const QPointF direction(std::sin(angle), -std::cos(angle));
                QColor color(255, 255, 255, 255 - age * 17);
                painter.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(center + direction * 9, center + direction * 17);
            }
        }
        if (!text.isEmpty()) {
            painter.setPen(Qt::white);
            painter.setFont(textFont());
            const QRectF area(8, height() * 0.62, width() - 16, height() * 0.3);
            painter.drawText(
                area, Qt::AlignCenter,
                QFontMetrics(textFont()).elidedText(text, Qt::ElideRight, int(area.width())));
        }
    }
};

}  // namespace

struct UIProgressHUD::Private {
    HudWidget* hud = nullptr;  // the view's widget
    std::string text;
    bool sizeGiven = false;
    bool showing = false;
};

Class* UIProgressHUD::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIProgressHUD", UIView::objcClass(),
        {{"setText:", imp_implementationWithMethod(&UIProgressHUD::setText)},
         {"showInView:", imp_implementationWithFunction([](const id& self, SEL, const id& view) {
              auto* hud = dynamic_cast<UIProgressHUD*>(self.get());
              if (hud) hud->showInView(std::dynamic_pointer_cast<UIView>(view));
          })},
         {"done", imp_implementationWithMethod(&UIProgressHUD::done)},
         {"hide", imp_implementationWithMethod(&UIProgressHUD::hide)}});
    return cls;
}

UIProgressHUD::UIProgressHUD(CGRect frame)
    : UIView(new HudWidget, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->hud = static_cast<HudWidget*>(widget());
    // A frame with just one positive side counts as no size.
    d_->sizeGiven = frame.size.width > 0 && frame.size.height > 0;
    if (!d_->sizeGiven) d_->hud->resize(kWidth, kHeight);
}

UIProgressHUD::~UIProgressHUD() { d_->hud->timer.stop(); }

void UIProgressHUD::setText(const std::string& text) {
    d_->text = text;
    d_->hud->text = uikit::toQString(text);
    if (!d_->sizeGiven) d_->hud->resize(d_->hud->preferredSize());
    d_->hud->update();
}

const std::string& UIProgressHUD::text() const { return d_->text; }

void UIProgressHUD::showInView(const std::shared_ptr<UIView>& view) {
    // The superview needs a shared owner, so a HUD that no shared_ptr holds is not shown.
    auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!view || !self) return;
    view->addSubview(self);
    const CGRect area = view->bounds();
    const QSize size = d_->hud->size();
    // Rounded down to whole pixels: 160 x 120 in an area of 320 x 480 lands at (80, 180).
    setFrame(CGRectMake(std::floor((area.size.width - size.width()) / 2),
                        std::floor((area.size.height - size.height()) / 2), size.width(),
                        size.height()));
    d_->hud->raise();
    d_->showing = true;
    // A HUD that is already done keeps its check mark when shown again, and needs no timer.
    if (!d_->hud->done) d_->hud->timer.start();
}

void UIProgressHUD::done() {
    d_->hud->done = true;
    d_->hud->timer.stop();
    d_->hud->update();
}

void UIProgressHUD::hide() {
    d_->hud->timer.stop();
    d_->showing = false;
    // This may release the last reference to the HUD, so it comes after the last use of `d_`.
    removeFromSuperview();
}

bool UIProgressHUD::isShowing() const { return d_->showing; }

bool UIProgressHUD::isDone() const { return d_->hud->done; }
