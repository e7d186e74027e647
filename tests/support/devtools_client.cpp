/*
 * Finds a browser's targets over plain HTTP, then drives one of them through a WebSocket spoken by
 * hand on a raw socket. A listing yields a Target, open turns its webSocketURL into a connected
 * socket, and evaluate, waitUntilLoaded and click all end in call. That sends one masked frame and
 * reads messages until the one with its own id arrives. It drops the others, so a connection
 * serves one command at a time. Reads share an absolute deadline that is handed down to
 * readExactly, where poll enforces it.
 */
#include "tests/support/devtools_client.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

namespace devtools {

namespace {

using Clock = std::chrono::steady_clock;

// Gives a connected descriptor that the caller must close, or -1 with nothing left open.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port travels high byte first: 9222 is 0x2406 and goes out as 24 06.
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so this goes on from where the last call stopped. An empty
// string succeeds without a call.
bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise SIGPIPE
        // and end the test process instead of returning an error.
        const ssize_t wrote = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        done += size_t(wrote);
    }
    return true;
}

}  // namespace

std::expected<std::vector<Target>, std::string> listTargets(int port) {
    httplib::Client browser("127.0.0.1", port);
    browser.set_connection_timeout(2);
    browser.set_read_timeout(10);
    const auto answer = browser.Get("/json/list");
    // A request that got no response at all tests false, so the status is read only when there is
    // one.
    if (!answer || answer->status != 200)
        return std::unexpected("no DevTools listing on port " + std::to_string(port));
    // With exceptions turned off, malformed text parses to a discarded value. That is no array
    // either, so the one check below covers both cases.
    const nlohmann::json list = nlohmann::json::parse(answer->body, nullptr, false);
    if (!list.is_array()) return std::unexpected("the DevTools listing is not a JSON array");
    std::vector<Target> targets;
    // Entries that are not objects are skipped, and a missing field becomes an empty string.
    for (const auto& entry : list)
        if (entry.is_object())
            targets.push_back({entry.value("id", ""), entry.value("type", ""),
                               entry.value("url", ""), entry.value("webSocketDebuggerUrl", "")});
    return targets;
}

std::expected<Target, std::string> browserTarget(int port) {
    httplib::Client browser("127.0.0.1", port);
    browser.set_connection_timeout(2);
    browser.set_read_timeout(10);
    const auto answer = browser.Get("/json/version");
    if (!answer || answer->status != 200)
        return std::unexpected("no DevTools version on port " + std::to_string(port));
    const nlohmann::json version = nlohmann::json::parse(answer->body, nullptr, false);
    if (!version.is_object()) return std::unexpected("the DevTools version is not a JSON object");
    // The version answer describes no page, so id and type are fixed and the url stays empty. If
    // the socket address is missing it is empty too, and open then refuses the target.
    return Target{"browser", "browser", "", version.value("webSocketDebuggerUrl", "")};
}

