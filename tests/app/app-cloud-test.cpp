// QuarvelApp's link and uploads end to end: the real application delegate and page (real
// widgets, offscreen), the real cloud session with its accounts in a private Secret Service,
// and the real local cloud service on a free loopback port. The test plays the person (taps,
// alert answers), the browser (the sign-in page's Allow or Cancel) and the senders of URLs.
// Every case runs once per cloud protocol of the deployment settings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"
#include "platform/foundation/url_encoding.h"
#include "platform/uikit/ui_alert_view.h"
#include "platform/uikit/ui_application_main.h"
#include "platform/uikit/ui_progress_overlay.h"
#include "shared/constants.h"
#include "tests/app/app_fixture.h"
#include "tests/support/cloud_service.h"
#include "tests/support/secret_service.h"
#include "tools/cloud-service/client/fake_workspace.h"

namespace {

// Fifteen lower-case letters and digits, the form the application accepts. With a malformed secret
// a tap on the button ends in the "Dropbox Not Set Up" alert instead of a sign-in page.
constexpr const char* kSecret = "s3cr3tappsecret";

// The cases work from outside: they tap the button or deliver a URL, then read the result from the
// page, the alert, the overlay and the service's store. The string parameter is the protocol, "v1"
// or "v2", which the service is started for.
class AppCloudTest : public AppTest, public testing::WithParamInterface<const char*> {
  protected:
    // The order matters: the session flag is set before the base class prepares the test, and the
    // service and the workspace are in place before launch(). A skip or a failed assertion returns
    // from here at once, and googletest then leaves out the test body but still runs TearDown.
    void SetUp() override {
        recordingSession = false;
        AppTest::SetUp();
        if (!PrivateSecretService::shared().ready())
            GTEST_SKIP() << PrivateSecretService::shared().problem();
        // The app key is a fresh one for this test, so accounts stored under another test's key do
        // not count as this one's.
        service.emplace(CLOUD_SERVICE, scratch.root(), uniqueCloudAppKey(), kSecret);
        std::string problem;
        ASSERT_TRUE(service->startFor(device.root(), GetParam(), problem)) << problem;
        // Every URL opens but the Dropbox application's, which is not installed.
        workspace->opens = FakeWorkspace::allButSchemes({"dbapi-2"});
        // The default workspace is shared by the whole process, so the one found here is kept for
        // TearDown to put back.
        previousWorkspace = foundation::setDefaultWorkspace(workspace);
        launch();
    }
    // Runs after a skipped or failed SetUp too, when there may be no session and no workspace to
    // restore, hence both checks. Unlinking comes first, while the base fixture still stands, so
    // that no account stays behind in the Secret Service.
    void TearDown() override {
        if (auto session = DBSession::sharedSession()) session->unlinkAll();
        if (previousWorkspace) foundation::setDefaultWorkspace(previousWorkspace);
        AppTest::TearDown();
    }

    std::string buttonLabel() { return cellAt(page(), kButtonSection, 0)->textLabel()->text(); }
    void tapButton() {
        clickRow(page(), kButtonSection, 0);
        settle();
    }
    // Delivers a URL as the platform does, from `sender`.
    void deliver(const std::string& url, const std::string& sender = "") {
        UIApplicationDeliverURL(url, sender);
        settle();
    }
    // Taps the button, follows the sign-in page's `answer` and delivers the call-back; gives the
    // call-back URL.
    std::string link(const std::string& answer = "allow") {
        // Forgets pages opened earlier, so that the count of one below speaks of this tap alone.
        workspace->opened.clear();
        tapButton();
        // A non-fatal check, because googletest's fatal ones work only in functions that return
        // void. With no page opened the sign-in is followed from an empty address instead of
        // reading the back of an empty list.
        EXPECT_EQ(workspace->opened.size(), 1u) << "no sign-in page opened";
        const std::string callback = service->followSignIn(
            workspace->opened.empty() ? "" : workspace->opened.back(), answer);
        deliver(callback);
        return callback;
    }
    bool linked() { return DBSession::sharedSession()->isLinked(); }

