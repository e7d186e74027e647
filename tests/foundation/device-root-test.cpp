#include "platform/foundation/device_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/root_rights.h"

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

// The installed layout: QUARVEL_ROOT unset, and the user's folders set by the test.
class InstalledLayout : public ::testing::Test {
  protected:
    InstalledLayout() {
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        for (const char* name : kVariables) unsetenv(name);
    }
    ~InstalledLayout() override {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    static constexpr const char* kVariables[] = {"QUARVEL_ROOT", "HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(InstalledLayout, PutsPackageFilesUnderUsrAndWhatTheUserWritesInTheUsersFolders) {
    setenv("HOME", "/home/ada", 1);
    const struct {
        const char* device;
        const char* installed;
    } cases[] = {
        {"/Library/SearchLoader/SearchBundles/Quarvel.searchBundle",
         "/usr/lib/quarvel/SearchBundles/Quarvel.searchBundle"},
        {"/Library/MobileSubstrate/DynamicLibraries", "/usr/lib/quarvel/DynamicLibraries"},
        {"/Library/Application Support/Quarvel/images/folder.png",
         "/usr/share/quarvel/Quarvel/images/folder.png"},
        {"/Library/Application Support/Mirabin/images/Back.png",
         "/usr/share/quarvel/Mirabin/images/Back.png"},
        {"/usr/libexec/quarvel/quarvelhelper", "/usr/libexec/quarvel/quarvelhelper"},
        {"/etc/quarvel/deployment.plist", "/etc/quarvel/deployment.plist"},
        {"/var/mobile/Library/Preferences/com.orvandel.quarvel.plist",
         "/home/ada/.config/quarvel/com.orvandel.quarvel.plist"},
        {"/var/mobile/Applications", "/home/ada/.local/share/quarvel/mobile/Applications"},
        {"/var/mobile/Applications/", "/home/ada/.local/share/quarvel/mobile/Applications/"},
        {"/private/var/mobile/Applications", "/home/ada/.local/share/quarvel/mobile/Applications"},
        {"/User/Applications/", "/home/ada/.local/share/quarvel/mobile/Applications/"},
        {"/User/Library/Preferences/x.plist", "/home/ada/.config/quarvel/x.plist"},
        {"/var/root", "/home/ada"},
        // Only whole folder names match.
        {"/Users/ada", "/Users/ada"},
        {"/var/mobileX/a", "/var/mobileX/a"},
        {"/Library/Application SupportX", "/Library/Application SupportX"},
    };
    for (const auto& c : cases) EXPECT_EQ(devicePath(c.device), c.installed) << c.device;
}

TEST_F(InstalledLayout, FollowsTheUsersXdgFoldersAndIgnoresRelativeOnes) {
    setenv("HOME", "/home/bo", 1);
    setenv("XDG_CONFIG_HOME", "/srv/bo/config", 1);
    setenv("XDG_DATA_HOME", "/srv/bo/data", 1);
    EXPECT_EQ(devicePath("/var/mobile/Library/Preferences/a.plist"),
              "/srv/bo/config/quarvel/a.plist");
    EXPECT_EQ(devicePath("/var/mobile/Media"), "/srv/bo/data/quarvel/mobile/Media");
    // A relative value is not a base folder: the default under the home folder is taken.
    setenv("XDG_CONFIG_HOME", "config", 1);
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(devicePath("/var/mobile/Library/Preferences/a.plist"),
              "/home/bo/.config/quarvel/a.plist");
    EXPECT_EQ(devicePath("/var/mobile/Media"), "/home/bo/.local/share/quarvel/mobile/Media");
}

TEST_F(InstalledLayout, IsLeftWhenAnyDeviceRootIsSet) {
    setenv("HOME", "/home/ada", 1);
    for (const char* root : {"", "/"}) {
        setenv("QUARVEL_ROOT", root, 1);
        EXPECT_FALSE(foundation::usesInstalledLayout()) << root;
        EXPECT_EQ(devicePath("/var/mobile/Library/Preferences/a.plist"),
                  "/var/mobile/Library/Preferences/a.plist")
            << root;
        EXPECT_EQ(devicePath("/Library/MobileSubstrate/DynamicLibraries"),
                  "/Library/MobileSubstrate/DynamicLibraries")
            << root;
    }
}

TEST_F(InstalledLayout, StartsRootToolsThroughPkexecOnlyWhenInstalledAndPkexecIsThere) {
    const std::vector<std::string> arguments = {"/bin/rm", "-rf", "/srv/a b"};
    const std::vector<std::string> direct = {"/usr/libexec/quarvel/quarvelhelper", "/bin/rm", "-rf",
                                             "/srv/a b"};
    setenv("QUARVEL_ROOT", "/srv/device", 1);
    EXPECT_EQ(foundation::commandWithRootRights(direct.front(), arguments), direct);

    unsetenv("QUARVEL_ROOT");
    if (access(foundation::kPkexecPath, X_OK) != 0) {
        EXPECT_EQ(foundation::commandWithRootRights(direct.front(), arguments), direct);
        GTEST_SKIP() << "no pkexec here: the polkit form is not checked";
    }
    std::vector<std::string> elevated = direct;
    elevated.insert(elevated.begin(), foundation::kPkexecPath);
    EXPECT_EQ(foundation::commandWithRootRights(direct.front(), arguments), elevated);
}
