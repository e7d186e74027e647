/*
 * Checks how the value of QUARVEL_ROOT becomes the prefix of device paths, with relative values
 * resolved against the folder the process started in.
 */
#include "platform/foundation/device_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/device_root_fixture.h"
#include "tests/support/working_directory.h"

using foundation::devicePath;
using foundation::deviceRootPrefix;

using DeviceRoot = DeviceRootTest;

TEST_F(DeviceRoot, IsAbsoluteAgainstTheStartingFolderWhateverTheFolderIsNow) {
    // The tests run in the folder they started in.
    const std::string start = std::filesystem::current_path().string();
    // An empty value and "/" both give no prefix. Doubled and trailing slashes and "." parts are
    // dropped, but ".." is kept as written.
    const struct {
        const char* value;
        std::string prefix;
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"/srv/device//", "/srv/device"},
        {"build/device", start + "/build/device"},
        {"./build//device/", start + "/build/device"},
        {"../device", start + "/../device"},
        {".", start},
    };
    for (const auto& c : cases) {
        setenv("QUARVEL_ROOT", c.value, 1);
        EXPECT_EQ(deviceRootPrefix(), c.prefix) << c.value;
        EXPECT_EQ(devicePath("/var/mobile"), c.prefix + "/var/mobile") << c.value;
        // In another folder, a prefix built from the present one would differ for the relative
        // values.
        WorkingDirectory elsewhere(device.root());
        EXPECT_EQ(deviceRootPrefix(), c.prefix) << c.value << " from another folder";
    }
}
