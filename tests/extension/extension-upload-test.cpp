// "Upload To Dropbox" across the programs: the search screen with the real extension (in this
// process), the real QuarvelApp program, linked through the real local cloud service with its
// account in a private Secret Service, and that service's store, where the file must end up.
// QuarvelApp is either running already or started by the action through the desktop.

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/uikit/ui_application_main.h"
#include "shared/constants.h"
#include "tests/extension/extension_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/cloud_service.h"
#include "tests/support/secret_service.h"

bool ExtensionScreen::recordsActions() { return false; }

namespace {

constexpr const char* kSecret = "s3cr3tappsecret";

// A desktop on which starting the settings application starts the real program.
class LaunchingWorkspace : public FakeWorkspace {
  public:
    std::function<bool()> launchSettingsApp;
    bool launchApplication(const std::string& id) override {
        launched.push_back(id);
        return id == kSettingsAppBundleIdentifier && launchSettingsApp && launchSettingsApp();
    }
    std::vector<std::string> launched;
};

class SearchScreenUpload : public ExtensionScreen {
  protected:
    void SetUp() override {
        ExtensionScreen::SetUp();
        if (!PrivateSecretService::shared().ready())
            GTEST_SKIP() << PrivateSecretService::shared().problem();
        service.emplace(CLOUD_SERVICE, scratch.root(), uniqueCloudAppKey(), kSecret);
        std::string problem;
        ASSERT_TRUE(service->startFor(device.root(), "", problem)) << problem;

        launching = std::make_shared<LaunchingWorkspace>();
        launching->launchSettingsApp = [this] { return startSettingsApp(); };
        // The browser opens the service's sign-in page.
        launching->opens = FakeWorkspace::onlySchemes({"http"});
        foundation::setDefaultWorkspace(launching);
        linkThroughService();
    }
    void TearDown() override {
        if (session) session->unlinkAll();
        settingsApp.reset();
        ExtensionScreen::TearDown();
    }

    // Links the account as the settings application would, the test playing the browser; the
    // account goes to the Secret Service that QuarvelApp reads too.
    void linkThroughService() {
        session = std::make_shared<DropboxV1Session>(
            service->appKey(), kSecret, kDBRootAppFolder,
            DropboxAddresses{service->base(), service->base(), service->base()});
        session->linkFromController(nullptr);
        ASSERT_EQ(launching->opened.size(), 1u);
        ASSERT_TRUE(session->handleOpenURL(service->followSignIn(launching->opened[0], "allow")));
        ASSERT_TRUE(session->isLinked());
        launching->opened.clear();
    }

    // Starts the real QuarvelApp on this device, for this user's runtime folder.
    bool startSettingsApp() {
        ChildProcess::Options options;
        options.environment =
            environmentWith({"QUARVEL_ROOT=" + device.root(), "XDG_RUNTIME_DIR=" + runtime.root(),
                             "QT_QPA_PLATFORM=offscreen"});
        options.log = scratch.path("QuarvelApp.log");
        options.endsWithUs = true;
        auto started = ChildProcess::start({QUARVEL_APP}, options);
        if (!started) return false;
        settingsApp.emplace(std::move(*started));
        return true;
    }
    // Waits until the running QuarvelApp listens for URLs.
    bool settingsAppListens() {
        const std::string socket = UIApplicationInstanceSocketPath(kSettingsAppProgram);
        struct stat info {};
        return QTest::qWaitFor([&] { return ::stat(socket.c_str(), &info) == 0; }, 20000);
    }

    TempTree scratch;
    std::optional<LocalCloudService> service;
    std::shared_ptr<LaunchingWorkspace> launching;
    std::shared_ptr<DropboxV1Session> session;
    std::optional<ChildProcess> settingsApp;
};

TEST_F(SearchScreenUpload, TheChosenFileEndsUpInTheServiceStoreWithoutAQuestion) {
    const struct {
        const char* what;
        bool runningBefore;
        const char* name;
        const char* bytes;
    } cases[] = {{"running already", true, "notes for later.txt", "hello"},
                 {"started by the action", false, "second.txt", "picked while not running"}};
    const std::string folder = device.path("var/mobile/Media/Uploads");
    for (const auto& c : cases) {
        settingsApp.reset();
        launching->launched.clear();
        if (c.runningBefore) {
            ASSERT_TRUE(startSettingsApp());
            ASSERT_TRUE(settingsAppListens()) << c.what;
        }
        device.writeFile(std::string("var/mobile/Media/Uploads/") + c.name, c.bytes);
        search(folder);
        tapAccessory(rowTitled(c.name));
        UIMenuController::sharedMenuController()->setMenuVisible(false);
        msgSend(controller, selector<"quarvel_uploadToDropbox:">(), id());

        EXPECT_TRUE(QTest::qWaitFor([&] { return service->stored(c.name) == c.bytes; }, 30000))
            << c.what << ": stored " << service->stored(c.name);
        EXPECT_TRUE(launching->opened.empty()) << c.what << ": the URL went the desktop's way";
        EXPECT_EQ(launching->launched, c.runningBefore
                                           ? std::vector<std::string>{}
                                           : std::vector<std::string>{kSettingsAppBundleIdentifier})
            << c.what;
    }
}

}  // namespace
