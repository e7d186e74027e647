/*
 * Drives the linking half of a version 1 session without any service: a test starts a link, builds
 * the call-back URL itself from the state of that link and hands it to handleOpenURL(). The return
 * value says whether the session claims the URL, and isLinked() and the number of kept items say
 * whether it took effect; the two are checked apart, because a URL can be claimed and still change
 * nothing. Accounts go through the secret store, so a session made afresh shows what was really
 * kept. The last test needs a desktop without that store and therefore runs its links in a
 * separate process.
 */
#include "platform/cloud/dropbox_v1_session.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/services/secret_store.h"
#include "tests/cloud/cloud_fixture.h"

namespace {

using DropboxV1SessionTest = CloudSessionTest;

TEST_F(DropboxV1SessionTest, LinkingOpensTheSignInPageOrTheDropboxApplication) {
    // The sign-in URL carries this tag in place of the secret it is computed from.
    const std::string tag = cloud::appSecretTag(kCloudTestSecret);
    const std::string state = startLink();
    EXPECT_EQ(workspace->opened.front(), "https://www.example.com/1/connect_login?k=" + appKey +
                                             "&s=" + tag + "&state=" + state + "&easl=1");
    workspace->opens = FakeWorkspace::allButSchemes({});  // the Dropbox application installed
    const std::string appState = startLink();
    EXPECT_EQ(workspace->opened.front(),
              "dbapi-2://1/connect?k=" + appKey + "&s=" + tag + "&state=" + appState);
    // Each link gets a state of its own, whichever way the sign-in is opened.
    EXPECT_NE(state, appState);
}

TEST_F(DropboxV1SessionTest, AnAllowedLinkIsKeptInTheSecretServiceAndOutlivesTheSession) {
    ASSERT_FALSE(session->isLinked());
    EXPECT_TRUE(session->handleOpenURL(connectURL(startLink())));
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(keptItems(), 1);
    // A new session has only the store to read from, so finding the account here proves that it
    // was kept.
    const auto account = makeSession()->account("77");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->second.token, "tok");
    EXPECT_EQ(account->second.tokenSecret, "sec");

    session->unlinkAll();
    EXPECT_FALSE(session->isLinked());
    // Unlinking has to empty the store as well; otherwise the next session would come up linked
    // again.
    EXPECT_EQ(keptItems(), 0);
    EXPECT_FALSE(makeSession()->isLinked());
}

TEST_F(DropboxV1SessionTest, AccountsKeepTheStoredFormOfEarlierLinksForBothProtocols) {
    const auto v2Session = [this] {
        return std::make_shared<DropboxV2Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                  DropboxAddresses{});
    };
    // Items as earlier versions kept them load...
    ASSERT_TRUE(services::storeSecret(DropboxV1Session::kSecretSchema, appKey, "old",
                                      R"({"77": {"token": "t1", "secret": "s1"}})"));
    ASSERT_TRUE(services::storeSecret(DropboxV2Session::kSecretSchema, appKey, "old",
                                      R"({"88": {"access": "a1", "refresh": "r1"}})"));
    const auto v1 = makeSession()->account();
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->first, "77");
    EXPECT_EQ(v1->second.token, "t1");
    EXPECT_EQ(v1->second.tokenSecret, "s1");
    auto v2 = v2Session();
    const auto v2Account = v2->account();
    ASSERT_TRUE(v2Account);
    EXPECT_EQ(v2Account->first, "88");
    EXPECT_EQ(v2Account->second.accessToken, "a1");
    EXPECT_EQ(v2Account->second.refreshToken, "r1");
    // ...and what is kept now has that form.
    EXPECT_TRUE(makeSession()->keepAccount("77", DropboxV1Account{"t2", "s2"}));
    // Written without spaces and with the keys in alphabetical order, so "secret" comes before
    // "token" although the struct has them the other way round. The comparison is exact: a change
    // of key names or layout fails here.
    EXPECT_EQ(services::lookupSecret(DropboxV1Session::kSecretSchema, appKey),
              R"({"77":{"secret":"s2","token":"t2"}})");
    // Replaces the access token only; the refresh token "r1" has to survive, or the next renewal
    // would have nothing to use.
    v2->keepAccessToken("88", "a2");
    EXPECT_EQ(services::lookupSecret(DropboxV2Session::kSecretSchema, appKey),
              R"({"88":{"access":"a2","refresh":"r1"}})");
    v2->unlinkAll();
}

