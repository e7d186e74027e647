// The search screen with an extension loaded by the substrate: a library in the device's
// DynamicLibraries folder replaces and adds methods of the search view controller, and clicks
// on the real table reach them. The hooks last for the process, so these tests have a program
// of their own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/springboard/substrate_loader.h"
#include "tests/springboard-ui/search_screen_fixture.h"

using ::testing::Each;
using ::testing::HasSubstr;

namespace {

constexpr const char* kFolder = "Library/MobileSubstrate/DynamicLibraries";

// A scratch device whose DynamicLibraries folder holds a broken library and the tap recorder,
// loaded once for the process as the screen's start-up does.
struct LoadedLibraries {
    TempTree device;
    SubstrateReport report;
    std::string printed;

    LoadedLibraries() {
        const std::string folder = device.makeDirectory(kFolder);
        device.writeFile(std::string(kFolder) + "/10-broken.dylib", "not a library\n");
        std::filesystem::copy_file(TAP_RECORDER_LIBRARY, folder + "/20-tap-recorder.dylib");

        // The controller's class exists before the libraries look for it.
        SBSearchViewController::objcClass();
        const char* old = std::getenv("QUARVEL_ROOT");
        const std::string previous = old ? old : "";
        setenv("QUARVEL_ROOT", device.root().c_str(), 1);
        testing::internal::CaptureStderr();
        report = loadSubstrateLibraries();
        printed = testing::internal::GetCapturedStderr();
        if (old)
            setenv("QUARVEL_ROOT", previous.c_str(), 1);
        else
            unsetenv("QUARVEL_ROOT");
    }
};

class ExtensionHookTest : public SearchScreenTest {
  protected:
    static const LoadedLibraries& libraries() {
        static const LoadedLibraries loaded;
        return loaded;
    }

    ExtensionHookTest() { libraries(); }

    std::string tapLog() const {
        return msgSend<std::string>(controller, selector<"tapRecorder_log">());
    }
};

TEST_F(ExtensionHookTest, ABrokenLibraryIsReportedAndTheScreenStillStarts) {
    const SubstrateReport& report = libraries().report;
    ASSERT_EQ(report.libraries.size(), 2u);
    EXPECT_EQ(report.libraries[0].name, "10-broken.dylib");
    ASSERT_FALSE(report.libraries[0].loaded.has_value());
    EXPECT_FALSE(report.libraries[0].loaded.error().empty());
    EXPECT_EQ(report.libraries[1].name, "20-tap-recorder.dylib");
    EXPECT_TRUE(report.libraries[1].loaded.has_value()) << report.libraries[1].loaded.error();
    EXPECT_THAT(libraries().printed, HasSubstr("Substrate: failed 10-broken.dylib: "));
    EXPECT_THAT(libraries().printed, HasSubstr("Substrate: loaded 20-tap-recorder.dylib\n"));

    showScreen();
    type(applications().shelf);
    ASSERT_TRUE(waitForResults(applications().shelf));
    EXPECT_EQ(headerTitles(), (std::vector<std::string>{"Filesystem", "Applications"}));
    EXPECT_EQ(rowTitles(0).front(), "< Back");
}

TEST_F(ExtensionHookTest, TheReplacedCellMethodGivesEveryRowTheDetailButton) {
    showScreen();
    type(applications().shelf);
    ASSERT_TRUE(waitForResults(applications().shelf));
    for (int64_t s = 0; s < numberOfSections(); ++s) {
        for (int64_t row = 0; row < numberOfRows(s); ++row) {
            auto cell = cellFromDataSource(s, row);
            ASSERT_NE(cell, nullptr);
            // The screen's own implementation made the cell; the replacement added the button.
            EXPECT_FALSE(cell->textLabel()->text().empty());
            EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDetailDisclosureButton);
        }
    }
    auto cells = controller->tableView()->visibleCells();
    ASSERT_EQ(cells.size(), 4u);
    for (const auto& cell : cells)
        EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDetailDisclosureButton)
            << cell->textLabel()->text();
}

TEST_F(ExtensionHookTest, AClickOnARowReachesTheReplacementWhichCallsTheReplacedImplementation) {
    const std::string launched = applications().calculatorLaunched;
    std::filesystem::remove(launched);
    showScreen();
    type("calc");
    ASSERT_TRUE(waitForResults("calc"));
    const std::string before = tapLog();

    clickRow(0, 0);
    EXPECT_EQ(tapLog(), before + "select 0.0;");
    // The replaced implementation launched the application and closed the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(launched); }, 10000));
    EXPECT_EQ(field()->text(), "");
}

TEST_F(ExtensionHookTest, AClickOnTheDetailButtonReachesTheAddedMethodAndSelectsNothing) {
    showScreen();
    type(applications().shelf);
    ASSERT_TRUE(waitForResults(applications().shelf));
    const std::string before = tapLog();

    clickRow(0, 2, /*detailButton=*/true);
    EXPECT_EQ(tapLog(), before + "accessory 0.2;");
    EXPECT_EQ(controller->tableView()->indexPathForSelectedRow(), nullptr);

    // A click on the same row's text is a selection again.
    clickRow(0, 2);
    EXPECT_EQ(tapLog(), before + "accessory 0.2;select 0.2;");
    EXPECT_EQ(field()->text().toStdString(), applications().shelf);
}

}  // namespace
