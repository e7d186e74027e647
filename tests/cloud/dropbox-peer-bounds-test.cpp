// The cloud client against a peer that does not play fair: a scripted server in place of the
// service (endless, long or dripping answers, tokens that are not tokens, answers held while
// the file changes, busy answers, refused tokens), a proxy named by the environment, and
// addresses off loopback without TLS. Every case runs with an account kept as a link keeps it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/dropbox_v2_rest_client.h"
#include "tests/cloud/cloud_fixture.h"
#include "tests/support/scripted_server.h"
#include "tools/cloud-service/client/upload_recorder.h"

namespace {

using Answer = ScriptedServer::Answer;
using Kind = ScriptedServer::Answer::Kind;

constexpr const char* kUserId = "dbid:peer-test-user";
constexpr const char* kV2Upload = "/2/files/upload";
constexpr const char* kToken = "/oauth2/token";

// Stored metadata as either protocol gives it.
std::string metadataJSON(const std::string& name, size_t size) {
    // Path and size are each given under two names, so one answer serves both clients. The name is
    // pasted in without JSON escaping and must not contain quotes or backslashes. For ("a.txt", 5)
    // the path is "/a.txt" and both sizes are 5.
    return R"({"path": "/)" + name + R"(", "path_display": "/)" + name + R"(", "bytes": )" +
           std::to_string(size) + R"(, "size": )" + std::to_string(size) + R"(, "rev": "1"})";
}

// A non-loopback IPv4 address of this machine, or "".
std::string offLoopbackAddress() {
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0) return {};
    std::string found;
    // The loop stops at the first address found. The text is copied into a string, so the list can
    // be freed before returning.
    for (ifaddrs* at = addresses; at && found.empty(); at = at->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family, and the family before the cast to sockaddr_in.
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET) continue;
        const in_addr address = reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof text)) found = text;
    }
    ::freeifaddrs(addresses);
    return found;
}

// Keeps the environment variable `name` at `value` while it lives.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes.
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        // A variable that was unset is removed again rather than left empty; the optional keeps
        // these two states apart.
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> before_;
};