    // Asks for an upload of `path` from `sender` and waits until its overlay has gone.
    std::shared_ptr<UIProgressOverlay> upload(
        const std::string& path, const std::string& sender = kSearchScreenBundleIdentifier) {
        // With the default sender the upload starts without a question. The overlay is fetched
        // right after the delivery and held by the caller, so its label, mode and progress can
        // still be read once it has left the screen. The result is null when the request brought
        // up no overlay.
        deliver(uploadURL(path), sender);
        auto overlay = application->HUD();
        if (overlay) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->superview(); }, 30000));
        }
        return overlay;
    }
    static std::string uploadURL(const std::string& path) {
        return "quarvel://" + foundation::percentEncodedPath(path);
    }
    std::string alertTitle() {
        auto alert = UIAlertView::visibleAlert();
        return alert ? alert->title() : "<none>";
    }
    // A fatal check in here ends just this function. A caller that must not go on without the
    // answer wraps the call in ASSERT_NO_FATAL_FAILURE.
    void answerAlert(int64_t button) {
        auto alert = UIAlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_NE(alert->buttonAtIndex(button), nullptr) << "no button " << button;
        alert->buttonAtIndex(button)->click();
        settle();
    }

    // Members are destroyed in reverse order, so the service goes before the scratch folder it was
    // started in.
    TempTree scratch;
    TempTree files;
    std::optional<LocalCloudService> service;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<foundation::ApplicationWorkspace> previousWorkspace;
};

// The steps build on each other: each begins in the link state the one before it left, so their
// order is part of the test.
TEST_P(AppCloudTest, TheSignInPageLinksOnlyWithItsOwnFreshStateAndTheButtonFollows) {
    // Each step: what happens, then the link state, the button and the alert it leaves.
    const struct Step {
        const char* what;
        std::function<void(std::string& callback)> act;
        bool linked;
        const char* alert;
    } steps[] = {
        {"Cancel on the page", [this](std::string&) { link("cancel"); }, false, "<none>"},
        {"a forged state",
         [this](std::string&) {
             workspace->opened.clear();
             tapButton();
             ASSERT_EQ(workspace->opened.size(), 1u);
             std::string forged = service->followSignIn(workspace->opened.back(), "allow");
             ASSERT_NE(forged.find("state="), std::string::npos) << forged;
             // Puts one letter right after the six characters of "state=", so "state=abc" becomes
             // "state=fabc". The rest of the call-back stays genuine, which leaves the state as
             // the sole ground for refusing it.
             forged.insert(forged.find("state=") + 6, "f");
             deliver(forged);
         },
         false, "Device Not Linked"},
        {"Allow on the page", [this](std::string& callback) { callback = link(); }, true, "<none>"},
        {"Unlink", [this](std::string&) { tapButton(); }, false, "<none>"},
        {"the used state again", [this](std::string& callback) { deliver(callback); }, false,
         "Device Not Linked"},
    };
    // Outlives the steps: "Allow on the page" stores its call-back here, and the last step
    // delivers the same URL again to show that a state works once.
    std::string callback;
    for (const Step& step : steps) {
        step.act(callback);
        EXPECT_EQ(linked(), step.linked) << step.what;
        EXPECT_EQ(buttonLabel(), step.linked ? "Unlink Dropbox" : "Link to Dropbox") << step.what;
        EXPECT_EQ(alertTitle(), step.alert) << step.what;
        // Closes the alert, or the next step would find this one still showing.
        if (UIAlertView::visibleAlert()) answerAlert(0);
    }
    EXPECT_EQ(service->storedCount(), 0u);
}

