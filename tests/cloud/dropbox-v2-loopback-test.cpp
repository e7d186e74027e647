// Version 2's sign-in answered at a loopback redirect: the local service with the redirect
// registered, the session listening on it while the link is pending, and the test as the browser
// (plain HTTP requests to the listener) and as the platform (an application delegate that hands
// every delivered URL to the session, as QuarvelApp's does).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/cloud/dropbox_v2_session.h"
#include "platform/uikit/ui_application.h"
#include "tests/cloud/cloud_fixture.h"

namespace {

// The application delegate's URL handler: hands each URL to the session and notes it.
class URLForwarder : public objc_object {
  public:
    static Class* objcClass() {
        // A function's static is initialised once, so the class is defined a single time however
        // many forwarders the tests create.
        static Class* const cls =
            objc_defineClass("CloudTestURLForwarder", objc_getClass("NSObject"),
                             {{"application:openURL:sourceApplication:annotation:",
                               imp_implementationWithMethod(&URLForwarder::open)}});
        return cls;
    }
    // Gives the object the class defined above, through which the delegate message finds open().
    URLForwarder() { object_setClass(this, objcClass()); }
    bool open(const id&, const std::string& url, const std::string&, const id&) {
        urls.push_back(url);
        // Added for each URL, so claimed[i] belongs to urls[i]. Without a session the entry is
        // false and nothing is called.
        claimed.push_back(session && session->handleOpenURL(url));
        // The application is told yes even for an unclaimed URL; the tests read `claimed` instead.
        return true;
    }
    std::shared_ptr<DBSession> session;
    std::vector<std::string> urls;
    std::vector<bool> claimed;
};

// What the browser got: the status (-1 when nothing answered) and the page.
struct Page {
    int status = -1;
    std::string body;
};

// Replaces the base fixture's session with a version 2 session that has a loopback redirect, and
// puts the forwarder in place as application delegate, so an answer takes the whole way from the
// listener through the application to the session.
class DropboxV2LoopbackTest : public CloudServiceTest {
  protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        if (IsSkipped()) return;
        redirect = freeLoopbackRedirect();
        // The order matters: the redirect is registered before the service is started again, and
        // the session is made after that, from the `base` then in force.
        service->registerRedirect(redirect);
        startService();
        session = std::make_shared<DropboxV2Session>(appKey, kCloudTestSecret, kDBRootAppFolder,
                                                     DropboxAddresses{base, base, base}, redirect);
        forwarder->session = session;
        UIApplication::sharedApplication()->setDelegate(forwarder);
    }
    void TearDown() override {
        // The application object outlives the test, so the delegate is taken off before the
        // fixture and its forwarder go away.
        UIApplication::sharedApplication()->setDelegate(nullptr);
        CloudServiceTest::TearDown();
    }
    DropboxV2Session& v2() { return static_cast<DropboxV2Session&>(*session); }

