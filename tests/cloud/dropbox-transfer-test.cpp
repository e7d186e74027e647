/*
 * Uploads files through a Dropbox session and its REST client to a local service, then compares
 * the events that were reported with the files the service stored. A test that uploads links the
 * session first, starts the transfer and runs the Qt event loop until the recorder has heard the
 * end. One recorder is the delegate of session and client alike, so a test that replaces them has
 * to set it again. The shared tests run for both protocols, while those for sign-in answers, token
 * refresh, retries and upload sessions run for version 2 alone, under an alias of the same
 * fixture.
 */
#include "platform/cloud/dropbox_v1_rest_client.h"
#include "platform/cloud/dropbox_v2_rest_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud/dropbox_link.h"
#include "tests/cloud/cloud_fixture.h"
#include "tools/cloud-service/client/upload_recorder.h"

namespace {

class DropboxTransferTest : public CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // A skip in the base class only leaves the base's SetUp(), so without this check the lines
        // below would go on with a fixture that was never set up.
        if (IsSkipped()) return;
        // Session and client report to the same recorder, which puts the events of both in one
        // list and lets a test check their order.
        session->setDelegate(recorder);
        client = session->makeRestClient();
        client->setDelegate(recorder);
    }

    // Uploads `local` as `name` into "/" and waits for the end (or 20 seconds).
    void upload(const std::string& name, const std::string& local) {
        client->uploadFile(name, "/", std::nullopt, local);
        QElapsedTimer timer;
        // The timer only bounds the wait: after 20 seconds upload() returns without a failure of
        // its own, and the caller's checks on the recorder have to notice that no end came.
        timer.start();
        while (!recorder->ended() && timer.elapsed() < 20000) spin();
    }
    // Handles pending Qt events for up to 50 ms, then sleeps for 5, so a waiting loop keeps the
    // event loop going without taking a whole core.
    static void spin() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::shared_ptr<UploadRecorder> recorder = std::make_shared<UploadRecorder>();
    // Held by the fixture so that a test can let go of it in the middle of a transfer.
    std::shared_ptr<DBRestClient> client;
};

TEST_P(DropboxTransferTest, ALinkThroughTheServicePageIsAllowedOrCancelled) {
    startLink();
    // A cancel is claimed as an answer to this link although it links nothing, and the same
    // session can start another link afterwards.
    EXPECT_TRUE(session->handleOpenURL(followSignIn("cancel")));
    EXPECT_FALSE(session->isLinked());
    ASSERT_TRUE(linkThroughService());
    EXPECT_EQ(keptItems(), 1);
}

TEST_P(DropboxTransferTest, AFileIsStoredByteExactWithProgressUpToTheEnd) {
    ASSERT_TRUE(linkThroughService());
    std::string bytes;
    // The pattern repeats every 251 bytes, which fits no power of two, so a block that is lost,
    // doubled or swapped shows up. Byte 0 is 0, for instance, while byte 1048576 is 39 (1048576 %
    // 251 = 149, and 149 * 7 % 251 = 39).
    for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes += static_cast<char>(i * 7 % 251);
    const std::string local = scratch.writeFile("big file.bin", bytes);
    upload("big file.bin", local);
    // Comparing the whole list also proves that nothing else was reported, such as a failure
    // before a second try.
    ASSERT_EQ(recorder->events, std::vector<std::string>{"uploaded /big file.bin from " + local});
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(stored("big file.bin") == bytes) << "stored bytes differ";
    ASSERT_TRUE(recorder->stored);
    EXPECT_EQ(recorder->stored->totalBytes, int64_t(bytes.size()));
    // Has to be an ASSERT, as back() on an empty vector is undefined.
    ASSERT_FALSE(recorder->progress.empty());
    // Equal neighbours count as sorted, so progress may stand still but must not go back.
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    EXPECT_DOUBLE_EQ(recorder->progress.back(), 1.0);
}

TEST_P(DropboxTransferTest, ATakenNameIsKeptAndTheNewFileStoredBesideIt) {
    ASSERT_TRUE(linkThroughService());
    // Written straight into the folder the service stores to, so the name is taken before the
    // upload begins.
    scratch.writeFile("store/notes.txt", "first");
    upload("notes.txt", scratch.writeFile("notes.txt", "second"));
    // The event carries the name the service chose, not the one that was asked for; the number
    // goes before the extension.
    EXPECT_EQ(recorder->events.back(), "uploaded /notes (1).txt from " + scratch.path("notes.txt"));
    EXPECT_EQ(stored("notes.txt"), "first");
    EXPECT_EQ(stored("notes (1).txt"), "second");
}

