// Settings pages with real widgets: the cells a page description gives, switches that show the
// stored value and store a click at once, buttons that send their action, and the redraw of
// one cell from its specifier.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/preferences/page_description.h"
#include "platform/uikit/table_layout.h"
#include "tests/support/settings_page_fixture.h"

using foundation::PlistArray;
using foundation::PlistDictionary;
using foundation::PlistValue;

namespace {

// Builds the std::string first so that the value holds text; a bare character pointer can also
// convert to bool.
PlistValue text(const char* value) { return PlistValue{std::string(value)}; }
PlistValue item(PlistDictionary entries) {
    return PlistValue{std::make_shared<PlistDictionary>(std::move(entries))};
}

// The domain is the one whose file SettingsPageTest reads and writes, so storedSwitch sees what a
// click on this cell stores.
PlistDictionary switchItem(const char* label, const char* key) {
    return {{"cell", text("PSSwitchCell")},
            {"label", text(label)},
            {"key", text(key)},
            {"defaults", text("com.orvandel.quarvel")}};
}

// Two groups: the switches, then a button and a label.
PlistDictionary pageDescription() {
    // A group cell opens a section and the items after it are its rows. That gives section 0 with
    // Hidden and Names, and section 1 with Press and Silent; the tests address cells by these
    // numbers.
    return {{"title", text("Sample")},
            {"items", PlistValue{std::make_shared<PlistArray>(PlistArray{
                          item({{"cell", text("PSGroupCell")},
                                {"label", text("Listings")},
                                {"footerText", text("Under the switches.")}}),
                          item(switchItem("Hidden", "kHiddenFiles")),
                          item(switchItem("Names", "kGetApplicationNames")),
                          item({{"cell", text("PSGroupCell")}, {"label", text("Actions")}}),
                          item({{"cell", text("PSButtonCell")},
                                {"label", text("Press")},
                                {"id", text("press")},
                                {"action", text("pressed:")}}),
                          item({{"cell", text("PSButtonCell")}, {"label", text("Silent")}}),
                      })}}};
}

// A button target that notes who pressed it.
class PressRecorder : public objc_object {
  public:
    static Class* objcClass() {
        // The static makes the class register once, on first use, however many recorders the tests
        // create.
        static Class* const cls =
            objc_defineClass("SettingsPagePressRecorder", objc_getClass("NSObject"),
                             {{"pressed:", imp_implementationWithMethod(&PressRecorder::pressed)}});
        return cls;
    }
    // Gives the object the class that knows "pressed:", so that a message sent to it by selector
    // reaches the method below.
    PressRecorder() { object_setClass(this, objcClass()); }
    void pressed(const id& sender) { senders.push_back(sender); }
    std::vector<id> senders;
};

class ListControllerTest : public SettingsPageTest {
  protected:
    // The page of `description`, shown in the window, with the recorder as the cells' target.
    std::shared_ptr<PSListController> showPage(const PlistDictionary& description) {
        // The page comes first because the specifiers are built with it as an argument. The
        // recorder goes in as the target of their actions.
        page = std::make_shared<PSListController>(CGSizeMake(320, 568));
        page->setSpecifiers(SpecifiersFromPlist(&description, nullptr, recorder, "Sample", "",
                                                nullptr, nullptr, page, nullptr));
        showWindow(page);
        return page;
    }
    std::string header(int64_t section) {
        // Asks the page by message, as a table asks its data source, so the tests check the title
        // the page answers and not how it is drawn.
        return msgSend<std::string>(page, selector<"tableView:titleForHeaderInSection:">(),
                                    id(page->table()), section);
    }
    std::string footer(int64_t section) {
        return msgSend<std::string>(page, selector<"tableView:titleForFooterInSection:">(),
                                    id(page->table()), section);
    }

