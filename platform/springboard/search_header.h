#pragma once
// The bar at the top of the search screen: the search field and a Cancel button. A runtime
// object of class "SBSearchHeader" (a UIView), so that code loaded into the screen reaches the
// field by selector: `searchField`.

#include <memory>

#include "platform/uikit/ui_text_view.h"
#include "platform/uikit/ui_view.h"

class QAbstractButton;

class SBSearchHeader : public UIView {
  public:
    // The runtime class "SBSearchHeader", registered on first use (and when the library is
    // loaded).
    static Class* objcClass();

    // The header's height in points.
    static constexpr double kHeight = 44;

    explicit SBSearchHeader(CGRect frame = CGRectZero);
    ~SBSearchHeader() override;

    // "searchField": the field the user types the search string into.
    std::shared_ptr<UITextField> searchField() const;

    // A tap on Cancel sends `action` (no argument) to `target` through the runtime. The
    // target is not kept alive.
    void setCancelTarget(const id& target, SEL action);

    // The Cancel button's widget (for programs and tests).
    QAbstractButton* cancelButton() const;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};