TEST_P(DropboxTransferTest, WhatIsNotARegularFileFailsInsideTheCall) {
    ASSERT_TRUE(linkThroughService());
    const std::string fifo = scratch.path("pipe");
    // Opening a FIFO for reading normally blocks until a writer comes, so a client that opened the
    // path before looking at its kind would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& local :
         {scratch.path("missing.txt"), scratch.makeDirectory("folder"), fifo}) {
        recorder->events.clear();
        client->uploadFile("x", "/", std::nullopt, local);
        // No events are processed between the call and this check, so the failure must already be
        // recorded when uploadFile() returns.
        EXPECT_EQ(recorder->events, std::vector<std::string>{"failed"}) << local;
    }
}

TEST_P(DropboxTransferTest, RefusedCredentialsReportTheUserBeforeTheFailure) {
    ASSERT_TRUE(linkThroughService());
    // Read before the session is replaced, since the expected event names this user.
    const std::string userId = session->linkedUserId().value();
    // A restarted service has forgotten every token it gave, a refresh token too.
    startService();
    // The new session takes up the account that the old one kept, whose credentials the restarted
    // service no longer knows. It starts without a delegate, and so does its client.
    session = makeSession();
    session->setDelegate(recorder);
    client = session->makeRestClient();
    client->setDelegate(recorder);
    upload("a.txt", scratch.writeFile("a.txt", "a"));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"authorisation failure " + userId, "failed"}));
    EXPECT_EQ(stored("a.txt"), "<missing>");
}

TEST_P(DropboxTransferTest, AnUploadTheServiceRefusesEndsInTheFailureAlone) {
    ASSERT_TRUE(linkThroughService());
    // The service keeps only names at the top of the folder.
    client->uploadFile("a.txt", "/folder/", std::nullopt, scratch.writeFile("a.txt", "a"));
    // The wait is written out here because upload() has "/" as its fixed folder.
    QElapsedTimer timer;
    timer.start();
    while (!recorder->ended() && timer.elapsed() < 20000) spin();
    // A refusal that has nothing to do with credentials must not be reported as an authorisation
    // failure as well.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"failed"});
}

TEST_P(DropboxTransferTest, AReleasedClientCancelsWithoutACallback) {
    ASSERT_TRUE(linkThroughService());
    // Large enough that the transfer should still be under way when the client is released on the
    // next lines.
    std::string bytes(32 * 1024 * 1024, 'q');
    const std::string local = scratch.writeFile("large.bin", bytes);
    client->uploadFile("large.bin", "/", std::nullopt, local);
    // Drops the fixture's reference before any event has been processed since the upload began.
    client.reset();
    QElapsedTimer timer;
    // The absence of a callback can't be waited for, so the loop always runs its full 1.5 seconds
    // to give a late one time to arrive.
    timer.start();
    while (timer.elapsed() < 1500) spin();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(recorder->progress.empty());
}

// The last argument names each run after its parameter, as in
// Protocols/DropboxTransferTest.<test>/v1, where gtest would otherwise use an index.
INSTANTIATE_TEST_SUITE_P(Protocols, DropboxTransferTest, testing::Values("v1", "v2"),
                         [](const auto& info) { return std::string(info.param); });

// What only version 2 has: PKCE, refreshed tokens, upload sessions, Retry-After.
using DropboxV2TransferTest = DropboxTransferTest;

TEST_P(DropboxV2TransferTest, TheAuthorizePageAsksForARefreshTokenWithAFreshS256Challenge) {
    startLink();
    const std::string page = workspace->opened.back();
    // rfind() with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(page.rfind(base + "/oauth2/authorize?client_id=" + appKey + "&", 0), 0u) << page;
    EXPECT_EQ(queryValue(page, "response_type"), "code");
    EXPECT_EQ(queryValue(page, "code_challenge_method"), "S256");
    EXPECT_EQ(queryValue(page, "token_access_type"), "offline");
    // queryValue() leaves the percent-encoding in place, so the expected value is the encoded form
    // of "://2/token".
    EXPECT_EQ(queryValue(page, "redirect_uri"), "db-" + appKey + "%3A%2F%2F2%2Ftoken");
    const std::string challenge = queryValue(page, "code_challenge");
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, base64url without padding
    // needs 43.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(page.find(kCloudTestSecret), std::string::npos);
    startLink();
    // The challenge is computed from the verifier, so a new one for each link means a new verifier
    // too.
    EXPECT_NE(queryValue(workspace->opened.back(), "code_challenge"), challenge);
}

