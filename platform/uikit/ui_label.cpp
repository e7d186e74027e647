/*
 * Two views that keep their content in a private struct and copy it into a Qt widget. Each setter
 * stores the value first, then updates the widget, then runs the change handler, so a handler that
 * reads the view back sees the new state. The handler is optional and there is one per view;
 * setting another replaces it.
 */
#include "platform/uikit/ui_label.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_image.h"

struct UILabel::Private {
    QLabel* label = nullptr;  // the view's widget
    std::string text;
    UIFont font = UIFont::systemFontOfSize(17);
    UIColor textColor = UIColor::blackColor();
    int64_t numberOfLines = 1;
    std::function<void()> changed;

    // Pushes font, colour and wrapping to the widget together, so the setters for these share one
    // path. Text is not included: setText sends it by itself.
    void apply() {
        label->setFont(uikit::toQFont(font));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, uikit::toQColor(textColor));
        label->setPalette(palette);
        // Only 1 turns wrapping off; 0 and 2 both turn it on.
        label->setWordWrap(numberOfLines != 1);
        if (changed) changed();
    }
};

Class* UILabel::objcClass() {
    static Class* const cls =
        objc_defineClass("UILabel", UIView::objcClass(),
                         {{"text", imp_implementationWithMethod(&UILabel::text)},
                          {"setText:", imp_implementationWithMethod(&UILabel::setText)}});
    return cls;
}

UILabel::UILabel(CGRect frame) : UIView(new QLabel, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    // The cast holds because the constructor hands a new QLabel to the base class just above.
    d_->label = static_cast<QLabel*>(widget());
    // Without this, Qt would guess the format and could render text such as "<b>x</b>" as markup.
    d_->label->setTextFormat(Qt::PlainText);
    // No handler is set yet, so this first pass notifies nobody.
    d_->apply();
}

UILabel::~UILabel() = default;

const std::string& UILabel::text() const { return d_->text; }

void UILabel::setText(const std::string& text) {
    d_->text = text;
    if (d_->label) d_->label->setText(uikit::toQString(text));
    if (d_->changed) d_->changed();
}

const UIFont& UILabel::font() const { return d_->font; }

void UILabel::setFont(const UIFont& font) {
    d_->font = font;
    if (d_->label) d_->apply();
}

const UIColor& UILabel::textColor() const { return d_->textColor; }

void UILabel::setTextColor(const UIColor& color) {
    d_->textColor = color;
    if (d_->label) d_->apply();
}

int64_t UILabel::numberOfLines() const { return d_->numberOfLines; }

void UILabel::setNumberOfLines(int64_t lines) {
    d_->numberOfLines = lines;
    if (d_->label) d_->apply();
}

void UILabel::setChangeHandler(std::function<void()> handler) { d_->changed = std::move(handler); }

namespace {

// Draws the image scaled to the view.
class ImageWidget : public QWidget {
  public:
    QImage image;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image fills the whole rectangle, so its proportions change when the view's differ
        // from its own.
        painter.drawImage(rect(), image);
    }
};

}  // namespace

struct UIImageView::Private {
    std::shared_ptr<UIImage> image;
    std::function<void()> changed;
};

Class* UIImageView::objcClass() {
    static Class* const cls = objc_defineClass("UIImageView", UIView::objcClass());
    return cls;
}

UIImageView::UIImageView(CGRect frame)
    : UIView(new ImageWidget, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
}

UIImageView::~UIImageView() = default;

std::shared_ptr<UIImage> UIImageView::image() const { return d_->image; }

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    d_->image = std::move(image);
    if (auto* view = static_cast<ImageWidget*>(widget())) {
        // The widget gets pixels already turned, so painting needs no orientation. A null image
        // becomes an empty QImage, which paints nothing.
        view->image = d_->image ? d_->image->orientedQImage() : QImage();
        view->update();
    }
    if (d_->changed) d_->changed();
}

void UIImageView::setChangeHandler(std::function<void()> handler) {
    d_->changed = std::move(handler);
}