TEST_F(DropboxV1SessionTest, CallBacksThatDoNotAnswerOurOwnRequestAreNotClaimed) {
    const std::string state = startLink();
    struct Case {
        std::string name;
        std::string url;
    };
    // Every URL here fails to answer the pending link: by its state, by its app key or by being
    // another kind of URL. The first has the right state plus one character, which a comparison of
    // prefixes would let through.
    const Case cases[] = {
        {"forged state", connectURL(state + "0")},
        {"other state", connectURL(cloud::makeNonce())},
        {"empty state", connectURL("")},
        {"no state", "db-" + appKey + "://1/connect?oauth_token=t&oauth_token_secret=s&uid=1"},
        {"other app key", "db-other" + appKey.substr(3) + "://1/connect?state=" + state},
        {"upload request", "quarvel:///tmp/file.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(session->handleOpenURL(c.url)) << c.name;
        EXPECT_FALSE(session->isLinked()) << c.name;
    }
    // The real answer still links after the forgeries.
    EXPECT_TRUE(session->handleOpenURL(connectURL(state)));
    // This also shows that a refused call-back does not use up the state of the pending link.
    EXPECT_TRUE(session->isLinked());
}

TEST_F(DropboxV1SessionTest, AStateIsUsedOnceSoARecordedCallBackCannotBeReplayed) {
    const std::string state = startLink();
    EXPECT_TRUE(session->handleOpenURL(connectURL(state, "1")));
    // The same state again, carrying another account: while still linked, and after an unlink.
    EXPECT_FALSE(session->handleOpenURL(connectURL(state, "2")));
    // A replay must not add a second account beside the one that is linked.
    EXPECT_FALSE(session->account("2"));
    session->unlinkAll();
    EXPECT_FALSE(session->handleOpenURL(connectURL(state, "1")));
    EXPECT_FALSE(session->isLinked());
    // Nor after a newer link was started.
    const std::string newer = startLink();
    // The old state stays refused while another link is pending, and the attempt leaves the newer
    // state usable, as the next line shows.
    EXPECT_FALSE(session->handleOpenURL(connectURL(state, "1")));
    EXPECT_TRUE(session->handleOpenURL(connectURL(newer, "2")));
    EXPECT_TRUE(session->account("2"));
    // Account "1" went with the unlink, and none of the replays brought it back.
    EXPECT_FALSE(session->account("1"));
}

TEST_F(DropboxV1SessionTest, ACancelCallBackIsClaimedAndChangesNothing) {
    const std::string state = startLink();
    // It carries no state, so any web page can send it: the link in flight stays open.
    for (const char* cancel : {"://1/cancel", "://1/cancel?state=x", "://1/cancel?state="}) {
        // Claimed whatever its state says, unlike a connect URL, whose state has to match.
        EXPECT_TRUE(session->handleOpenURL("db-" + appKey + cancel)) << cancel;
        EXPECT_FALSE(session->isLinked()) << cancel;
        EXPECT_EQ(keptItems(), 0) << cancel;
    }
    EXPECT_TRUE(session->handleOpenURL(connectURL(state)));
    EXPECT_TRUE(session->isLinked());
    // Nor does a cancel unlink.
    EXPECT_TRUE(session->handleOpenURL("db-" + appKey + "://1/cancel"));
    // A cancel concerns a link in progress, so an account that is already linked stays.
    EXPECT_TRUE(session->isLinked());
}

TEST_F(DropboxV1SessionTest, ACallBackWhoseCredentialsAreNotTokensIsClaimedAndKeepsNothing) {
    const std::string good = "oauth_token=tok&oauth_token_secret=sec&uid=77";
    // The first token decodes to a line break followed by "X-Injected: yes", which would begin a
    // header line of its own if it were copied into an HTTP request. The second has a space in the
    // secret, the third a user id of 3000 digits.
    for (const std::string& bad :
         {std::string("oauth_token=abc%0D%0AX-Injected%3A%20yes&oauth_token_secret=sec&uid=77"),
          std::string("oauth_token=tok&oauth_token_secret=two%20words&uid=77"),
          "oauth_token=tok&oauth_token_secret=sec&uid=" + std::string(3000, '7')}) {
        // Every round answers a link of its own with the right state, so only the credentials can
        // be the reason that nothing is kept.
        const std::string state = startLink();
        EXPECT_TRUE(
            session->handleOpenURL("db-" + appKey + "://1/connect?" + bad + "&state=" + state))
            << bad;
        EXPECT_FALSE(session->isLinked()) << bad;
        EXPECT_EQ(keptItems(), 0) << bad;
    }
    // The same URL form with plain tokens links, so the form was not what failed above.
    EXPECT_TRUE(
        session->handleOpenURL("db-" + appKey + "://1/connect?" + good + "&state=" + startLink()));
    EXPECT_TRUE(session->isLinked());
}

TEST_F(DropboxV1SessionTest, WithoutASafeSignInAddressLinkingSaysSoAndOpensNothing) {
    // No address, one without TLS and one that is no URL: each must stop the link before anything
    // is opened.
    for (const char* web : {"", "http://www.example.com", "not a url"}) {
        session = std::make_shared<DropboxV1Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                     DropboxAddresses{web, "", ""});
        workspace->opened.clear();
        session->linkFromController(nullptr);
        EXPECT_TRUE(workspace->opened.empty()) << web;
        const auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert) << web;
        EXPECT_EQ(alert->title(), "Dropbox Not Set Up");
        // Closes the alert so that visibleAlert() in the next round can't find this one and pass
        // by mistake.
        alert->dismissWithClickedButtonIndexAnimated(0, false);
    }
}

