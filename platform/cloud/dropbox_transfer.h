#pragma once
// What the transfer clients of both Dropbox protocols share: the stored file's metadata, the
// upload a worker thread runs (the opened file and who is told), HTTP POSTs made with libcurl
// on that thread, and the callbacks it posts back to the UI thread (the Qt application's). A
// callback is delivered only while the client lives and the upload is not cancelled, so a
// released client hears nothing more. Progress is the share of the file's bytes sent, in steps
// of at least 2%, never going back.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    std::atomic<bool> cancelled{false};
    int fd = -1;
    int64_t size = 0;
    std::weak_ptr<objc_object> client;  // a DBRestClient
    std::string remote;                 // the remote path the delegate is told
    std::string local;
    double lastReported = -1;  // worker thread only
};

// The upload of the file at `localPath`, or null unless that is a regular file. Opening never
// blocks, even on a FIFO.
std::shared_ptr<Upload> openUpload(const std::string& localPath);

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

// POSTs `request` and waits for the answer (worker threads only). With an upload, a file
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

// `base` without its trailing "/".
std::string trimmedBase(std::string base);
// "<folder>/<name>" with one "/" between.
std::string remotePath(const std::string& folder, const std::string& name);

}  // namespace cloud
