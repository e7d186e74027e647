#pragma once
// A panel with an arrow that points at a rectangle of a view, shown over the window.
//
// A tap outside the panel asks the delegate "popoverControllerShouldDismissPopover:" (id) ->
// bool (YES when there is no delegate or it does not answer); on YES the popover closes and the
// delegate gets "popoverControllerDidDismissPopover:" (id). Escape that the content does not
// use counts as such a tap. A popover keeps itself alive while it is shown.
//
// The shown popover's content has the keyboard focus (its first widget that Tab reaches, also
// after the content is replaced); it goes back where it was when the popover closes.

#include <cstdint>
#include <memory>

#include "platform/foundation/geometry.h"
#include "platform/runtime/runtime.h"

class QWidget;
class UIView;
class UIViewController;

inline constexpr int64_t UIPopoverArrowDirectionUp = 1;
inline constexpr int64_t UIPopoverArrowDirectionDown = 2;
inline constexpr int64_t UIPopoverArrowDirectionLeft = 4;
inline constexpr int64_t UIPopoverArrowDirectionRight = 8;
inline constexpr int64_t UIPopoverArrowDirectionAny = 15;
inline constexpr int64_t UIPopoverArrowDirectionUnknown = 0;

class UIPopoverController : public objc_object {
  public:
    static Class* objcClass();
    explicit UIPopoverController(std::shared_ptr<UIViewController> contentViewController);
    ~UIPopoverController() override;

    std::shared_ptr<UIViewController> contentViewController() const;
    // Replaces the content, also while shown: the old content gets viewWillDisappear: and
    // viewDidDisappear:, the new one takes its place at the same size.
    void setContentViewControllerAnimated(std::shared_ptr<UIViewController> controller,
                                          bool animated);
    // The size of the content area (320 x 480 until set).
    CGSize popoverContentSize() const;
    void setPopoverContentSizeAnimated(CGSize size, bool animated);

    // Not kept alive.
    id delegate() const;
    void setDelegate(const id& delegate);

    // Shows the popover in `view`'s window next to `rect` (in `view`'s coordinates), the arrow
    // on one of the sides that `arrowDirections` allows (a mask of UIPopoverArrowDirection*).
    void presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect rect,
                                                                      std::shared_ptr<UIView> view,
                                                                      int64_t arrowDirections,
                                                                      bool animated);
    // Closes the popover without asking or telling the delegate.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const;
    // The direction of the arrow while shown (the side of the panel it is on points that
    // way); UIPopoverArrowDirectionUnknown when not shown.
    int64_t arrowDirection() const;

    // Test access: the panel (content and arrow) while shown, else null.
    QWidget* popoverWidget() const;

  private:
    void tappedOutside();
    void close(bool animated);
    void placeContent();
    struct Private;
    std::unique_ptr<Private> d_;
};