// The protocol ("v1" or "v2") is the parameter; the session's API and content addresses are
// the scripted peer's, its sign-in address a fine https one.
class PeerBoundsTest : public CloudDesktopTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        CloudDesktopTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before anything more is set up.
        if (IsSkipped()) return;
        ASSERT_FALSE(peer.base().empty()) << "the scripted peer does not listen";
        session = makeSession(peer.base(), peer.base());
    }
    void TearDown() override {
        // Puts the default bounds back, so a shortened wait set by one test does not carry over
        // into the next.
        cloud::setHttpBounds({});
        client.reset();
        CloudDesktopTest::TearDown();
    }
    // Returns the member as it stands at the time of the call, so a test that replaces `session`
    // midway is followed.
    std::shared_ptr<DBSession> currentSession() const override { return session; }

    // The parameter is a const char*, and comparing it directly with a literal would compare
    // pointers, not text.
    bool isV2() const { return std::string(GetParam()) == "v2"; }

    // A session of the test's protocol with an account kept, as a link leaves it.
    std::shared_ptr<DropboxLinkedSession> makeSession(const std::string& api,
                                                      const std::string& content) {
        // Only the API and content addresses vary. Tests that use an account do not go through a
        // sign-in, because one is put in place below.
        const DropboxAddresses addresses{"https://www.example.com", api, content};
        std::shared_ptr<DropboxLinkedSession> made;
        if (isV2())
            made = std::make_shared<DropboxV2Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                      addresses);
        else
            made = std::make_shared<DropboxV1Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                      addresses);
        if (isV2())
            made->keepAccount(kUserId, DropboxV2Account{"access0", "refresh0"});
        else
            made->keepAccount(kUserId, DropboxV1Account{"token0", "secret0"});
        // The recorder is delegate of the session here and of the client in startUpload, so events
        // from both land in one list in the order they happen.
        made->setDelegate(recorder);
        return made;
    }
    // The access token (v2) or token (v1) the account holds now.
    std::string keptToken() {
        // The static casts here rely on makeSession choosing the session class by the same isV2()
        // test.
        if (isV2()) {
            const auto found =
                std::static_pointer_cast<DropboxV2Session>(session)->account(kUserId);
            return found ? found->second.accessToken : "<no account>";
        }
        const auto found = std::static_pointer_cast<DropboxV1Session>(session)->account(kUserId);
        return found ? found->second.token : "<no account>";
    }

    // Where the protocol uploads "a.txt" in one call.
    std::string uploadPath() const { return isV2() ? kV2Upload : "/1/files_put/sandbox/a.txt"; }
    static Answer stored(size_t size) { return {200, metadataJSON("a.txt", size)}; }

    // Starts an upload of `local` as "a.txt" with a fresh client (`configure`d first).
    void startUpload(const std::string& local,
                     const std::function<void(DBRestClient&)>& configure = {}) {
        // Cleared before the upload starts, not after, since a refusal may be recorded while
        // uploadFile is still running.
        recorder->events.clear();
        client = session->makeRestClient();
        client->setDelegate(recorder);
        if (configure) configure(*client);
        client->uploadFile("a.txt", "/", std::nullopt, local);
    }
    // Waits for the end of the upload (at most 20 seconds).
    void waitForTheEnd() {
        spinUntil([&] { return recorder->ended(); });
    }
    // Runs the Qt event loop in slices of up to 50 ms, so that answers can be delivered while the
    // test waits. Running out of time is not reported here: callers must check afterwards that
    // what they waited for has happened.
    static void spinUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    void upload(const std::string& local,
                const std::function<void(DBRestClient&)>& configure = {}) {
        startUpload(local, configure);
        waitForTheEnd();
    }
    // Every call writes the same a.txt, replacing what was there; the default "hello" is 5 bytes,
    // which is why the scripts answer with stored(5).
    std::string file(const std::string& bytes = "hello") {
        return scratch.writeFile("a.txt", bytes);
    }

    // Members are destroyed in reverse order, so the session and client go before the recorder,
    // the scratch files and the server they use.
    ScriptedServer peer;
    TempTree scratch;
    std::shared_ptr<UploadRecorder> recorder = std::make_shared<UploadRecorder>();
    std::shared_ptr<DBRestClient> client;
    std::shared_ptr<DropboxLinkedSession> session;
};

// Tests compare the whole event list with this, so a second failure or a stray success would show
// as well.
const std::vector<std::string> kFailed = {"failed"};

