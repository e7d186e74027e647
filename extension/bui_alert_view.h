#pragma once
// An alert that reports the tapped button to a block given when it is shown.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

class BUIAlertView : public UIAlertView {
  public:
    // Gets the alert, the button's index (the cancel button has cancelButtonIndex()) and its
    // title.
    using DismissBlock =
        std::function<void(const id& alert, int64_t index, const std::string& title)>;

    BUIAlertView(std::string title, std::string message, id delegate, std::string cancelButtonTitle,
                 std::vector<std::string> otherButtonTitles);

    // Shows the alert; `block` is called once when a button is tapped, then released. A block
    // stored before is released without being called.
    void showWithDismissBlock(DismissBlock block);
    // The platform's button callback.
    void alertViewClickedButtonAtIndex(const id& alertView, int64_t buttonIndex);
    bool hasDismissBlock() const { return static_cast<bool>(dismissBlock_); }

  private:
    DismissBlock dismissBlock_;
};
