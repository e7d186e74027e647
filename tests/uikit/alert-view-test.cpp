/*
 * Shows alert views in a real window, works them with mouse and keys, and compares the clicks
 * their delegate received. Two kinds of receiver keep a list of clicks: a separate object whose
 * class is made at run time, and an alert that answers itself. The fixture puts up the window
 * before a test makes its alerts, since a shown alert appears inside the key window. Tests that
 * show several alerts in turn clear the delegate's list first, so each round sees its own clicks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>
#include <vector>

#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

struct Click {
    id alert;
    int64_t index;
    bool operator==(const Click&) const = default;
};

// GoogleTest finds this function by its name and prints failed comparisons with it. Two clicks
// that print alike may still differ in their alert.
void PrintTo(const Click& click, std::ostream* out) { *out << "button " << click.index; }

class AlertDelegate : public objc_object {
  public:
    // The run-time class is what carries the click handler, so the object must be given it before
    // an alert sends it anything.
    explicit AlertDelegate(Class* cls) { object_setClass(this, cls); }
    std::vector<Click> clicks;
};

// An alert that is its own delegate, as an alert with a block of its own is.
class SelfAnsweringAlert : public UIAlertView {
  public:
    using UIAlertView::UIAlertView;
    // Here the click arrives through an overridden method, with no run-time class involved.
    void alertViewClickedButtonAtIndex(const id& alert, int64_t index) override {
        clicks.push_back({alert, index});
    }
    std::vector<Click> clicks;
};

class AlertViewTest : public UIKitTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first, and the window is shown before a test can show an
        // alert.
        UIKitTest::SetUp();
        showWindow();
        Class* cls = objc_defineClass(
            className("Delegate"), objc_getClass("NSObject"),
            {{"alertView:clickedButtonAtIndex:",
              imp_implementationWithFunction(
                  [](const id& self, SEL, const id& alert, int64_t index) {
                      // The handler captures nothing, so it reaches the list through the object
                      // that was sent the message. The cast to a reference throws if that is not
                      // an AlertDelegate.
                      dynamic_cast<AlertDelegate&>(*self).clicks.push_back({alert, index});
                  })}});
        delegate = std::make_shared<AlertDelegate>(cls);
    }

    // The buttons are Cancel at 0, Delete at 1 and Keep at 2.
    std::shared_ptr<UIAlertView> makeAlert() {
        return std::make_shared<UIAlertView>("Confirm", "Are you sure you want to delete a.txt",
                                             delegate, "Cancel",
                                             std::vector<std::string>{"Delete", "Keep"});
    }

    std::shared_ptr<AlertDelegate> delegate;
};

TEST_F(AlertViewTest, ButtonsAreNumberedWithTheCancelButtonFirst) {
    struct Case {
        const char* name;
        std::string cancel;
        std::vector<std::string> others;
        int64_t cancelIndex;
        std::vector<std::string> titles;
    };
    // A cancel button takes index 0 and moves the others up by one. Without it the cancel index is
    // -1 and the others start at 0.
    const Case cases[] = {
        {"cancel and one other", "Cancel", {"Delete"}, 0, {"Cancel", "Delete"}},
        {"no cancel", "", {"One", "Two", "Three"}, -1, {"One", "Two", "Three"}},
        {"only cancel", "Cancel", {}, 0, {"Cancel"}},
        {"cancel and two others", "Cancel", {"Delete", "Keep"}, 0, {"Cancel", "Delete", "Keep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert =
            std::make_shared<UIAlertView>("Title", "Message", delegate, c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        ASSERT_EQ(alert->numberOfButtons(), int64_t(c.titles.size()));
        // The indexes just outside the range, on both sides, give an empty title.
        EXPECT_EQ(alert->buttonTitleAtIndex(int64_t(c.titles.size())), "");
        EXPECT_EQ(alert->buttonTitleAtIndex(-1), "");
        EXPECT_FALSE(alert->isVisible());
        // Titles can be asked for at any time, but the button widgets exist only while the alert
        // is shown.
        EXPECT_EQ(alert->buttonAtIndex(0), nullptr);

        alert->show();
        ASSERT_TRUE(alert->isVisible());
        for (size_t i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(alert->buttonTitleAtIndex(int64_t(i)), c.titles[i]);
            QAbstractButton* button = alert->buttonAtIndex(int64_t(i));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), c.titles[i]);
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(window->widget()->isAncestorOf(button)) << "shown inside the key window";
        }
        alert->dismissWithClickedButtonIndexAnimated(0, false);
        EXPECT_FALSE(alert->isVisible());
    }
    EXPECT_THAT(delegate->clicks, IsEmpty()) << "dismissing from code is no click";
}

TEST_F(AlertViewTest, AClickOnAButtonHidesTheAlertAndSendsItsIndex) {
    for (int64_t index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        delegate->clicks.clear();
        auto alert = makeAlert();
        alert->show();
        // The alert is in the middle of the window, over everything else.
        const QRect box(alert->widget()->mapTo(window->widget(), QPoint(0, 0)),
                        alert->widget()->size());
        // Centres are whole pixels, so an odd size inside an even one can be off by one.
        EXPECT_LE(std::abs(box.center().x() - window->widget()->rect().center().x()), 1);
        EXPECT_LE(std::abs(box.center().y() - window->widget()->rect().center().y()), 1);

        // A click on the dimmed window around it does nothing.
        clickThroughWindow(window->widget(), QPoint(5, 5));
        EXPECT_TRUE(alert->isVisible());

        QAbstractButton* button = alert->buttonAtIndex(index);
        ASSERT_NE(button, nullptr);
        clickThroughWindow(button, button->rect().center());
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(alert->buttonAtIndex(index), nullptr);
        // Exactly one click may be recorded, so this also proves that the one beside the alert
        // sent nothing.
        EXPECT_THAT(delegate->clicks, ElementsAre(Click{alert, index}));
    }
}

TEST_F(AlertViewTest, AShownAlertKeepsItselfUntilAButtonIsClicked) {
    auto alert = makeAlert();
    alert->show();
    // The button is fetched now because the test gives up its own pointer to the alert below.
    QAbstractButton* button = alert->buttonAtIndex(2);
    std::weak_ptr<UIAlertView> weak = alert;
    alert.reset();
    settle();
    ASSERT_FALSE(weak.expired());
    click(button, button->rect().center());
    ASSERT_EQ(delegate->clicks.size(), 1u);
    EXPECT_EQ(delegate->clicks[0].index, 2);
    // The recorded click refers to the alert, so it is dropped before the alert is expected to be
    // gone.
    delegate->clicks.clear();
    settle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(AlertViewTest, AnAlertThatIsItsOwnDelegateGetsTheClick) {
    auto alert = std::make_shared<SelfAnsweringAlert>("Confirm", "Sure?", nullptr, "Cancel",
                                                      std::vector<std::string>{"Delete"});
    // The delegate is set afterwards, since no shared pointer to the alert exists while it is
    // being constructed.
    alert->setDelegate(alert);
    alert->show();
    QAbstractButton* button = alert->buttonAtIndex(1);
    ASSERT_NE(button, nullptr);
    click(button, button->rect().center());
    EXPECT_THAT(alert->clicks, ElementsAreArray({Click{alert, 1}}));
}

TEST_F(AlertViewTest, ReturnPressesTheFocusedButtonStartingAtTheDefaultAndEscapeCancels) {
    // Another widget gets the focus first, so that each round can check that it returns there.
    QWidget* before = focusElsewhere();
    const std::vector<std::string> two{"Delete"}, three{"Delete", "Keep"};
    struct Case {
        const char* what;
        std::string cancel;
        std::vector<std::string> others;
        std::vector<Qt::Key> keys;
        std::vector<int64_t> pressed;  // empty: the alert is still shown
    };
    // `pressed` holds button indexes, which differ from the order on screen when three buttons are
    // stacked. Cancel is index 0 but drawn last, so from there Down wraps to Delete, index 1, and
    // Up goes to Keep, index 2.
    const Case cases[] = {
        {"the cancel button is the default", "Cancel", two, {Qt::Key_Return}, {0}},
        {"right to the other button", "Cancel", two, {Qt::Key_Right, Qt::Key_Enter}, {1}},
        {"Tab goes round", "Cancel", two, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, {0}},
        {"Escape", "Cancel", two, {Qt::Key_Right, Qt::Key_Escape}, {0}},
        // Drawn one under another: Delete, Keep, then Cancel.
        {"down from the last wraps to the first",
         "Cancel",
         three,
         {Qt::Key_Down, Qt::Key_Return},
         {1}},
        {"up from Cancel", "Cancel", three, {Qt::Key_Up, Qt::Key_Return}, {2}},
        {"without a cancel button the first is the default", "", two, {Qt::Key_Return}, {0}},
        {"without a cancel button Escape does nothing", "", two, {Qt::Key_Escape}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->clicks.clear();
        auto alert = std::make_shared<UIAlertView>("Confirm", "", delegate, c.cancel, c.others);
        alert->show();
        for (Qt::Key key : c.keys) pressKey(key);
        std::vector<Click> expected;
        // The expected clicks are built here because they must name this round's alert. An empty
        // `pressed` leaves the list empty, and the alert must then still be visible.
        for (int64_t index : c.pressed) expected.push_back({alert, index});
        EXPECT_EQ(delegate->clicks, expected);
        EXPECT_EQ(alert->isVisible(), c.pressed.empty());
        // An alert that Escape left open is closed from code, so the focus check holds for that
        // case too.
        if (alert->isVisible()) alert->dismissWithClickedButtonIndexAnimated(0, false);
        EXPECT_EQ(QApplication::focusWidget(), before) << "the focus goes back";
    }
}

}  // namespace
