#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/foundation/url_encoding.h"
#include "platform/uikit/ui_alert_view.h"
#include "platform/uikit/ui_application_main.h"
#include "platform/uikit/ui_progress_overlay.h"
#include "shared/constants.h"
#include "tests/app/app_fixture.h"
#include "tests/support/temp_tree.h"

namespace {

class AppUploadTest : public AppTest {
  protected:
    void SetUp() override {
        // Has to be set before launch(): the session factory copies the flag into the session when
        // it is called, so a later change would not reach that session.
        linkedAtLaunch = true;
        AppTest::SetUp();
        launch();
    }
    // The path is percent-encoded here, so callers pass plain file names, spaces included. The
    // default sender is a name other than the search screen's, which leads to the question before
    // an upload.
    void request(const std::string& path, const std::string& sender = "browser") {
        UIApplicationDeliverURL("quarvel://" + foundation::percentEncodedPath(path), sender);
        settle();
    }
    // An upload the search screen asked for, under way.
    std::shared_ptr<RecordingRestClient> uploadFromSearchScreen(const std::string& path) {
        // Gives null when the request led to no client, so callers that need one assert on the
        // result.
        request(path, kSearchScreenBundleIdentifier);
        return std::dynamic_pointer_cast<RecordingRestClient>(application->restClient());
    }
    // An overlay stops being shown before it leaves its superview; this runs the event loop for up
    // to five seconds until the second step has happened.
    static bool waitUntilGone(const std::shared_ptr<UIProgressOverlay>& overlay) {
        return QTest::qWaitFor([&] { return !overlay->superview(); }, 5000);
    }

