#pragma once
// The top-level window and the screen it stands for.

#include <memory>

#include "platform/uikit/ui_view.h"

class UIViewController;

// The device's screen. Its size follows the device idiom: a phone is 320 x 568 points, a pad
// 768 x 1024 (portrait).
class UIScreen : public objc_object {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIScreen> mainScreen();
    UIScreen();

    CGRect bounds() const;
    double scale() const { return 1; }
};

// A top-level window. Its root view controller's view fills it.
class UIWindow : public UIView {
  public:
    static Class* objcClass();
    // A window the size of the screen.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    // Shows the window and makes it the key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    std::shared_ptr<UIViewController> rootViewController() const;
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // The window made key last, while it lives; null when there is none.
    static std::shared_ptr<UIWindow> keyWindow();

    // The application.
    id nextResponder() const override;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};
