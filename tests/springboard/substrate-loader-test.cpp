/*
 * Runs the substrate loader over a scratch device root and compares three views of the same load:
 * the report's entries, the report's lines and the text printed to standard error. The fixture
 * fills the folder and captures the output around a single load. The test libraries' initializers
 * append to an environment variable, which is what makes the load order visible from outside the
 * loader.
 */
#include "platform/springboard/substrate_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/runtime/runtime.h"
#include "tests/support/device_root_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

constexpr const char* kLoadedVariable = "QUARVEL_SUBSTRATE_TEST_LOADED";
constexpr const char* kFolder = "Library/MobileSubstrate/DynamicLibraries";

class SubstrateLoaderTest : public DeviceRootTest {
  protected:
    // The variable belongs to the whole process and initializers append to it, so a value left by
    // an earlier test would spoil both the order check and the null check. The base class has
    // already set the device root by now.
    SubstrateLoaderTest() { unsetenv(kLoadedVariable); }

    std::string folder() const { return device.path(kFolder); }

    // Copies a test library built beside this program into the folder as `name`.
    void place(const char* built, const std::string& name) {
        // Runs for each library, so the folder may exist already. copy_file throws when the target
        // exists, so a name can be placed once per test.
        device.makeDirectory(kFolder);
        std::filesystem::copy_file(built, folder() + "/" + name);
    }

    // Loads the folder, and answers what was printed.
    std::string load(SubstrateReport& report) {
        ::testing::internal::CaptureStderr();
        report = loadSubstrateLibraries();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(SubstrateLoaderTest, LibrariesLoadInNameOrderAndABrokenOneIsReportedWithoutStoppingTheRest) {
    // The entries are created as 20, 40, 30, 10, 25, so a report in name order cannot come from
    // creation order. The broken library sorts between the good ones, so 40-second.so is reached
    // only if loading goes on after a failure.
    place(SUBSTRATE_TEST_FIRST, "20-first.dylib");
    place(SUBSTRATE_TEST_SECOND, "40-second.so");
    device.writeFile(std::string(kFolder) + "/30-bad.dylib", "this is not a library\n");
    // Neither of these is a library to load.
    device.writeFile(std::string(kFolder) + "/10-first.plist", "<plist/>");
    // The name alone would pass as a library, so this one has to be left out for being a folder.
    device.makeDirectory(std::string(kFolder) + "/25-folder.dylib");

    SubstrateReport report;
    const std::string printed = load(report);

    EXPECT_TRUE(report.folderFound);
    EXPECT_EQ(report.folder, folder());
    // An assertion that stops the test, since the indexing below would run past a shorter list.
    ASSERT_EQ(report.libraries.size(), 3u);
    EXPECT_EQ(report.libraries[0].name, "20-first.dylib");
    EXPECT_TRUE(report.libraries[0].loaded.has_value());
    EXPECT_EQ(report.libraries[1].name, "30-bad.dylib");
    ASSERT_FALSE(report.libraries[1].loaded.has_value());
    EXPECT_THAT(report.libraries[1].loaded.error(), HasSubstr("30-bad.dylib"));
    EXPECT_EQ(report.libraries[2].name, "40-second.so");
    EXPECT_TRUE(report.libraries[2].loaded.has_value());

    // Each good library's initializer ran, in name order.
    const char* loaded = std::getenv(kLoadedVariable);
    EXPECT_STREQ(loaded, "first,second");
    EXPECT_NE(objc_getClass("SubstrateTest_first"), nullptr);
    EXPECT_NE(objc_getClass("SubstrateTest_second"), nullptr);

    EXPECT_THAT(report.lines,
                ElementsAre("Substrate: loaded 20-first.dylib",
                            "Substrate: failed 30-bad.dylib: " + report.libraries[1].loaded.error(),
                            "Substrate: loaded 40-second.so"));
    EXPECT_EQ(printed, report.lines[0] + "\n" + report.lines[1] + "\n" + report.lines[2] + "\n");
}

TEST_F(SubstrateLoaderTest, AMissingFolderIsOneLineAndNoFailure) {
    SubstrateReport report;
    const std::string printed = load(report);

    EXPECT_FALSE(report.folderFound);
    EXPECT_TRUE(report.libraries.empty());
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_THAT(report.lines[0], StartsWith("Substrate: "));
    EXPECT_THAT(report.lines[0], HasSubstr(folder()));
    EXPECT_EQ(printed, report.lines[0] + "\n");
    EXPECT_EQ(std::getenv(kLoadedVariable), nullptr);
}

}  // namespace
