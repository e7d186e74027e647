#pragma once
// Shared setup of QuarvelApp's tests: the application delegate launched as the platform
// launches it, over a scratch device root, with a cloud session of the test's own whose link
// state the test sets and whose calls it reads back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/qv_application.h"
#include "platform/cloud/dropbox_session.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_navigation_controller.h"
#include "tests/preferences/settings_page_fixture.h"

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

    bool linked = false;
    std::vector<id> linkControllers;
    int unlinkCalls = 0;
    std::string secret() const { return appSecret(); }
};

class AppTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        DBSession::setFactory(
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
        DBSession::setFactory(nullptr);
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
    std::shared_ptr<RecordingSession> session;
    std::shared_ptr<QVApplication> application;
};
