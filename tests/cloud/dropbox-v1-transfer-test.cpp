/*
 * Uploads files through the Dropbox v1 client to a local HTTP service, then checks which callbacks
 * the delegate gets, in what order, and what the service has stored. One recorder is the delegate
 * of both the session and the client, so sign-in refusals and transfer results land in the same
 * event list. A test links through the service's page first, then starts an upload and turns the
 * Qt event loop until the list shows an end. Failures found before the transfer starts are the
 * exception: they are expected without any turn of the loop.
 */
#include "platform/cloud/dropbox_v1_rest_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/cloud/cloud_fixture.h"

// Follows the page's link as a browser would, stopping at the call-back URL.
std::string CloudServiceTest::followSignIn(const std::string& which) {
    httplib::Client browser(base);
    const std::string page = workspace->opened.empty() ? "" : workspace->opened.back();
    // The client already holds the host, so the request takes just what follows `base`; the opened
    // page must therefore begin with `base`.
    const auto shown = browser.Get(page.substr(base.size()));
    if (!shown || shown->status != 200) return "<no page>";
    // The match needs `id` directly followed by `href`, with one blank between them, so a change
    // to the page's markup ends in "<no ... link>".
    const std::string anchor = "id=\"" + which + "\" href=\"";
    const size_t at = shown->body.find(anchor);
    if (at == std::string::npos) return "<no " + which + " link>";
    const size_t start = at + anchor.size();
    const std::string target = shown->body.substr(start, shown->body.find('"', start) - start);
    // A target that is no path is taken as the call-back URL itself. A path is requested from the
    // service, and since httplib does not follow redirects unless told to, the 302 and its
    // Location can be read here.
    if (target.rfind("/", 0) != 0) return target;
    const auto answer = browser.Get(target);
    if (!answer || answer->status != 302) return "<no redirect>";
    return answer->get_header_value("Location");
}

namespace {

// The application's side of an upload: every callback, in order.
class UploadRecorder : public objc_object {
  public:
    static Class* objcClass() {
        // Binds each selector to a C++ member so that a message sent by name arrives there. Being
        // a local static, the class is defined on the first call and shared by later recorders.
        static Class* const cls =
            objc_defineClass("CloudTestUploadRecorder", objc_getClass("NSObject"),
                             {{"restClient:uploadedFile:from:metadata:",
                               imp_implementationWithMethod(&UploadRecorder::uploaded)},
                              {"restClient:uploadProgress:forFile:from:",
                               imp_implementationWithMethod(&UploadRecorder::progressed)},
                              {"restClient:uploadFileFailedWithError:",
                               imp_implementationWithMethod(&UploadRecorder::failed)},
                              {"sessionDidReceiveAuthorizationFailure:userId:",
                               imp_implementationWithMethod(&UploadRecorder::refused)}});
        return cls;
    }
    UploadRecorder() { object_setClass(this, objcClass()); }

    void uploaded(const id&, const std::string& remote, const std::string& local,
                  const id& metadata) {
        events.push_back("uploaded " + remote + " from " + local);
        // The cast leaves `stored` null if the metadata is of another type, so a test must check
        // it before reading from it.
        stored = std::dynamic_pointer_cast<DBMetadata>(metadata);
    }
    void progressed(const id&, double progress, const std::string&, const std::string&) {
        this->progress.push_back(progress);
    }
    void failed(const id&, const id&) { events.push_back("failed"); }
    void refused(const id&, const std::string& userId) {
        events.push_back("authorisation failure " + userId);
    }

    // An authorisation failure is not an end, because a "failed" follows it. With {"authorisation
    // failure 7"} the answer is false; once "failed" is appended it is true.
    bool ended() const { return !events.empty() && events.back().rfind("authorisation", 0) != 0; }

    std::vector<std::string> events;
    // Kept apart from `events`, so a test can compare the whole event list without knowing how
    // many progress reports came.
    std::vector<double> progress;
    std::shared_ptr<DBMetadata> stored;
};

class DropboxV1TransferTest : public CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // A skip in the base set-up returns from that function alone, so it has to be asked for
        // here before the session is used.
        if (IsSkipped()) return;
        session->setDelegate(recorder);
        client = session->makeRestClient();
        client->setDelegate(recorder);
    }

    // Uploads `local` as `name` into "/" and waits for the end (or 20 seconds).
    void upload(const std::string& name, const std::string& local) {
        client->uploadFile(name, "/", std::nullopt, local);
        // After 20 seconds the wait gives up without a word; the expectations in the test then
        // show that no end came.
        QElapsedTimer timer;
        timer.start();
        while (!recorder->ended() && timer.elapsed() < 20000) spin();
    }
    static void spin() {
        // Callbacks are delivered while events are processed here; the short sleep keeps the wait
        // from taking a whole processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::shared_ptr<UploadRecorder> recorder = std::make_shared<UploadRecorder>();
    std::shared_ptr<DBRestClient> client;
};

