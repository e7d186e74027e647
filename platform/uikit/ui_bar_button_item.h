#pragma once
// A button of a navigation bar that sends its action to its target.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/runtime.h"

class QAbstractButton;

inline constexpr int64_t UIBarButtonItemStylePlain = 0;
inline constexpr int64_t UIBarButtonItemStyleDone = 2;

class UIBarButtonItem : public objc_object {
  public:
    static Class* objcClass();
    // `target` is not kept alive. A tap sends `action` to it: with the item as the one
    // argument when the selector's name ends with ":", else with none.
    UIBarButtonItem(std::string title, int64_t style, id target, SEL action);
    ~UIBarButtonItem() override;

    const std::string& title() const;
    void setTitle(const std::string& title);
    int64_t style() const;
    id target() const;
    void setTarget(const id& target);
    SEL action() const;
    void setAction(SEL action);
    bool isEnabled() const;
    // A disabled button cannot be tapped.
    void setEnabled(bool enabled);

    // Test access: the button while the item is in a navigation bar, else null.
    QAbstractButton* button() const;

  private:
    friend class UINavigationController;
    void attachButton(QAbstractButton* button);
    void sendAction();
    struct Private;
    std::unique_ptr<Private> d_;
};
