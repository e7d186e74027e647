#pragma once
// A desktop session's X server as a test's own eyes and hands: a window's map state (waited for
// on its events), its pixels and text properties, the startup notification messages sent to
// the root window, and a window manager's close request.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop_session.h"

struct xcb_connection_t;

class XConnection {
  public:
    explicit XConnection(const DesktopSession& session);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const;

    // Waits until `window` is viewable (or unmapped), at most `wait`; whether it is.
    bool waitForMapState(const std::string& window, bool viewable, std::chrono::milliseconds wait);

    // The startup messages seen so far (and within `wait` more, until `message` is among them).
    std::vector<std::string> startupMessages(const std::string& message,
                                             std::chrono::milliseconds wait);

    // The window's text property `name`, or nullopt when it has none.
    std::optional<std::string> textProperty(const std::string& window, const char* name);

    // Asks `window` to close as a window manager's close button does (ICCCM WM_DELETE_WINDOW).
    void askToClose(const std::string& window);

    // The window's pixels, or empty when it cannot be read (unmapped).
    std::vector<uint8_t> pixels(const std::string& window);

  private:
    uint32_t atom(const char* name);
    // Gathers the pieces of startup messages: one begins with _NET_STARTUP_INFO_BEGIN, goes on
    // in _NET_STARTUP_INFO pieces from the same window, and ends at a NUL.
    void note(const void* event);
    bool isViewable(uint32_t window);

    xcb_connection_t* connection_ = nullptr;
    uint32_t startupBegin_ = 0, startupMore_ = 0;
    std::map<uint32_t, std::string> pieces_;
    std::vector<std::string> messages_;
};
