/*
 * Checks how two on/off settings are read from a property list kept under a scratch device root.
 * The tests store a dictionary at the path the code under test names, then read the settings back.
 * Missing files, missing keys and unsuitable values all have to come out as off.
 */
#include "shared/preferences.h"

#include <gtest/gtest.h>

#include "platform/foundation/property_list.h"
#include "tests/support/device_root_fixture.h"

using foundation::PlistDictionary;
using foundation::PlistValue;

class Preferences : public DeviceRootTest {
  protected:
    // ASSERT_TRUE leaves only this helper, so after a failed write the test body still goes on to
    // its own checks.
    void write(PlistDictionary dict, bool binary = false) {
        device.makeDirectory("var/mobile/Library/Preferences");
        ASSERT_TRUE(foundation::writeDictionaryToFile(dict, preferencesFilePath(), binary));
    }
};

TEST_F(Preferences, TheFileLivesUnderTheDeviceRoot) {
    EXPECT_EQ(preferencesFilePath(),
              device.root() + "/var/mobile/Library/Preferences/com.orvandel.quarvel.plist");
}

TEST_F(Preferences, WithoutAFileBothSettingsAreOff) {
    auto prefs = readPreferences();
    EXPECT_FALSE(prefs.hiddenFiles);
    EXPECT_FALSE(prefs.getApplicationNames);
}

TEST_F(Preferences, KeysCountByTheirValueInEitherFileForm) {
    // Numbers count as on when nonzero: 2 and 0.5 are on, 0 and 0.0 are off, so a real must not be
    // cut to an integer. Key names are case-sensitive.
    const struct {
        PlistDictionary dict;
        bool hidden;
        bool names;
    } cases[] = {
        {{{"kHiddenFiles", PlistValue{true}}}, true, false},
        {{{"kHiddenFiles", PlistValue{false}}}, false, false},
        {{{"kGetApplicationNames", PlistValue{true}}}, false, true},
        {{{"kHiddenFiles", PlistValue{uint64_t(2)}}, {"kGetApplicationNames", PlistValue{0.0}}},
         true,
         false},
        {{{"kHiddenFiles", PlistValue{uint64_t(0)}}, {"kGetApplicationNames", PlistValue{0.5}}},
         false,
         true},
        {{{"khiddenfiles", PlistValue{true}}, {"KGetApplicationNames", PlistValue{true}}},
         false,
         false},
        {{{"kHiddenFiles", PlistValue{std::string("YES")}}}, false, false},
    };
    for (bool binary : {false, true}) {
        for (const auto& c : cases) {
            write(c.dict, binary);
            auto prefs = readPreferences();
            EXPECT_EQ(prefs.hiddenFiles, c.hidden) << (binary ? "binary" : "xml");
            EXPECT_EQ(prefs.getApplicationNames, c.names) << (binary ? "binary" : "xml");
        }
    }
}

TEST_F(Preferences, AChangedFileCountsAtTheNextRead) {
    write({{"kHiddenFiles", PlistValue{false}}});
    EXPECT_FALSE(readPreferences().hiddenFiles);
    // Overwrites the file within one process, so a value cached by the first read would fail here.
    write({{"kHiddenFiles", PlistValue{true}}});
    EXPECT_TRUE(readPreferences().hiddenFiles);
}