TEST_P(AppCloudTest, AFileFromTheSearchScreenIsStoredByteExactUnderTheFillingRing) {
    ASSERT_NO_FATAL_FAILURE(link());
    ASSERT_TRUE(linked());
    std::string large;
    // The bytes repeat after 251 places (0, 7, 14 and so on to 245, then 1), a length that divides
    // no power of two. A block of such a size that is lost, doubled or out of place therefore
    // shifts the pattern and shows in the comparison.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) large += char(i * 7 % 251);
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> alreadyStored;
        const char* storedAs;
    } cases[] = {{"big file.bin", large, std::nullopt, "big file.bin"},
                 {"notes.txt", "second", "first", "notes (1).txt"}};
    for (const auto& c : cases) {
        // Written straight into the service's folder, so the name is taken before the upload. The
        // new file must then be stored as "notes (1).txt" and leave the first one as it was.
        if (c.alreadyStored)
            std::ofstream(service->storeFolder() + "/" + c.name, std::ios::binary)
                << *c.alreadyStored;
        auto overlay = upload(files.writeFile(c.name, c.bytes));
        ASSERT_NE(overlay, nullptr) << c.name;
        EXPECT_EQ(alertTitle(), "<none>") << c.name;
        EXPECT_EQ(overlay->labelText(), "Uploading") << c.name;
        EXPECT_EQ(overlay->mode(), UIProgressOverlayMode::DeterminateRing) << c.name;
        EXPECT_FLOAT_EQ(overlay->progress(), 1.0f) << c.name;
        // Compared inside EXPECT_TRUE so that a failure does not print three megabytes of bytes.
        EXPECT_TRUE(service->stored(c.storedAs) == c.bytes) << c.name << " stored bytes differ";
        if (c.alreadyStored) {
            EXPECT_EQ(service->stored(c.name), *c.alreadyStored);
        }
    }
}

TEST_P(AppCloudTest, AnUploadWhileNotLinkedSaysSoAndStoresNothing) {
    const std::string file = files.writeFile("a.txt", "a");
    // The first round has had no link at all. The second links and then unlinks with another tap,
    // which shows that an account once linked does not carry an upload through.
    for (const bool linkedBefore : {false, true}) {
        if (linkedBefore) {
            ASSERT_NO_FATAL_FAILURE(link());
            ASSERT_TRUE(linked());
            tapButton();
        }
        ASSERT_FALSE(linked());
        deliver(uploadURL(file), kSearchScreenBundleIdentifier);
        EXPECT_EQ(alertTitle(), "Device Not Linked") << linkedBefore;
        if (UIAlertView::visibleAlert()) answerAlert(0);
        // No overlay was made, so the request stopped at the alert before any upload began.
        EXPECT_EQ(application->HUD(), nullptr) << linkedBefore;
    }
    EXPECT_EQ(service->storedCount(), 0u);
}

TEST_P(AppCloudTest, RefusedCredentialsStartTheLinkAgainAndEndInError) {
    ASSERT_NO_FATAL_FAILURE(link());
    ASSERT_TRUE(linked());
    std::string problem;
    // Started again, the service no longer knows the token that the application still holds, so
    // the next upload is refused for its credentials.
    ASSERT_TRUE(service->start(problem)) << problem;  // it forgets the token it gave
    workspace->opened.clear();
    // Delivered directly and not through upload(), which would return after the overlay had gone,
    // while the label is to be watched as it changes.
    deliver(uploadURL(files.writeFile("a.txt", "a")), kSearchScreenBundleIdentifier);
    auto overlay = application->HUD();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->labelText() == "Error :("; }, 20000));
    ASSERT_EQ(workspace->opened.size(), 1u) << "the link did not start again";
    // The protocol's own sign-in page.
    const std::string signIn =
        std::string(GetParam()) == "v2" ? "/oauth2/authorize?" : "/1/connect_login?";
    // rfind with position 0 looks at the start of the string alone, so this is a prefix test: the
    // page must lie on this service and belong to the protocol under test.
    EXPECT_EQ(workspace->opened[0].rfind(service->base() + signIn, 0), 0u) << workspace->opened[0];
    EXPECT_EQ(buttonLabel(), "Unlink Dropbox");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->superview(); }, 5000));
    EXPECT_EQ(service->storedCount(), 0u);
}

TEST_P(AppCloudTest, AMissingFileEndsInErrorHiddenHalfASecondLater) {
    ASSERT_NO_FATAL_FAILURE(link());
    QElapsedTimer clock;
    // Started before the request, so the measured time spans the whole life of the overlay. The
    // error text has to stay up for at least 500 ms of it.
    clock.start();
    auto overlay = upload(files.path("missing.txt"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->labelText(), "Error :(");
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(service->storedCount(), 0u);
}

TEST_P(AppCloudTest, ASecondRequestDuringAnUploadEndsTheFirstAndStoresTheSecond) {
    ASSERT_NO_FATAL_FAILURE(link());
    // 64 MiB, enough for the first upload to be still under way when the second request arrives.
    // The isShown() check below confirms that it is.
    const std::string large = files.writeFile("large.bin", std::string(64 * 1024 * 1024, 'q'));
    deliver(uploadURL(large), kSearchScreenBundleIdentifier);
    auto first = application->HUD();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isShown());
    auto second = upload(files.writeFile("small.txt", "small"));
    ASSERT_NE(second, first);
    // The first overlay counts as hidden at once but may leave its superview a little later, which
    // is why the next line waits.
    EXPECT_FALSE(first->isShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->superview(); }, 5000));
    EXPECT_EQ(second->labelText(), "Uploading");
    EXPECT_EQ(service->stored("small.txt"), "small");
    EXPECT_EQ(service->stored("large.bin"), "<missing>") << "the first upload went on";
}