TEST_P(PeerBoundsTest, AnAnswerLongerThanTheCapFailsTheCall) {
    // Trailing spaces are legal JSON whitespace, so a parser would accept this text as a stored
    // file. Only the limit on length can make the call fail.
    const std::string padded = metadataJSON("a.txt", 5) + std::string(300 * 1024, ' ');
    const struct {
        const char* what;
        bool v2Only;
        std::vector<std::pair<std::string, std::vector<Answer>>> scripts;
    } cases[] = {
        {"an endless answer",
         false,
         {{uploadPath(), {{200, std::string(4096, '{'), Kind::Endless}}}}},
        {"300 KiB of good JSON", false, {{uploadPath(), {{200, padded}}}}},
        {"an endless token answer",
         true,
         {{uploadPath(), {{401, "{}"}, stored(5)}},
          {kToken, {{200, R"({"access_token": ")" + std::string(4096, 'a'), Kind::Endless}}}}},
    };
    for (const auto& c : cases) {
        if (c.v2Only && !isV2()) continue;
        // In the token case the 401 forces a refresh, and a good answer waits behind it, so the
        // upload would succeed if the endless token answer were accepted.
        for (const auto& [path, answers] : c.scripts) peer.script(path, answers);
        upload(file());
        EXPECT_EQ(recorder->events, kFailed) << c.what;
        // A failed refresh must leave the account with the token it had.
        EXPECT_EQ(keptToken(), isV2() ? "access0" : "token0") << c.what;
    }
}

TEST_P(PeerBoundsTest, AnAnswerDrippingPastTheAnswerWaitFailsTheUpload) {
    // Only the wait is shortened; the byte limit keeps its default, so it is the time and not the
    // length that ends this answer.
    cloud::setHttpBounds({.answerBytes = cloud::HttpBounds{}.answerBytes,
                          .answerWait = std::chrono::milliseconds(1000)});
    peer.script(uploadPath(), {{200, metadataJSON("a.txt", 5), Kind::Dripping}});
    upload(file());
    EXPECT_EQ(recorder->events, kFailed);
}

TEST_P(PeerBoundsTest, ALoopbackServiceIsNeverReachedThroughAProxy) {
    ScriptedServer proxy;
    ASSERT_FALSE(proxy.base().empty());
    // These are names libcurl takes a proxy from. Both objects are declared after the proxy
    // server, so the environment is restored before that server goes away.
    const EnvironmentVariable http("http_proxy", proxy.base());
    const EnvironmentVariable all("ALL_PROXY", proxy.base());
    // Version 2 refreshes its token on the way: every kind of request goes.
    peer.script(uploadPath(), {isV2() ? Answer{401, "{}"} : stored(5), stored(5)});
    peer.script(kToken, {{200, R"({"access_token": "access1"})"}});
    upload(file());
    EXPECT_EQ(recorder->events,
              std::vector<std::string>{"uploaded /a.txt from " + scratch.path("a.txt")});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().target;
    // Version 1 has no refresh step, so the token script set for both protocols goes unused there.
    EXPECT_EQ(peer.requestsFor(kToken), isV2() ? 1u : 0u);
}

TEST_P(PeerBoundsTest, AFileThatChangesWhileItGoesFailsItsUpload) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> change;
        bool uploaded;
    } cases[] = {
        {"left alone", [](const std::string&) {}, true},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
         false},
        {"rewritten at its size, later",
         [](const std::string& path) {
             std::ofstream(path, std::ios::trunc) << "HELLO";
             // The first entry leaves the access time alone and the second moves the modification
             // time 60 seconds ahead. "HELLO" is as long as "hello", so the size gives nothing
             // away, and the shift makes the time differ even on a file system with coarse
             // timestamps.
             const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), later, 0);
         },
         false},
    };
    // One scripted answer serves all three rounds, and each round has to release it again.
    peer.script(uploadPath(), {{200, metadataJSON("a.txt", 5), Kind::Held}});
    for (const auto& c : cases) {
        // Rewriting the file each round undoes the change made in the round before.
        const std::string local = file("hello");
        startUpload(local);
        // Once the answer is held, the peer has the request but the client has no result yet. The
        // change must fall in this window, before release(), or it would not be a change during
        // the upload.
        spinUntil([&] { return peer.heldAnswers() == 1; });
        ASSERT_EQ(peer.heldAnswers(), 1u) << c.what;
        c.change(local);
        peer.release();
        waitForTheEnd();
        EXPECT_EQ(recorder->events,
                  c.uploaded ? std::vector<std::string>{"uploaded /a.txt from " + local} : kFailed)
            << c.what;
    }
}

