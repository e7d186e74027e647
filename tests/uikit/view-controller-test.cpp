#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A controller that notes the messages it gets, in order.
class RecordingController : public UIViewController {
  public:
    // Keeps the class the base constructor sets, so a method replaced on a test's own class does
    // not reach this object.
    RecordingController() = default;
    // Only the runtime class changes here. The C++ type stays RecordingController, so the
    // overrides below still run when the class inherits their methods, and dynamic_cast still
    // works on the object.
    explicit RecordingController(Class* cls) { object_setClass(this, cls); }
    std::vector<std::string> calls;
    // Logs first, then calls the base, which makes the default view. Without the base call the
    // hook test would find no view loaded after the original implementation ran.
    void loadView() override {
        calls.push_back("loadView");
        UIViewController::loadView();
    }
    // This and the following overrides only record and do not call the base.
    void viewDidLoad() override { calls.push_back("viewDidLoad"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
};

// The target of bar buttons: counts the actions, with or without a sender.
class ButtonTarget : public objc_object {
  public:
    // The class has to define the selectors that the test's bar buttons send, because this C++
    // type has no action methods of its own.
    explicit ButtonTarget(Class* cls) { object_setClass(this, cls); }
    std::vector<std::string> actions;
    // Written only by the "tapped:" action. An action without an argument leaves it as it was.
    id lastSender;
};

class ViewControllerTest : public UIKitTest {
  protected:
    // Maps the widget's own top left corner through all its parents, so the result can be compared
    // with the window's rect() however deeply the widget is nested. QWidget::mapTo() needs the
    // window's widget to be an ancestor, so ask only while the widget is shown inside the window.
    QRect placeInWindow(QWidget* widget) const {
        return QRect(widget->mapTo(window->widget(), QPoint(0, 0)), widget->size());
    }
};

// Replaces loadView on a class made at run time and checks that view() goes through the
// replacement exactly once, while instances of other classes are untouched.
TEST_F(ViewControllerTest, AReplacedLoadViewTakesEffectForView) {
    Class* cls = objc_defineClass(className("Hooked"), UIViewController::objcClass());
    auto made = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    // Filled in by the hook call below and captured by reference, so the replacement sees the
    // value although the lambda is created before it is known.
    IMP original;
    std::vector<std::string> order;
    MSHookMessageEx(cls, selector<"loadView">(),
                    imp_implementationWithFunction([&](const id& self, SEL cmd) {
                        // The replacement works on the test's locals by reference, so it must not
                        // be called after they have gone out of scope.
                        order.push_back("replacement");
                        imp_call(original, self, cmd);
                        // The message carries a plain object, so the controller type has to be
                        // recovered with a cast. The assertion after it leaves only this lambda,
                        // not the test, and compiles only because the lambda returns nothing.
                        auto* controller = dynamic_cast<UIViewController*>(self.get());
                        ASSERT_TRUE(controller->isViewLoaded()) << "the replaced loadView ran";
                        // Takes the place of the view that the original implementation has just
                        // made, which is why view() is expected to return this one.
                        controller->setView(made);
                    }),
                    &original);
    ASSERT_NE(original, nullptr) << "the inherited loadView was handed back";

    auto hooked = std::make_shared<RecordingController>(cls);
    // Asking whether the view is loaded must not load it, or the sequence checked below would
    // start too early.
    EXPECT_FALSE(hooked->isViewLoaded());
    // The first view() runs the replacement, which calls the original and so reaches
    // RecordingController::loadView(). viewDidLoad follows once the view is set.
    EXPECT_EQ(hooked->view(), made);
    EXPECT_THAT(order, ElementsAre("replacement"));
    EXPECT_THAT(hooked->calls, ElementsAre("loadView", "viewDidLoad"));
    EXPECT_EQ(hooked->view(), made);
    EXPECT_THAT(hooked->calls, ElementsAre("loadView", "viewDidLoad")) << "loaded once";

    // Other classes keep their own.
    auto plain = std::make_shared<RecordingController>();
    EXPECT_NE(plain->view(), made);
    EXPECT_EQ(order.size(), 1u);
    // An unhooked controller gets the default view, as wide as the screen rather than the 10
    // points of the replaced one.
    EXPECT_EQ(plain->view()->frame().size.width, UIScreen::mainScreen()->bounds().size.width);
}

TEST_F(ViewControllerTest, PresentingCoversTheWindowAndCompletionsRunAfterTheCall) {
    showWindow();
    auto presented = std::make_shared<RecordingController>();
    bool shownDone = false;
    // Presentation is animated here, yet the links between the controllers, the visible view and
    // the lifecycle messages are all expected before the call returns. Only the completion waits
    // for the event loop.
    rootController->presentViewControllerAnimatedCompletion(presented, true,
                                                            [&] { shownDone = true; });
    EXPECT_FALSE(shownDone) << "the completion runs after the call";
    EXPECT_EQ(rootController->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), rootController);
    EXPECT_EQ(presented->nextResponder(), id(rootController));
    // Kept so that its visibility can still be checked after the dismissal. The test's own
    // reference to the controller keeps the view and its widget alive until then.
    QWidget* content = presented->view()->widget();
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(placeInWindow(content), window->widget()->rect());
    EXPECT_THAT(presented->calls,
                ElementsAre("loadView", "viewDidLoad", "willAppear", "didAppear"));
    settle();
    EXPECT_TRUE(shownDone);

    // Sent to the presented controller, the dismissal takes that one away.
    presented->calls.clear();
    bool dismissedDone = false;
    presented->dismissViewControllerAnimatedCompletion(true, [&] { dismissedDone = true; });
    EXPECT_FALSE(dismissedDone);
    EXPECT_THAT(presented->calls, ElementsAre("willDisappear", "didDisappear"));
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(rootController->presentedViewController(), nullptr);
    EXPECT_EQ(presented->presentingViewController(), nullptr);
    settle();
    EXPECT_TRUE(dismissedDone);

    // Sent to the presenting one, likewise.
    rootController->presentViewControllerAnimatedCompletion(presented, false, nullptr);
    // The same controller is presented a second time, with its view already loaded, so an earlier
    // dismissal must not stop it from being used again.
    ASSERT_EQ(rootController->presentedViewController(), presented);
    rootController->dismissViewControllerAnimatedCompletion(false, nullptr);
    EXPECT_EQ(rootController->presentedViewController(), nullptr);
    EXPECT_FALSE(content->isVisible());
}

TEST_F(ViewControllerTest, AFormSheetIsACentredSheetOnAPadAndFullScreenOnAPhone) {
    struct Case {
        const char* name;
        int64_t idiom;
        int64_t style;
        // The expected size of the presented view, which for full screen is also the size of the
        // window.
        QSize size;
    };
    const Case cases[] = {
        {"form sheet on a pad", UIUserInterfaceIdiomPad, UIModalPresentationFormSheet, {540, 620}},
        {"full screen on a pad",
         UIUserInterfaceIdiomPad,
         UIModalPresentationFullScreen,
         {768, 1024}},
        {"form sheet on a phone",
         UIUserInterfaceIdiomPhone,
         UIModalPresentationFormSheet,
         {320, 568}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The idiom is set before the window is shown, since the expected full screen size depends
        // on it: 768 by 1024 on the pad, 320 by 568 on the phone.
        UIDevice::currentDevice()->setUserInterfaceIdiom(c.idiom);
        showWindow();
        auto sheet = std::make_shared<RecordingController>();
        sheet->setModalPresentationStyle(c.style);
        rootController->presentViewControllerAnimatedCompletion(sheet, true, nullptr);
        const QRect place = placeInWindow(sheet->view()->widget());
        EXPECT_EQ(place.size(), c.size);
        // QRect::center() rounds down, but both sides agree. A sheet of 540 by 620 in 768 by 1024
        // starts at (114, 202) and ends at (653, 821), so its centre is (383, 511), the same as
        // that of the window.
        EXPECT_EQ(place.center(), window->widget()->rect().center());
        // Only the pad's form sheet gets here, as the other two cases fill the window. The point
        // (5, 5) lies outside a sheet that starts at (114, 202), so it shows the dimmed
        // surroundings, where plain white would have a lightness of 255.
        if (c.size != window->widget()->size()) {
            // The window around the sheet is dimmed.
            const QImage shot = window->widget()->grab().toImage();
            EXPECT_LT(shot.pixelColor(5, 5).lightness(), 180);
            EXPECT_EQ(shot.pixelColor(place.center()), QColor(Qt::white));
        }
        // Leaves the root with nothing presented, so the next round starts from the same state.
        rootController->dismissViewControllerAnimatedCompletion(false, nullptr);
    }
}

TEST_F(ViewControllerTest, ANavigationBarShowsTheTopTitleAndFollowsItsChanges) {
    showWindow();
    auto top = std::make_shared<RecordingController>();
    // Set before the navigation controller exists, so the bar has to pick up a title that is
    // already there and not only later changes.
    top->setTitle("Command Line Output");
    auto navigation = std::make_shared<UINavigationController>(top);
    // Wrapping a controller links the two at once, before either is on screen.
    EXPECT_EQ(navigation->topViewController(), top);
    EXPECT_EQ(top->navigationController(), navigation);
    rootController->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
    EXPECT_EQ(navigation->navigationBarTitle(), "Command Line Output");
    // The messages reach the wrapped controller although it is the navigation controller that was
    // presented.
    EXPECT_THAT(top->calls, ElementsAre("loadView", "viewDidLoad", "willAppear", "didAppear"));

    // A title set on the controller and one set on its navigation item end up in the same place,
    // and the later one wins without a refresh by the caller.
    top->setTitle("Executing...");
    EXPECT_EQ(navigation->navigationBarTitle(), "Executing...");
    top->navigationItem()->setTitle("Done");
    EXPECT_EQ(navigation->navigationBarTitle(), "Done");

    // The top controller's view fills the window under the 44-point bar.
    EXPECT_EQ(placeInWindow(navigation->navigationBar()), QRect(0, 0, 320, 44));
    // The bar takes 44 of the 568 points, which leaves a height of 524 starting at y = 44.
    EXPECT_EQ(placeInWindow(top->view()->widget()), QRect(0, 44, 320, 568 - 44));
    // The chain passes through the navigation controller: from the top controller to the
    // navigation view, then to its controller, then to the presenting root.
    EXPECT_EQ(top->nextResponder(), navigation->view());
    EXPECT_EQ(navigation->view()->nextResponder(), id(navigation));
    EXPECT_EQ(navigation->nextResponder(), id(rootController));

    // Dismissing the navigation controller tells its controller too.
    top->calls.clear();
    // The top controller was not presented itself, so the dismissal has to be passed on to the
    // navigation controller that holds it.
    top->dismissViewControllerAnimatedCompletion(true, nullptr);
    EXPECT_EQ(rootController->presentedViewController(), nullptr);
    EXPECT_THAT(top->calls, ElementsAre("willDisappear", "didDisappear"));
}

TEST_F(ViewControllerTest, ABarButtonSendsItsActionToItsTargetOnlyWhileEnabled) {
    // One action takes no argument and the other, with the colon in its name, takes the sender.
    // The button has to call both forms correctly. The cast to a reference throws if the object is
    // not a ButtonTarget.
    Class* cls = objc_defineClass(
        className("Target"), objc_getClass("NSObject"),
        {{"closeView", imp_implementationWithFunction([](const id& self, SEL) {
              dynamic_cast<ButtonTarget&>(*self).actions.push_back("closeView");
          })},
         {"tapped:", imp_implementationWithFunction([](const id& self, SEL, const id& sender) {
              dynamic_cast<ButtonTarget&>(*self).actions.push_back("tapped:");
              dynamic_cast<ButtonTarget&>(*self).lastSender = sender;
          })}});
    auto target = std::make_shared<ButtonTarget>(cls);
    showWindow();
    auto top = std::make_shared<RecordingController>();
    auto close = std::make_shared<UIBarButtonItem>("Close", UIBarButtonItemStyleDone, target,
                                                   selector<"closeView">());
    // An item has no Qt button until a navigation bar shows it, so callers have to allow for null.
    EXPECT_EQ(close->button(), nullptr);
    top->navigationItem()->setRightBarButtonItem(close);
    auto navigation = std::make_shared<UINavigationController>(top);
    rootController->presentViewControllerAnimatedCompletion(navigation, false, nullptr);

    QAbstractButton* button = close->button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Close");
    EXPECT_TRUE(navigation->navigationBar()->isAncestorOf(button));
    clickThroughWindow(button, button->rect().center());
    EXPECT_THAT(target->actions, ElementsAre("closeView"));

    // Changing the item must reach the button that already exists in the bar.
    close->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    clickThroughWindow(button, button->rect().center());
    EXPECT_THAT(target->actions, ElementsAre("closeView")) << "a disabled button sends nothing";
    close->setEnabled(true);
    click(button, button->rect().center());
    EXPECT_THAT(target->actions, ElementsAre("closeView", "closeView"));

    // An action that takes an argument gets the item; a new item takes the old one's place.
    auto tapped = std::make_shared<UIBarButtonItem>("Go", UIBarButtonItemStylePlain, target,
                                                    selector<"tapped:">());
    // Here the item is disabled before it has a button, so the state has to be carried over when
    // the button is made.
    tapped->setEnabled(false);
    // The pointer taken from the old item's button is not used after this.
    top->navigationItem()->setRightBarButtonItem(tapped);
    ASSERT_NE(tapped->button(), nullptr);
    EXPECT_FALSE(tapped->button()->isEnabled());
    tapped->setEnabled(true);
    click(tapped->button(), tapped->button()->rect().center());
    EXPECT_THAT(target->actions, ElementsAre("closeView", "closeView", "tapped:"));
    EXPECT_EQ(target->lastSender, id(tapped));
}

TEST_F(ViewControllerTest, ALeftButtonTakesTheBackButtonsPlaceUntilItIsRemoved) {
    Class* cls =
        objc_defineClass(className("LeftTarget"), objc_getClass("NSObject"),
                         {{"stop", imp_implementationWithFunction([](const id& self, SEL) {
                               dynamic_cast<ButtonTarget&>(*self).actions.push_back("stop");
                           })}});
    auto target = std::make_shared<ButtonTarget>(cls);
    showWindow();
    auto first = std::make_shared<RecordingController>();
    first->setTitle("First");
    auto navigation = std::make_shared<UINavigationController>(first);
    rootController->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
    // Looks afresh at each call, since buttons may be replaced in between. It takes a visible
    // button whose x within its parent is below 100, which leaves out the right side of a bar 320
    // points wide, and skips hidden leftovers. If several match, the last one found counts.
    auto leftButtonText = [&] {
        QAbstractButton* shown = nullptr;
        for (auto* button : navigation->navigationBar()->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->x() < 100) shown = button;
        return shown ? shown->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(leftButtonText(), "(none)") << "the root has no back button";

    auto stop = std::make_shared<UIBarButtonItem>("Stop", UIBarButtonItemStylePlain, target,
                                                  selector<"stop">());
    auto second = std::make_shared<RecordingController>();
    navigation->pushViewControllerAnimated(second, false);
    // The back button is named after the controller below, here "First". The pushed controller has
    // no title of its own.
    EXPECT_EQ(leftButtonText(), "\u2039 First");
    second->navigationItem()->setLeftBarButtonItem(stop);
    EXPECT_EQ(leftButtonText(), "Stop");
    ASSERT_NE(stop->button(), nullptr);
    click(stop->button(), stop->button()->rect().center());
    EXPECT_THAT(target->actions, ElementsAre("stop"));
    EXPECT_EQ(navigation->topViewController(), second) << "the tap did not go back";

    // Null removes the item, and the back button has to return because there is still a controller
    // to go back to.
    second->navigationItem()->setLeftBarButtonItem(nullptr);
    EXPECT_EQ(leftButtonText(), "\u2039 First");
    navigation->popViewControllerAnimated(false);
    EXPECT_EQ(leftButtonText(), "(none)");
    // The same item moves to another controller after it was taken off the first one and that one
    // was popped.
    first->navigationItem()->setLeftBarButtonItem(stop);
    EXPECT_EQ(leftButtonText(), "Stop") << "a root controller can have one too";
}

TEST_F(ViewControllerTest, ADoneButtonAnswersReturnThatTheContentLeavesWhileEnabled) {
    Class* cls =
        objc_defineClass(className("Target"), objc_getClass("NSObject"),
                         {{"closeView", imp_implementationWithFunction([](const id& self, SEL) {
                               dynamic_cast<ButtonTarget&>(*self).actions.push_back("closeView");
                           })}});
    auto target = std::make_shared<ButtonTarget>(cls);
    showWindow();
    // Remembered for the last check, which expects this widget to have the focus again.
    QWidget* before = focusElsewhere();
    // Read-only output, as a console shows it.
    auto output = std::make_shared<UITextView>();
    // Content that accepts typing could use Return for itself, and then the key would never get as
    // far as the bar button.
    output->setEditable(false);
    output->setText("done\n");
    auto top = std::make_shared<UIViewController>();
    top->setView(output);
    auto close = std::make_shared<UIBarButtonItem>("Close", UIBarButtonItemStyleDone, target,
                                                   selector<"closeView">());
    top->navigationItem()->setRightBarButtonItem(close);
    auto navigation = std::make_shared<UINavigationController>(top);
    rootController->presentViewControllerAnimatedCompletion(navigation, false, nullptr);
    // Focus is settled through the event loop, and the key presses below depend on it. With no
    // focused widget the assertion fails too, as a null widget has no ancestor.
    settle();
    ASSERT_TRUE(navigation->view()->widget()->isAncestorOf(QApplication::focusWidget()))
        << "the presented view takes the focus";

    pressKey(Qt::Key_Return);
    EXPECT_THAT(target->actions, ElementsAre("closeView"));
    close->setEnabled(false);
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_THAT(target->actions, ElementsAre("closeView")) << "not while disabled";
    close->setEnabled(true);
    pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_THAT(target->actions, ElementsAre("closeView", "closeView"));

    // A plain button is no default button.
    top->navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(
        "Go", UIBarButtonItemStylePlain, target, selector<"closeView">()));
    pressKey(Qt::Key_Return);
    // Target and action are the same as before, so only the style of the item explains why the
    // count stays at 2.
    EXPECT_EQ(target->actions.size(), 2u);

    navigation->dismissViewControllerAnimatedCompletion(false, nullptr);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), before) << "the focus goes back";
}

