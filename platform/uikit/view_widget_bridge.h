#pragma once
// Where views and widgets meet. Views keep each other alive by shared pointer; Qt deletes a
// widget's children with it. This file is the one hand-over between the two, and every view
// goes through it, so that no widget is deleted twice or under a view that still draws with it.
//
// The ownership rule:
//   - A view's widget belongs to the view. It is deleted when the view is destroyed, by the
//     ViewWidget the view keeps, and by nothing else: never by `delete`, never by Qt along
//     with a parent.
//   - A Qt parent only places a view's widget. A superview's widget, an overlay, a popover's
//     panel may hold it (and their layouts arrange it; layouts own no widget). Put it there
//     with placeViewWidget and take it out with takeOutViewWidget; the view owns it throughout.
//   - Any other widget (an overlay, a bar, a button) belongs to its Qt parent, or to the object
//     that made it, which ends it with retireWidget. retireWidget first takes out the view
//     widgets inside it, since their views live on, and deletes it from the event loop, since
//     its own event handler may be the caller. Given a view's widget, it only takes it out.

#include <QPointer>
#include <QWidget>

namespace uikit {

// The widget a view owns. Marks it as a view's widget; deletes it (as retireWidget deletes)
// when the handle goes, unless Qt already has.
class ViewWidget {
  public:
    explicit ViewWidget(QWidget* widget);
    ~ViewWidget();
    ViewWidget(const ViewWidget&) = delete;
    ViewWidget& operator=(const ViewWidget&) = delete;

    QWidget* get() const { return widget_; }

  private:
    QPointer<QWidget> widget_;
};

// Whether the widget is a view's.
bool isViewWidget(const QWidget* widget);

// Puts a view's widget into `host`, keeping its geometry. Shown or hidden is the caller's say.
void placeViewWidget(QWidget* viewWidget, QWidget* host);
// Takes a view's widget out of where it was placed: hidden, with no parent, still the view's.
void takeOutViewWidget(QWidget* viewWidget);

// Ends a widget that is not a view's: takes out the view widgets inside it, hides it, and
// deletes it from the event loop (at once when there is no Qt application). A view's widget
// is only taken out.
void retireWidget(QWidget* widget);

}  // namespace uikit