TEST_P(AppCloudTest, AnUploadFromAnUnknownSenderWaitsForConsent) {
    ASSERT_NO_FATAL_FAILURE(link());
    const std::string file = files.writeFile("shared notes.txt", "consented");
    // Answer 0 declines and 1 agrees. Declining goes first, so the store is still empty when the
    // second alert is checked.
    for (const int64_t answer : {0, 1}) {
        deliver(uploadURL(file), "");
        EXPECT_EQ(alertTitle(), "Upload To Dropbox?") << answer;
        EXPECT_EQ(service->storedCount(), 0u) << answer;
        answerAlert(answer);
        // The wait applies when the answer led to an overlay; a declined request may leave none.
        if (auto overlay = application->HUD()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->superview(); }, 20000));
        }
        EXPECT_EQ(service->stored("shared notes.txt"), answer ? "consented" : "<missing>");
    }
}

TEST_P(AppCloudTest, AWebPageCannotHaveAnotherFileSentThanTheOneTheAlertNames) {
    ASSERT_NO_FATAL_FAILURE(link());
    const std::string secret = files.writeFile("secret.txt", "top secret");
    // A NUL ends the path the system sees: no file at all.
    deliver(uploadURL(secret) + "%00/holiday.jpg", "");
    EXPECT_EQ(alertTitle(), "<none>");
    auto overlay = application->HUD();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->labelText(), "Error :(");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->superview(); }, 5000));
    EXPECT_EQ(service->storedCount(), 0u);
    // A link is named by the file it resolves to, whose bytes are what goes.
    deliver(uploadURL(files.makeSymlink("holiday.jpg", secret)), "");
    ASSERT_EQ(alertTitle(), "Upload To Dropbox?");
    // The alert names the target and its size ("top secret" is 10 bytes) beside the link's name,
    // under which the upload is stored, so the person sees both before agreeing.
    EXPECT_EQ(UIAlertView::visibleAlert()->message(),
              "\"secret.txt\" (10 bytes) will be uploaded to your Dropbox as \"holiday.jpg\".");
    ASSERT_NO_FATAL_FAILURE(answerAlert(1));
    overlay = application->HUD();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->superview(); }, 20000));
    EXPECT_EQ(service->stored("holiday.jpg"), "top secret");
}

TEST_P(AppCloudTest, WithoutAnAppSecretOnTheMachineOnlyVersion2sPublicClientLinksAndUploads) {
    // The result 0 also proves that the secret file was there until now. The second launch() makes
    // the application look for it afresh.
    ASSERT_EQ(::unlink((device.root() + "/etc/quarvel/dropbox-app-secret").c_str()), 0);
    launch();
    if (std::string(GetParam()) == "v1") {
        // Version 1 signs its sign-in page's address with the secret: nothing is opened.
        workspace->opened.clear();
        tapButton();
        EXPECT_TRUE(workspace->opened.empty());
        EXPECT_EQ(alertTitle(), "Dropbox Not Set Up");
        if (UIAlertView::visibleAlert()) answerAlert(0);
        EXPECT_FALSE(linked());
        return;
    }
    ASSERT_NO_FATAL_FAILURE(link());
    ASSERT_TRUE(linked());
    EXPECT_EQ(buttonLabel(), "Unlink Dropbox");
    auto overlay = upload(files.writeFile("public.txt", "no secret needed"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->labelText(), "Uploading");
    EXPECT_EQ(service->stored("public.txt"), "no secret needed");
}

INSTANTIATE_TEST_SUITE_P(Protocols, AppCloudTest, testing::Values("v1", "v2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
