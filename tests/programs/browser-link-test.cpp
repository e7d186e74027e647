// A link through a real browser and an upload from the real search screen, on a desktop of the
// test's own (Xvfb, private XDG folders, session bus and Secret Service): Debian's chromium is
// the desktop's default browser; QuarvelApp is started from its desktop entry on a copy of the
// staged device (its entries, MIME cache and launchers are the desktop's, as run.sh sets them
// up) whose deployment points at the local cloud service; "Link to Dropbox" is clicked in its
// window; the test presses Allow in the page through the browser's DevTools protocol, as a
// person's click; the answer comes back to QuarvelApp the way the protocol's redirect leads
// (version 2: the loopback redirect; version 1: the db-<key> scheme, handed by the browser to
// the desktop, which starts QuarvelApp's entry, which hands the URL to the running instance).
// Then "Upload To Dropbox" on a file in the search screen's action menu, by keys, and the file
// must arrive byte-exact in the service's store.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/programs/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/cloud_service.h"
#include "tests/support/desktop_session.h"
#include "tests/support/devtools_client.h"
#include "tests/support/secret_service.h"
#include "tests/support/temp_tree.h"

using namespace std::chrono_literals;
using programs::kWait;
using programs::waitFor;

namespace {

// The key of the demo device, for which its QuarvelApp entry takes db-<key>.
constexpr const char* kDemoKey = "quarveldemo0key";
constexpr const char* kSecret = "s3cr3tappsecret";
const std::string kDevice = QUARVEL_DEVICE_DIR;
constexpr const char* kAppEntry = "/usr/share/applications/com.orvandel.quarvelapp.desktop";

class BrowserLinkTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        chromium = findProgram("chromium");
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
        v2 = std::string(GetParam()) == "v2";
        if (!PrivateSecretService::shared().ready())
            GTEST_SKIP() << PrivateSecretService::shared().problem();
        programs::copyDevice(kDevice, device());
        auto started = DesktopSession::start(device());
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);

        service.emplace(CLOUD_SERVICE, scratch.root(), kDemoKey, kSecret);
        if (v2) service->registerRedirect(freeLoopbackRedirect());
        std::string problem;
        ASSERT_TRUE(service->startFor(scratch.path("device"), GetParam(), problem)) << problem;

        debugPort = freeLoopbackPort();
        const std::string profile = scratch.path("browser-profile");
        // Version 1's answer is a scheme the browser hands to the desktop, after a prompt that no
        // test can answer unless the profile already allows the sign-in page's origin to open it
        // (the profile's own setting, as "Always allow" leaves it; a managed policy under /etc
        // would be shared with every other chromium of the machine).
        if (!v2)
            scratch.writeFile("browser-profile/Default/Preferences",
                              R"({"protocol_handler": {"allowed_origin_protocol_pairs": {")" +
                                  service->base() + R"(": {"db-)" + service->appKey() +
                                  R"(": true}}}})");
        auto browser = session->installApplication(
            "quarvel-test-chromium.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Chromium\nExec=" + chromium +
                " --no-sandbox --no-first-run --no-default-browser-check"
                " --disable-background-networking --disable-component-update --disable-sync"
                " --disable-gpu --user-data-dir=" +
                profile + " --remote-debugging-port=" + std::to_string(debugPort) +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
            {"x-scheme-handler/http", "x-scheme-handler/https"});
        ASSERT_TRUE(browser) << browser.error();
    }
    void TearDown() override {
        if (debugPort == 0) return;
        // The browser was started by the desktop, not by the test: it is asked to close.
        if (const auto target = devtools::browserTarget(debugPort))
            if (auto connection = devtools::PageConnection::open(*target))
                (void)connection->call("Browser.close", {}, 5s);
    }

    // The desktop, when version 1's scheme is to be handed on: xdg-open reads a scheme with a
    // digit as a file name unless the desktop is one whose own opener it calls (gio here).
    std::vector<std::string> desktop() const {
        return v2 ? std::vector<std::string>{}
                  : std::vector<std::string>{"XDG_CURRENT_DESKTOP=GNOME"};
    }
    std::string device() const { return scratch.path("device"); }
    int keptAccounts() const {
        return secretItemCount({{"xdg:schema", v2 ? "com.orvandel.quarvel.DropboxOAuth2"
                                                  : "com.orvandel.quarvel.Dropbox"},
                                {"account", service->appKey()}});
    }
    // What `window` shows (the browser's window may cover it).
    QImage picture(const std::string& window, const std::string& name) {
        return programs::raisedPicture(*session, window, scratch.path(name + ".png"));
    }

    std::string chromium;
    bool v2 = false;
    TempTree scratch;
    std::unique_ptr<DesktopSession> session;
    std::optional<LocalCloudService> service;
    int debugPort = 0;
};

