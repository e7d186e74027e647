#pragma once
// A stack of view controllers under a navigation bar (44 points: the top controller's title
// centred, its left bar button or else a back button, its right bar button). A right button in
// the done style answers Return and Enter that the content leaves unused, while it is enabled.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ui_view_controller.h"

class QWidget;
class UIBarButtonItem;

class UINavigationController : public UIViewController {
  public:
    static Class* objcClass();
    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);
    ~UINavigationController() override;

    std::shared_ptr<UIViewController> topViewController() const;
    std::vector<std::shared_ptr<UIViewController>> viewControllers() const;
    // Shows `controller` above the current top one, with a back button to return.
    void pushViewControllerAnimated(std::shared_ptr<UIViewController> controller, bool animated);
    // Returns to the controller below the top one; the popped one, or null at the root.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);

    void loadView() override;
    // Passed on to the top controller.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Test access: the title the bar shows, and the bar itself.
    std::string navigationBarTitle() const;
    QWidget* navigationBar() const;

  private:
    friend class UIViewController;
    void updateNavigationBar();
    // Puts `item`'s button (null: none) on one side of the bar, unless it is there already.
    void showItem(bool right, const std::shared_ptr<UIBarButtonItem>& item);
    void showTop();
    struct Private;
    std::unique_ptr<Private> d_;
};
