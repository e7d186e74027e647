#pragma once
// The base of views and view controllers: the responder chain along which edit-menu actions
// travel.

#include "platform/runtime/runtime.h"

class UIResponder : public objc_object {
  public:
    static Class* objcClass();
    UIResponder();
    ~UIResponder() override;

    // The next object in the chain, or null at its end.
    virtual id nextResponder() const;
    // "canBecomeFirstResponder": NO unless a subclass says otherwise.
    virtual bool canBecomeFirstResponder() const;
    // "canPerformAction:withSender:": whether this responder takes `action`; by default
    // whether it answers the selector.
    virtual bool canPerformActionWithSender(SEL action, const id& sender);
};
