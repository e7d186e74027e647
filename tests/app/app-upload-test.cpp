#include <gtest/gtest.h>

#include <QAbstractButton>
#include <string>

#include "platform/foundation/url_encoding.h"
#include "platform/uikit/ui_alert_view.h"
#include "platform/uikit/ui_application_main.h"
#include "platform/uikit/ui_progress_hud.h"
#include "tests/app/app_fixture.h"
#include "tests/support/temp_tree.h"

namespace {

class AppUploadTest : public AppTest {
  protected:
    void SetUp() override {
        linkedAtLaunch = true;
        AppTest::SetUp();
        launch();
    }
    void request(const std::string& path) {
        UIApplicationDeliverURL("quarvel://" + foundation::percentEncodedPath(path), "browser");
        settle();
    }

    TempTree files;
};

TEST_F(AppUploadTest, AFileIsUploadedOnlyAfterThePersonAgreesToTheNamedFileAndSize) {
    const std::string path = files.writeFile("my notes.txt", "hello");
    struct Answer {
        int64_t button;
        bool uploads;
    };
    for (const Answer answer : {Answer{0, false}, Answer{1, true}}) {
        request(path);
        auto alert = UIAlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Upload To Dropbox?");
        EXPECT_EQ(alert->message(), "\"my notes.txt\" (5 bytes) will be uploaded to your Dropbox.");
        EXPECT_EQ(application->restClient(), nullptr) << "uploading before the answer";
        ASSERT_NE(alert->buttonAtIndex(answer.button), nullptr);
        alert->buttonAtIndex(answer.button)->click();
        settle();
        EXPECT_EQ(application->restClient() != nullptr, answer.uploads) << answer.button;
    }
}

TEST_F(AppUploadTest, WhatIsNotARegularFileIsNotAskedAboutAndEndsInTheErrorOverlay) {
    for (const std::string& path : {files.path("missing.txt"), files.makeDirectory("folder")}) {
        request(path);
        EXPECT_EQ(UIAlertView::visibleAlert(), nullptr) << path;
        ASSERT_NE(application->HUD(), nullptr) << path;
        EXPECT_EQ(application->HUD()->text(), "Error :(") << path;
    }
}

}  // namespace
