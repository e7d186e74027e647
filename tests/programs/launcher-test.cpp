// The search screen as the user's launcher, started as a desktop shortcut starts it, on an X
// server of the test's own: it shows its window with the field taking what is typed, Escape
// hides the window and the screen stays resident, and the same command again shows that
// window at once and exits.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 30s;
constexpr char kTitle[] = "^SpringBoard Search \\(phone\\)$";
constexpr char kTypedPath[] = QUARVEL_DEVICE_DIR "/var/mobile/Media";
// Pixels that may differ between two pictures of one screen: the field's blinking cursor.
// A typed path and its rows change thousands.
constexpr size_t kSameScreenPixels = 300;

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// The session's X server as the test's own eyes: a window's map state, waited for on its
// events, and its pixels.
class XConnection {
  public:
    explicit XConnection(const DesktopSession& session) {
        for (const std::string& entry : session.environment())
            if (entry.rfind("XAUTHORITY=", 0) == 0) ::setenv("XAUTHORITY", entry.c_str() + 11, 1);
        connection_ = xcb_connect(session.display().c_str(), nullptr);
        if (!ok()) return;
        // Startup messages are sent to the root window to whoever selects its property changes.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        startupBegin_ = atom("_NET_STARTUP_INFO_BEGIN");
        startupMore_ = atom("_NET_STARTUP_INFO");
        xcb_flush(connection_);
    }
    ~XConnection() { xcb_disconnect(connection_); }
    bool ok() const { return !xcb_connection_has_error(connection_); }

    // Waits until `window` is viewable (or unmapped), at most `wait`; whether it is.
    bool waitForMapState(const std::string& window, bool viewable, std::chrono::milliseconds wait) {
        const xcb_window_t id = xcb_window_t(std::stoul(window));
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &mask);
        // Asked after the events are selected: a change from now on comes as an event.
        if (isViewable(id) == viewable) return true;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const uint8_t type = event->response_type & 0x7f;
                note(event);
                std::free(event);
                if ((type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) &&
                    isViewable(id) == viewable)
                    return true;
            }
            const int left = millisecondsLeft(deadline);
            if (left == 0 || ::poll(&readable, 1, left) <= 0) return isViewable(id) == viewable;
        }
    }

    // The startup messages seen so far (and within `wait` more, until `message` is among them).
    std::vector<std::string> startupMessages(const std::string& message,
                                             std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (std::find(messages_.begin(), messages_.end(), message) == messages_.end()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                note(event);
                std::free(event);
            }
            if (std::find(messages_.begin(), messages_.end(), message) != messages_.end()) break;
            const int left = millisecondsLeft(deadline);
            if (left == 0 || ::poll(&readable, 1, left) <= 0) break;
        }
        return messages_;
    }

    // The window's text property `name`, or nullopt when it has none.
    std::optional<std::string> textProperty(const std::string& window, const char* name) {
        const xcb_window_t id = xcb_window_t(std::stoul(window));
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, id, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::optional<std::string> value;
        if (reply && reply->type != XCB_ATOM_NONE)
            value = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    // Asks `window` to close as a window manager's close button does (ICCCM WM_DELETE_WINDOW).
    void askToClose(const std::string& window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(std::stoul(window));
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // The window's pixels, or empty when it cannot be read (unmapped).
    std::vector<uint8_t> pixels(const std::string& window) {
        const xcb_window_t id = xcb_window_t(std::stoul(window));
        auto* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
        if (!geometry) return {};
        const uint16_t width = geometry->width, height = geometry->height;
        std::free(geometry);
        auto* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, width, height, ~0u),
            nullptr);
        if (!image) return {};
        const uint8_t* data = xcb_get_image_data(image);
        std::vector<uint8_t> bytes(data, data + xcb_get_image_data_length(image));
        std::free(image);
        return bytes;
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // Gathers the pieces of startup messages: one begins with _NET_STARTUP_INFO_BEGIN, goes on
    // in _NET_STARTUP_INFO pieces from the same window, and ends at a NUL.
    void note(const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->format != 8 ||
            (message->type != startupBegin_ && message->type != startupMore_))
            return;
        std::string& text = pieces_[message->window];
        if (message->type == startupBegin_) text.clear();
        const char* data = reinterpret_cast<const char*>(message->data.data8);
        const size_t length = strnlen(data, 20);
        text.append(data, length);
        if (length < 20) {
            messages_.push_back(text);
            pieces_.erase(message->window);
        }
    }

    bool isViewable(xcb_window_t id) {
        auto* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, id), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t startupBegin_ = XCB_ATOM_NONE, startupMore_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::string> pieces_;
    std::vector<std::string> messages_;
};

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
