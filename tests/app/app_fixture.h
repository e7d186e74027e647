#pragma once
// Shared setup of QuarvelApp's tests: the application delegate launched as the platform
// launches it, over a scratch device root, with a cloud session of the test's own whose link
// state the test sets and whose calls it reads back, and whose transfer clients record their
// uploads and send the callbacks the test asks for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/qv_application.h"
#include "platform/cloud/dropbox_session.h"
#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/session_factory.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_navigation_controller.h"
#include "tests/support/settings_page_fixture.h"

// A transfer client that fails at once without an opened file, as the real one does, and
// otherwise notes the upload (the opened file too) and reports what the test tells it to.
class RecordingRestClient : public DBRestClient {
  public:
    using DBRestClient::DBRestClient;
    void uploadOpenedFile(const std::string& filename, const std::string& toPath,
                          const std::optional<std::string>& parentRevision,
                          std::shared_ptr<cloud::Upload> opened) override {
        if (!opened) {
            reportFailure();
            return;
        }
        remoteName = filename;
        remoteFolder = toPath;
        revision = parentRevision;
        local = opened->local;
        file = std::move(opened);
    }
    // The bytes of the opened file, as the upload would send them.
    std::string sentBytes() const {
        std::string bytes(size_t(file ? file->size : 0), '\0');
        if (file && ::pread(file->fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            return "<unreadable>";
        return bytes;
    }
    void reportProgress(double progress) {
        msgSend(delegate(), selector<"restClient:uploadProgress:forFile:from:">(), self(), progress,
                remoteFolder + remoteName, local);
    }
    void reportFinished() {
        msgSend(delegate(), selector<"restClient:uploadedFile:from:metadata:">(), self(),
                remoteFolder + remoteName, local, id());
    }
    void reportFailed() { reportFailure(); }

    std::string remoteName, remoteFolder, local;
    std::optional<std::string> revision = "none given yet";
    std::shared_ptr<cloud::Upload> file;

  private:
    id self() { return weak_from_this().lock(); }
};

// A session that is linked when the test says so and notes what the application asks of it.
class RecordingSession : public DBSession {
  public:
    using DBSession::DBSession;
    bool isLinked() override { return linked; }
    bool handleOpenURL(const std::string& url) override {
        if (url.rfind("db-" + appKey() + "://1/", 0) != 0) return false;
        if (url.find("/connect") != std::string::npos) linked = true;
        return true;
    }
    void linkFromController(const id& controller) override {
        linkControllers.push_back(controller);
    }
    void unlinkAll() override {
        linked = false;
        ++unlinkCalls;
    }
    std::shared_ptr<DBRestClient> makeRestClient() override {
        auto client = std::make_shared<RecordingRestClient>(
            std::static_pointer_cast<DBSession>(weak_from_this().lock()));
        clients.push_back(client);
        return client;
    }

    bool linked = false;
    std::vector<id> linkControllers;
    int unlinkCalls = 0;
    std::vector<std::weak_ptr<RecordingRestClient>> clients;  // every one made, oldest first
    std::string secret() const { return appSecret(); }
};

class AppTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        if (!recordingSession) return;
        cloud::setSessionFactory(
            [this](const std::string& key, const std::string& secret, const std::string& root) {
                session = std::make_shared<RecordingSession>(key, secret, root);
                session->linked = linkedAtLaunch;
                return session;
            });
    }
    void TearDown() override {
        if (auto alert = UIAlertView::visibleAlert())
            alert->dismissWithClickedButtonIndexAnimated(0, false);
        if (application && application->window()) application->window()->widget()->hide();
        UIApplication::sharedApplication()->setDelegate(nullptr);
        application.reset();
        DBSession::setSharedSession(nullptr);
        cloud::setSessionFactory(nullptr);
        SettingsPageTest::TearDown();
    }

    // Launches the delegate as the main loop does: made by its class's "new", then the launch
    // message.
    void launch() {
        const id made =
            msgSend<id>(objc_getClassObject(QVApplication::objcClass()), selector<"new">());
        application = std::dynamic_pointer_cast<QVApplication>(made);
        ASSERT_NE(application, nullptr);
        UIApplication::sharedApplication()->setDelegate(application);
        ASSERT_TRUE(msgSend<bool>(application,
                                  selector<"application:didFinishLaunchingWithOptions:">(),
                                  id(UIApplication::sharedApplication()), id()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(application->window()->widget()));
    }

    PSListController& page() { return *application->listController(); }
    std::shared_ptr<PSSpecifier> button() { return page().specifierForID(kDropboxButtonID); }
    // The button's section and row on the page.
    static constexpr int64_t kButtonSection = 1;

    bool linkedAtLaunch = false;
    bool recordingSession = true;  // false: the session the deployment settings give
    std::shared_ptr<RecordingSession> session;
    std::shared_ptr<QVApplication> application;
};
