/*
 * Registers the base class of the responder chain and gives its defaults: the chain ends here, the
 * object cannot become first responder, and it takes an action if it answers the selector.
 */
#include "platform/uikit/ui_responder.h"

Class* UIResponder::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIResponder", objc_getClass("NSObject"),
        {{"nextResponder", imp_implementationWithMethod(&UIResponder::nextResponder)},
         {"canBecomeFirstResponder",
          imp_implementationWithMethod(&UIResponder::canBecomeFirstResponder)},
         {"canPerformAction:withSender:",
          imp_implementationWithMethod(&UIResponder::canPerformActionWithSender), "B@::@"}});
    return cls;
}

// Base constructors run first, so the class set by the most derived one stays.
UIResponder::UIResponder() { object_setClass(this, objcClass()); }

UIResponder::~UIResponder() = default;

id UIResponder::nextResponder() const { return nullptr; }

bool UIResponder::canBecomeFirstResponder() const { return false; }

bool UIResponder::canPerformActionWithSender(SEL action, const id&) {
    return respondsToSelector(weak_from_this().lock(), action);
}