TEST_P(PeerBoundsTest, AnHttpAddressOffLoopbackIsRefusedAndNothingIsSentThere) {
    const std::string address = offLoopbackAddress();
    if (address.empty()) GTEST_SKIP() << "no address off loopback here";
    // Listens on all interfaces but is addressed by the machine's own non-loopback address. It can
    // really be reached, so an empty request list at the end means that nothing was sent.
    ScriptedServer away("0.0.0.0", address);
    ASSERT_FALSE(away.base().empty());
    // Both paths are given good answers, so a request that did get through would lead to a success
    // and not to a failure that looks like a refusal.
    away.script(uploadPath(), {stored(5)});
    away.script(kToken, {{200, R"({"access_token": "a", "refresh_token": "r",
                                   "account_id": "dbid:x"})"}});
    peer.script(uploadPath(), {{401, "{}"}});
    const struct {
        const char* what;
        bool v2Only;
        std::string api, content;
    } cases[] = {
        {"uploads", false, peer.base(), away.base()},
        {"the refresh", true, away.base(), peer.base()},
    };
    for (const auto& c : cases) {
        if (c.v2Only && !isV2()) continue;
        session = makeSession(c.api, c.content);
        startUpload(file());
        // No event loop runs between startUpload and this line, so the failure must come from
        // within uploadFile itself, even where only the refresh address is off loopback.
        EXPECT_EQ(recorder->events, kFailed) << c.what << ": not refused inside the call";
        // Returns at once when the failure is already recorded; otherwise it gives a request that
        // was sent time to reach the server before its list is checked.
        waitForTheEnd();
    }
    if (isV2()) {
        // The code exchange.
        session = makeSession(away.base(), peer.base());
        // Removes the account made by makeSession, so that isLinked() below speaks only of the
        // code exchange.
        session->unlinkAll();
        // The call-back carries the state of a link that was really started, so a wrong state
        // cannot be the reason why the session stays unlinked.
        const std::string state = startLink();
        EXPECT_TRUE(session->handleOpenURL("db-" + appKey + "://2/token?code=c&state=" + state));
        EXPECT_FALSE(session->isLinked());
    }
    // Below every caller, the one request function holds the rule too.
    cloud::HttpRequest request;
    request.url = away.base() + kToken;
    request.body = "x=1";
    const cloud::HttpResult answer = cloud::post(request);
    // Must stop the test when it fails, because the next check reads error().
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("neither https nor http on a loopback host"), std::string::npos)
        << answer.error();
    EXPECT_TRUE(away.requests().empty()) << away.requests().front().target;
}

using PeerBoundsV2Test = PeerBoundsTest;

// The alias gives the same fixture a second suite name, which lets these tests be instantiated for
// v2 alone.
TEST_P(PeerBoundsV2Test, ATokenOrIdOutsideTheProtocolsFormIsNeitherKeptNorSent) {
    // The values are a line break that could add a header line of its own to a request, a space, a
    // length of 3000 characters, and bytes outside ASCII.
    for (const std::string& bad : {std::string("abc\r\nX-Injected: yes"), std::string("two words"),
                                   std::string(3000, 'a'), std::string("na\xc3\xafve")}) {
        peer.script(uploadPath(), {{401, "{}"}, stored(5)});
        // dump() writes the line break as JSON escapes, so the answer is well-formed and the
        // client gets the raw characters only after parsing.
        peer.script(kToken, {{200, nlohmann::json{{"access_token", bad}}.dump()}});
        upload(file());
        EXPECT_EQ(recorder->events, kFailed) << bad;
        EXPECT_EQ(keptToken(), "access0") << bad;
    }
    // A session id.
    peer.script("/2/files/upload_session/start",
                {{200, R"({"session_id": "s\r\nX-Injected: yes"})"}});
    peer.script("/2/files/upload_session/finish", {stored(5)});
    // With a single-call limit of 1 byte, the 5-byte file has to go through an upload session,
    // which brings the bad session id into play.
    upload(file(),
           [](DBRestClient& made) { static_cast<DropboxV2RestClient&>(made).setChunking(1, 4); });
    EXPECT_EQ(recorder->events, kFailed);
    // The finish call is scripted to succeed, so a count of zero shows that the id was not passed
    // on to it.
    EXPECT_EQ(peer.requestsFor("/2/files/upload_session/finish"), 0u);
    // The code exchange.
    session->unlinkAll();
    peer.script(kToken, {{200, R"({"access_token": "abc\r\nX-Injected: yes",
                                   "refresh_token": "r", "account_id": "dbid:x"})"}});
    const std::string state = startLink();
    EXPECT_TRUE(session->handleOpenURL("db-" + appKey + "://2/token?code=c&state=" + state));
    EXPECT_FALSE(session->isLinked());
    // Nothing may remain in the secret store: unlinkAll emptied it, and the refused exchange must
    // not add an item.
    EXPECT_EQ(keptItems(DropboxV2Session::kSecretSchema), 0);
    for (const auto& request : peer.requests())
        EXPECT_FALSE(request.headers.count("X-Injected")) << request.target;
}

TEST_P(PeerBoundsV2Test, AFreshTokenRefusedAgainEndsTheUploadAfterOneRefresh) {
    // The peer repeats its last scripted answer, so this single 401 meets both the first try and
    // the one made with access1. The sequence is upload, refresh, upload, end, which gives the
    // counts of 1 and 2 below.
    peer.script(uploadPath(), {{401, "{}"}});
    peer.script(kToken, {{200, R"({"access_token": "access1"})"}});
    upload(file());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{
                                    std::string("authorisation failure ") + kUserId, "failed"}));
    EXPECT_EQ(peer.requestsFor(kToken), 1u);
    EXPECT_EQ(peer.requestsFor(uploadPath()), 2u);
}

