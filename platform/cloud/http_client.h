#pragma once
// The cloud client's HTTP: every request it makes (uploads, token calls, the code exchange) is a
// POST through post(), which holds the bounds of all of them: it goes only to an https address
// or an http one on a loopback host; a loopback address is never sent through a proxy, whatever
// the environment says; a header holding a control character is not sent; at most
// HttpBounds::answerBytes (256 KiB: the service's JSON answers are a few hundred bytes) of an
// answer are kept, and a longer answer fails the call; and once the body has been sent, the
// answer must be complete within HttpBounds::answerWait (30 seconds), so a server that drips its
// answer cannot hold an upload open. Worker threads only: post() waits for the answer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cloud {

// The bounds post() holds every exchange to (above). A test may lower them.
struct HttpBounds {
    size_t answerBytes = 256 * 1024;
    std::chrono::milliseconds answerWait{30000};
};
HttpBounds httpBounds();
void setHttpBounds(const HttpBounds& bounds);

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // the body unless a file region is given
    int fileDescriptor = -1;
    int64_t fileOffset = 0;
    int64_t fileLength = -1;  // at least 0: this region of `fileDescriptor` is the body
};

struct HttpAnswer {
    long status = 0;
    std::string body;
    std::optional<long> retryAfter;  // seconds, when the answer gives them
};

// What a long request (an upload's) adds: it is aborted once `cancelled` says so, and hears how
// many bytes of its file region have gone.
struct HttpTransfer {
    std::function<bool()> cancelled;
    std::function<void(int64_t sent)> sent;
};

// The whole answer, or why there is none.
using HttpResult = std::expected<HttpAnswer, std::string>;

// POSTs `request` and waits for the answer, within the bounds above; a request they refuse is
// not sent. Without a `transfer`, the whole exchange may take 30 seconds at most.
HttpResult post(const HttpRequest& request, const HttpTransfer* transfer = nullptr);

// "name=value&…" with the values percent-encoded as query values
// (foundation::percentEncodedQueryValue, the encoder of every query value the client sends; a
// URL's path is foundation::percentEncodedPath's), as an HTML form posts them. The names are the
// protocol's own and go as they are.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace cloud
