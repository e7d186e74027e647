#pragma once
// A rectangle on screen drawn by a Qt widget. A view keeps its subviews alive and owns its
// widget: the widget goes with the view and with nothing else (view_widget_bridge.h).

#include <memory>
#include <vector>

#include "platform/foundation/geometry.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_responder.h"

class QWidget;
class UIViewController;
class UIWindow;

class UIView : public UIResponder {
  public:
    static Class* objcClass();
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;

    // The widget that draws the view (for programs and tests). Mouse events on it reach the
    // view as taps.
    QWidget* widget() const;

    // The rectangle in the superview's coordinates.
    CGRect frame() const;
    void setFrame(CGRect frame);
    // The view's own rectangle: origin zero, the frame's size.
    CGRect bounds() const;
    // The middle of the frame, in the superview's coordinates.
    CGPoint center() const;

    void addSubview(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    std::shared_ptr<UIView> superview() const;
    const std::vector<std::shared_ptr<UIView>>& subviews() const;
    // The window that holds the view through its superviews, or null.
    std::shared_ptr<UIWindow> window() const;

    virtual void setBackgroundColor(UIColor color);
    UIColor backgroundColor() const;
    void setHidden(bool hidden);
    bool isHidden() const;
    void setUserInteractionEnabled(bool enabled);
    bool isUserInteractionEnabled() const;
    // Asks for the view to be drawn again.
    void setNeedsDisplay();

    // The view controller whose root view this is, else the superview.
    id nextResponder() const override;

  protected:
    // For subclasses drawn by a widget of their own; the view takes ownership of `widget`.
    UIView(QWidget* widget, CGRect frame);

  private:
    friend class UIViewController;
    // The controller whose root view this is (not owning; the controller clears it).
    UIViewController* ownerController() const;
    void setOwnerController(UIViewController* controller);
    struct Private;
    std::unique_ptr<Private> d_;
};