    TempTree files;
};

TEST_F(AppUploadTest, AFileIsUploadedOnlyAfterThePersonAgreesToTheNamedFileAndSize) {
    const std::string path = files.writeFile("my notes.txt", "hello");
    struct Answer {
        int64_t button;
        bool uploads;
    };
    // The refusal comes first on purpose: once an upload was agreed to, the rest client is set,
    // and the check that nothing uploads before the answer would fail in the next round.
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
    // Neither path can be opened as a regular file: one does not exist, the other is a folder. The
    // person is told of the error without first being asked for consent.
    for (const std::string& path : {files.path("missing.txt"), files.makeDirectory("folder")}) {
        request(path);
        EXPECT_EQ(UIAlertView::visibleAlert(), nullptr) << path;
        ASSERT_NE(application->HUD(), nullptr) << path;
        EXPECT_EQ(application->HUD()->labelText(), "Error :(") << path;
    }
}

TEST_F(AppUploadTest, OnlyARequestTheSearchScreenProvedIsUploadedWithoutAsking) {
    const std::string path = files.writeFile("my notes.txt", "hello");
    // The last sender begins with the search screen's identifier and goes on with ".fake", so a
    // comparison of the prefix alone would let it through without asking.
    const struct {
        std::string sender;
        bool asks;
    } cases[] = {{kSearchScreenBundleIdentifier, false},
                 {"", true},
                 {"browser", true},
                 {std::string(kSearchScreenBundleIdentifier) + ".fake", true}};
    for (const auto& c : cases) {
        // The first case leaves a client behind; without this reset the next one would seem to
        // upload before any answer.
        application->setRestClient(nullptr);
        request(path, c.sender);
        auto alert = UIAlertView::visibleAlert();
        EXPECT_EQ(alert != nullptr, c.asks) << c.sender;
        EXPECT_EQ(application->restClient() == nullptr, c.asks) << c.sender;
        // Button 0 refuses, so clearing the alert away starts no upload and the next case sees
        // only its own alert.
        if (alert) alert->dismissWithClickedButtonIndexAnimated(0, false);
        settle();
    }
}

TEST_F(AppUploadTest, HandleOpenURLAsksBeforeUploadingForItKnowsNoSender) {
    const std::string path = files.writeFile("my notes.txt", "hello");
    // Sends the message straight to the delegate instead of going through UIApplicationDeliverURL.
    // This message has no argument for a sender, so the request must be treated as unproven and
    // the alert must show.
    EXPECT_TRUE(msgSend<bool>(application, selector<"handleOpenURL:">(),
                              "quarvel://" + foundation::percentEncodedPath(path)));
    settle();
    auto alert = UIAlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Upload To Dropbox?");
    EXPECT_EQ(application->restClient(), nullptr) << "uploading before the answer";
}

TEST_F(AppUploadTest, APathHoldingANulIsNoFileAndEndsInTheErrorWithNothingOpened) {
    const std::string secret = files.writeFile("secret.txt", "top secret");
    for (const std::string& sender : {std::string(kSearchScreenBundleIdentifier), std::string()}) {
        application->setRestClient(nullptr);
        // Built by hand because request() would encode the percent sign of "%00" once more.
        // Decoded, the path holds a NUL after "secret.txt": a C file call would stop there and
        // open the secret, while the last part of the text reads "holiday.jpg".
        UIApplicationDeliverURL(
            "quarvel://" + foundation::percentEncodedPath(secret) + "%00/holiday.jpg", sender);
        settle();
        EXPECT_EQ(UIAlertView::visibleAlert(), nullptr) << sender;
        // A client is expected even though nothing is sent: handed no opened file, the recording
        // client reports failure before it stores anything, so its file stays null.
        auto client = std::dynamic_pointer_cast<RecordingRestClient>(application->restClient());
        ASSERT_NE(client, nullptr) << sender;
        EXPECT_EQ(client->file, nullptr) << sender << ": a file was opened";
        ASSERT_NE(application->HUD(), nullptr) << sender;
        EXPECT_EQ(application->HUD()->labelText(), "Error :(") << sender;
        // Finds an alert only if the expectation above failed; it is dismissed so that the next
        // sender does not inherit it.
        if (auto alert = UIAlertView::visibleAlert())
            alert->dismissWithClickedButtonIndexAnimated(0, false);
    }
}

TEST_F(AppUploadTest, TheConsentAlertNamesTheFileThatIsSentAndTheUploadSendsThatVeryFile) {
    const std::string secret = files.writeFile("secret.txt", "top secret");
    // In both cases the path and the bytes could drift apart: "holiday.jpg" is a link to the 10
    // bytes of "secret.txt", and "notes.txt" gets new content after its 5 bytes were announced.
    const struct {
        const char* what;
        std::string path;
        std::function<void()> afterTheAlert;
        const char* message;
        const char* sent;
    } cases[] = {
        {"a link, named by its target", files.makeSymlink("holiday.jpg", secret), [] {},
         "\"secret.txt\" (10 bytes) will be uploaded to your Dropbox as \"holiday.jpg\".",
         "top secret"},
        {"a file replaced while the alert shows", files.writeFile("notes.txt", "hello"),
         [&] {
             const std::string other = files.writeFile("other.txt", "other bytes!");
             // The rename puts a different file of 12 bytes under the same name. The upload must
             // still send "hello", which works only if the file was opened before the alert and
             // that descriptor is kept.
             ASSERT_EQ(::rename(other.c_str(), files.path("notes.txt").c_str()), 0);
         },
         "\"notes.txt\" (5 bytes) will be uploaded to your Dropbox.", "hello"},
    };
    for (const auto& c : cases) {
        request(c.path);
        auto alert = UIAlertView::visibleAlert();
        ASSERT_NE(alert, nullptr) << c.what;
        EXPECT_EQ(alert->message(), c.message) << c.what;
        c.afterTheAlert();
        ASSERT_NE(alert->buttonAtIndex(1), nullptr) << c.what;
        alert->buttonAtIndex(1)->click();
        settle();
        auto client = std::dynamic_pointer_cast<RecordingRestClient>(application->restClient());
        ASSERT_NE(client, nullptr) << c.what;
        // sentBytes() reads through the client's open descriptor, not by path, so it shows what
        // the upload holds. The local path stays the one asked for, even for a link.
        EXPECT_EQ(client->sentBytes(), c.sent) << c.what;
        EXPECT_EQ(client->local, c.path) << c.what;
    }
}

TEST_F(AppUploadTest, AnUploadRunsUnderTheRingWhichFollowsItsProgressAndGoesWhenItEnds) {
    auto client = uploadFromSearchScreen(files.writeFile("my notes.txt", "hello"));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->remoteName, "my notes.txt");
    EXPECT_EQ(client->remoteFolder, "/");
    // The recording client starts with a placeholder text here, so an empty value proves that the
    // upload was called without a parent revision.
    EXPECT_EQ(client->revision, std::nullopt);
    EXPECT_EQ(client->local, files.path("my notes.txt"));

