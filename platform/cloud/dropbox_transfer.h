#pragma once
// What the transfer clients of both Dropbox protocols share: the stored file's metadata, the
// upload a worker thread runs (the opened file and who is told), its requests (http_client.h),
// and the callbacks it posts back to the UI thread (the Qt application's). A callback is
// delivered only while the client lives and the upload is not cancelled, so a released client
// hears nothing more. Progress is the share of the file's bytes sent, in steps of at least 2%,
// never going back.

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cloud/http_client.h"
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

// POSTs `request` with the region of the upload's file it names as its body: progress is
// reported to the upload's client and cancelling aborts (http_client.h's post()).
HttpResult postUpload(HttpRequest request, const std::shared_ptr<Upload>& upload);

// The stored file a JSON answer describes: its path under `pathName`, its size under `sizeName`
// and its "rev" (each protocol names the first two its own way); null without a path.
std::shared_ptr<DBMetadata> metadataFromAnswer(std::string_view body, const char* pathName,
                                               const char* sizeName);

// Ends `upload` on the UI thread: the finished callback with `metadata`, else (none) the
// session delegate's authorisation-failure callback for `refusedUserId` when one is given,
// then the failure callback.
void finishUpload(const std::shared_ptr<Upload>& upload, std::shared_ptr<DBMetadata> metadata,
                  const std::optional<std::string>& refusedUserId = std::nullopt);

// "<folder>/<name>" with one "/" between.
std::string remotePath(const std::string& folder, const std::string& name);

}  // namespace cloud
