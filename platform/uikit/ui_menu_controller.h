#pragma once
// The edit menu: a dark bar of commands over a rectangle of a view.
//
// An item shows when some responder along the chain from the target view (the view, its next
// responder, ...) answers "canPerformAction:withSender:" (SEL, id sender = null) with YES; that
// responder becomes the item's target. A tap on an item hides the menu, then sends the item's
// action to its target (with the menu controller as the argument when the selector's name ends
// with ":"). A tap outside the menu hides it.
//
// The shown menu has the keyboard focus: Left/Right (or Up/Down, Tab) move the current item,
// shown lit and the first one at the start; Return, Enter or Space chooses it as a tap does;
// Escape hides the menu. The focus goes back where it was when the menu hides.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/geometry.h"
#include "platform/runtime/runtime.h"

class QAbstractButton;
class UIView;

class UIMenuItem : public objc_object {
  public:
    static Class* objcClass();
    UIMenuItem(std::string title, SEL action);

    const std::string& title() const { return title_; }
    SEL action() const { return action_; }

  private:
    std::string title_;
    SEL action_;
};

class UIMenuController : public objc_object {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIMenuController> sharedMenuController();
    UIMenuController();
    ~UIMenuController() override;

    // The rectangle the menu points at, in `view`'s coordinates.
    void setTargetRectInView(CGRect rect, std::shared_ptr<UIView> view);
    // UIMenuItem objects; others are left out.
    void setMenuItems(std::vector<id> items);
    const std::vector<id>& menuItems() const;
    // Showing works out the items and their targets at that moment; with no item admitted (or
    // no target view in a window) the menu stays hidden.
    void setMenuVisibleAnimated(bool visible, bool animated);
    void setMenuVisible(bool visible) { setMenuVisibleAnimated(visible, false); }
    bool isMenuVisible() const;

    // Test access: the titles shown, in order, and their buttons (empty while hidden).
    std::vector<std::string> visibleItemTitles() const;
    std::vector<QAbstractButton*> itemButtons() const;

  private:
    void hideMenu();
    void choose(size_t index);
    struct Private;
    std::unique_ptr<Private> d_;
};
