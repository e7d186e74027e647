// The search screen as the user's launcher, started as a desktop shortcut starts it, on an X
// server of the test's own: it shows its window with the field taking what is typed, Escape or
// the window manager's close request hides the window and the screen stays resident, and the
// same command again shows that window at once, with the command's startup ID, and exits.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/x_connection.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 30s;
constexpr char kTitle[] = "^SpringBoard Search \\(phone\\)$";
constexpr char kTypedPath[] = QUARVEL_DEVICE_DIR "/var/mobile/Media";
// Pixels that may differ between two pictures of one screen: the field's blinking cursor.
// A typed path and its rows change thousands.
constexpr size_t kSameScreenPixels = 300;

// How many 32-bit pixels of two pictures of one window differ (all, when the sizes do).
size_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return std::max(a.size(), b.size()) / 4 + 1;
    size_t differing = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return differing;
}

class LauncherTest : public testing::Test {
  protected:
    void SetUp() override {
        auto started = DesktopSession::start(QUARVEL_DEVICE_DIR);
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        x = std::make_unique<XConnection>(*session);
        ASSERT_TRUE(x->ok()) << "cannot reach " << session->display();
        // The launcher's ready marks: one line each time a show has put the focus in the field.
        int marks[2];
        ASSERT_EQ(::pipe(marks), 0);
        readyMarks = marks[0];
        readyWriter = marks[1];
        ::fcntl(readyMarks, F_SETFD, FD_CLOEXEC);
    }
    void TearDown() override {
        if (readyMarks >= 0) ::close(readyMarks);
        if (readyWriter >= 0) ::close(readyWriter);
    }

    std::vector<std::string> changes() const {
        return {"QUARVEL_ROOT=" QUARVEL_DEVICE_DIR,
                "QUARVEL_READY_FD=" + std::to_string(readyWriter)};
    }

    // Starts the resident launcher; only it keeps the marks' writing end.
    void startLauncher() {
        ChildProcess::Options options;
        options.environment = session->environment(changes());
        options.endsWithUs = true;
        auto started = ChildProcess::start({SPRINGBOARD, "--launcher"}, options);
        ASSERT_TRUE(started);
        launcher = std::make_unique<ChildProcess>(std::move(*started));
        ::close(readyWriter);
        readyWriter = -1;
    }

    // Starts the resident launcher and waits for its first show; its window, or empty (the
    // failure told).
    std::string showLauncher() {
        startLauncher();
        if (!launcher) return "";
        auto window = session->waitForWindow(kTitle, DesktopSession::Field::Name, kWait);
        if (!window) {
            ADD_FAILURE() << window.error();
            return "";
        }
        if (!nextReadyMark(kWait)) {
            ADD_FAILURE() << "the first show did not focus the field";
            return "";
        }
        return *window;
    }

    // Whether the next ready mark comes within `wait` (not when the launcher has gone).
    bool nextReadyMark(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd readable{readyMarks, POLLIN, 0};
            if (::poll(&readable, 1, millisecondsLeft(deadline)) <= 0) return false;
            char c;
            if (::read(readyMarks, &c, 1) != 1) return false;
            line += c;
        }
        return line == "ready\n";
    }

    // Types `text` (or presses `key`) as a keyboard does, into whatever window has the X focus: the
    // test gives it to no window itself.
    void type(const std::string& text) {
        const ProgramResult typed = session->run({"xdotool", "type", "--delay", "10", text}, kWait);
        ASSERT_EQ(typed.exitStatus, 0) << typed.err;
    }
    void press(const std::string& key) {
        const ProgramResult pressed = session->run({"xdotool", "key", key}, kWait);
        ASSERT_EQ(pressed.exitStatus, 0) << pressed.err;
    }

    // Waits, at most kWait, for the window's picture to be (or not to be) `picture` but for
    // the cursor; whether it came to be so. A bounded look at the X server's pixels: nothing
    // tells when a repaint is done.
    bool waitForPicture(const std::string& window, const std::vector<uint8_t>& picture, bool same) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        do {
            const bool isSame = differingPixels(x->pixels(window), picture) <= kSameScreenPixels;
            if (isSame == same) return true;
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        } while (millisecondsLeft(deadline) > 0);
        return false;
    }

    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> launcher;
    int readyMarks = -1;
    int readyWriter = -1;
};