    // GETs `url` as a browser would while the UI thread's events go on, then lets a URL the
    // answer handed on reach the application.
    static Page browse(const std::string& url) {
        const size_t pathAt = url.find('/', url.find("://") + 3);
        // The request needs a thread of its own: the listener is served by this thread's event
        // loop, and a blocking GET here would wait for an answer that could not be sent.
        auto got = std::async(std::launch::async, [url, pathAt] {
            httplib::Client browser(url.substr(0, pathAt));
            browser.set_connection_timeout(5);
            browser.set_read_timeout(20);
            const auto answer = browser.Get(url.substr(pathAt));
            return answer ? Page{answer->status, answer->body} : Page{};
        });
        while (got.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more round, since the browser can have its answer before the URL handed on has been
        // delivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return got.get();
    }
    // Waits until the application got `count` URLs (or 20 seconds).
    bool delivered(size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (forwarder->urls.size() < count && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // More URLs than asked for pass as well; a test that needs an exact number has to check
        // `urls` itself.
        return forwarder->urls.size() >= count;
    }
    std::string redirectWith(const std::string& query) const { return redirect + "?" + query; }

    std::string redirect;
    std::shared_ptr<URLForwarder> forwarder = std::make_shared<URLForwarder>();
};

TEST_P(DropboxV2LoopbackTest, TheAnswerAtTheLoopbackLinksOnceAndTheListeningEnds) {
    const std::string state = startLink();
    EXPECT_EQ(queryValue(workspace->opened.back(), "redirect_uri"),
              httplib::detail::encode_query_param(redirect));
    EXPECT_TRUE(v2().awaitsLoopbackAnswer());
    const std::string answer = followSignIn("allow");
    ASSERT_EQ(answer.rfind(redirect + "?code=", 0), 0u) << answer;
    const std::string code = queryValue(answer, "code");

    // What another page, or a program that guessed the port, may send: refused, nothing
    // changes, and the listener waits on.
    const struct {
        // With the right path and a wrong or absent state the answer is 400, and with any other
        // path 404, even when code and state are right.
        std::string url;
        int status;
    } foreign[] = {
        {redirectWith("code=" + code + "&state=" + state + "0"), 400},
        {redirectWith("code=" + code), 400},
        {redirectWith("error=access_denied"), 400},
        {redirectWith("error=access_denied&state=x"), 400},
        {redirect + "x?code=" + code + "&state=" + state, 404},
        {redirect.substr(0, redirect.rfind('/')) + "/?code=" + code + "&state=" + state, 404},
    };
    for (const auto& request : foreign) {
        const Page page = browse(request.url);
        EXPECT_EQ(page.status, request.status) << request.url;
        EXPECT_TRUE(v2().awaitsLoopbackAnswer()) << request.url;
    }
    // None of the refused requests was handed on to the application.
    EXPECT_TRUE(forwarder->urls.empty());
    EXPECT_FALSE(session->isLinked());

    const Page page = browse(answer);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("You can close this tab"), std::string::npos) << page.body;
    ASSERT_TRUE(delivered(1));
    // The listener does not link by itself: it passes code and state on in the app's own scheme,
    // so handleOpenURL() does the work on both routes.
    EXPECT_EQ(forwarder->urls[0], "db-" + appKey + "://2/token?code=" + code + "&state=" + state);
    EXPECT_TRUE(forwarder->claimed[0]);
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(keptItems(), 1);
    EXPECT_FALSE(v2().awaitsLoopbackAnswer());
    // -1 means that no HTTP answer came, so the port is closed and not merely refusing.
    EXPECT_EQ(browse(answer).status, -1) << "still listening after the answer";
}

TEST_P(DropboxV2LoopbackTest, ThePersonsCancelAtTheLoopbackEndsTheLink) {
    startLink();
    // Taken before the cancel, while the link is still open, so that a good answer is at hand
    // afterwards.
    const std::string allowed = followSignIn("allow");
    EXPECT_EQ(browse(followSignIn("cancel")).status, 200);
    ASSERT_TRUE(delivered(1));
    EXPECT_TRUE(forwarder->claimed[0]);
    EXPECT_FALSE(v2().awaitsLoopbackAnswer());
    // The listener is gone by now, so the query of the allowed answer, from the "?" on, is put
    // behind the scheme's address and given to the session directly.
    EXPECT_FALSE(
        session->handleOpenURL("db-" + appKey + "://2/token" + allowed.substr(redirect.size())));
    EXPECT_FALSE(session->isLinked());
}

TEST_P(DropboxV2LoopbackTest, TheListeningEndsWithAnUnlinkAndMovesToANewerLink) {
    startLink();
    EXPECT_TRUE(v2().awaitsLoopbackAnswer());
    session->unlinkAll();
    EXPECT_FALSE(v2().awaitsLoopbackAnswer());
    EXPECT_EQ(browse(redirectWith("code=c&state=s")).status, -1);
    // A newer link listens again, and the older link's answer counts no more.
    startLink();
    const std::string older = followSignIn("allow");
    startLink();
    EXPECT_TRUE(v2().awaitsLoopbackAnswer());
    // The newer link listens at the same redirect, so the older answer does reach it and is turned
    // away for its state; the listener then still takes the right one.
    EXPECT_EQ(browse(older).status, 400);
    EXPECT_EQ(browse(followSignIn("allow")).status, 200);
    ASSERT_TRUE(delivered(1));
    EXPECT_TRUE(session->isLinked());
}

TEST_P(DropboxV2LoopbackTest, WhenAnotherProgramHoldsThePortTheSchemeAnswers) {
    QTcpServer squatter;
    // The port must be taken before startLink(), which is when the session tries to listen.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost,
                                static_cast<quint16>(cloud::loopbackRedirect(redirect).port)));
    startLink();
    EXPECT_FALSE(v2().awaitsLoopbackAnswer());
    // The sign-in page has to name the redirect that will really be answered, so without a
    // listener it falls back to the app's scheme.
    EXPECT_EQ(queryValue(workspace->opened.back(), "redirect_uri"),
              "db-" + appKey + "%3A%2F%2F2%2Ftoken");
    EXPECT_TRUE(session->handleOpenURL(followSignIn("allow")));
    EXPECT_TRUE(session->isLinked());
}

TEST_P(DropboxV2LoopbackTest, TheServiceTakesOnlyARegisteredRedirectPortAndPathIncluded) {
    startLink();
    const std::string page = workspace->opened.back();
    // Encoded as it stands in the page's URL; otherwise find() below would miss it and replace()
    // would throw.
    const std::string registered = httplib::detail::encode_query_param(redirect);
    const auto port = std::to_string(cloud::loopbackRedirect(redirect).port);
    // Each differs from the registered redirect in one part: port, path, host name or scheme.
    // "localhost" is refused although it commonly means the same machine.
    for (const std::string& other :
         {"http://127.0.0.1:" + std::to_string(std::stoi(port) + 1) + "/dropbox/token",
          "http://127.0.0.1:" + port + "/dropbox/token2",
          "http://localhost:" + port + "/dropbox/token",
          "https://127.0.0.1:" + port + "/dropbox/token"}) {
        std::string changed = page;
        changed.replace(changed.find(registered), registered.size(),
                        httplib::detail::encode_query_param(other));
        httplib::Client browser(base);
        const auto shown = browser.Get(changed.substr(base.size()));
        ASSERT_TRUE(shown) << other;
        EXPECT_EQ(shown->status, 400) << other;
    }
    httplib::Client browser(base);
    // The unchanged page is shown, so the refusals above were due to the redirect alone.
    const auto shown = browser.Get(page.substr(base.size()));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
}

// "v2" only, as v2() casts the session without a check.
INSTANTIATE_TEST_SUITE_P(Protocols, DropboxV2LoopbackTest, testing::Values("v2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
