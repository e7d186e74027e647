#pragma once
// What the tests of the window programs share: a copy of the device as it was staged (its
// desktop entries and their MIME cache, its programs and libraries), pictures of a window, and
// the search screen as run.sh starts it, worked with keys as a person would.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/desktop_session.h"
#include "tests/support/temp_tree.h"

namespace programs {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;

// Waits until `done` holds, looking again every 100 ms, at most `limit`.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each look asks another process (the keyring, the X server, the service).
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Copies what a desktop and the programs read of the device at `from` into the folder `to`:
// the applications with their libraries, usr (desktop entries, MIME cache, launchers), etc and
// the user's library. A test may change the copy's settings without touching the build's device.
inline void copyDevice(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    for (const char* part : {"Applications", "usr", "etc", "var/mobile/Library"}) {
        fs::create_directories((fs::path(to) / part).parent_path());
        fs::copy(fs::path(from) / part, fs::path(to) / part,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

// What `window` shows, raised above the others first (another program's window may cover it:
// no window manager runs); the picture is kept as `file`.
inline QImage raisedPicture(const DesktopSession& session, const std::string& window,
                            const std::string& file) {
    const ProgramResult raised = session.run({"xdotool", "windowraise", window}, 10s);
    EXPECT_EQ(raised.exitStatus, 0) << raised.err;
    auto taken = session.screenshot(window, file);
    EXPECT_TRUE(taken) << taken.error();
    return QImage(QString::fromStdString(file));
}

// The search screen started as run.sh starts it, over the device `device`, in `session`.
class SearchScreen {
  public:
    SearchScreen(const DesktopSession& session, const TempTree& scratch, const std::string& program,
                 const std::string& device)
        : session_(session), scratch_(scratch) {
        ChildProcess::Options options;
        options.environment = session.environment({"QUARVEL_ROOT=" + device});
        options.log = scratch.path("springboard.log");
        options.endsWithUs = true;
        auto started = ChildProcess::start({program}, options);
        if (!started) return;
        process_.emplace(std::move(*started));
        auto found = session.waitForWindow("^springboard$", DesktopSession::Field::Class, kWait);
        EXPECT_TRUE(found) << found.error();
        if (found) window_ = *found;
    }
    bool started() const { return process_ && !window_.empty(); }

    // Types `folder` into the search field and waits for its rows ("< Back", then the entries).
    bool showFolder(const std::string& folder) {
        const QImage empty = picture("screen-empty");
        std::vector<std::string> keys;
        for (const char c : folder)
            keys.push_back(c == '/'   ? "slash"
                           : c == '-' ? "minus"
                           : c == '.' ? "period"
                           : c == '_' ? "underscore"
                                      : std::string(1, c));
        auto typed = session_.sendKeys(window_, keys);
        EXPECT_TRUE(typed) << typed.error();
        if (!typed) return false;
        // The rows are there once the screen has changed and then stays as it is.
        QImage shown = empty;
        return waitFor([&] {
            const QImage now = picture("screen-rows");
            const bool settled = now != empty && now == shown;
            shown = now;
            return settled;
        });
    }

    // Opens the menu of the folder's first entry and chooses the menu's entry that `moves`
    // (keys such as "Right", "Left") lead to from its first.
    bool chooseOnFirstEntry(const std::vector<std::string>& moves) {
        std::vector<std::string> keys = {"Down", "Down", "shift+Return"};
        keys.insert(keys.end(), moves.begin(), moves.end());
        keys.push_back("Return");
        auto sent = session_.sendKeys(window_, keys);
        EXPECT_TRUE(sent) << sent.error();
        return bool(sent);
    }

  private:
    QImage picture(const std::string& name) {
        return raisedPicture(session_, window_, scratch_.path(name + ".png"));
    }

    const DesktopSession& session_;
    const TempTree& scratch_;
    std::optional<ChildProcess> process_;
    std::string window_;
};

}  // namespace programs