TEST_F(ViewControllerTest, TheResponderChainRunsFromAViewThroughItsControllerToTheApplication) {
    showWindow();
    auto child = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
    rootController->view()->addSubview(child);
    EXPECT_EQ(child->superview(), rootController->view());
    EXPECT_EQ(child->window(), window);
    EXPECT_EQ(child->nextResponder(), id(rootController->view()));
    EXPECT_EQ(rootController->view()->nextResponder(), id(rootController));
    EXPECT_EQ(rootController->nextResponder(), id(window));
    EXPECT_EQ(window->nextResponder(), id(UIApplication::sharedApplication()));
    EXPECT_EQ(UIApplication::sharedApplication()->nextResponder(), nullptr);

    // By default a responder takes the actions it answers.
    EXPECT_TRUE(msgSend<bool>(rootController, selector<"canPerformAction:withSender:">(),
                              selector<"viewDidLoad">(), id()));
    // No class here answers this selector, so the default has to be false, whereas viewDidLoad
    // above is a method the controller has.
    EXPECT_FALSE(msgSend<bool>(rootController, selector<"canPerformAction:withSender:">(),
                               selector<"quarvel_copyPath:">(), id()));
    EXPECT_FALSE(msgSend<bool>(rootController, selector<"canBecomeFirstResponder">()));

    // The test still holds the view, so removal only has to undo the links: superview, responder,
    // list of subviews and Qt parent. The last matters because a Qt parent deletes its children.
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->nextResponder(), nullptr);
    EXPECT_THAT(rootController->view()->subviews(), IsEmpty());
    EXPECT_EQ(child->widget()->parentWidget(), nullptr);
}

}  // namespace
