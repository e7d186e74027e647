/*
 * Keeps the title, state and target-action pair of a bar item apart from the Qt button that shows
 * it. The item works without a button; once one is attached, later changes of title and enabled
 * state are passed on to it. sendAction delivers the action to the target, which is held weakly,
 * as is the button.
 */
#include "platform/uikit/ui_bar_button_item.h"

#include <QAbstractButton>
#include <QPointer>

#include "platform/uikit/qt_support.h"

struct UIBarButtonItem::Private {
    std::string title;
    int64_t style = UIBarButtonItemStylePlain;
    std::weak_ptr<objc_object> target;
    SEL action = nullptr;
    bool enabled = true;
    // Turns null by itself when Qt deletes the button, which the setters test before using it.
    QPointer<QAbstractButton> button;
};

Class* UIBarButtonItem::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIBarButtonItem", objc_getClass("NSObject"),
        {{"isEnabled", imp_implementationWithMethod(&UIBarButtonItem::isEnabled)},
         {"setEnabled:", imp_implementationWithMethod(&UIBarButtonItem::setEnabled)}});
    return cls;
}

UIBarButtonItem::UIBarButtonItem(std::string title, int64_t style, id target, SEL action)
    : d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    d_->title = std::move(title);
    d_->style = style;
    d_->target = target;
    d_->action = action;
}

UIBarButtonItem::~UIBarButtonItem() = default;

const std::string& UIBarButtonItem::title() const { return d_->title; }

void UIBarButtonItem::setTitle(const std::string& title) {
    d_->title = title;
    if (d_->button) {
        d_->button->setText(uikit::toQString(title));
        // The new text may need a different width, and setText leaves the button's size as it was.
        d_->button->adjustSize();
    }
}

int64_t UIBarButtonItem::style() const { return d_->style; }

id UIBarButtonItem::target() const { return d_->target.lock(); }

void UIBarButtonItem::setTarget(const id& target) { d_->target = target; }

SEL UIBarButtonItem::action() const { return d_->action; }

void UIBarButtonItem::setAction(SEL action) { d_->action = action; }

bool UIBarButtonItem::isEnabled() const { return d_->enabled; }

void UIBarButtonItem::setEnabled(bool enabled) {
    d_->enabled = enabled;
    if (d_->button) d_->button->setEnabled(enabled);
}

QAbstractButton* UIBarButtonItem::button() const { return d_->button; }

void UIBarButtonItem::attachButton(QAbstractButton* button) {
    d_->button = button;
    // Brings a new button up to date with an earlier setEnabled. The title isn't copied here, so
    // whoever attaches the button sets its first text.
    if (button) button->setEnabled(d_->enabled);
}

void UIBarButtonItem::sendAction() {
    if (!d_->enabled || !d_->action) return;
    // The strong reference keeps the target alive until the action returns, even if the action
    // drops its other owners.
    id target = d_->target.lock();
    if (!target) return;
    id self = weak_from_this().lock();
    const std::string name = sel_getName(d_->action);
    // A trailing colon means the method takes the sender: "save:" receives this item, "save" is
    // sent without arguments.
    if (!name.empty() && name.back() == ':')
        msgSend(target, d_->action, self);
    else
        msgSend(target, d_->action);
}