TEST_P(PeerBoundsV2Test, ARetryAfterIsWaitedAsLongAsItSaysWithinTheBound) {
    // The wait is the smaller of the header and the bound: "2" under the default bound waits 2
    // seconds, while "3600" under a bound of 1 waits 1 second.
    const struct {
        const char* retryAfter;
        long longestWait;
        std::chrono::seconds waited;
    } cases[] = {{"2", DropboxV2RestClient::kLongestRetryWait, std::chrono::seconds(2)},
                 {"3600", 1, std::chrono::seconds(1)}};
    for (const auto& c : cases) {
        // A new server for each case keeps the request count at exactly two per case.
        ScriptedServer busy;
        session = makeSession(busy.base(), busy.base());
        busy.script(uploadPath(),
                    {{429, "{}", Kind::Whole, {{"Retry-After", c.retryAfter}}}, stored(5)});
        upload(file(), [&](DBRestClient& made) {
            static_cast<DropboxV2RestClient&>(made).setLongestRetryWait(c.longestWait);
        });
        EXPECT_EQ(recorder->events,
                  std::vector<std::string>{"uploaded /a.txt from " + scratch.path("a.txt")})
            << c.retryAfter;
        const auto requests = busy.requests();
        // Stops the test here if a request is missing, since both entries are indexed next.
        ASSERT_EQ(requests.size(), 2u) << c.retryAfter;
        // Only the lower limit is measured. A client that ignored the bound would still be waiting
        // when the 20 seconds of waitForTheEnd are over, and no upload would be recorded.
        EXPECT_GE(requests[1].at - requests[0].at, c.waited) << c.retryAfter;
    }
}

TEST_P(PeerBoundsV2Test, TheSingleUploadLimitIsTheLargestFileSentInOneCall) {
    constexpr int64_t kLimit = 64 * 1024;
    peer.script(kV2Upload, {stored(kLimit)});
    peer.script("/2/files/upload_session/start", {{200, R"({"session_id": "s1"})"}});
    peer.script("/2/files/upload_session/append_v2", {{200, "null"}});
    peer.script("/2/files/upload_session/finish", {stored(kLimit + 1)});
    // The limit itself is included: 65536 bytes go in one call, 65537 through an upload session.
    // The smaller size must come first, because the finish count below is a running total that is
    // expected to go from 0 to 1.
    for (const int64_t size : {kLimit, kLimit + 1}) {
        // The server keeps its requests across rounds, so single uploads are counted as a
        // difference.
        const size_t before = peer.requestsFor(kV2Upload);
        upload(file(std::string(size_t(size), 'q')), [&](DBRestClient& made) {
            static_cast<DropboxV2RestClient&>(made).setChunking(kLimit, 16 * 1024);
        });
        EXPECT_EQ(recorder->events.size(), 1u) << size;
        EXPECT_EQ(peer.requestsFor(kV2Upload) - before, size == kLimit ? 1u : 0u) << size;
        EXPECT_EQ(peer.requestsFor("/2/files/upload_session/finish"), size == kLimit ? 0u : 1u)
            << size;
    }
}

// The last argument names each instance after its protocol, so a test reads as
// Protocols/PeerBoundsTest.<name>/v1 and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Protocols, PeerBoundsTest, testing::Values("v1", "v2"),
                         [](const auto& info) { return std::string(info.param); });
INSTANTIATE_TEST_SUITE_P(Protocols, PeerBoundsV2Test, testing::Values("v2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
