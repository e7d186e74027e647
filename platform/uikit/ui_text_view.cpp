#include "platform/uikit/ui_text_view.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/uikit/qt_support.h"

// ---- UITextView

struct UITextView::Private {
    QPlainTextEdit* edit = nullptr;  // the view's widget
    bool editable = true;
    bool selectable = true;
    bool scrollEnabled = true;

    void applyInteraction() {
        Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
        if (selectable || editable)
            flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
        if (editable) flags |= Qt::TextEditable;
        edit->setReadOnly(!editable);
        edit->setTextInteractionFlags(flags);
    }
};

Class* UITextView::objcClass() {
    static Class* const cls =
        objc_defineClass("UITextView", UIView::objcClass(),
                         {{"text", imp_implementationWithMethod(&UITextView::text)},
                          {"setText:", imp_implementationWithMethod(&UITextView::setText)}});
    return cls;
}

UITextView::UITextView(CGRect frame)
    : UIView(new QPlainTextEdit, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->edit = static_cast<QPlainTextEdit*>(widget());
    d_->edit->setFrameShape(QFrame::NoFrame);
    d_->edit->setFont(uikit::systemFont(14));
    d_->edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    d_->applyInteraction();
}

UITextView::~UITextView() = default;

std::string UITextView::text() const { return uikit::toStdString(d_->edit->toPlainText()); }

void UITextView::setText(const std::string& text) {
    d_->edit->setPlainText(uikit::toQString(text));
}

void UITextView::appendText(const std::string& text) {
    if (text.empty()) return;
    // Inserted at the end through a cursor of its own: the document keeps what it has, and the
    // view keeps its scroll position and selection.
    QTextCursor cursor(d_->edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(uikit::toQString(text));
}

void UITextView::setEditable(bool editable) {
    d_->editable = editable;
    d_->applyInteraction();
}

bool UITextView::isEditable() const { return d_->editable; }

void UITextView::setSelectable(bool selectable) {
    d_->selectable = selectable;
    d_->applyInteraction();
}

bool UITextView::isSelectable() const { return d_->selectable; }

void UITextView::setScrollEnabled(bool enabled) {
    d_->scrollEnabled = enabled;
    const auto policy = enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    d_->edit->setVerticalScrollBarPolicy(policy);
    d_->edit->verticalScrollBar()->setEnabled(enabled);
}

bool UITextView::isScrollEnabled() const { return d_->scrollEnabled; }

void UITextView::setTextColor(UIColor color) {
    QPalette palette = d_->edit->palette();
    palette.setColor(QPalette::Text, uikit::toQColor(color));
    d_->edit->setPalette(palette);
}

void UITextView::setFont(UIFont font) { d_->edit->setFont(uikit::toQFont(font)); }

void UITextView::setBackgroundColor(UIColor color) {
    UIView::setBackgroundColor(color);
    QPalette palette = d_->edit->palette();
    palette.setColor(QPalette::Base, uikit::toQColor(color));
    d_->edit->setPalette(palette);
}

// ---- UITextField

struct UITextField::Private {
    QLineEdit* edit = nullptr;  // the view's widget
    std::function<void(const std::string&)> changed;
};

Class* UITextField::objcClass() {
    static Class* const cls =
        objc_defineClass("UITextField", UIView::objcClass(),
                         {{"text", imp_implementationWithMethod(&UITextField::text)},
                          {"setText:", imp_implementationWithMethod(&UITextField::setText)}});
    return cls;
}

UITextField::UITextField(CGRect frame)
    : UIView(new QLineEdit, frame), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->edit = static_cast<QLineEdit*>(widget());
    d_->edit->setFont(uikit::systemFont(15));
    d_->edit->setClearButtonEnabled(true);
    Private* d = d_.get();
    QObject::connect(d_->edit, &QLineEdit::textEdited, [d](const QString& text) {
        if (d->changed) d->changed(uikit::toStdString(text));
    });
}

UITextField::~UITextField() {
    // The widget outlives the field a little (it is deleted from the event loop).
    QObject::disconnect(d_->edit, &QLineEdit::textEdited, nullptr, nullptr);
}

std::string UITextField::text() const { return uikit::toStdString(d_->edit->text()); }

void UITextField::setText(const std::string& text) { d_->edit->setText(uikit::toQString(text)); }

void UITextField::setPlaceholder(const std::string& placeholder) {
    d_->edit->setPlaceholderText(uikit::toQString(placeholder));
}

void UITextField::setFont(UIFont font) { d_->edit->setFont(uikit::toQFont(font)); }

void UITextField::onTextChanged(std::function<void(const std::string&)> handler) {
    d_->changed = std::move(handler);
}
