#pragma once
// A modal question in the middle of the window, over a dimmed background.
//
// Buttons are numbered with the cancel button first (0) and the others in order. A tap on
// button i hides the alert and sends the delegate "alertView:clickedButtonAtIndex:" (id,
// int64_t) when it answers it. The alert keeps itself alive while shown.
//
// The shown alert has the keyboard focus, on its default button: the cancel button (drawn
// bold) when there is one, else the first. Tab and the arrow keys move it among the buttons;
// Return or Enter presses the focused button and Escape the cancel button, as taps do. The
// focus goes back where it was when the alert hides.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ui_view.h"

class QAbstractButton;

class UIAlertView : public UIView {
  public:
    static Class* objcClass();
    // `delegate` is not kept alive; an empty cancelButtonTitle means no cancel button.
    UIAlertView(std::string title, std::string message, id delegate, std::string cancelButtonTitle,
                std::vector<std::string> otherButtonTitles);
    ~UIAlertView() override;

    const std::string& title() const;
    const std::string& message() const;
    id delegate() const;
    void setDelegate(const id& delegate);

    // Adds a button after the others and returns its index.
    int64_t addButtonWithTitle(const std::string& title);
    // 0 when there is a cancel button, else -1.
    int64_t cancelButtonIndex() const;
    int64_t numberOfButtons() const;
    // The title of button `index`, or empty.
    std::string buttonTitleAtIndex(int64_t index) const;

    // Shows the alert in the key window.
    void show();
    bool isVisible() const;
    // Hides the alert as if the button had been tapped, without telling the delegate.
    void dismissWithClickedButtonIndexAnimated(int64_t index, bool animated);

    // "alertView:clickedButtonAtIndex:": does nothing; for subclasses that are their own
    // delegate.
    virtual void alertViewClickedButtonAtIndex(const id& alertView, int64_t buttonIndex);

    // The alert shown last, while it is still shown (for tests and programs), else null.
    static std::shared_ptr<UIAlertView> visibleAlert();

    // Test access: button `index` while shown, else null.
    QAbstractButton* buttonAtIndex(int64_t index) const;

  private:
    void tapped(int64_t index);
    void hideAlert();
    static std::weak_ptr<UIAlertView>& lastShownAlert();
    struct Private;
    std::unique_ptr<Private> d_;
};
