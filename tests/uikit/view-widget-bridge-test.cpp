// A view's widget lives exactly as long as the view, whatever Qt parent held it meanwhile and
// whoever retired that parent.

#include "platform/uikit/view_widget_bridge.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "tests/support/uikit_fixture.h"

namespace {

// What a host does to a view's widget while the view lives on.
struct Host {
    const char* name;
    std::function<void(const std::shared_ptr<UIView>& view)> holdAndEnd;
};

void PrintTo(const Host& host, std::ostream* out) { *out << host.name; }

const Host kHosts[] = {
    {"ASuperviewReleasedBeforeTheView",
     [](const std::shared_ptr<UIView>& view) {
         auto superview = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
         superview->addSubview(view);
     }},
    {"AnOverlayRetiredWhileItHoldsTheWidget",
     [](const std::shared_ptr<UIView>& view) {
         auto* overlay = new QWidget;
         uikit::placeViewWidget(view->widget(), overlay);
         uikit::retireWidget(overlay);
     }},
    {"APanelLayoutInsideARetiredOverlay",
     [](const std::shared_ptr<UIView>& view) {
         auto* overlay = new QWidget;
         auto* panel = new QWidget(overlay);
         auto* layout = new QVBoxLayout(panel);
         uikit::placeViewWidget(view->widget(), panel);
         layout->addWidget(view->widget());
         uikit::retireWidget(overlay);
     }},
    {"ACallerRetiringTheViewsOwnWidget",
     [](const std::shared_ptr<UIView>& view) { uikit::retireWidget(view->widget()); }},
};

class ViewWidgetBridgeTest : public UIKitTest, public testing::WithParamInterface<Host> {
  protected:
    // A view whose widget holds a plain label, as most views' widgets hold plain widgets.
    std::shared_ptr<UIView> makeView() {
        auto view = std::make_shared<UIView>(CGRectMake(10, 20, 80, 40));
        label = new QLabel("inside", view->widget());
        widget = view->widget();
        return view;
    }

    QPointer<QWidget> widget;
    QPointer<QLabel> label;
};

TEST_P(ViewWidgetBridgeTest, TheWidgetOutlivesItsHostAndGoesWithTheView) {
    auto view = makeView();
    GetParam().holdAndEnd(view);
    settle();

    ASSERT_NE(widget, nullptr) << "deleted under a view that lives on";
    EXPECT_EQ(view->widget(), widget.data());
    EXPECT_NE(label, nullptr);
    EXPECT_EQ(widget->parentWidget(), nullptr);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 80, 40));

    view.reset();
    settle();
    EXPECT_EQ(widget, nullptr);
    EXPECT_EQ(label, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ViewWidgetBridgeTest, testing::ValuesIn(kHosts),
                         [](const testing::TestParamInfo<Host>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ViewWidgetBridgeTest, AViewsWidgetIsDeletedFromTheEventLoopNotInsideTheCallThatEndsIt) {
    auto view = makeView();
    auto superview = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    superview->addSubview(view);
    view.reset();
    superview.reset();
    // A handler of the widget may be what released the view: the widget is still there.
    ASSERT_NE(widget, nullptr);
    settle();
    EXPECT_EQ(widget, nullptr);
    EXPECT_EQ(label, nullptr);
}

TEST_F(ViewWidgetBridgeTest, RetiringAPlainWidgetDeletesItAndThePlainWidgetsInIt) {
    QPointer<QWidget> overlay = new QWidget;
    QPointer<QLabel> text = new QLabel("plain", overlay);
    uikit::retireWidget(overlay);
    EXPECT_FALSE(overlay->isVisible());
    settle();
    EXPECT_EQ(overlay, nullptr);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
