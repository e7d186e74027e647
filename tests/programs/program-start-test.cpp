// QuarvelApp and the search screen started the way the desktop starts them, on an X server of
// the test's own: each reaches its window; QuarvelApp has the desktop's services (its sign-in
// page opens in the desktop's default browser), and the desktop routes the URL schemes of the
// device's entries (gio, xdg-mime, xdg-open) to their programs, also on a copied device; the
// search screen hands a file to the device's file managers through the desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/programs/desktop_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/cloud_service.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/x_connection.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kWindowWait = 30s;
constexpr char kAppEntry[] = "/usr/share/applications/com.orvandel.quarvelapp.desktop";
constexpr char kDemoKey[] = "quarveldemo0key";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgramStartTest : public testing::Test {
  protected:
    void startSession(const std::string& device) {
        auto started = DesktopSession::start(device);
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
    }

    // QuarvelApp from the device's desktop entry, as a launcher starts it; its window.
    std::string launchApp(const std::string& device) {
        const ProgramResult launched = session->run({"gio", "launch", device + kAppEntry}, 20s);
        EXPECT_EQ(launched.exitStatus, 0) << launched.err;
        auto window =
            session->waitForWindow("^QuarvelApp$", DesktopSession::Field::Class, kWindowWait);
        EXPECT_TRUE(window) << window.error();
        return window.value_or("");
    }

    // Clicks "Link to Dropbox", the first row of the page's second group.
    void clickLink(const std::string& window) {
        auto clicked = session->click(window, 80, 319);
        ASSERT_TRUE(clicked) << clicked.error();
    }

    std::unique_ptr<DesktopSession> session;
};

TEST_F(ProgramStartTest, LinkToDropboxOpensTheSignInPageInTheDesktopsDefaultBrowser) {
    startSession(QUARVEL_DEVICE_DIR);
    auto browser = session->recordOpenedURLs("test-browser.desktop",
                                             {"x-scheme-handler/http", "x-scheme-handler/https"});
    ASSERT_TRUE(browser) << browser.error();
    const std::string window = launchApp(QUARVEL_DEVICE_DIR);
    ASSERT_FALSE(window.empty());

    clickLink(window);

    const auto page = (*browser)->next(kWindowWait);
    ASSERT_TRUE(page) << "no page reached the browser";
    // The demo device's sign-in address, with the demo's key.
    EXPECT_EQ(page->rfind("http://127.0.0.1:47613/1/connect_login?", 0), 0u) << *page;
    EXPECT_NE(page->find(std::string("k=") + kDemoKey), std::string::npos) << *page;
}

// A later start without URLs brings the running QuarvelApp forward with the later start's
// startup ID: named on the window, and the launch ended.
TEST_F(ProgramStartTest, ALaterStartBringsQuarvelAppForwardWithItsStartupId) {
    startSession(QUARVEL_DEVICE_DIR);
    const std::string window = launchApp(QUARVEL_DEVICE_DIR);
    ASSERT_FALSE(window.empty());
    XConnection x(*session);
    ASSERT_TRUE(x.ok());

    const std::string id = "quarvelapp-launch-3_TIME77";
    const ProgramResult again =
        session->run({QUARVEL_DEVICE_DIR "/Applications/QuarvelApp.app/QuarvelApp"}, kWindowWait,
                     {"DESKTOP_STARTUP_ID=" + id});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    const auto messages = x.startupMessages("remove: ID=" + id, kWindowWait);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "remove: ID=" + id), messages.end());
    EXPECT_EQ(x.textProperty(window, "_NET_STARTUP_ID"), id);
}

TEST_F(ProgramStartTest, TheDesktopNamesTheDevicesProgramForEachOfItsSchemes) {
    startSession(QUARVEL_DEVICE_DIR);
    const struct {
        const char* scheme;
        const char* entry;
    } schemes[] = {{"quarvel", "com.orvandel.quarvelapp.desktop"},
                   {"db-quarveldemo0key", "com.orvandel.quarvelapp.desktop"},
                   {"ifile", "eu.heinelt.ifile.desktop"},
                   {"myfile", "com.myfile.myfile.desktop"}};
    for (const auto& c : schemes) {
        const std::string type = std::string("x-scheme-handler/") + c.scheme;
        // GIO's answer (gio open, xdg-open on GNOME, the workspace) and xdg-utils' own (xdg-open
        // on a desktop it does not know).
        const ProgramResult gio = session->run({"gio", "mime", type}, 10s);
        EXPECT_NE(gio.out.find(std::string("Default application for “") + type + "”: " + c.entry),
                  std::string::npos)
            << gio.out << gio.err;
        const ProgramResult xdg = session->run({"xdg-mime", "query", "default", type}, 10s);
        EXPECT_EQ(xdg.out, std::string(c.entry) + "\n") << type << ": " << xdg.err;
    }
}

