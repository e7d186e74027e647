#pragma once
// What the transfer clients of both Dropbox protocols share: the stored file's metadata, the
// upload a worker thread runs (the opened file and who is told), HTTP POSTs made with libcurl
// on that thread, and the callbacks it posts back to the UI thread (the Qt application's). A
// callback is delivered only while the client lives and the upload is not cancelled, so a
// released client hears nothing more. Progress is the share of the file's bytes sent, in steps
// of at least 2%, never going back.
//
// Every request of the cloud client (uploads, token calls, the code exchange) goes through
// post(), which holds the bounds of all of them: it goes only to an https address or an http
// one on a loopback host; a loopback address is never sent through a proxy, whatever the
// environment says; a header holding a control character is not sent; at most
// HttpBounds::answerBytes (256 KiB: the service's JSON answers are a few hundred bytes) of an
// answer are kept, and a longer answer fails the call; and once the body has been sent, the
// answer must be complete within HttpBounds::answerWait (30 seconds), so a server that drips
// its answer cannot hold an upload open.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/runtime.h"

// What the service says about a stored file.
class DBMetadata : public objc_object {
  public:
    static Class* objcClass();
    DBMetadata();

    std::string path;  // where it was stored, the name the service chose included
    int64_t totalBytes = 0;
    std::string rev;
};

namespace cloud {

// One upload, shared by the client (which may cancel it) and its worker thread.
struct Upload {
    ~Upload();
    // Whether the opened file still has the size and modification time it had when opened.
    bool unchanged() const;
    // The path the opened file has now (a link's target, not the link), or "" when unknown.
    std::string openedPath() const;

    std::atomic<bool> cancelled{false};
    int fd = -1;
    int64_t size = 0;
    struct timespec modified {};
    std::weak_ptr<objc_object> client;  // a DBRestClient
    std::string remote;                 // the remote path the delegate is told
    std::string local;
    double lastReported = -1;  // worker thread only
};

// The upload of the file at `localPath`, or null unless that is a regular file (a path holding
// a NUL names nothing). Opening never blocks, even on a FIFO.
std::shared_ptr<Upload> openUpload(const std::string& localPath);

// Whether `text` may stand as a token, an account id or a session id: 1 to 2048 characters of
// printable ASCII without blanks, the form the service gives them in. Anything else is never
// kept nor sent.
bool isProtocolToken(std::string_view text);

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
    int64_t fileOffset = 0;
    int64_t fileLength = -1;  // at least 0: this region of the upload's file is the body
};

struct HttpAnswer {
    bool transferred = false;  // an answer came
    long status = 0;
    std::string body;
    std::optional<long> retryAfter;  // seconds, when the answer gives them
};

// POSTs `request` and waits for the answer (worker threads only), within the bounds above; a
// request they refuse is not sent and its answer is not `transferred`. With an upload, a file
// region body is read from its file, its progress is reported, and cancelling aborts; without
// one, the whole exchange may take 30 seconds at most.
HttpAnswer post(const HttpRequest& request, const std::shared_ptr<Upload>& upload = nullptr);

// Ends `upload` on the UI thread: the finished callback with `metadata`, else (none) the
// session delegate's authorisation-failure callback for `refusedUserId` when one is given,
// then the failure callback.
void finishUpload(const std::shared_ptr<Upload>& upload, std::shared_ptr<DBMetadata> metadata,
                  const std::optional<std::string>& refusedUserId = std::nullopt);

// Runs `work` on the UI thread.
void onUIThread(std::function<void()> work);

// "name=value&…" with names and values percent-encoded, as an HTML form posts them.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

// The form of an OAuth 2 token request: the grant's fields, the client's id, and its secret when
// the installation has one (a public client has none and proves its sign-ins with PKCE).
std::string tokenRequestBody(std::vector<std::pair<std::string, std::string>> grant,
                             const std::string& appKey, const std::string& appSecret);

// `base` without its trailing "/".
std::string trimmedBase(std::string base);
// "<folder>/<name>" with one "/" between.
std::string remotePath(const std::string& folder, const std::string& name);

}  // namespace cloud