std::expected<Target, std::string> waitForPage(int port, const std::string& urlPrefix,
                                               std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Holds what the latest round found, either the targets or the listing's error, so that a
    // timeout can say what was there instead.
    std::string seen = "nothing";
    // The test comes last, so even a limit of zero gets one look at the listing.
    do {
        if (const auto targets = listTargets(port)) {
            seen.clear();
            for (const Target& target : *targets) {
                // rfind from position 0 can match only at the start, which makes this a prefix
                // test.
                if (target.type == "page" && target.url.rfind(urlPrefix, 0) == 0) return target;
                seen += " " + target.type + ":" + target.url;
            }
        } else {
            seen = targets.error();
        }
        // Polling the browser's own listing: it has no way to tell us of a new page.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::unexpected("no page at " + urlPrefix + " (saw " + seen + ")");
}

std::expected<PageConnection, std::string> PageConnection::open(const Target& target) {
    const std::string prefix = "ws://127.0.0.1:";
    if (target.webSocketURL.rfind(prefix, 0) != 0)
        return std::unexpected("not a loopback DevTools socket: " + target.webSocketURL);
    // For a rest of "9222/devtools/page/A1" the slash is at 4: the port is 9222 and the request
    // path is everything from the slash on.
    const std::string rest = target.webSocketURL.substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::unexpected("no path in " + target.webSocketURL);
    const int port = std::atoi(rest.substr(0, slash).c_str());
    const int fd = connectLoopback(port);
    if (fd < 0) return std::unexpected("cannot connect to " + target.webSocketURL);
    // The connection owns the descriptor from here, so each early return below closes it.
    PageConnection connection(fd);
    // No Origin header: the browser accepts such a client without --remote-allow-origins.
    const std::string request = "GET " + rest.substr(slash) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    if (!writeAll(fd, request)) return std::unexpected("cannot send the WebSocket handshake");
    std::string head;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The head is read byte by byte to stop exactly after the blank line. A larger read could
    // swallow the start of the first frame, which receiveText would then miss.
    while (head.find("\r\n\r\n") == std::string::npos) {
        char c = 0;
        if (!connection.readExactly(&c, 1, deadline) || head.size() > 16384)
            return std::unexpected("no WebSocket handshake answer: " + head);
        head += c;
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0)
        return std::unexpected("WebSocket refused: " + head.substr(0, head.find('\r')));
    return connection;
}

// The source is left with -1, so only one of the two destructors closes the socket. The id count
// moves along, so ids are not reused on the same connection.
PageConnection::PageConnection(PageConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), nextId_(other.nextId_) {}

PageConnection::~PageConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// Fills all `size` bytes or fails. The time left is worked out anew each round, so data that
// trickles in cannot stretch the deadline. A size of zero succeeds at once, which receiveText
// needs for empty frames.
bool PageConnection::readExactly(char* into, size_t size, Clock::time_point deadline) {
    for (size_t done = 0; done < size;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd_, POLLIN, 0};
        // The time left is tested first because poll takes a negative timeout as no limit at all.
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t got = ::recv(fd_, into + done, size - done, 0);
        // Zero means that the peer closed the connection.
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// Sends the text as one frame: type byte, length, mask, then the masked bytes. The length takes
// the shortest of three forms, and the top bit of its first byte says that a mask follows.
bool PageConnection::sendText(const std::string& text) {
    std::string frame;
    frame += char(0x81);  // a final text frame
    const uint64_t length = text.size();
    if (length < 126) {
        frame += char(0x80 | length);
    } else if (length < 65536) {
        // 126 announces a two-byte length, high byte first: 300 bytes give FE 01 2C.
        frame += char(0x80 | 126);
        frame += char(length >> 8);
        frame += char(length & 0xff);
    } else {
        // 127 announces an eight-byte length, again high byte first.
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char((length >> shift) & 0xff);
    }
    static std::mt19937 random{std::random_device{}()};
    char mask[4];
    for (char& byte : mask) byte = static_cast<char>(random());
    frame.append(mask, 4);
    // The four mask bytes repeat, so byte 5 is combined with mask[1]. The receiver undoes it with
    // the same XOR.
    for (size_t i = 0; i < text.size(); ++i) frame += char(text[i] ^ mask[i % 4]);
    return writeAll(fd_, frame);
}

// Joins the fragments of a message until a frame carries the final bit. A timeout, a close frame
// or an oversized frame gives empty, and any part already gathered is dropped.
std::optional<std::string> PageConnection::receiveText(Clock::time_point deadline) {
    std::string message;
    for (;;) {
        unsigned char head[2];
        if (!readExactly(reinterpret_cast<char*>(head), 2, deadline)) return std::nullopt;
        // The low seven bits are the length, or 126 or 127 when a longer one follows. No mask is
        // read, since a server sends its frames unmasked.
        uint64_t length = head[1] & 0x7f;
        if (length >= 126) {
            unsigned char extended[8];
            const size_t bytes = length == 126 ? 2 : 8;
            if (!readExactly(reinterpret_cast<char*>(extended), bytes, deadline))
                return std::nullopt;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) length = (length << 8) | extended[i];
        }
        // Limits one frame to 64 MiB before memory is set aside for it; the joined message has no
        // limit of its own.
        if (length > (64u << 20)) return std::nullopt;
        std::string payload(length, '\0');
        // The payload is read before the opcode is looked at, so that skipping a control frame
        // still leaves the stream at the start of the next one.
        if (!readExactly(payload.data(), length, deadline)) return std::nullopt;
        const int opcode = head[0] & 0x0f;
        if (opcode == 0x8) return std::nullopt;        // closed
        // Control frames may come between fragments, so the text gathered so far is kept.
        if (opcode == 0x9 || opcode == 0xA) continue;  // ping, pong
        message += payload;
        if (head[0] & 0x80) return message;
    }
}

std::expected<nlohmann::json, std::string> PageConnection::call(const std::string& method,
                                                                const nlohmann::json& params,
                                                                std::chrono::milliseconds limit) {
    const int id = nextId_++;
    if (!sendText(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump()))
        return std::unexpected(method + ": cannot send");
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto text = receiveText(deadline);
        if (!text) return std::unexpected(method + ": no answer");
        const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
        // Events have no id and read as -1, which no command uses because ids count up from 1.
        // Text that is not JSON is passed over here too.
        if (!message.is_object() || message.value("id", -1) != id) continue;  // an event
        if (message.contains("error"))
            return std::unexpected(method + ": " + message["error"].dump());
        return message.value("result", nlohmann::json::object());
    }
}

