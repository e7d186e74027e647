#include "platform/uikit/window_activation.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLongestId = 200;
// A startup message travels in pieces of this many bytes, the first as _NET_STARTUP_INFO_BEGIN.
constexpr size_t kPieceBytes = 20;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The toolkit's own connection, so that what is set here reaches the server before its map.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The "remove" message, which ends the launch `id`, to every client watching the root window.
void endLaunch(xcb_connection_t* connection, xcb_window_t window, const std::string& id) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN"),
                     more = atom(connection, "_NET_STARTUP_INFO");
    // The ID holds no blank, quote or backslash, so it needs no quoting; the NUL ends it.
    const std::string message = "remove: ID=" + id;
    const size_t length = message.size() + 1;
    for (size_t at = 0; at < length; at += kPieceBytes) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.c_str() + at, std::min(kPieceBytes, length - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

}  // namespace

bool UIApplicationIsStartupId(const std::string& id) {
    return !id.empty() && id.size() <= kLongestId && std::all_of(id.begin(), id.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '"' && c != '\\';
    });
}

std::string UIApplicationStartupId() {
    const char* named = std::getenv("DESKTOP_STARTUP_ID");
    const std::string id = named ? named : "";
    return UIApplicationIsStartupId(id) ? id : "";
}

void UIApplicationBringForward(QWidget* window, const std::string& startupId) {
    if (!window) return;
    xcb_connection_t* connection = UIApplicationIsStartupId(startupId) ? x11Connection() : nullptr;
    xcb_window_t id = XCB_WINDOW_NONE;
    if (connection) {
        id = xcb_window_t(window->winId());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                            atom(connection, "_NET_STARTUP_ID"), atom(connection, "UTF8_STRING"), 8,
                            uint32_t(startupId.size()), startupId.data());
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (connection) {
        endLaunch(connection, id, startupId);
        xcb_flush(connection);
    }
}
