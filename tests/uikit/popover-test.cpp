/*
 * Shows a popover in a real window under the pad idiom and checks where its bubble lands, how it
 * closes, what its delegate hears and where the focus goes. The fixture wraps a recording
 * controller in a popover of 300 by 200 points; present() shows it and settles, after which the
 * tests read geometry from the widgets and appearance messages from the controller's list.
 * Delegates get their classes at run time, because whether a delegate has a should-dismiss method
 * at all is part of what is tested. A shown popover has to be dismissed before the window goes,
 * which TearDown does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A controller that notes the appearance messages it gets.
class RecordingController : public UIViewController {
  public:
    // Kept in the order received, so a test can compare the whole sequence. Tests clear it after
    // presenting when they care just about what comes later.
    std::vector<std::string> calls;
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
};

// A popover delegate that answers `answer` and counts what it is asked and told.
class PopoverDelegate : public objc_object {
  public:
    // Ties the object to the run-time class from makeDelegate, where its delegate methods are
    // registered; the C++ class declares none of them.
    explicit PopoverDelegate(Class* cls) { object_setClass(this, cls); }
    bool answer = true;
    int asked = 0;
    int told = 0;
    id toldAbout;
};

// Methods registered with the runtime receive a plain id. Casting to a reference throws
// std::bad_cast for an object of another type, where a pointer cast would give null.
PopoverDelegate& delegateOf(const id& self) { return dynamic_cast<PopoverDelegate&>(*self); }

class PopoverTest : public UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
        showWindow();
        // Placed at the root view's origin and as large as the pad window, so a rectangle in this
        // view's coordinates has the same numbers in the window. The tests rely on this when they
        // compare an anchor with a bubble.
        anchorView = std::make_shared<UIView>(CGRectMake(0, 0, 768, 1024));
        rootController->view()->addSubview(anchorView);
        content = std::make_shared<RecordingController>();
        popover = std::make_shared<UIPopoverController>(content);
        popover->setPopoverContentSizeAnimated(CGSizeMake(300, 200), false);
    }

    void TearDown() override {
        // The pointer is null after the test that gives it up to watch the popover's lifetime,
        // hence the check.
        if (popover) popover->dismissPopoverAnimated(false);  // a shown one keeps itself alive
        UIKitTest::TearDown();
    }

    // A delegate whose class answers should-dismiss only when `answers`.
    std::shared_ptr<PopoverDelegate> makeDelegate(bool answers) {
        // Did-dismiss is part of both kinds of class, so told counts for a silent delegate too.
        Class* cls = objc_defineClass(
            className(answers ? "Answering" : "Silent"), objc_getClass("NSObject"),
            {{"popoverControllerDidDismissPopover:",
              imp_implementationWithFunction([](const id& self, SEL, const id& popover) {
                  // The function captures nothing: one class may serve several objects, so the
                  // counters are reached through self.
                  ++delegateOf(self).told;
                  delegateOf(self).toldAbout = popover;
              })}});
        // A class without this method is not the same as one that answers no: the first lets a
        // click outside close the popover, the second keeps it open. The encoding "B@:@" stands
        // for a bool result, then self, the selector and one object argument.
        if (answers)
            class_addMethod(cls, selector<"popoverControllerShouldDismissPopover:">(),
                            imp_implementationWithFunction([](const id& self, SEL, const id&) {
                                ++delegateOf(self).asked;
                                return delegateOf(self).answer;
                            }),
                            "B@:@");
        return std::make_shared<PopoverDelegate>(cls);
    }

    void present(CGRect anchor, int64_t arrows) {
        popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(anchor, anchorView,
                                                                              arrows, false);
        settle();
    }

    // Where the content is shown, in the window.
    QRect bubble(const std::shared_ptr<UIViewController>& controller) const {
        // QWidget::mapTo needs the window's widget to be an ancestor of this one, so ask for the
        // bubble only while the content is shown.
        QWidget* widget = controller->view()->widget();
        return QRect(widget->mapTo(window->widget(), QPoint(0, 0)), widget->size());
    }

    bool contentShown(const std::shared_ptr<UIViewController>& controller) const {
        QWidget* widget = controller->view()->widget();
        // Both halves are needed: a widget may be visible in some other window, or sit in this one
        // while hidden.
        return widget->isVisible() && window->widget()->isAncestorOf(widget);
    }

    // A click on the window far from the popover.
    void clickOutside() { clickThroughWindow(window->widget(), QPoint(700, 1000)); }

    std::shared_ptr<UIView> anchorView;
    std::shared_ptr<RecordingController> content;
    std::shared_ptr<UIPopoverController> popover;
};

TEST_F(PopoverTest, ThePanelHasTheContentSizeAndItsArrowOnAPermittedSide) {
    struct Case {
        const char* name;
        CGRect anchor;
        int64_t permitted;
        int64_t expected;
    };
    // The arrow points at the anchor, so the bubble stands on the opposite side: a left arrow puts
    // it to the right of the anchor. In the last case the anchor ends at 900 + 44 = 944, leaving
    // 80 of the 1024 points below it, too few for a height of 200. The bubble must go above, with
    // its arrow down.
    const Case cases[] = {
        {"left", CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft,
         UIPopoverArrowDirectionLeft},
        {"right", CGRectMake(620, 400, 100, 44), UIPopoverArrowDirectionRight,
         UIPopoverArrowDirectionRight},
        {"up", CGRectMake(300, 100, 100, 44), UIPopoverArrowDirectionUp, UIPopoverArrowDirectionUp},
        {"down", CGRectMake(300, 800, 100, 44), UIPopoverArrowDirectionDown,
         UIPopoverArrowDirectionDown},
        {"any, no room below", CGRectMake(300, 900, 100, 44), UIPopoverArrowDirectionAny,
         UIPopoverArrowDirectionDown},
    };
    // One popover goes through all the cases, so this also shows that it can be presented again
    // after a dismissal, with another anchor and direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        present(c.anchor, c.permitted);
        ASSERT_TRUE(popover->isPopoverVisible());
        EXPECT_TRUE(contentShown(content));
        EXPECT_EQ(popover->arrowDirection(), c.expected);
        const QRect shown = bubble(content);
        EXPECT_EQ(shown.size(), QSize(300, 200));
        const QRect anchor(int(c.anchor.origin.x), int(c.anchor.origin.y), int(c.anchor.size.width),
                           int(c.anchor.size.height));
        EXPECT_FALSE(shown.intersects(anchor));
        // QRect's right() and bottom() are the last pixel inside. The first anchor spans x from 40
        // to 139, so its bubble has to start at 140 or later.
        switch (c.expected) {
            case UIPopoverArrowDirectionLeft:
                EXPECT_GT(shown.left(), anchor.right());
                break;
            case UIPopoverArrowDirectionRight:
                EXPECT_LT(shown.right(), anchor.left());
                break;
            case UIPopoverArrowDirectionUp:
                EXPECT_GT(shown.top(), anchor.bottom());
                break;
            default:
                EXPECT_LT(shown.bottom(), anchor.top());
                break;
        }
        popover->dismissPopoverAnimated(false);
        EXPECT_FALSE(popover->isPopoverVisible());
        // The direction belongs to a presentation and does not outlast it.
        EXPECT_EQ(popover->arrowDirection(), UIPopoverArrowDirectionUnknown);
    }
    // Four messages per round, two for appearing and two for disappearing, so 20 for the five
    // cases. A message sent twice or left out breaks the sum.
    EXPECT_EQ(content->calls.size(), 4 * std::size(cases));
}

TEST_F(PopoverTest, AClickOutsideAsksTheDelegateAndClosesOnlyOnYes) {
    auto delegate = makeDelegate(true);
    popover->setDelegate(delegate);
    present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
    // Drops the appear messages of the presentation, so that the list later holds just what the
    // clicks cause.
    content->calls.clear();

    // A click on the content is no click outside.
    clickThroughWindow(content->view()->widget(), QPoint(150, 100));
    EXPECT_EQ(delegate->asked, 0);

    // Refusing comes first, on the same popover: a refusal must leave it able to ask again at the
    // next click.
    delegate->answer = false;
    clickOutside();
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(delegate->told, 0);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(contentShown(content));
    EXPECT_THAT(content->calls, IsEmpty());

    delegate->answer = true;
    clickOutside();
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_EQ(delegate->told, 1);
    EXPECT_EQ(delegate->toldAbout, id(popover));
    EXPECT_FALSE(popover->isPopoverVisible());
    // The popover's widget is given up on closing, not merely hidden.
    EXPECT_EQ(popover->popoverWidget(), nullptr);
    EXPECT_FALSE(contentShown(content));
    EXPECT_THAT(content->calls, ElementsAre("willDisappear", "didDisappear"));
}

TEST_F(PopoverTest, WithoutAnAnswerAClickOutsideClosesAndOnlyUserDismissalIsReported) {
    struct Case {
        const char* name;
        bool withDelegate;
        bool answers;
    };
    for (const Case& c : {Case{"no delegate", false, false},
                          Case{"a delegate without should-dismiss", true, false}}) {
        SCOPED_TRACE(c.name);
        // No delegate and a delegate without the method must both count as a yes.
        auto delegate = c.withDelegate ? makeDelegate(c.answers) : nullptr;
        popover->setDelegate(delegate);
        present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
        clickOutside();
        EXPECT_FALSE(popover->isPopoverVisible());
        if (delegate) {
            EXPECT_EQ(delegate->told, 1);
        }

        // Closing it from code tells nobody.
        present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
        // The count below stays at 1, the one from the click. Even with animation asked for, the
        // popover reports itself closed as soon as the call returns.
        popover->dismissPopoverAnimated(true);
        EXPECT_FALSE(popover->isPopoverVisible());
        if (delegate) {
            EXPECT_EQ(delegate->told, 1);
        }
    }
}

TEST_F(PopoverTest, ContentReplacedWhileShownTakesThePlaceOfTheOld) {
    present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
    // Taken before the exchange, since the new content must fill exactly the same place.
    const QRect before = bubble(content);
    content->calls.clear();

    auto replacement = std::make_shared<RecordingController>();
    // The checks follow without settling, so the exchange has to be complete on return, though
    // animation is asked for.
    popover->setContentViewControllerAnimated(replacement, true);
    EXPECT_EQ(popover->contentViewController(), replacement);
    EXPECT_THAT(content->calls, ElementsAre("willDisappear", "didDisappear"));
    EXPECT_THAT(replacement->calls, ElementsAre("willAppear", "didAppear"));
    EXPECT_FALSE(contentShown(content));
    EXPECT_TRUE(contentShown(replacement));
    EXPECT_EQ(bubble(replacement), before);

    // The popover keeps itself while shown, and lets go once closed.
    std::weak_ptr<UIPopoverController> weak = popover;
    // This was the test's last strong pointer; from here the popover lives by its own hold. With
    // no delegate set, the click outside closes it, and the weak pointer must expire at once.
    popover.reset();
    settle();
    ASSERT_FALSE(weak.expired());
    clickOutside();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(contentShown(replacement));
}

TEST_F(PopoverTest, TheContentHasTheFocusAndEscapeCountsAsAClickOutside) {
    QWidget* before = focusElsewhere();
    auto list = std::make_shared<UITableViewController>();
    // Takes the place of the fixture's popover, which was never shown here. TearDown will dismiss
    // this one.
    popover = std::make_shared<UIPopoverController>(list);
    auto delegate = makeDelegate(true);
    popover->setDelegate(delegate);
    present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
    // The focus goes to the table inside the controller, so keys such as Escape arrive there
    // first.
    EXPECT_EQ(QApplication::focusWidget(), list->tableView()->widget());

    // The list leaves Escape to the popover, which asks as for a click outside.
    delegate->answer = false;
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());

    delegate->answer = true;
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_EQ(delegate->told, 1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(QApplication::focusWidget(), before) << "the focus goes back";

    // Content put in while shown takes the focus.
    present(CGRectMake(40, 400, 100, 44), UIPopoverArrowDirectionLeft);
    auto other = std::make_shared<UITableViewController>();
    popover->setContentViewControllerAnimated(other, false);
    // The popover is still open here and is left for TearDown to close.
    EXPECT_EQ(QApplication::focusWidget(), other->tableView()->widget());
}

}  // namespace