std::expected<nlohmann::json, std::string> PageConnection::evaluate(const std::string& expression) {
    const auto result =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!result) return result;
    // A script that throws still gets a successful protocol answer, so the exception has to be
    // looked for separately.
    if (result->contains("exceptionDetails"))
        return std::unexpected("the page threw: " + (*result)["exceptionDetails"].dump());
    // An expression that yields undefined has no "value" and comes back as null.
    return (*result)["result"].value("value", nlohmann::json());
}

std::expected<void, std::string> PageConnection::waitUntilLoaded(const std::string& urlPrefix,
                                                                 std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string seen;
    do {
        // Address and state are asked for in one expression, so both describe the same document.
        const auto state = evaluate("[location.href, document.readyState]");
        // A failed evaluation is not final; the next round tries again until the deadline.
        if (state && state->is_array() && state->size() == 2) {
            seen = (*state)[0].get<std::string>() + " " + (*state)[1].get<std::string>();
            if ((*state)[0].get<std::string>().rfind(urlPrefix, 0) == 0 &&
                (*state)[1] == "complete")
                return {};
        }
        // The page tells of its load only to a client that subscribed before it began.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return std::unexpected("the page did not load " + urlPrefix + " (at " + seen + ")");
}

std::expected<void, std::string> PageConnection::click(const std::string& cssSelector) {
    // Dumping the selector as JSON makes it a quoted JavaScript string, so quotes inside it do not
    // end the literal. Scrolling comes before measuring because the rectangle is relative to the
    // viewport, as the mouse coordinates are. A left of 10 and a width of 40 give x = 30.
    const auto box =
        evaluate("(() => { const e = document.querySelector(" + nlohmann::json(cssSelector).dump() +
                 "); if (!e) return null; e.scrollIntoView(); "
                 "const r = e.getBoundingClientRect(); "
                 "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    if (!box) return std::unexpected(box.error());
    // The script gives null when nothing matches, which is not an array.
    if (!box->is_array() || box->size() != 2)
        return std::unexpected("no element " + cssSelector + " on the page");
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        const auto done = call("Input.dispatchMouseEvent", {{"type", type},
                                                            {"x", (*box)[0]},
                                                            {"y", (*box)[1]},
                                                            {"button", "left"},
                                                            {"clickCount", 1}});
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

}  // namespace devtools