TEST_P(DropboxV2TransferTest,
       CallBacksThatDoNotAnswerOurOwnRequestAreNotClaimedAndCodesAreUsedOnce) {
    const std::string state = startLink();
    const std::string answer = followSignIn("allow");
    // The code is a real one, so each URL below can fail only for its state, its path or its form.
    const std::string code = queryValue(answer, "code");
    const std::string redirect = "db-" + appKey + "://2/token";
    for (const std::string& forged :
         {redirect + "?code=" + code + "&state=" + state + "0", redirect + "?code=" + code,
          redirect + "?code=" + code + "&state=", "db-" + appKey + "://1/connect?state=" + state,
          redirect + "/more?code=" + code + "&state=" + state}) {
        // Unclaimed also means that the pending link is untouched: the real answer is still
        // accepted after all five.
        EXPECT_FALSE(session->handleOpenURL(forged)) << forged;
        EXPECT_FALSE(session->isLinked()) << forged;
    }
    EXPECT_TRUE(session->handleOpenURL(answer));
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(keptItems(), 1);
    // The same answer again, after an unlink: its state is spent.
    session->unlinkAll();
    EXPECT_FALSE(session->handleOpenURL(answer));
    EXPECT_FALSE(session->isLinked());
}

TEST_P(DropboxV2TransferTest, AnErrorAnswerEndsTheLinkOnlyWhenItCarriesTheLinkState) {
    const std::string state = startLink();
    const std::string redirect = "db-" + appKey + "://2/token?error=access_denied";
    // Any page can send these: claimed, and the link goes on.
    for (const std::string& foreign :
         {redirect, redirect + "&state=" + state + "0", redirect + "&state="}) {
        // Unlike a code with a wrong state, an error is claimed in any case; the state only
        // decides whether it ends the link.
        EXPECT_TRUE(session->handleOpenURL(foreign)) << foreign;
        EXPECT_FALSE(session->isLinked()) << foreign;
    }
    EXPECT_TRUE(session->handleOpenURL(followSignIn("allow")));
    EXPECT_TRUE(session->isLinked());
    session->unlinkAll();
    // The person's own Cancel ends the link: an answer to it that comes later counts no more.
    startLink();
    // Fetched before the cancel, from the same sign-in page, so this answer is refused only
    // because the link has ended by then.
    const std::string allowed = followSignIn("allow");
    EXPECT_TRUE(session->handleOpenURL(followSignIn("cancel")));
    EXPECT_FALSE(session->handleOpenURL(allowed));
    EXPECT_FALSE(session->isLinked());
}

// Tests the local service itself, without a session, since the link tests prove little if it takes
// any verifier.
TEST_P(DropboxV2TransferTest, TheServiceExchangesACodeOnlyForTheVerifierOfItsChallenge) {
    httplib::Client browser(base);
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // Goes straight to the Allow address and reads the code from the redirect, which httplib does
    // not follow unless told to.
    const auto codeFor = [&] {
        const auto allowed = browser.Get(
            "/oauth2/allow?client_id=" + appKey +
            "&response_type=code&code_challenge_method=S256&state=s&code_challenge=" +
            cloud::codeChallenge(verifier) + "&redirect_uri=db-" + appKey + "%3A%2F%2F2%2Ftoken");
        return allowed ? queryValue(allowed->get_header_value("Location"), "code") : "<none>";
    };
    // Returns the HTTP status, or -1 when no answer came at all.
    const auto exchange = [&](const std::string& code, const std::string& withVerifier) {
        const auto answer = browser.Post("/oauth2/token",
                                         "grant_type=authorization_code&client_id=" + appKey +
                                             "&code=" + code + "&code_verifier=" + withVerifier +
                                             "&redirect_uri=db-" + appKey + "%3A%2F%2F2%2Ftoken",
                                         "application/x-www-form-urlencoded");
        return answer ? answer->status : -1;
    };
    const std::string code = codeFor();
    EXPECT_EQ(exchange(code, verifier + "x"), 400);
    // A refused exchange spends the code.
    EXPECT_EQ(exchange(code, verifier), 400);
    // The same verifier succeeds with a new code, so the refusal before was due to the spent code.
    EXPECT_EQ(exchange(codeFor(), verifier), 200);
}