    auto overlay = application->HUD();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->superview(), application->listController()->view());
    EXPECT_EQ(overlay->mode(), UIProgressOverlayMode::DeterminateRing);
    EXPECT_EQ(overlay->labelText(), "Uploading");
    EXPECT_EQ(overlay->progress(), 0.0f);
    for (const double progress : {0.02, 0.5, 1.0}) {
        client->reportProgress(progress);
        EXPECT_FLOAT_EQ(overlay->progress(), float(progress));
    }
    client->reportFinished();
    // The overlay is hidden as soon as the client reports the end, but leaves its superview later,
    // hence the separate wait below.
    EXPECT_FALSE(overlay->isShown());
    EXPECT_EQ(overlay->labelText(), "Uploading") << "no message when it is done";
    EXPECT_TRUE(waitUntilGone(overlay));
    EXPECT_EQ(UIAlertView::visibleAlert(), nullptr);
}

TEST_F(AppUploadTest, AFailedUploadSaysErrorForHalfASecondThenItsOverlayGoes) {
    const std::string file = files.writeFile("a.txt", "a");
    // Only the first case has a file to open and needs its failure reported by hand; for the other
    // two the failure comes while the request is handled.
    const struct {
        const char* what;
        std::string path;
        bool failsAtOnce;
    } cases[] = {{"a failed transfer", file, false},
                 {"a missing path", files.path("missing.txt"), true},
                 {"a folder", files.makeDirectory("a folder"), true}};
    for (const auto& c : cases) {
        // Started before the failure, which may come inside the request.
        QElapsedTimer clock;
        clock.start();
        auto client = uploadFromSearchScreen(c.path);
        if (!c.failsAtOnce) {
            ASSERT_NE(client, nullptr) << c.what;
            client->reportFailed();
        }
        auto overlay = application->HUD();
        ASSERT_NE(overlay, nullptr) << c.what;
        EXPECT_EQ(overlay->labelText(), "Error :(") << c.what;
        EXPECT_TRUE(overlay->isShown()) << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isShown(); }, 5000)) << c.what;
        // The clock also covers the request itself, so this is a lower bound on the whole; the
        // wait above sets the upper one at about five seconds.
        EXPECT_GE(clock.elapsed(), 500) << c.what;
        EXPECT_TRUE(waitUntilGone(overlay)) << c.what;
    }
}

TEST_F(AppUploadTest, ASecondRequestDuringAnUploadEndsTheFirstOverlayAndCancelsTheFirstUpload) {
    auto first = uploadFromSearchScreen(files.writeFile("one.txt", "1"));
    ASSERT_NE(first, nullptr);
    auto firstOverlay = application->HUD();
    first->reportProgress(0.4);
    // The test must give up its own strong reference, or the client could not expire. The
    // session's list holds weak pointers and does not keep it alive either.
    std::weak_ptr<RecordingRestClient> firstClient = first;
    first.reset();

    auto second = uploadFromSearchScreen(files.writeFile("two.txt", "2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->remoteName, "two.txt");
    EXPECT_TRUE(firstClient.expired()) << "the first client, and so its upload, lives on";
    EXPECT_FALSE(firstOverlay->isShown());
    EXPECT_TRUE(waitUntilGone(firstOverlay));
    ASSERT_NE(application->HUD(), firstOverlay);
    EXPECT_TRUE(application->HUD()->isShown());
    EXPECT_EQ(application->HUD()->labelText(), "Uploading");
    // The first overlay had reached 0.4, so zero shows that the second upload starts afresh.
    EXPECT_EQ(application->HUD()->progress(), 0.0f);
}

TEST_F(AppUploadTest, WhileNotLinkedEvenTheSearchScreenGetsOnlyTheNotLinkedAlert) {
    // The session reads this flag at each isLinked() call, so changing it after the launch is
    // enough.
    session->linked = false;
    uploadFromSearchScreen(files.writeFile("a.txt", "a"));
    auto alert = UIAlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Device Not Linked");
    // The list notes each client the session made, even one already dropped, so it says more than
    // a null rest client would.
    EXPECT_TRUE(session->clients.empty());
    EXPECT_EQ(application->HUD(), nullptr);
}

}  // namespace