    std::shared_ptr<PressRecorder> recorder = std::make_shared<PressRecorder>();
    std::shared_ptr<PSListController> page;
};

TEST_F(ListControllerTest, ThePageShowsItsGroupsSwitchesAndButtons) {
    showPage(pageDescription());
    auto table = page->table();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(header(0), "Listings");
    EXPECT_EQ(footer(0), "Under the switches.");
    EXPECT_EQ(header(1), "Actions");
    // A group without footerText answers an empty string.
    EXPECT_EQ(footer(1), "");
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    ASSERT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(cellAt(*page, 0, 0)->textLabel()->text(), "Hidden");
    EXPECT_EQ(cellAt(*page, 0, 0)->accessoryType(), UITableViewCellAccessorySwitch);
    EXPECT_EQ(cellAt(*page, 1, 0)->textLabel()->text(), "Press");
    EXPECT_EQ(cellAt(*page, 1, 0)->accessoryType(), UITableViewCellAccessoryNone);
    // The footer's text takes room under its section.
    EXPECT_GT(table->rectForRowAtIndexPath(row(1, 0)).origin.y -
                  (table->rectForRowAtIndexPath(row(0, 1)).origin.y + 44),
              uikit::TableLayout::kGroupedFooterSpace + uikit::TableLayout::kGroupedSectionSpace);
}

// One case of what a switch shows. An empty stored value means that no preferences file is written
// at all, and an empty fallback leaves the "default" key out of the cell.
struct ShownValue {
    const char* name;
    std::optional<PlistValue> stored;
    std::optional<PlistValue> fallback;  // the cell's "default"
    bool on;
};

// Lets a failure report name the case instead of dumping the bytes of the struct.
void PrintTo(const ShownValue& value, std::ostream* out) { *out << value.name; }

class ShownValueTest : public ListControllerTest, public testing::WithParamInterface<ShownValue> {};

TEST_P(ShownValueTest, ASwitchShowsTheStoredValueOfItsTypeElseItsDefault) {
    const ShownValue& value = GetParam();
    // The file has to be there before the page is shown, since the cell takes its state from what
    // is stored.
    if (value.stored) writePreferences({{"kHiddenFiles", *value.stored}});
    PlistDictionary hidden = switchItem("Hidden", "kHiddenFiles");
    if (value.fallback) hidden["default"] = *value.fallback;
    // The page has no group cell, yet its one switch is found at section 0, row 0: items before
    // any group still get a section.
    showPage({{"items", PlistValue{std::make_shared<PlistArray>(PlistArray{item(hidden)})}}});
    EXPECT_EQ(cellAt(*page, 0, 0)->isSwitchOn(), value.on);
}

// A stored boolean or number wins over the default, so a stored 0 with a default of true shows
// off. Stored text is not a switch's type, so the default decides: true gives on, while a default
// that is text too gives off.
INSTANTIATE_TEST_SUITE_P(
    Values, ShownValueTest,
    testing::Values(ShownValue{"NothingStored", std::nullopt, std::nullopt, false},
                    ShownValue{"NothingStoredDefaultOn", std::nullopt, PlistValue{true}, true},
                    ShownValue{"StoredOn", PlistValue{true}, std::nullopt, true},
                    ShownValue{"StoredOffDefaultOn", PlistValue{false}, PlistValue{true}, false},
                    ShownValue{"StoredNumberOne", PlistValue{uint64_t(1)}, std::nullopt, true},
                    ShownValue{"StoredNumberZeroDefaultOn", PlistValue{uint64_t(0)},
                               PlistValue{true}, false},
                    ShownValue{"StoredTextDefaultOn", text("YES"), PlistValue{true}, true},
                    ShownValue{"StoredTextDefaultText", text("YES"), text("YES"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListControllerTest, ClickingASwitchStoresItAtOnceAndKeepsTheOtherKeys) {
    // Leaves kHiddenFiles out, so the first switch starts off, and writes the binary form, so the
    // click has to update a file that is not XML.
    writePreferences({{"kGetApplicationNames", PlistValue{true}}, {"Other", text("kept")}}, true);
    showPage(pageDescription());
    ASSERT_FALSE(cellAt(*page, 0, 0)->isSwitchOn());

    clickSwitch(*page, 0, 0);

    EXPECT_TRUE(cellAt(*page, 0, 0)->isSwitchOn());
    // Read from the file right after the click, with nothing closed or saved in between.
    EXPECT_EQ(storedSwitch("kHiddenFiles"), true);
    EXPECT_EQ(storedSwitch("kGetApplicationNames"), true);
    auto stored = foundation::dictionaryWithContentsOfFile(preferencesFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at("Other").asString(), "kept");
    // A click on the label is no click on the switch.
    clickRow(*page, 0, 0);
    // The value is still true; had the label toggled the switch, it would now be false.
    EXPECT_EQ(storedSwitch("kHiddenFiles"), true);
    clickSwitch(*page, 0, 0);
    // The answer has to be a stored false. A removed key would give nullopt and fail.
    EXPECT_EQ(storedSwitch("kHiddenFiles"), false);
}

// The keys that press a focused row: on a switch they flip it as a click does.
struct PressKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const PressKey& key, std::ostream* out) { *out << key.name; }

class KeyboardTest : public ListControllerTest, public testing::WithParamInterface<PressKey> {};

TEST_P(KeyboardTest, AKeyOnAFocusedSwitchStoresItAsAClickDoesAndOnAButtonSendsItsAction) {
    const PressKey& press = GetParam();
    writePreferences({{"kGetApplicationNames", PlistValue{true}}, {"Other", text("kept")}});
    showPage(pageDescription());
    // Tab brings the focus, and with it the selection, to the first switch; the table is all
    // the window has to give the focus to.
    pressKey(Qt::Key_Tab);
    ASSERT_TRUE(page->table()->widget()->hasFocus());

    pressKey(press.key, press.modifiers);
    EXPECT_TRUE(cellAt(*page, 0, 0)->isSwitchOn());
    EXPECT_EQ(storedSwitch("kHiddenFiles"), true);
    auto stored = foundation::dictionaryWithContentsOfFile(preferencesFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at("Other").asString(), "kept");
    // The row stays selected, so the key flips it back.
    auto selected = page->table()->indexPathForSelectedRow();
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(selected->isEqual(NSIndexPath(0, 0)));
    pressKey(press.key, press.modifiers);
    EXPECT_EQ(storedSwitch("kHiddenFiles"), false);

    pressKey(Qt::Key_Down);
    pressKey(press.key, press.modifiers);
    EXPECT_FALSE(cellAt(*page, 0, 1)->isSwitchOn());
    EXPECT_EQ(storedSwitch("kGetApplicationNames"), false);
    EXPECT_EQ(storedSwitch("kHiddenFiles"), false);

    pressKey(Qt::Key_Down);
    pressKey(press.key, press.modifiers);
    ASSERT_EQ(recorder->senders.size(), 1u);
    EXPECT_EQ(recorder->senders[0], id(page->specifierForID("press")));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardTest,
                         testing::Values(PressKey{"Space", Qt::Key_Space, Qt::NoModifier},
                                         PressKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                         PressKey{"Enter", Qt::Key_Enter, Qt::KeypadModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListControllerTest, AStoreThatFailsSaysSoAndTheSwitchShowsTheStoredValueAgain) {
    // The preferences folder cannot be made: a file stands in its place.
    device.writeFile("var/mobile/Library/Preferences", "in the way");
    showPage(pageDescription());

    clickSwitch(*page, 0, 0);

    auto alert = UIAlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Setting Not Saved");
    // Nothing is stored and the cell has no default, so the switch falls back to off.
    EXPECT_FALSE(cellAt(*page, 0, 0)->isSwitchOn());
    // The alert is found through a static call, not through this page, so one left open could
    // still be up in a later test.
    alert->dismissWithClickedButtonIndexAnimated(0, false);
}

TEST_F(ListControllerTest, ClickingAButtonSendsItsActionWithItsSpecifier) {
    showPage(pageDescription());
    clickRow(*page, 1, 0);
    // Stops the test here when nothing was sent, before the list is indexed.
    ASSERT_EQ(recorder->senders.size(), 1u);
    // The sender is the cell's specifier, not the cell or the table.
    EXPECT_EQ(recorder->senders[0], id(page->specifierForID("press")));
    // The row does not stay selected after the press.
    EXPECT_EQ(page->table()->indexPathForSelectedRow(), nullptr);
    // A button without an action sends nothing.
    clickRow(*page, 1, 1);
    EXPECT_EQ(recorder->senders.size(), 1u);
}

TEST_F(ListControllerTest, ReloadingASpecifierRedrawsItsCellFromIt) {
    showPage(pageDescription());
    auto press = page->specifierForID("press");
    ASSERT_NE(press, nullptr);
    press->setName("Pressed Already");
    // A new name alone does not touch the shown cell; the old text stays until the reload below.
    EXPECT_EQ(cellAt(*page, 1, 0)->textLabel()->text(), "Press");
    page->reloadSpecifier(press);
    EXPECT_EQ(cellAt(*page, 1, 0)->textLabel()->text(), "Pressed Already");
    // An id that no item has answers null.
    EXPECT_EQ(page->specifierForID("nothing"), nullptr);
}

}  // namespace
