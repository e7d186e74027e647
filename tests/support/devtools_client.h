#pragma once
// A small client of Chromium's DevTools protocol for tests that drive a real browser: it finds
// the browser's pages through the debugging port's HTTP listing (/json/list), and talks to one
// page over the protocol's WebSocket (RFC 6455 text frames, masked as a client must, on
// loopback only). Each command waits for its own answer; events in between are skipped. Every
// wait has a limit; failures are answered with the reason, never thrown.

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace devtools {

struct Target {
    std::string id;
    std::string type;  // "page", "service_worker", ...
    std::string url;
    std::string webSocketURL;
};

// The targets the browser whose debugging port is `port` lists; an error when it does not
// answer.
std::expected<std::vector<Target>, std::string> listTargets(int port);

// The browser itself as a target (its "Browser." commands), from /json/version.
std::expected<Target, std::string> browserTarget(int port);

// Waits up to `limit` for a page whose URL begins with `urlPrefix`.
std::expected<Target, std::string> waitForPage(int port, const std::string& urlPrefix,
                                               std::chrono::milliseconds limit);

class PageConnection {
  public:
    // Opens the WebSocket of `target` (its webSocketURL must be on 127.0.0.1).
    static std::expected<PageConnection, std::string> open(const Target& target);

    PageConnection(PageConnection&& other) noexcept;
    PageConnection& operator=(PageConnection&&) = delete;
    ~PageConnection();

    // Sends the command `method` with `params` and gives its "result", or the protocol's error
    // (or what went wrong on the connection) as text.
    std::expected<nlohmann::json, std::string> call(
        const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
        std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The value of the JavaScript expression `expression` in the page (awaited when it is a
    // promise).
    std::expected<nlohmann::json, std::string> evaluate(const std::string& expression);

    // Waits up to `limit` until the page's document is one whose address begins with
    // `urlPrefix` and has loaded (the listing names a page's address before it is shown).
    std::expected<void, std::string> waitUntilLoaded(const std::string& urlPrefix,
                                                     std::chrono::milliseconds limit);

    // Presses and releases the left mouse button on the middle of the element that
    // `cssSelector` finds, as a person's click (a user gesture to the page); an error when the
    // page has no such element.
    std::expected<void, std::string> click(const std::string& cssSelector);

  private:
    explicit PageConnection(int fd) : fd_(fd) {}
    bool sendText(const std::string& text);
    // The next text message, or empty when none comes by `deadline`.
    std::optional<std::string> receiveText(std::chrono::steady_clock::time_point deadline);
    bool readExactly(char* into, size_t size, std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int nextId_ = 1;
};

}  // namespace devtools