// Escape, and the window manager's close button, each hide the window; the command shows it
// again.
TEST_F(LauncherTest, EscapeOrCloseHidesTheResidentScreenAndTheCommandShowsItAgainReadyForTyping) {
    const std::string window = showLauncher();
    ASSERT_FALSE(window.empty());
    const std::vector<uint8_t> empty = x->pixels(window);
    ASSERT_FALSE(empty.empty());

    const struct {
        const char* name;
        std::function<void()> dismiss;
    } dismissals[] = {
        {"Escape", [&] { press("Escape"); }},
        {"the close button", [&] { x->askToClose(window); }},
    };
    for (const auto& dismissal : dismissals) {
        // The field has the keyboard's focus: a typed path shows the folder's rows.
        type(kTypedPath);
        EXPECT_TRUE(waitForPicture(window, empty, /*same=*/false))
            << dismissal.name << ": typing changed nothing";

        dismissal.dismiss();
        EXPECT_TRUE(x->waitForMapState(window, /*viewable=*/false, kWait))
            << dismissal.name << " did not hide the window";
        EXPECT_FALSE(launcher->hasExited()) << dismissal.name << " ended the launcher";

        // The shortcut's command again: it hands the show to the resident screen and is done.
        const ProgramResult again = session->run({SPRINGBOARD, "--launcher"}, kWait, changes());
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        EXPECT_TRUE(x->waitForMapState(window, /*viewable=*/true, kWait))
            << dismissal.name << ": the resident window was not shown again";
        EXPECT_TRUE(nextReadyMark(kWait)) << dismissal.name << ": the show did not focus the field";
        EXPECT_FALSE(launcher->hasExited());

        // Shown with an empty field and no rows.
        EXPECT_TRUE(waitForPicture(window, empty, /*same=*/true))
            << dismissal.name << ": the last search is still shown";
    }
    // What is typed goes into the field again.
    type(kTypedPath);
    EXPECT_TRUE(waitForPicture(window, empty, /*same=*/false)) << "typing changed nothing";
}

// A desktop launcher gives the command a startup ID; the resident screen shows with it: the ID
// named on the window for the window manager, and the launch ended for the launcher.
TEST_F(LauncherTest, TheCommandsStartupIdGoesWithTheShowOfTheResidentScreen) {
    const std::string window = showLauncher();
    ASSERT_FALSE(window.empty());
    const std::optional<std::string> before = x->textProperty(window, "_NET_STARTUP_ID");

    const struct {
        std::string id;
        bool taken;
    } shows[] = {
        {"not one", false},  // a blank cannot be in an ID
        {"quarvel-launch-7_TIME4242", true},
        {std::string(201, 'a'), false},  // too long
    };
    for (const auto& show : shows) {
        press("Escape");
        ASSERT_TRUE(x->waitForMapState(window, /*viewable=*/false, kWait));
        std::vector<std::string> environment = changes();
        environment.push_back("DESKTOP_STARTUP_ID=" + show.id);
        const ProgramResult again = session->run({SPRINGBOARD, "--launcher"}, kWait, environment);
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        ASSERT_TRUE(x->waitForMapState(window, /*viewable=*/true, kWait)) << show.id;
        ASSERT_TRUE(nextReadyMark(kWait)) << show.id;
        const std::string removal = "remove: ID=" + show.id;
        const auto messages =
            x->startupMessages(show.taken ? removal : "", show.taken ? kWait : 0s);
        const bool removed = std::find(messages.begin(), messages.end(), removal) != messages.end();
        EXPECT_EQ(removed, show.taken) << show.id;
        const auto named = x->textProperty(window, "_NET_STARTUP_ID");
        if (show.taken)
            EXPECT_EQ(named, show.id);
        else
            EXPECT_NE(named, show.id);
    }
    EXPECT_NE(before, shows[1].id);
}

// The option is the search screen's alone, told by the one parser's help.
TEST(LauncherOptionTest, OnlyTheSearchScreenTakesTheLauncherOption) {
    const ProgramResult help = runProgram({SPRINGBOARD, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("[--launcher]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  --launcher         run as this user's launcher"), std::string::npos)
        << help.out;
    const ProgramResult app =
        runProgram({QUARVEL_DEVICE_DIR "/Applications/QuarvelApp.app/QuarvelApp", "--help"});
    EXPECT_EQ(app.exitStatus, 0);
    EXPECT_EQ(app.out.find("--launcher"), std::string::npos) << app.out;
}

}  // namespace