// Each link runs in a probe process whose session bus is one with no Secret Service on it.
TEST(DropboxV1SessionWithoutSecretService, LinkingSaysSoAndKeepsNothing) {
    TempTree scratch;
    std::string problem;
    // Has to stay in scope for the whole loop, as the second probe connects to this bus. Where
    // none can be started, the test is skipped with the reason.
    auto emptyBus = startPrivateBus(scratch.path("empty-bus"), false, &problem);
    if (!emptyBus) GTEST_SKIP() << problem;
    // The two ways to lack the service: at the first address nothing listens, so connecting fails;
    // at the second a bus answers, but nobody on it offers secrets.
    for (const std::string& address :
         {"unix:path=" + scratch.path("no-such-socket"), emptyBus->address}) {
        ChildProcess::Options options;
        // The offscreen platform lets the probe show its alert without a display.
        options.environment = environmentWith(
            {"DBUS_SESSION_BUS_ADDRESS=" + address, "QT_QPA_PLATFORM=offscreen"}, {"DISPLAY"});
        options.log = scratch.path("probe.log");
        auto probe = ChildProcess::start({CLOUD_LINK_PROBE}, options);
        ASSERT_TRUE(probe);
        int status = -1;
        bool finished = false;
        const std::string out = probe->readToEnd(std::chrono::seconds(20), &status, &finished);
        // Tells a probe that ran into the 20 second limit from one that ended by itself.
        EXPECT_TRUE(finished) << address;
        EXPECT_EQ(status, 0) << address;
        // The call-back was the session's own and is claimed, but credentials that can't be kept
        // make no link, and the user is told.
        EXPECT_EQ(out, "claimed=1 linked=0 alert=Dropbox Not Linked\n") << address;
    }
}

}  // namespace
