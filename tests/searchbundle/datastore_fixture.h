#pragma once
// A datastore on a scratch device, with the host's side of a query.

#include <memory>
#include <string>

#include "platform/foundation/property_list.h"
#include "platform/search/query_runner.h"
#include "platform/search/search_host.h"
#include "searchbundle/datastore.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/png.h"
#include "tests/support/time_zone_environment.h"

class DatastoreTest : public DeviceRootTest {
  protected:
    DatastoreTest() {
        // Dates in the rows are checked in UTC.
        zone.set("UTC");
    }

    // Runs one query as the host does and answers what it committed.
    SPSearchResultList query(const std::string& searchString) {
        TLRequireInternet(true);
        auto commits = launchQuery(*store, searchString);
        EXPECT_FALSE(TLRequiresInternet());
        if (!commits) {
            ADD_FAILURE() << commits.error();
            return {};
        }
        EXPECT_EQ(commits->commitCount, 1) << "every query commits exactly once";
        if (commits->sections.empty()) return {};
        committedDomain = commits->sections[0].domain();
        return commits->sections[0].results();
    }

    void writePreferences(bool hiddenFiles, bool applicationNames) {
        device.makeDirectory("var/mobile/Library/Preferences");
        foundation::PlistDictionary prefs;
        prefs.emplace("kHiddenFiles", foundation::PlistValue{hiddenFiles});
        prefs.emplace("kGetApplicationNames", foundation::PlistValue{applicationNames});
        ASSERT_TRUE(foundation::writeDictionaryToFile(
            prefs, device.path("var/mobile/Library/Preferences/com.orvandel.quarvel.plist")));
    }

    // The device's icon image of `name` ("folder", "Back", a file type name).
    std::string iconPath(const std::string& name) {
        return device.path("Library/Application Support/Quarvel/images/" + name + ".png");
    }
    std::string mirabinBackPath() {
        return device.path("Library/Application Support/Mirabin/images/Back.png");
    }

    // The icon path the datastore registered for a row.
    std::string registeredIcon(const SPSearchResult& row) {
        const std::string* path = store->iconPathForIdentifier(row.identifier);
        return path ? *path : std::string("<none>");
    }

    TimeZoneEnvironment zone;
    std::unique_ptr<TLQuarvelSearchDatastore> store{TLQuarvelSearchDatastore::make()};
    int64_t committedDomain = -1;
};
