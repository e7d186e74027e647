#include "platform/cloud/dropbox_v1_rest_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <thread>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_v1_session.h"
#include "platform/foundation/objects/error.h"
#include "platform/foundation/url_encoding.h"

// One upload, shared by the client and its worker thread; the thread owns the file.
struct DropboxV1RestClient::Transfer {
    std::atomic<bool> cancelled{false};
    int fd = -1;
    int64_t size = 0;
    std::string url;
    std::string authorization;
    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

using Transfer = DropboxV1RestClient::Transfer;

// What the worker thread found out.
struct Outcome {
    long status = 0;
    bool transferred = false;
    std::string body;
};

std::string escaped(const std::string& text) {
    char* value = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result = value ? value : "";
    curl_free(value);
    return result;
}

size_t readBody(char* buffer, size_t size, size_t count, void* data) {
    auto* transfer = static_cast<Transfer*>(data);
    if (transfer->cancelled) return CURL_READFUNC_ABORT;
    const ssize_t got = ::read(transfer->fd, buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

size_t keepAnswer(char* data, size_t size, size_t count, void* answer) {
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

// Posts `work` to the UI thread; it runs only while the client lives and has not cancelled.
template <class Work>
void onUIThread(const std::weak_ptr<objc_object>& client, const std::shared_ptr<Transfer>& transfer,
                Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client, transfer, work = std::move(work)] {
            if (transfer->cancelled) return;
            if (auto alive = client.lock()) work(alive);
        },
        Qt::QueuedConnection);
}

struct ProgressState {
    std::shared_ptr<Transfer> transfer;
    std::function<void(double)> report;
    double lastReported = -1;
};

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* state = static_cast<ProgressState*>(data);
    if (state->transfer->cancelled) return 1;
    const int64_t size = state->transfer->size;
    const double progress = size > 0 ? std::min(1.0, double(sent) / double(size)) : 1.0;
    // A few dozen updates per upload are enough for a ring.
    if (progress - state->lastReported >= 0.02 || (progress == 1.0 && state->lastReported < 1)) {
        state->lastReported = progress;
        state->report(progress);
    }
    return 0;
}

Outcome runUpload(Transfer& transfer, ProgressState& progress) {
    Outcome outcome;
    CURL* curl = curl_easy_init();
    if (!curl) return outcome;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: " + transfer.authorization).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &outcome.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // An answer that stops moving for a minute is a failed upload, not a stuck overlay.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    outcome.transferred = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

std::shared_ptr<DBMetadata> metadataFrom(const std::string& body) {
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string()) return nullptr;
    auto metadata = std::make_shared<DBMetadata>();
    metadata->path = json["path"].get<std::string>();
    if (json.contains("bytes") && json["bytes"].is_number_integer())
        metadata->totalBytes = json["bytes"].get<int64_t>();
    if (json.contains("rev") && json["rev"].is_string())
        metadata->rev = json["rev"].get<std::string>();
    return metadata;
}

std::string remotePath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

// ---- DBMetadata

Class* DBMetadata::objcClass() {
    static Class* const cls = objc_defineClass("DBMetadata", objc_getClass("NSObject"));
    return cls;
}

DBMetadata::DBMetadata() { object_setClass(this, objcClass()); }

// ---- DropboxV1RestClient

DropboxV1RestClient::DropboxV1RestClient(std::shared_ptr<DropboxV1Session> session)
    : DBRestClient(session), v1Session_(std::move(session)) {}

DropboxV1RestClient::~DropboxV1RestClient() {
    if (transfer_) transfer_->cancelled = true;
}

void DropboxV1RestClient::uploadFile(const std::string& filename, const std::string& toPath,
                                     const std::optional<std::string>& parentRevision,
                                     const std::string& localPath) {
    if (transfer_) transfer_->cancelled = true;
    transfer_.reset();
    // Non-blocking, so that a FIFO named here cannot hold the UI thread.
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        reportFailure();
        return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->fd = fd;
    transfer->size = status.st_size;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const auto account = v1Session_->account();
    const std::string& base = v1Session_->addresses().content;
    if (!account || !cloud::isAcceptedBaseURL(base) || filename.empty()) {
        reportFailure();
        return;
    }
    const std::string remote = remotePath(toPath, filename);
    std::string url = base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/1/files_put/" + v1Session_->root() + foundation::percentEncodedPath(remote) +
           "?overwrite=false";
    if (parentRevision) url += "&parent_rev=" + escaped(*parentRevision);
    transfer->url = url;
    transfer->authorization =
        "OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", "
        "oauth_consumer_key=\"" +
        escaped(v1Session_->appKey()) + "\", oauth_token=\"" + escaped(account->second.token) +
        "\", oauth_signature=\"" + escaped(v1Session_->appSecret()) + "&" +
        escaped(account->second.tokenSecret) + "\"";
    transfer_ = transfer;

    const std::weak_ptr<objc_object> client = weak_from_this();
    const std::string userId = account->first;
    std::thread([transfer, client, userId, remote, localPath] {
        ProgressState progress{
            transfer, [&](double fraction) {
                onUIThread(client, transfer, [=](const id& self) {
                    auto rest = std::static_pointer_cast<DBRestClient>(self);
                    const SEL sel = selector<"restClient:uploadProgress:forFile:from:">();
                    if (id delegate = rest->delegate();
                        delegate && respondsToSelector(delegate, sel))
                        msgSend(delegate, sel, self, fraction, remote, localPath);
                });
            }};
        const Outcome outcome = runUpload(*transfer, progress);
        onUIThread(client, transfer, [=](const id& self) {
            auto rest = std::static_pointer_cast<DropboxV1RestClient>(self);
            auto metadata =
                outcome.transferred && outcome.status == 200 ? metadataFrom(outcome.body) : nullptr;
            if (metadata) {
                const SEL sel = selector<"restClient:uploadedFile:from:metadata:">();
                if (id delegate = rest->delegate(); delegate && respondsToSelector(delegate, sel))
                    msgSend(delegate, sel, self, metadata->path, localPath, id(metadata));
                return;
            }
            if (outcome.status == 401) {
                const SEL sel = selector<"sessionDidReceiveAuthorizationFailure:userId:">();
                auto session = rest->session();
                if (id delegate = session ? session->delegate() : nullptr;
                    delegate && respondsToSelector(delegate, sel))
                    msgSend(delegate, sel, id(session), userId);
            }
            rest->reportFailure();
        });
    }).detach();
}
