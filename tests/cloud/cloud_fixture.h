#pragma once
// Fixtures of the cloud tests. CloudSessionTest: the process's own Secret Service, a desktop that
// records the URLs it is asked to open, and a version 1 session under an app key no other test
// uses (accounts outlive a test in the keyring). CloudServiceTest adds the local cloud service
// (tools/cloud-service, test controls on) on a free loopback port with its own store folder, a
// session of the test's protocol pointed at it, and the browser's part of a link: following the
// sign-in page's Allow or Cancel.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/uikit/ui_alert_view.h"
#include "tests/support/cloud_service.h"
#include "tests/support/secret_service.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_application.h"
#include "tools/cloud-service/client/fake_workspace.h"

inline constexpr const char* kCloudTestSecret = "s3cr3tappsecret";

// The query value `name` of `url`, as it stands ("<none>" when absent).
inline std::string queryValue(const std::string& url, const std::string& name) {
    const size_t at = url.find(name + "=");
    if (at == std::string::npos) return "<none>";
    const size_t start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// The desktop every cloud test needs: the application, the private Secret Service, a recording
// desktop and an app key of its own; the session the test made is unlinked after it.
class CloudDesktopTest : public testing::Test {
  protected:
    void SetUp() override {
        testApplication<QApplication>();
        if (!PrivateSecretService::shared().ready())
            GTEST_SKIP() << PrivateSecretService::shared().problem();
        if (appKey.empty()) appKey = uniqueCloudAppKey();
        // Every URL opens but the Dropbox application's, which is not installed.
        workspace->opens = FakeWorkspace::allButSchemes({"dbapi-2"});
        previous = foundation::setDefaultWorkspace(workspace);
    }
    void TearDown() override {
        if (auto alert = UIAlertView::visibleAlert())
            alert->dismissWithClickedButtonIndexAnimated(0, false);
        if (auto made = currentSession()) made->unlinkAll();
        if (previous) foundation::setDefaultWorkspace(previous);
    }
    virtual std::shared_ptr<DBSession> currentSession() const = 0;

    // Starts a link and gives the state the opened page carries.
    std::string startLink() {
        workspace->opened.clear();
        currentSession()->linkFromController(nullptr);
        EXPECT_EQ(workspace->opened.size(), 1u);
        return workspace->lastState();
    }

    // How many items the Secret Service keeps for this app key under `schema`.
    int keptItems(const char* schema) {
        return secretItemCount({{"xdg:schema", schema}, {"account", appKey}});
    }

    std::string appKey;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<foundation::ApplicationWorkspace> previous;
};

class CloudSessionTest : public CloudDesktopTest {
  protected:
    void SetUp() override {
        CloudDesktopTest::SetUp();
        if (!IsSkipped()) session = makeSession();
    }
    std::shared_ptr<DBSession> currentSession() const override { return session; }

    std::shared_ptr<DropboxV1Session> makeSession() {
        return std::make_shared<DropboxV1Session>(
            appKey, kCloudTestSecret, kDBRootAppFolder,
            DropboxAddresses{"https://www.example.com", "", ""});
    }

    std::string connectURL(const std::string& state, const std::string& uid = "77") {
        return "db-" + appKey + "://1/connect?oauth_token=tok&oauth_token_secret=sec&uid=" + uid +
               "&state=" + state;
    }

    int keptItems() { return CloudDesktopTest::keptItems(DropboxV1Session::kSecretSchema); }

    std::shared_ptr<DropboxV1Session> session;
};

// The protocol ("v1" or "v2") is the test's parameter.
class CloudServiceTest : public CloudDesktopTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        appKey = uniqueCloudAppKey();
        service.emplace(CLOUD_SERVICE, scratch.root(), appKey, kCloudTestSecret, true);
        startService();
        CloudDesktopTest::SetUp();
        if (!IsSkipped()) session = makeSession();
    }
    std::shared_ptr<DBSession> currentSession() const override { return session; }

    bool isV2() const { return std::string(GetParam()) == "v2"; }

    // (Re)starts the service; it forgets the tokens it gave out.
    void startService() {
        std::string problem;
        ASSERT_TRUE(service->start(problem)) << problem;
        base = service->base();
    }

    std::shared_ptr<DropboxLinkedSession> makeSession() const {
        const DropboxAddresses addresses{base, base, base};
        if (isV2())
            return std::make_shared<DropboxV2Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                      addresses);
        return std::make_shared<DropboxV1Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                  addresses);
    }

    int keptItems() {
        return CloudDesktopTest::keptItems(isV2() ? DropboxV2Session::kSecretSchema
                                                  : DropboxV1Session::kSecretSchema);
    }

    // Follows the sign-in page's link `which` ("allow" or "cancel") as the browser would and
    // gives the call-back URL it leads to.
    std::string followSignIn(const std::string& which) {
        return followSignInLink(base, workspace->opened.empty() ? "" : workspace->opened.back(),
                                which);
    }
    // Links through the service's page; false when that did not link.
    bool linkThroughService() {
        startLink();
        return session->handleOpenURL(followSignIn("allow")) && session->isLinked();
    }
    // POSTs to one of the service's /test/ controls.
    void control(const std::string& path) {
        httplib::Client client(base);
        const auto answer = client.Post(path);
        ASSERT_TRUE(answer && answer->status == 200) << path;
    }

    std::string stored(const std::string& name) const { return service->stored(name); }

    TempTree scratch;
    std::optional<LocalCloudService> service;
    std::string base;
    std::shared_ptr<DropboxLinkedSession> session;
};
