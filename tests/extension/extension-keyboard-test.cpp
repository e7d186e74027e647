// The search screen and the extension's menus by keyboard, on a phone and on a pad: real key
// presses, sent to whatever has the focus, reach the same paths as taps.

#include <QKeySequence>
#include <QLineEdit>

#include "tests/extension/extension_fixture.h"

// Sends real key presses to the search screen and its menus, and checks the focus, the selected
// row, the query and the recorded actions after them. Keys go to whichever widget has the focus at
// that moment, so the focus is the state that links one step to the next. Most tests walk from the
// field down to a titled row, press a key there and look at the menu or the field. Results can
// arrive after the text changes, so tests that go on to use a new listing wait for it first.
bool ExtensionScreen::recordsActions() { return true; }

namespace {

class KeyboardOnBothDevices : public ExtensionOnBothDevices {
  protected:
    void SetUp() override {
        ExtensionOnBothDevices::SetUp();
        window->widget()->activateWindow();
        // Qt reports no focus widget while the application has no active window, so every press
        // would fail without this wait. A fatal failure here also keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
        field()->setFocus(Qt::OtherFocusReason);
    }

    QLineEdit* field() {
        return qobject_cast<QLineEdit*>(controller->searchHeader()->searchField()->widget());
    }

    // Looks the focus up anew for each press, because the previous key may have moved it. The
    // events are then processed so that posted work is done before the caller checks. A failed
    // assertion leaves only this helper, not the calling test.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the focus";
        QTest::keyClick(focused, key, modifiers);
        QApplication::processEvents();
    }

    std::shared_ptr<NSIndexPath> selectedRow() { return table()->indexPathForSelectedRow(); }

    // Goes from the field down the results until the row titled `title` is selected.
    void selectByKeys(const std::string& title) {
        // Starting at the field makes the walk independent of an earlier selection: the first Down
        // enters the rows at the top.
        field()->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Down);
        const auto wanted = rowTitled(title);
        // The bound ends the walk when the row can't be reached, and the assertion below then
        // names the title. A wanted first row needs no further press.
        for (int step = 0; step < 40 && !(selectedRow() && selectedRow()->isEqual(*wanted)); ++step)
            press(Qt::Key_Down);
        ASSERT_TRUE(selectedRow() && selectedRow()->isEqual(*wanted)) << "no way down to " << title;
        EXPECT_EQ(QApplication::focusWidget(), table()->widget());
    }

    bool menuShown() { return !menuTitles().empty(); }
};

TEST_P(KeyboardOnBothDevices, DownAndUpMoveFromTheFieldThroughTheRowsAndBack) {
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), table()->widget());
    ASSERT_TRUE(selectedRow());
    EXPECT_TRUE(selectedRow()->isEqual(*rowTitled("< Back")));
    press(Qt::Key_End);
    EXPECT_TRUE(selectedRow()->isEqual(*rowTitled("Other row", true))) << "across the sections";
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    EXPECT_EQ(selectedRow()->row(), 1);
    // From row 1, the first Up selects row 0 and the second leaves the rows, which also clears the
    // selection.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), field()) << "Up from the first row";
    EXPECT_EQ(selectedRow(), nullptr);
    EXPECT_TRUE(recorded.empty());
    EXPECT_FALSE(menuShown()) << "moving opens nothing";
}

TEST_P(KeyboardOnBothDevices, ReturnBrowsesAFolderAndOpensTheMenuOnAFile) {
    const std::string media = device.path("var/mobile/Media");
    selectByKeys("DCIM");
    press(Qt::Key_Return);
    EXPECT_EQ(field()->text().toStdString(), media + "/DCIM");
    waitFor([&] { return model->resultsQueryString() == media + "/DCIM"; });
    EXPECT_FALSE(menuShown());

    search(media);
    selectByKeys("notes.txt");
    press(Qt::Key_Return);
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{"Delete Item", "Copy Path",
                                        pad() ? "Attach To Mail" : "Attach to Mail",
                                        pad() ? "Upload To Dropbox" : "Upload to Dropbox"}));
    // Return on a file leaves the query alone, whereas on the folder above it appended "/DCIM".
    EXPECT_EQ(model->queryString(), media);
}

TEST_P(KeyboardOnBothDevices, TheMenusEntryIsChosenByKeysAndItsActionSent) {
    selectByKeys("notes.txt");
    press(Qt::Key_Return);
    ASSERT_TRUE(menuShown());
    // The first entry is current at the start; one step on is "Copy Path".
    press(pad() ? Qt::Key_Down : Qt::Key_Right);
    press(Qt::Key_Return);
    // The whole list is compared, so a second action or a repeated one would fail too.
    EXPECT_EQ(recorded, std::vector<std::string>{"quarvel_copyPath:"});
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(QApplication::focusWidget(), table()->widget()) << "the focus goes back";
}

TEST_P(KeyboardOnBothDevices, TheDetailKeysOpenTheMenuOnAFolder) {
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier},
          std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        selectByKeys("DCIM");
        press(key, modifiers);
        const auto titles = menuTitles();
        EXPECT_NE(std::find(titles.begin(), titles.end(), "Browse"), titles.end());
        EXPECT_EQ(model->queryString(), device.path("var/mobile/Media")) << "no browsing";
        // Closes the menu so that the next key pair starts from the plain screen.
        press(Qt::Key_Escape);
    }
}

TEST_P(KeyboardOnBothDevices, AltLeftGoesBackFromTheFieldAndFromTheRows) {
    const std::string media = device.path("var/mobile/Media");
    search(media + "/DCIM");
    press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(field()->text().toStdString(), media);
    // The walk below looks up "notes.txt" in the parent's listing, so that listing must have
    // arrived.
    waitFor([&] { return model->resultsQueryString() == media; });

    selectByKeys("notes.txt");
    press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(field()->text().toStdString(), device.path("var/mobile"));
    EXPECT_FALSE(menuShown());
}

TEST_P(KeyboardOnBothDevices, EscapeClosesTheMenuFirstAndThenTheScreen) {
    const std::string media = device.path("var/mobile/Media");
    selectByKeys("notes.txt");
    press(Qt::Key_Return);
    ASSERT_TRUE(menuShown());
    press(Qt::Key_Escape);
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(field()->text().toStdString(), media) << "the screen stays";
    EXPECT_TRUE(recorded.empty());

    // The focus is on the rows again by now, so the same key, with no menu left to close, empties
    // the field and the query.
    press(Qt::Key_Escape);
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(model->queryString(), "");
}

TEST_P(KeyboardOnBothDevices, TypingFromTheRowsGoesIntoTheFieldAndSearches) {
    const std::string media = device.path("var/mobile/Media");
    selectByKeys("notes.txt");
    // The focus widget is read once, so all five characters are sent to the table, even after the
    // first has moved the focus. They must still reach the field in order, after the text already
    // there.
    QTest::keyClicks(QApplication::focusWidget(), "/DCIM");
    EXPECT_EQ(QApplication::focusWidget(), field());
    EXPECT_EQ(field()->text().toStdString(), media + "/DCIM");
    waitFor([&] { return model->resultsQueryString() == media + "/DCIM"; });
    EXPECT_EQ(model->resultsQueryString(), media + "/DCIM");
}

INSTANTIATE_TEST_SUITE_P(Idioms, KeyboardOnBothDevices,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);

}  // namespace
