/*
 * Turns the platform's button callback into a one-shot block: showing the alert stores the block
 * and makes the alert its own delegate, and the tap takes the block out and runs it.
 */
#include "extension/bui_alert_view.h"

namespace {

Class* alertClass() {
    static Class* cls = objc_defineClass(
        "BUIAlertView", objc_getClass("UIAlertView"),
        {{"alertView:clickedButtonAtIndex:",
          imp_implementationWithMethod(&BUIAlertView::alertViewClickedButtonAtIndex)}});
    return cls;
}

}  // namespace

BUIAlertView::BUIAlertView(std::string title, std::string message, id delegate,
                           std::string cancelButtonTitle,
                           std::vector<std::string> otherButtonTitles)
    : UIAlertView(std::move(title), std::move(message), std::move(delegate),
                  std::move(cancelButtonTitle), std::move(otherButtonTitles)) {
    object_setClass(this, alertClass());
}

void BUIAlertView::showWithDismissBlock(DismissBlock block) {
    // Replaces any delegate given to the constructor; the alert must already be owned by a
    // shared_ptr, or shared_from_this() throws.
    setDelegate(shared_from_this());
    dismissBlock_ = std::move(block);
    show();
}

void BUIAlertView::alertViewClickedButtonAtIndex(const id& alertView, int64_t buttonIndex) {
    auto alert = std::dynamic_pointer_cast<UIAlertView>(alertView);
    const std::string title = alert ? alert->buttonTitleAtIndex(buttonIndex) : std::string();
    // Released after the call, which ends any cycle between the alert and what the block holds.
    DismissBlock block = std::move(dismissBlock_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly, and before
    // the call, so that a block stored by the running one survives.
    dismissBlock_ = nullptr;
    if (block) block(alertView, buttonIndex, title);
}