TEST_P(DropboxV2TransferTest, AnExpiredAccessTokenIsRefreshedAndKeptWithoutACallback) {
    ASSERT_TRUE(linkThroughService());
    // The cast holds because this suite is instantiated with "v2" only.
    auto* v2 = static_cast<DropboxV2Session*>(session.get());
    const std::string before = v2->account()->second.accessToken;
    control("/test/expire-access-tokens");
    upload("a.txt", scratch.writeFile("a.txt", "fresh"));
    // The finished upload is the only event: the refused token and its renewal stay unseen by the
    // delegate.
    EXPECT_EQ(recorder->events,
              std::vector<std::string>{"uploaded /a.txt from " + scratch.path("a.txt")});
    EXPECT_EQ(stored("a.txt"), "fresh");
    const std::string after = v2->account()->second.accessToken;
    EXPECT_NE(after, before);
    // A second session can know the new token only from the secret store, so this shows that it
    // was written there and not just held in memory.
    auto reread = std::make_shared<DropboxV2Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                     DropboxAddresses{base, base, base});
    EXPECT_EQ(reread->account()->second.accessToken, after);
}

TEST_P(DropboxV2TransferTest, ARevokedRefreshTokenIsAnAuthorisationFailure) {
    ASSERT_TRUE(linkThroughService());
    const std::string userId = session->linkedUserId().value();
    // Both steps are needed: while the access token is still good, the upload has no cause to use
    // the refresh token.
    control("/test/expire-access-tokens");
    control("/test/revoke-refresh-tokens");
    upload("a.txt", scratch.writeFile("a.txt", "a"));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"authorisation failure " + userId, "failed"}));
    EXPECT_EQ(stored("a.txt"), "<missing>");
}

TEST_P(DropboxV2TransferTest, BusyAnswersAreWaitedOutAFewTimesOnly) {
    ASSERT_TRUE(linkThroughService());
    // `count` is the number of refusals the service is told to give, `uploaded` whether the client
    // is expected to outlast them.
    struct Case {
        int status;
        int count;
        bool uploaded;
    };
    // The limit lies between the cases: after three refusals the fourth try stores the file, while
    // a fourth refusal ends the upload.
    for (const Case c : {Case{429, 3, true}, Case{503, 3, true}, Case{429, 4, false}}) {
        const std::string label = std::to_string(c.status) + " x" + std::to_string(c.count);
        recorder->events.clear();
        // A Retry-After of 0 keeps the waits between the tries short.
        control("/test/refuse?status=" + std::to_string(c.status) +
                "&retry_after=0&count=" + std::to_string(c.count));
        // Each case has its own name, such as "busy 429 x3.txt"; a repeated one would be stored
        // with "(1)" and fail the comparison.
        const std::string name = "busy " + label + ".txt";
        upload(name, scratch.writeFile(name, label));
        EXPECT_EQ(recorder->events.back(),
                  c.uploaded ? "uploaded /" + name + " from " + scratch.path(name) : "failed")
            << label;
        EXPECT_EQ(stored(name), c.uploaded ? label : "<missing>") << label;
        // Clears refusals that were not used up, which would otherwise count against the next
        // case.
        control("/test/refuse?status=429&count=0");
    }
}

TEST_P(DropboxV2TransferTest, ALargeFileGoesThroughAnUploadSessionByteExact) {
    ASSERT_TRUE(linkThroughService());
    // Small limits let a file of 3 MiB take the route of a large one. Counted in pieces of 300
    // KiB, its 3145745 bytes make 11: ten full ones (3072000) and a last one of 73745.
    std::static_pointer_cast<DropboxV2RestClient>(client)->setChunking(1024 * 1024, 300 * 1024);
    std::string bytes;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes += static_cast<char>(i * 13 % 253);
    // The quotes need escaping in JSON and the ï is not ASCII, so the name survives only if every
    // encoding on the way is undone. It is also taken, which checks the "(1)" naming for upload
    // sessions.
    scratch.writeFile("store/naïve \"big\".bin", "taken");
    const std::string local = scratch.writeFile("naïve \"big\".bin", bytes);
    upload("naïve \"big\".bin", local);
    ASSERT_EQ(recorder->events,
              std::vector<std::string>{"uploaded /naïve \"big\" (1).bin from " + local});
    EXPECT_TRUE(stored("naïve \"big\" (1).bin") == bytes) << "stored bytes differ";
    EXPECT_EQ(stored("naïve \"big\".bin"), "taken");
    ASSERT_TRUE(recorder->stored);
    EXPECT_EQ(recorder->stored->totalBytes, int64_t(bytes.size()));
    // More than ten reports show that progress is given along the way and not just at the end.
    ASSERT_GT(recorder->progress.size(), 10u);
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    EXPECT_DOUBLE_EQ(recorder->progress.back(), 1.0);
}

// The alias is a suite name of its own to gtest, so it needs its own instantiation, and leaving
// "v1" out keeps the casts to version 2 classes valid.
INSTANTIATE_TEST_SUITE_P(Protocols, DropboxV2TransferTest, testing::Values("v2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
