/*
 * Does the protocol-independent work of an upload. openUpload() opens the file and records its
 * size and time, postUpload() sends its bytes on the caller's thread, and finishUpload() reports
 * the end. The shared Upload links these steps, and callbacks pass through postToUpload(), which
 * moves them to the main thread.
 */
#include "platform/cloud/dropbox_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "platform/cloud/dropbox_session.h"
#include "platform/foundation/objects/run_loop.h"

// ---- DBMetadata

Class* DBMetadata::objcClass() {
    static Class* const cls = objc_defineClass("DBMetadata", objc_getClass("NSObject"));
    return cls;
}

DBMetadata::DBMetadata() { object_setClass(this, objcClass()); }

namespace cloud {

namespace {

// Captures the Upload by shared pointer, so it outlives the worker that posted the work.
void postToUpload(const std::shared_ptr<Upload>& upload,
                  std::function<void(const std::shared_ptr<DBRestClient>&)> work) {
    performOnMainThread([upload, work = std::move(work)] {
        // Checked when the work runs, not when it is posted, so a cancel made in between still
        // silences the callback.
        if (upload->cancelled) return;
        if (auto client = std::static_pointer_cast<DBRestClient>(upload->client.lock()))
            work(client);
    });
}

// Tells the upload's delegate that `sent` bytes of the file have gone in all.
void reportProgress(const std::shared_ptr<Upload>& upload, int64_t sent) {
    // An empty file counts as complete, which avoids dividing by zero. `lastReported` starts at
    // -1, so the first call is sent even at 0. For 1000 bytes, after a report at 0, 10 sent (0.01)
    // is held back and 30 (0.03) goes out; the second test lets a last step such as 0.99 to 1.0
    // through once.
    const double progress =
        upload->size > 0 ? std::min(1.0, double(sent) / double(upload->size)) : 1.0;
    // A few dozen updates per upload are enough for a ring.
    if (progress - upload->lastReported >= 0.02 || (progress == 1.0 && upload->lastReported < 1)) {
        // Updated here rather than in the posted work, so the next call compares against it even
        // if the main thread is busy.
        upload->lastReported = progress;
        postToUpload(upload, [upload, progress](const auto& client) {
            const SEL sel = selector<"restClient:uploadProgress:forFile:from:">();
            if (id delegate = client->delegate(); delegate && respondsToSelector(delegate, sel))
                msgSend(delegate, sel, id(client), progress, upload->remote, upload->local);
        });
    }
}

}  // namespace

Upload::~Upload() {
    // Runs when the last owner lets go, so a cancelled client cannot close the descriptor under a
    // worker still reading it.
    if (fd >= 0) ::close(fd);
}

bool Upload::unchanged() const {
    struct stat status {};
    // Asks the descriptor, not the path: writes to the opened file are noticed, but another file
    // put at the same path is not. A failed fstat() counts as changed.
    return ::fstat(fd, &status) == 0 && status.st_size == size &&
           status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec;
}

std::string Upload::openedPath() const {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    // readlink() adds no terminator and cuts long paths without an error, so a completely filled
    // buffer is treated as unknown.
    if (length <= 0 || size_t(length) >= path.size()) return {};
    path.resize(size_t(length));
    return path;
}

std::shared_ptr<Upload> openUpload(const std::string& localPath) {
    // A NUL would cut the path short: the file opened would not be the one named.
    if (localPath.find('\0') != std::string::npos) return nullptr;
    // Non-blocking, so that a FIFO named here cannot hold the UI thread.
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    // The type is tested on the opened descriptor, so the path cannot come to mean another file
    // between test and use.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // No Upload owns the descriptor yet, so it must be closed by hand.
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto upload = std::make_shared<Upload>();
    upload->fd = fd;
    upload->size = status.st_size;
    upload->modified = status.st_mtim;
    upload->local = localPath;
    return upload;
}

constexpr size_t kLongestToken = 2048;

bool isProtocolToken(std::string_view text) {
    // The bounds leave out the space (0x20) and DEL (0x7f). Bytes from 0x80 up fail whether char
    // is signed (negative) or unsigned (too large).
    return !text.empty() && text.size() <= kLongestToken &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

HttpResult postUpload(HttpRequest request, const std::shared_ptr<Upload>& upload) {
    request.fileDescriptor = upload->fd;
    // The sent count covers this request alone, so the offset is added: 1,000 bytes sent of a
    // region starting at 4,000,000 reports 4,001,000.
    const int64_t offset = request.fileOffset;
    const HttpTransfer transfer{
        [upload] { return upload->cancelled.load(); },
        [upload, offset](int64_t sent) { reportProgress(upload, offset + sent); }};
    return post(request, &transfer);
}

std::shared_ptr<DBMetadata> metadataFromAnswer(std::string_view body, const char* pathName,
                                               const char* sizeName) {
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    // contains() has to come first, because operator[] on a const object is undefined for a
    // missing key.
    if (!json.is_object() || !json.contains(pathName) || !json[pathName].is_string())
        return nullptr;
    auto metadata = std::make_shared<DBMetadata>();
    metadata->path = json[pathName].get<std::string>();
    // Size and "rev" are optional: a missing or wrongly typed one leaves 0 or an empty string, and
    // the upload still counts as stored.
    if (json.contains(sizeName) && json[sizeName].is_number_integer())
        metadata->totalBytes = json[sizeName].get<int64_t>();
    if (json.contains("rev") && json["rev"].is_string())
        metadata->rev = json["rev"].get<std::string>();
    return metadata;
}

void finishUpload(const std::shared_ptr<Upload>& upload, std::shared_ptr<DBMetadata> metadata,
                  const std::optional<std::string>& refusedUserId) {
    postToUpload(upload, [upload, metadata, refusedUserId](const auto& client) {
        if (metadata) {
            const SEL sel = selector<"restClient:uploadedFile:from:metadata:">();
            if (id delegate = client->delegate(); delegate && respondsToSelector(delegate, sel))
                msgSend(delegate, sel, id(client), metadata->path, upload->local, id(metadata));
            return;
        }
        // A refused user produces two callbacks, the session's and then the client's, so a
        // transfer delegate hears of the failure either way.
        if (refusedUserId) {
            const SEL sel = selector<"sessionDidReceiveAuthorizationFailure:userId:">();
            auto session = client->session();
            if (id delegate = session ? session->delegate() : nullptr;
                delegate && respondsToSelector(delegate, sel))
                msgSend(delegate, sel, id(session), *refusedUserId);
        }
        client->reportFailure();
    });
}

std::string remotePath(const std::string& folder, const std::string& name) {
    // "/Photos" and "/Photos/" with "a.jpg" both give "/Photos/a.jpg"; an empty folder gives
    // "/a.jpg".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace cloud
