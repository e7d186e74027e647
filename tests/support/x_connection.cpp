/*
 * Watches and prods windows from outside as an X client of its own: it waits for map states,
 * collects startup notification messages, reads properties and pixels, and asks windows to close.
 * All events share the connection's one queue, so both waiting methods pass what they take from it
 * to note(), which keeps startup messages that arrive during another wait. The constructor selects
 * the root window's events and looks up the two startup atoms first, as note() compares against
 * them. Window ids come in as decimal text.
 */
#include "tests/support/x_connection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/deadline.h"

XConnection::XConnection(const DesktopSession& session) {
    // xcb_connect finds its authority file through the environment, so this comes first. 11 is the
    // length of "XAUTHORITY=": "XAUTHORITY=/a/b" yields "/a/b".
    for (const std::string& entry : session.environment())
        if (entry.rfind("XAUTHORITY=", 0) == 0) ::setenv("XAUTHORITY", entry.c_str() + 11, 1);
    // xcb_connect returns an object even on failure, never null, so ok() can ask it for the error
    // and the destructor can disconnect it either way.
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

XConnection::~XConnection() { xcb_disconnect(connection_); }

bool XConnection::ok() const { return !xcb_connection_has_error(connection_); }

// True as soon as the window's state matches `viewable`. When the time runs out, the state at that
// moment decides.
bool XConnection::waitForMapState(const std::string& window, bool viewable,
                                  std::chrono::milliseconds wait) {
    const xcb_window_t id = xcb_window_t(std::stoul(window));
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &mask);
    // Asked after the events are selected: a change from now on comes as an event.
    if (isViewable(id) == viewable) return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (true) {
        // The queue is emptied before polling because xcb may have read events off the socket
        // while it waited for a reply; poll would sleep although they are already in memory.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client, so it is masked off. The type
            // is copied out because the event is freed before it is compared.
            const uint8_t type = event->response_type & 0x7f;
            note(event);
            std::free(event);
            // The event may be outdated or concern another window, so it only prompts a fresh
            // question to the server.
            if ((type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) && isViewable(id) == viewable)
                return true;
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0 || ::poll(&readable, 1, left) <= 0) return isViewable(id) == viewable;
    }
}

// Returns every message completed since the connection was made, oldest first, whether or not
// `message` is among them. One already noted ends the call without waiting.
std::vector<std::string> XConnection::startupMessages(const std::string& message,
                                                      std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    const auto seen = [&] {
        return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
    };
    while (!seen()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            note(event);
            std::free(event);
        }
        // Without this second look, a message just taken from the queue would leave poll waiting
        // for further traffic.
        if (seen()) break;
        const int left = millisecondsLeft(deadline);
        if (left == 0 || ::poll(&readable, 1, left) <= 0) break;
    }
    return messages_;
}

// An absent property, or a failed request, gives nullopt, while an existing empty one gives an
// empty string. The length of 1024 counts 4-byte units, so at most 4096 bytes are read.
std::optional<std::string> XConnection::textProperty(const std::string& window, const char* name) {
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

// A polite request: the window's program gets the message a window manager would send and decides
// itself what to do.
void XConnection::askToClose(const std::string& window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(std::stoul(window));
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(connection_, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(connection_);
}

// The raw image bytes in the server's own pixel layout, or nothing when either request fails. The
// size is asked first because the image request needs its rectangle.
std::vector<uint8_t> XConnection::pixels(const std::string& window) {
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
    // Copied, since `data` points into the reply freed next.
    std::vector<uint8_t> bytes(data, data + xcb_get_image_data_length(image));
    std::free(image);
    return bytes;
}

// The 0 has the server create an unknown name, so None means that the request failed.
uint32_t XConnection::atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

void XConnection::note(const void* received) {
    const auto* event = static_cast<const xcb_generic_event_t*>(received);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (message->format != 8 || (message->type != startupBegin_ && message->type != startupMore_))
        return;
    // Pieces are gathered per window, so messages sent in turns from different windows do not mix.
    std::string& text = pieces_[message->window];
    if (message->type == startupBegin_) text.clear();
    const char* data = reinterpret_cast<const char*>(message->data.data8);
    const size_t length = strnlen(data, sizeof message->data.data8);
    text.append(data, length);
    // A piece carries 20 bytes, and a zero byte ends the text. 45 bytes arrive as 20, 20 and 5;
    // exactly 40 need a third piece holding only the zero, which adds nothing but completes the
    // message.
    if (length < sizeof message->data.data8) {
        messages_.push_back(text);
        pieces_.erase(message->window);
    }
}

// A window that no longer exists gives no reply and counts as not viewable, so waiting for a
// window to vanish also succeeds once it is destroyed.
bool XConnection::isViewable(uint32_t window) {
    auto* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}
