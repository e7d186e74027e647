/*
 * Checks the popup menu against a chain of two responders, a target view inside the view of a host
 * controller. Both get a runtime class made for the tests, whose methods answer from and record
 * into an Admits struct kept in the C++ object. Showing the menu filters its items by what the
 * responders admit. A click or a key then sends the chosen action, and the tests compare which
 * responder received it and with what sender.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Received {
    std::string action;
    // Null when the action takes no argument. Comparison goes by identity, so a match means that
    // the very same object was passed.
    id sender;
    bool operator==(const Received&) const = default;
};

// GoogleTest finds this by its name and the argument's namespace and uses it in failure messages.
// It tells only whether there was a sender, so two entries with different senders print alike.
void PrintTo(const Received& received, std::ostream* out) {
    *out << received.action << (received.sender ? " with a sender" : " without a sender");
}

// What a responder of the tests admits and what it received.
struct Admits {
    // Selector names with their colon, as sel_getName() returns them: "copyThing:" and "copyThing"
    // would be different entries.
    std::set<std::string> actions;
    std::vector<Received> received;
};

class MenuHostController : public UIViewController {
  public:
    // Only the runtime class is replaced. Message lookup then finds the methods added to that
    // class, while the C++ type stays the same and lets admitsOf() cast back to it.
    explicit MenuHostController(Class* cls) { object_setClass(this, cls); }
    Admits admits;
};

class MenuTargetView : public UIView {
  public:
    MenuTargetView(Class* cls, CGRect frame) : UIView(frame) { object_setClass(this, cls); }
    Admits admits;
};

template <class Responder>
Admits& admitsOf(const id& self) {
    // The cast is to a reference, so an object of another C++ type throws std::bad_cast instead of
    // yielding a null pointer.
    return dynamic_cast<Responder&>(*self).admits;
}

// A subclass of `superclass` that admits what its objects list and records the actions.
template <class Responder>
Class* defineResponderClass(const std::string& name, Class* superclass) {
    Class* cls = objc_defineClass(name, superclass);
    // The answer depends on the object's own set at the time of the call. The lambdas here capture
    // nothing, so their state has to come from self.
    class_addMethod(cls, selector<"canPerformAction:withSender:">(),
                    imp_implementationWithFunction([](const id& self, SEL, SEL action, const id&) {
                        return admitsOf<Responder>(self).actions.count(sel_getName(action)) > 0;
                    }),
                    "B@::@");
    // One implementation serves all three and tells them apart by cmd. No test responder admits
    // "refusedThing:" although the method exists, so its item stays hidden because of the answer
    // above and not for lack of a method.
    for (const char* action : {"copyThing:", "sharedThing:", "refusedThing:"})
        class_addMethod(
            cls, sel_registerName(action),
            imp_implementationWithFunction([](const id& self, SEL cmd, const id& sender) {
                admitsOf<Responder>(self).received.push_back({sel_getName(cmd), sender});
            }),
            "v@:@");
    // No colon in the name means no argument, so there is no sender to record and null stands in
    // its place.
    class_addMethod(cls, selector<"pasteThing">(),
                    imp_implementationWithFunction([](const id& self, SEL cmd) {
                        admitsOf<Responder>(self).received.push_back({sel_getName(cmd), nullptr});
                    }),
                    "v@:");
    return cls;
}

class MenuControllerTest : public UIKitTest {
  protected:
    void SetUp() override {
        // The base fixture is set up before any object is made, and the host is in the window
        // before the target is added to its view.
        UIKitTest::SetUp();
        host = std::make_shared<MenuHostController>(defineResponderClass<MenuHostController>(
            className("Host"), UIViewController::objcClass()));
        host->admits.actions = {"copyThing:", "pasteThing", "sharedThing:"};
        showWindow(host);
        target = std::make_shared<MenuTargetView>(
            defineResponderClass<MenuTargetView>(className("Target"), UIView::objcClass()),
            CGRectMake(0, 100, 320, 400));
        // Both responders admit "sharedThing:", which shows who is asked first. The other two
        // admitted actions belong to the host alone.
        target->admits.actions = {"sharedThing:"};
        host->view()->addSubview(target);
        menu = UIMenuController::sharedMenuController();
        menu->setMenuItems({item("Copy", "copyThing:"), item("Refused", "refusedThing:"),
                            item("Paste", "pasteThing"), item("Shared", "sharedThing:")});
        // An empty rectangle is a point, given in the coordinates of the target view: 200 down in
        // a view that starts at 100 lies 300 down in the host's view.
        menu->setTargetRectInView(CGRectMake(160, 200, 0, 0), target);
    }

    static id item(const char* title, const char* action) {
        return std::make_shared<UIMenuItem>(title, sel_registerName(action));
    }

    // Shows the menu and clicks the button titled `title`.
    void choose(const std::string& title) {
        // Has to come before the titles and buttons are read, since a hidden menu has no visible
        // titles.
        menu->setMenuVisibleAnimated(true, true);
        const auto titles = menu->visibleItemTitles();
        const auto buttons = menu->itemButtons();
        auto found = std::find(titles.begin(), titles.end(), title);
        ASSERT_NE(found, titles.end()) << title << " is not shown";
        // Titles and buttons run in the same order, so the index of the title picks the button. A
        // title that is not shown ends this helper at the assertion above, before the index is
        // used.
        QAbstractButton* button = buttons[size_t(found - titles.begin())];
        click(button, button->rect().center());
    }

    std::shared_ptr<MenuHostController> host;
    std::shared_ptr<MenuTargetView> target;
    std::shared_ptr<UIMenuController> menu;
};

TEST_F(MenuControllerTest, OnlyItemsSomeResponderAdmitsAreShownAboveTheTarget) {
    menu->setMenuVisibleAnimated(true, true);
    ASSERT_TRUE(menu->isMenuVisible());
    EXPECT_THAT(menu->visibleItemTitles(), ElementsAre("Copy", "Paste", "Shared"));
    const auto buttons = menu->itemButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // The buttons belong to other parents than the target does, so both sides are mapped to window
    // coordinates before they are compared.
    const QPoint targetInWindow = target->widget()->mapTo(window->widget(), QPoint(160, 200));
    for (QAbstractButton* button : buttons) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(window->widget()->isAncestorOf(button)) << "drawn inside the window";
        const QRect place(button->mapTo(window->widget(), QPoint(0, 0)), button->size());
        EXPECT_LT(place.bottom(), targetInWindow.y());
    }
    // Filtering affects what is shown and leaves the list of items as it was set, with the refused
    // one still in it.
    EXPECT_EQ(menu->menuItems().size(), 4u);
}

TEST_F(MenuControllerTest, AClickedItemGoesToTheFirstResponderThatAdmitsIt) {
    choose("Copy");
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_THAT(host->admits.received, ElementsAre(Received{"copyThing:", id(menu)}));

    choose("Paste");
    EXPECT_THAT(host->admits.received,
                ElementsAre(Received{"copyThing:", id(menu)}, Received{"pasteThing", nullptr}));

    // The target view admits this one itself, before its controller is asked.
    choose("Shared");
    EXPECT_THAT(target->admits.received, ElementsAre(Received{"sharedThing:", id(menu)}));
    // Still the two entries from before: an action taken by the target must not reach its
    // controller as well.
    EXPECT_EQ(host->admits.received.size(), 2u);
}

TEST_F(MenuControllerTest, AClickOutsideHidesTheMenuAndSendsNothing) {
    menu->setMenuVisibleAnimated(true, true);
    ASSERT_TRUE(menu->isMenuVisible());
    // The menu is drawn above its target point, so a point at y 540 is clear of its buttons.
    clickThroughWindow(window->widget(), QPoint(20, 540));
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_THAT(menu->visibleItemTitles(), IsEmpty());
    EXPECT_THAT(host->admits.received, IsEmpty());
    EXPECT_THAT(target->admits.received, IsEmpty());
}

TEST_F(MenuControllerTest, WithNothingAdmittedOrNoWindowTheMenuStaysHidden) {
    menu->setMenuItems({item("Refused", "refusedThing:")});
    menu->setMenuVisibleAnimated(true, true);
    EXPECT_FALSE(menu->isMenuVisible());

    // Shows that the same target works once an item is admitted, so the refusals before and after
    // this are not caused by the setup. It also leaves the menu visible for the next step.
    menu->setMenuItems({item("Copy", "copyThing:")});
    menu->setMenuVisibleAnimated(true, true);
    EXPECT_TRUE(menu->isMenuVisible());

    auto outside = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    menu->setTargetRectInView(CGRectMake(10, 10, 0, 0), outside);
    // Asking to show a menu that is already visible must hide it when the new target has no
    // window.
    menu->setMenuVisibleAnimated(true, true);
    EXPECT_FALSE(menu->isMenuVisible()) << "the target view is in no window";
}

TEST_F(MenuControllerTest, KeysMoveTheLitItemChooseItAsAClickDoesOrCloseTheMenu) {
    QWidget* before = focusElsewhere();
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;
        std::vector<Received> toHost;
        std::vector<Received> toTarget;
    };
    // Three items are shown, numbered 0 for Copy, 1 for Paste and 2 for Shared. Down, down, up
    // goes 1, 2, 1 and chooses Paste. Left from 0 wraps round to 2 and chooses Shared.
    const Case cases[] = {
        {"the first item is lit at the start", {Qt::Key_Return}, {{"copyThing:", menu}}, {}},
        {"right twice",
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Enter},
         {},
         {{"sharedThing:", menu}}},
        {"down then up",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return},
         {{"pasteThing", nullptr}},
         {}},
        {"left from the first wraps to the last",
         {Qt::Key_Left, Qt::Key_Return},
         {},
         {{"sharedThing:", menu}}},
        {"Escape closes and sends nothing", {Qt::Key_Right, Qt::Key_Escape}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The responders live through the whole loop, so what the previous case recorded has to go
        // first.
        host->admits.received.clear();
        target->admits.received.clear();
        // Each showing must start with the first item lit again, wherever the case before had
        // moved. Otherwise the key sequences would end on other items.
        menu->setMenuVisibleAnimated(true, true);
        ASSERT_TRUE(menu->isMenuVisible());
        for (Qt::Key key : c.keys) pressKey(key);
        EXPECT_FALSE(menu->isMenuVisible());
        EXPECT_EQ(host->admits.received, c.toHost);
        EXPECT_EQ(target->admits.received, c.toTarget);
        EXPECT_EQ(QApplication::focusWidget(), before) << "the focus goes back";
    }
}

TEST_F(MenuControllerTest, TheLitItemShows) {
    menu->setMenuVisibleAnimated(true, true);
    // Lights the middle item. Comparing it with both neighbours also shows that the first one, lit
    // at the start, has gone dark again.
    pressKey(Qt::Key_Right);
    const auto buttons = menu->itemButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // A button's geometry is relative to its parent, so in a picture of the parent the same
    // coordinates can be used without mapping.
    QWidget* bubble = buttons[0]->parentWidget();
    const QImage shot = bubble->grab().toImage();
    // Above the titles, inside each button.
    auto lightness = [&](QAbstractButton* button) {
        // Takes the pixel in the middle column, 4 below the upper edge, where no letter of the
        // title can change the result. Lightness runs from 0 to 255, and the lit button must be
        // more than 20 above the others.
        const QRect place = button->geometry();
        return shot.pixelColor(place.center().x(), place.top() + 4).lightness();
    };
    EXPECT_GT(lightness(buttons[1]), lightness(buttons[0]) + 20);
    EXPECT_GT(lightness(buttons[1]), lightness(buttons[2]) + 20);
}

}  // namespace