TEST_P(BrowserLinkTest, ALinkThroughTheBrowserThenAnUploadFromTheSearchScreen) {
    const auto began = std::chrono::steady_clock::now();
    const ProgramResult launched =
        session->run({"gio", "launch", device() + kAppEntry}, 20s, desktop());
    ASSERT_EQ(launched.exitStatus, 0) << launched.err;
    auto window = session->waitForWindow("^QuarvelApp$", DesktopSession::Field::Class, kWait);
    ASSERT_TRUE(window) << window.error();
    // "Link to Dropbox", the first row of the page's second group.
    const QRect button(0, 300, 320, 40);
    const QImage before = picture(*window, "before").copy(button);
    ASSERT_TRUE(session->click(*window, 80, 319));

    const std::string signIn = service->base() + (v2 ? "/oauth2/authorize?" : "/1/connect_login?");
    auto page = devtools::waitForPage(debugPort, signIn, kWait);
    ASSERT_TRUE(page) << page.error();
    auto tab = devtools::PageConnection::open(*page);
    ASSERT_TRUE(tab) << tab.error();
    ASSERT_TRUE(tab->waitUntilLoaded(signIn, kWait));
    EXPECT_EQ(keptAccounts(), 0);
    auto allowed = tab->click("#allow");
    ASSERT_TRUE(allowed) << allowed.error();

    EXPECT_TRUE(waitFor([&] { return keptAccounts() == 1; })) << "the account was not kept";
    if (v2) {
        auto back = tab->waitUntilLoaded(service->redirect(), kWait);
        ASSERT_TRUE(back) << back.error();
        const auto text = tab->evaluate("document.body.innerText");
        ASSERT_TRUE(text) << text.error();
        EXPECT_NE(text->get<std::string>().find("You can close this tab"), std::string::npos);
    }
    // The button as QuarvelApp draws it when it starts linked ("Unlink Dropbox"): a start of its
    // own that only takes a picture.
    const std::string linkedLook = scratch.path("linked-at-start.png");
    const ProgramResult pictured =
        session->run({device() + "/usr/bin/quarvelapp", "--screenshot", linkedLook}, kWait);
    ASSERT_EQ(pictured.exitStatus, 0) << pictured.err;
    const QImage unlinkForm = QImage(QString::fromStdString(linkedLook)).copy(button);
    EXPECT_NE(unlinkForm, before);
    EXPECT_TRUE(waitFor([&] { return picture(*window, "after").copy(button) == unlinkForm; }))
        << "the running window does not show the button's Unlink form";
    const auto linked = std::chrono::steady_clock::now();

    // The search screen as run.sh starts it; the file's folder typed into its field.
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 13 % 251);
    const std::string file = scratch.writeFile("upload/data.bin", bytes);
    programs::SearchScreen screen(*session, scratch, SPRINGBOARD, kDevice);
    ASSERT_TRUE(screen.started());
    EXPECT_TRUE(screen.showFolder(std::filesystem::path(file).parent_path().string()));
    // "Upload To Dropbox", the menu's last entry.
    ASSERT_TRUE(screen.chooseOnFirstEntry({"Left"}));
    EXPECT_TRUE(waitFor([&] { return service->stored("data.bin") == bytes; }))
        << "the file did not arrive byte-exact";
    const auto done = std::chrono::steady_clock::now();
    std::printf("link %.1f s, upload %.1f s\n",
                std::chrono::duration<double>(linked - began).count(),
                std::chrono::duration<double>(done - linked).count());
}

INSTANTIATE_TEST_SUITE_P(Protocols, BrowserLinkTest, testing::Values("v1", "v2"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