TEST_F(DropboxV1TransferTest, ALinkThroughTheServicePageIsAllowedOrCancelled) {
    startLink();
    // Cancel also ends in a call-back URL that the session accepts, hence true, although no link
    // results.
    EXPECT_TRUE(session->handleOpenURL(followSignIn("cancel")));
    EXPECT_FALSE(session->isLinked());
    ASSERT_TRUE(linkThroughService());
    EXPECT_EQ(keptItems(), 1);
}

TEST_F(DropboxV1TransferTest, AFileIsStoredByteExactWithProgressUpToTheEnd) {
    ASSERT_TRUE(linkThroughService());
    std::string bytes;
    // The values repeat every 251 bytes (0, 7, 14, ... and 1 at i = 36). As 251 is prime, the
    // pattern does not line up with blocks of a power of two, so a lost or swapped block changes
    // the content.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes += static_cast<char>(i * 7 % 251);
    const std::string local = scratch.writeFile("big file.bin", bytes);
    upload("big file.bin", local);
    ASSERT_EQ(recorder->events, std::vector<std::string>{"uploaded /big file.bin from " + local});
    // Compared as a bool, so a failure does not print three megabytes.
    EXPECT_TRUE(stored("big file.bin") == bytes) << "stored bytes differ";
    ASSERT_TRUE(recorder->stored);
    EXPECT_EQ(recorder->stored->totalBytes, int64_t(bytes.size()));
    ASSERT_FALSE(recorder->progress.empty());
    // Equal neighbours count as sorted, so a repeated value is accepted but a step back is not.
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    EXPECT_DOUBLE_EQ(recorder->progress.back(), 1.0);
}

TEST_F(DropboxV1TransferTest, ATakenNameIsKeptAndTheNewFileStoredBesideIt) {
    ASSERT_TRUE(linkThroughService());
    // Written straight into the service's store; the local file of the same name below lies
    // outside that folder.
    scratch.writeFile("store/notes.txt", "first");
    upload("notes.txt", scratch.writeFile("notes.txt", "second"));
    EXPECT_EQ(recorder->events.back(), "uploaded /notes (1).txt from " + scratch.path("notes.txt"));
    EXPECT_EQ(stored("notes.txt"), "first");
    EXPECT_EQ(stored("notes (1).txt"), "second");
}

TEST_F(DropboxV1TransferTest, WhatIsNotARegularFileFailsInsideTheCall) {
    ASSERT_TRUE(linkThroughService());
    const std::string fifo = scratch.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading can block until a writer appears, so it has to be turned down by
    // its type. No event loop runs between the call and the check, so "failed" must arrive before
    // `uploadFile` returns.
    for (const std::string& local :
         {scratch.path("missing.txt"), scratch.makeDirectory("folder"), fifo}) {
        recorder->events.clear();
        client->uploadFile("x", "/", std::nullopt, local);
        EXPECT_EQ(recorder->events, std::vector<std::string>{"failed"}) << local;
    }
}

TEST_F(DropboxV1TransferTest, RefusedCredentialsReportTheUserBeforeTheFailure) {
    ASSERT_TRUE(linkThroughService());
    // Read now, because the session is replaced below.
    const std::string userId = session->account()->first;
    // A restarted service has forgotten the token it gave.
    startService();
    // No sign-in follows, so the upload goes out with the credentials kept from the first link.
    // The client belongs to its session and is made anew as well.
    session =
        std::make_shared<DropboxV1Session>(appKey, kCloudTestSecret, kDBRootAppFolder, addresses());
    session->setDelegate(recorder);
    client = session->makeRestClient();
    client->setDelegate(recorder);
    upload("a.txt", scratch.writeFile("a.txt", "a"));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"authorisation failure " + userId, "failed"}));
    EXPECT_EQ(stored("a.txt"), "<missing>");
}

TEST_F(DropboxV1TransferTest, AReleasedClientCancelsWithoutACallback) {
    ASSERT_TRUE(linkThroughService());
    // Large enough that the transfer is still under way when the client is released on the next
    // line but one.
    std::string bytes(32 * 1024 * 1024, 'q');
    const std::string local = scratch.writeFile("large.bin", bytes);
    client->uploadFile("large.bin", "/", std::nullopt, local);
    client.reset();
    // Goes on turning the loop for 1.5 seconds, so a callback already queued would have time to
    // show up.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500) spin();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(recorder->progress.empty());
}

}  // namespace