TEST_F(ProgramStartTest, TheSearchScreenStartedAsRunShStartsItShowsItsWindow) {
    startSession(QUARVEL_DEVICE_DIR);
    ChildProcess::Options options;
    options.environment = session->environment({"QUARVEL_ROOT=" QUARVEL_DEVICE_DIR});
    options.endsWithUs = true;
    auto screen = ChildProcess::start(
        {SPRINGBOARD, "--query", QUARVEL_DEVICE_DIR "/var/mobile/Media"}, options);
    ASSERT_TRUE(screen);
    auto window = session->waitForWindow("^SpringBoard Search \\(phone\\)$",
                                         DesktopSession::Field::Name, kWindowWait);
    ASSERT_TRUE(window) << window.error();
    TempTree pictures;
    auto saved = session->screenshot(*window, pictures.path("screen.png"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(screen->hasExited());
}

TEST_F(ProgramStartTest, TheSearchScreenStartsWithoutTheMailKeyringAndImagePluginLibraries) {
    // libcurl and libsecret load some thirty libraries: they are opened at the first mail. The
    // toolkit's image plugins bring a dozen more: an image of a known format takes only its own.
    startSession(QUARVEL_DEVICE_DIR);
    TempTree scratch;
    ChildProcess::Options options;
    // The dynamic loader names every library it opens.
    options.environment =
        session->environment({"QUARVEL_ROOT=" QUARVEL_DEVICE_DIR, "LD_DEBUG=files"});
    options.log = scratch.path("springboard.log");
    options.endsWithUs = true;
    auto screen = ChildProcess::start({SPRINGBOARD}, options);
    ASSERT_TRUE(screen);
    auto window = session->waitForWindow("^SpringBoard Search \\(phone\\)$",
                                         DesktopSession::Field::Name, kWindowWait);
    ASSERT_TRUE(window) << window.error();
    std::ifstream in(scratch.path("springboard.log"));
    const std::string opened((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(opened.find("QuarvelExtension"), std::string::npos) << "the extension is loaded";
    EXPECT_EQ(opened.find("libcurl"), std::string::npos);
    EXPECT_EQ(opened.find("libsecret"), std::string::npos);
    EXPECT_EQ(opened.find("/imageformats/"), std::string::npos);
}

// "Open in iFile" and "Open in MyFile" on a file of the real search screen: offered because the
// desktop has a handler of the scheme, and the device's file manager of that scheme is started
// with the file's URL (it notes it in the home's quarvel-opened-urls.txt).
struct FileManager {
    const char* name;
    std::vector<std::string> moves;  // from the menu's first entry to this one
    const char* scheme;
};

void PrintTo(const FileManager& manager, std::ostream* out) { *out << manager.name; }

class OpenInFileManagerTest : public ProgramStartTest,
                              public testing::WithParamInterface<FileManager> {};

TEST_P(OpenInFileManagerTest, TheSearchScreenHandsTheFileToTheDevicesFileManager) {
    startSession(QUARVEL_DEVICE_DIR);
    TempTree scratch;
    const std::string file = scratch.writeFile("picked/notes.txt", "to be opened\n");
    programs::SearchScreen screen(*session, scratch, SPRINGBOARD, QUARVEL_DEVICE_DIR);
    ASSERT_TRUE(screen.started());
    ASSERT_TRUE(screen.showFolder(fs::path(file).parent_path().string()));
    ASSERT_TRUE(screen.chooseOnFirstEntry(GetParam().moves));

    const std::string noted = session->home() + "/quarvel-opened-urls.txt";
    const std::string expected = std::string(GetParam().scheme) + "://" + file + "\n";
    EXPECT_TRUE(programs::waitFor([&] { return readFile(noted) == expected; }, kWindowWait))
        << "noted: " << readFile(noted);
}

INSTANTIATE_TEST_SUITE_P(FileManagers, OpenInFileManagerTest,
                         testing::Values(FileManager{"iFile", {}, "ifile"},
                                         FileManager{"MyFile", {"Right"}, "myfile"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both window programs take their options from one parser: the same help, defaults and errors.
TEST(ProgramOptionsTest, BothProgramsAnswerHelpAndBadUsageAlike) {
    const struct {
        const char* program;
        const char* own;  // the option or argument only this program takes
    } programs[] = {{SPRINGBOARD, "--query TEXT"},
                    {QUARVEL_DEVICE_DIR "/Applications/QuarvelApp.app/QuarvelApp", "URL"}};
    for (const auto& p : programs) {
        const ProgramResult help = runProgram({p.program, "--help"});
        EXPECT_EQ(help.exitStatus, 0) << p.program;
        EXPECT_NE(help.out.find("--after-ms N       with --screenshot: take it after N "
                                "milliseconds at the latest\n                     (default 10000)"),
                  std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find(p.own), std::string::npos) << help.out;
        const ProgramResult bad = runProgram({p.program, "--after-ms", "soon"});
        EXPECT_EQ(bad.exitStatus, 2) << p.program;
        EXPECT_NE(bad.err.find("--after-ms needs a number of milliseconds up to 600000\nTry '"),
                  std::string::npos)
            << bad.err;
    }
}

// How a browser hands the call-back on: through GIO, or through xdg-open on a desktop it knows.
struct Opener {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> environment;
};

void PrintTo(const Opener& opener, std::ostream* out) { *out << opener.name; }

class CallBackTest : public ProgramStartTest, public testing::WithParamInterface<Opener> {};

// The whole link on a copy of the device: the copy's own program and libraries start from its
// desktop entry, the sign-in page goes to the browser, and the call-back the page leads to
// reaches the running instance through the desktop's handler of db-<key>, which links.
TEST_P(CallBackTest, TheCallBackOfTheSignInPageReachesTheRunningAppOfACopiedDevice) {
    TempTree copy;
    programs::copyDevice(QUARVEL_DEVICE_DIR, copy.root());
    LocalCloudService service(CLOUD_SERVICE, copy.makeDirectory("service"), kDemoKey,
                              "quarveldemo0sec");
    std::string problem;
    ASSERT_TRUE(service.startFor(copy.root(), "v1", problem)) << problem;
    startSession(copy.root());
    auto browser = session->recordOpenedURLs("test-browser.desktop",
                                             {"x-scheme-handler/http", "x-scheme-handler/https"});
    ASSERT_TRUE(browser) << browser.error();

    const std::string window = launchApp(copy.root());
    ASSERT_FALSE(window.empty());
    const ProgramResult pid = session->run({"xdotool", "getwindowpid", window}, 10s);
    const std::string proc = "/proc/" + pid.out.substr(0, pid.out.find('\n'));
    const std::string environment = readFile(proc + "/environ");
    EXPECT_NE(environment.find(std::string("QUARVEL_ROOT=") + copy.root() + '\0'),
              std::string::npos);
    EXPECT_NE(readFile(proc + "/maps").find(copy.root() + "/usr/lib/quarvel/libQVUIKit.so"),
              std::string::npos)
        << "the copy runs on the build's libraries";

    // The keyring tells when the account is stored.
    ChildProcess::Options watching;
    watching.environment = session->environment();
    watching.endsWithUs = true;
    auto keyring = ChildProcess::start(
        {findProgram("gdbus"), "monitor", "--session", "--dest", "org.freedesktop.secrets"},
        watching);
    ASSERT_TRUE(keyring);
    ASSERT_TRUE(keyring->readLine(10s)) << "gdbus monitor is not watching";

    clickLink(window);
    const auto page = (*browser)->next(kWindowWait);
    ASSERT_TRUE(page) << "no page reached the browser";
    const std::string callBack = service.followSignIn(*page, "allow");
    ASSERT_EQ(callBack.rfind(std::string("db-") + kDemoKey + "://", 0), 0u) << callBack;

    std::vector<std::string> command = GetParam().command;
    command.push_back(callBack);
    const ProgramResult opened = session->run(command, 20s, GetParam().environment);
    EXPECT_EQ(opened.exitStatus, 0) << opened.err;

    bool stored = false;
    while (!stored)
        if (auto line = keyring->readLine(kWindowWait))
            stored = line->find("ItemCreated") != std::string::npos;
        else
            break;
    EXPECT_TRUE(stored) << "no account was stored after the call-back";
}

INSTANTIATE_TEST_SUITE_P(
    Openers, CallBackTest,
    testing::Values(Opener{"GioOpen", {"gio", "open"}, {}},
                    Opener{"XdgOpenOnGnome", {"xdg-open"}, {"XDG_CURRENT_DESKTOP=GNOME"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
