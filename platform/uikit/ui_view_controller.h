#pragma once
// View controllers: a view loaded on first use, a title and navigation item, and modal
// presentation over the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/ui_responder.h"
#include "platform/uikit/ui_view.h"

class UIBarButtonItem;
class UINavigationController;
class UINavigationItem;

inline constexpr int64_t UIModalPresentationFullScreen = 0;
inline constexpr int64_t UIModalPresentationFormSheet = 2;
inline constexpr int64_t UIModalTransitionStyleCoverVertical = 0;

// What a navigation bar shows for a view controller: its title, its left button (in place of
// the back button) and its right button.
class UINavigationItem : public objc_object {
  public:
    static Class* objcClass();
    UINavigationItem();
    ~UINavigationItem() override;

    const std::string& title() const;
    void setTitle(const std::string& title);
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item);

  private:
    friend class UIViewController;
    void changed();
    std::string title_;
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem_;
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem_;
    UIViewController* owner_ = nullptr;  // not owning; cleared when the owner goes
};

class UIViewController : public UIResponder {
  public:
    static Class* objcClass();
    UIViewController();
    ~UIViewController() override;

    const std::string& title() const;
    // Also the navigation item's title; a navigation bar showing it follows.
    void setTitle(const std::string& title);

    // The root view. On first access sends "loadView" and then "viewDidLoad" to the
    // controller through the runtime, so that replaced implementations take effect.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const;
    void setView(std::shared_ptr<UIView> view);

    // "loadView": makes the root view; by default a plain white view the size of the screen.
    virtual void loadView();
    // "viewDidLoad": runs once the view is loaded.
    virtual void viewDidLoad();
    // "viewWillAppear:", "viewDidAppear:", "viewWillDisappear:", "viewDidDisappear:". The
    // platform sends them through the runtime when the view is shown or taken away (a
    // presentation, a popover's content, a window's root).
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    std::shared_ptr<UINavigationItem> navigationItem();
    // The navigation controller this controller is in, or null.
    std::shared_ptr<UINavigationController> navigationController() const;

    std::shared_ptr<UIViewController> presentingViewController() const;
    std::shared_ptr<UIViewController> presentedViewController() const;
    int64_t modalPresentationStyle() const;
    // UIModalPresentationFullScreen (0) or UIModalPresentationFormSheet (2): a centred sheet
    // of 540 x 620 points over a dimmed window, where the window is large enough for it.
    void setModalPresentationStyle(int64_t style);
    int64_t modalTransitionStyle() const;
    void setModalTransitionStyle(int64_t style);

    // Shows `controller`'s view over this controller's window (the key window when this
    // controller is in none). `completion` runs from the event loop after it is shown. The
    // presented view takes the keyboard focus, which goes back where it was on dismissal.
    void presentViewControllerAnimatedCompletion(std::shared_ptr<UIViewController> controller,
                                                 bool animated, std::function<void()> completion);
    // Dismisses the controller this one presented, or, sent to a presented controller, that
    // controller itself. `completion` runs from the event loop afterwards.
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);

    // The view's superview; else the presenting controller; else the window it is root of.
    id nextResponder() const override;

  private:
    friend class UINavigationController;
    friend class UINavigationItem;
    friend class UIWindow;
    void navigationItemChanged();
    // The navigation controller this one is in (not owning; that controller clears it).
    UINavigationController* navigationControllerPointer() const;
    void setNavigationControllerPointer(UINavigationController* controller);
    struct Private;
    std::unique_ptr<Private> d_;
};
