#pragma once
// A real desktop for a test that starts programs as a user does: an X server of its own (Xvfb,
// on a free display, MIT cookie required), a private home with its own XDG config, data, cache
// and runtime folders, the device's usr/share first in XDG_DATA_DIRS (so its desktop entries and
// MIME cache are the desktop's) and its usr/bin first in PATH (the programs they name), and the
// process's private session bus with the Secret Service (PrivateSecretService), emptied as the
// session starts, as a new user's keyring holds no account. Programs are started with
// environment(); windows are found, typed into, clicked and pictured through the X server, as a
// person's input and eyes would. Every wait is bounded by the caller's limit; nothing is slept
// on. Everything ends and is removed with the object.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

class ChildProcess;

class DesktopSession {
  public:
    // Starts the session; `deviceRoot` is the device whose usr/share the desktop reads. The
    // error says what could not be started.
    static std::expected<std::unique_ptr<DesktopSession>, std::string> start(
        const std::string& deviceRoot);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The X display (":N") and the private home.
    const std::string& display() const { return display_; }
    const std::string& home() const { return home_; }
    // XDG_DATA_HOME and XDG_CONFIG_HOME of the session.
    std::string dataHome() const { return home_ + "/.local/share"; }
    std::string configHome() const { return home_ + "/.config"; }

    // The whole environment of a program of this session: this process's, with DISPLAY,
    // XAUTHORITY, HOME, the XDG folders, PATH, the session bus and QT_QPA_PLATFORM=xcb, without
    // another desktop's variables (WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP, BROWSER, ...), then
    // `changes` ("NAME=value") on top.
    std::vector<std::string> environment(const std::vector<std::string>& changes = {}) const;

    // Runs `argv` in the session and waits for it, at most `wait` (then it is killed and the
    // exit status is -1).
    ProgramResult run(const std::vector<std::string>& argv, std::chrono::milliseconds wait,
                      const std::vector<std::string>& changes = {}) const;

    // Writes the desktop entry `desktopId` ("x.desktop") into the session's own applications
    // folder, refreshes that folder's MIME cache (update-desktop-database) and makes the entry
    // the user's default for each type in `defaultFor` (mimeapps.list), as a user's settings
    // would.
    std::expected<void, std::string> installApplication(const std::string& desktopId,
                                                        const std::string& entry,
                                                        const std::vector<std::string>& defaultFor);

    // A handler of the session's own for `types` (installed as installApplication does, as
    // `desktopId`) that notes each URL it is started with; next() gives them in order.
    class OpenedURLs {
      public:
        OpenedURLs(int fifo, int keepOpen) : fifo_(fifo), keepOpen_(keepOpen) {}
        ~OpenedURLs();
        OpenedURLs(const OpenedURLs&) = delete;
        OpenedURLs& operator=(const OpenedURLs&) = delete;
        // The next URL the handler was started with, or empty when none comes within `wait`.
        std::optional<std::string> next(std::chrono::milliseconds wait);

      private:
        int fifo_;
        int keepOpen_;
        std::string buffered_;
    };
    std::expected<std::unique_ptr<OpenedURLs>, std::string> recordOpenedURLs(
        const std::string& desktopId, const std::vector<std::string>& types);

    // The X window id of the first visible window whose title (`Field::Name`) or class
    // (`Field::Class`) matches the regular expression `pattern`, once one is mapped.
    enum class Field { Name, Class };
    std::expected<std::string, std::string> waitForWindow(const std::string& pattern, Field field,
                                                          std::chrono::milliseconds wait) const;

    // Gives `window` the keyboard focus and types `keys` (xdotool's key names: "Tab", "space",
    // "ctrl+a"), one after the other.
    std::expected<void, std::string> sendKeys(const std::string& window,
                                              const std::vector<std::string>& keys) const;
    // Clicks the left button at (x, y) in `window`'s own pixels.
    std::expected<void, std::string> click(const std::string& window, int x, int y) const;
    // Saves what `window` shows as a PNG file.
    std::expected<void, std::string> screenshot(const std::string& window,
                                                const std::string& pngFile) const;

  private:
    DesktopSession() = default;
    std::expected<void, std::string> startServer();
    std::expected<void, std::string> xdotool(const std::vector<std::string>& arguments) const;

    TempTree folder_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string home_;
    std::string cookie_;  // 32 hex digits
    std::string dataDirs_;
    std::string devicePrograms_;
};
