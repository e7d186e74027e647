/*
 * Checks which kind of session the factory makes for each value of a deployment setting. Each
 * round writes a settings file into a temporary device tree, which an environment variable names
 * as the root, then calls the factory and finds the resulting class by dynamic casts.
 */
#include "platform/cloud/dropbox_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/cloud/session_factory.h"
#include "platform/foundation/property_list.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_application.h"

namespace {

TEST(DropboxSessionFactory, TheDeploymentsCloudProtocolChoosesTheClient) {
    testApplication<QApplication>();
    TempTree device;
    device.makeDirectory("etc/quarvel");
    setenv("QUARVEL_ROOT", device.root().c_str(), 1);
    struct Case {
        const char* protocol;  // none: the setting is absent
        const char* client;
    };
    // A missing setting means v1. The match is exact, case included, so "V2" is as unknown as
    // "v3". An unknown value still gives a session that is not null, but one of neither client
    // class.
    for (const Case c : {Case{nullptr, "v1"}, Case{"v1", "v1"}, Case{"v2", "v2"},
                         Case{"V2", "none"}, Case{"v3", "none"}}) {
        foundation::PlistDictionary settings{
            {"CloudWebBaseURL", foundation::PlistValue{std::string("https://www.example.com")}}};
        if (c.protocol)
            settings.emplace("CloudProtocol", foundation::PlistValue{std::string(c.protocol)});
        // The file is overwritten each round, so the factory has to read it again on each call.
        ASSERT_TRUE(foundation::writeDictionaryToFile(settings,
                                                      device.path("etc/quarvel/deployment.plist")));
        const auto session = cloud::makeSession("key", "secret", kDBRootAppFolder);
        const std::string label = c.protocol ? c.protocol : "absent";
        ASSERT_TRUE(session) << label;
        const std::string made = std::dynamic_pointer_cast<DropboxV1Session>(session)   ? "v1"
                                 : std::dynamic_pointer_cast<DropboxV2Session>(session) ? "v2"
                                                                                        : "none";
        EXPECT_EQ(made, c.client) << label;
        // The session made for an unknown protocol may have no addresses to compare.
        if (auto linked = std::dynamic_pointer_cast<DropboxLinkedSession>(session)) {
            EXPECT_EQ(linked->addresses().web, "https://www.example.com") << label;
        }
    }
    unsetenv("QUARVEL_ROOT");
}

}  // namespace
