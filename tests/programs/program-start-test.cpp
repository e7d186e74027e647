// QuarvelApp and the search screen started the way the desktop starts them, on an X server of
// the test's own: each reaches its window, and QuarvelApp has the desktop's services (its
// sign-in page opens in the desktop's default browser).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/desktop_session.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWindowWait = 30s;
const std::string kAppEntry =
    std::string(QUARVEL_DEVICE_DIR) + "/usr/share/applications/com.orvandel.quarvelapp.desktop";

class ProgramStartTest : public testing::Test {
  protected:
    void SetUp() override {
        auto started = DesktopSession::start(QUARVEL_DEVICE_DIR);
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
    }

    // QuarvelApp from its desktop entry, as a launcher starts it; its window.
    std::string launchApp() {
        const ProgramResult launched = session->run({"gio", "launch", kAppEntry}, 20s);
        EXPECT_EQ(launched.exitStatus, 0) << launched.err;
        auto window =
            session->waitForWindow("^QuarvelApp$", DesktopSession::Field::Class, kWindowWait);
        EXPECT_TRUE(window) << window.error();
        return window.value_or("");
    }

    std::unique_ptr<DesktopSession> session;
};

TEST_F(ProgramStartTest, LinkToDropboxOpensTheSignInPageInTheDesktopsDefaultBrowser) {
    auto browser = session->recordOpenedURLs("test-browser.desktop",
                                             {"x-scheme-handler/http", "x-scheme-handler/https"});
    ASSERT_TRUE(browser) << browser.error();
    const std::string window = launchApp();
    ASSERT_FALSE(window.empty());

    // "Link to Dropbox", the first row of the page's second group.
    auto clicked = session->click(window, 80, 319);
    ASSERT_TRUE(clicked) << clicked.error();

    const auto page = (*browser)->next(kWindowWait);
    ASSERT_TRUE(page) << "no page reached the browser";
    // The demo device's sign-in address, with the demo's key.
    EXPECT_EQ(page->rfind("http://127.0.0.1:47613/1/connect_login?", 0), 0u) << *page;
    EXPECT_NE(page->find("k=quarveldemo0key"), std::string::npos) << *page;
}

}  // namespace
