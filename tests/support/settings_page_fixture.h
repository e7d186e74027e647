#pragma once
// Shared setup of the settings page tests: real widgets (UIKitTest) over a scratch device root,
// the preferences file of the system's domain, and clicks on a page's rows and switches as a
// person makes them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/objects/index_path.h"
#include "platform/foundation/property_list.h"
#include "platform/preferences/ps_list_controller.h"
#include "tests/support/temp_tree.h"
#include "tests/support/uikit_fixture.h"

class SettingsPageTest : public UIKitTest {
  protected:
    static constexpr const char* kPreferencesFile =
        "var/mobile/Library/Preferences/com.orvandel.quarvel.plist";

    void SetUp() override {
        UIKitTest::SetUp();
        if (const char* old = std::getenv("QUARVEL_ROOT")) previousRoot_ = old;
        setenv("QUARVEL_ROOT", device.root().c_str(), 1);
    }
    void TearDown() override {
        UIKitTest::TearDown();
        if (previousRoot_)
            setenv("QUARVEL_ROOT", previousRoot_->c_str(), 1);
        else
            unsetenv("QUARVEL_ROOT");
    }

    std::string preferencesFile() const { return device.path(kPreferencesFile); }
    void writePreferences(const foundation::PlistDictionary& values, bool binary = false) {
        device.makeDirectory("var/mobile/Library/Preferences");
        ASSERT_TRUE(foundation::writeDictionaryToFile(values, preferencesFile(), binary));
    }
    // The stored value of `key` when it is a boolean.
    std::optional<bool> storedSwitch(const std::string& key) const {
        auto values = foundation::dictionaryWithContentsOfFile(preferencesFile());
        if (!values || !values->count(key)) return std::nullopt;
        const bool* on = std::get_if<bool>(&values->at(key).value);
        return on ? std::optional<bool>(*on) : std::nullopt;
    }

    static std::shared_ptr<NSIndexPath> row(int64_t section, int64_t row) {
        return std::make_shared<NSIndexPath>(section, row);
    }
    // The cell the page shows for the row.
    static std::shared_ptr<UITableViewCell> cellAt(PSListController& page, int64_t section,
                                                   int64_t r) {
        return page.table()->cellForRowAtIndexPath(row(section, r));
    }
    // A click on the row's switch, through the window.
    static void clickSwitch(PSListController& page, int64_t section, int64_t r) {
        const CGRect rect = page.table()->rectForRowAtIndexPath(row(section, r));
        clickThroughWindow(page.table()->widget(),
                           QPoint(int(rect.origin.x + rect.size.width - 35),
                                  int(rect.origin.y + rect.size.height / 2)));
    }
    // A click on the row's label, through the window.
    static void clickRow(PSListController& page, int64_t section, int64_t r) {
        const CGRect rect = page.table()->rectForRowAtIndexPath(row(section, r));
        clickThroughWindow(
            page.table()->widget(),
            QPoint(int(rect.origin.x + 40), int(rect.origin.y + rect.size.height / 2)));
    }

    TempTree device;

  private:
    std::optional<std::string> previousRoot_;
};
