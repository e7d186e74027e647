#include "platform/cloud/dropbox_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_session.h"
#include "platform/foundation/objects/error.h"

// ---- DBMetadata

Class* DBMetadata::objcClass() {
    static Class* const cls = objc_defineClass("DBMetadata", objc_getClass("NSObject"));
    return cls;
}

DBMetadata::DBMetadata() { object_setClass(this, objcClass()); }

namespace cloud {

namespace {

constexpr size_t kLongestToken = 2048;

std::mutex boundsMutex;
HttpBounds bounds;

// One request as libcurl's callbacks see it.
struct Exchange {
    const HttpRequest& request;
    std::shared_ptr<Upload> upload;
    HttpAnswer& answer;
    HttpBounds bounds;
    int64_t length = 0;  // of the body
    int64_t bodyAt = 0;
    // When the last byte of the body went out: the answer's wait starts.
    std::optional<std::chrono::steady_clock::time_point> bodySent;
};

// Where a request may go: an https address, or an http one on a loopback host; and whether its
// host is a loopback one.
struct Destination {
    bool allowed = false;
    bool loopback = false;
};

Destination destinationOf(const std::string& url) {
    Destination destination;
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        // The base address rule knows which hosts are loopback ones.
        destination.loopback = isAcceptedBaseURL(std::string("http://") + host);
        destination.allowed = std::string_view(scheme) == "https" ||
                              (std::string_view(scheme) == "http" && destination.loopback);
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return destination;
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

size_t readBody(char* buffer, size_t size, size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    const HttpRequest& request = exchange->request;
    if (exchange->upload && exchange->upload->cancelled) return CURL_READFUNC_ABORT;
    if (request.fileLength < 0) {
        const size_t n = std::min(size * count, request.body.size() - size_t(exchange->bodyAt));
        std::copy_n(request.body.data() + exchange->bodyAt, n, buffer);
        exchange->bodyAt += int64_t(n);
        return n;
    }
    const int64_t left = request.fileLength - exchange->bodyAt;
    const size_t wanted = size_t(std::min<int64_t>(int64_t(size * count), left));
    // pread, so that a request sent again starts from its own region.
    const ssize_t got =
        ::pread(exchange->upload->fd, buffer, wanted, off_t(request.fileOffset + exchange->bodyAt));
    if (got < 0) return CURL_READFUNC_ABORT;
    exchange->bodyAt += got;
    return size_t(got);
}

size_t keepAnswer(char* data, size_t size, size_t count, void* exchangeData) {
    auto* exchange = static_cast<Exchange*>(exchangeData);
    std::string& body = exchange->answer.body;
    // Past the cap the call fails (a short count is a write error to libcurl).
    if (size * count > exchange->bounds.answerBytes - body.size()) return 0;
    body.append(data, size * count);
    return size * count;
}

size_t readHeader(char* data, size_t size, size_t count, void* answer) {
    const std::string line(data, size * count);
    static constexpr std::string_view kRetryAfter = "retry-after:";
    if (line.size() > kRetryAfter.size() &&
        std::equal(kRetryAfter.begin(), kRetryAfter.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        char* end = nullptr;
        const long seconds = std::strtol(line.c_str() + kRetryAfter.size(), &end, 10);
        if (end != line.c_str() + kRetryAfter.size() && seconds >= 0)
            static_cast<HttpAnswer*>(answer)->retryAfter = seconds;
    }
    return size * count;
}

void postToUpload(const std::shared_ptr<Upload>& upload,
                  std::function<void(const std::shared_ptr<DBRestClient>&)> work) {
    onUIThread([upload, work = std::move(work)] {
        if (upload->cancelled) return;
        if (auto client = std::static_pointer_cast<DBRestClient>(upload->client.lock()))
            work(client);
    });
}

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* exchange = static_cast<Exchange*>(data);
    // libcurl calls back at least once a second while it waits, so a dripping answer ends here.
    const auto now = std::chrono::steady_clock::now();
    if (!exchange->bodySent && sent >= exchange->length) exchange->bodySent = now;
    if (exchange->bodySent && now - *exchange->bodySent > exchange->bounds.answerWait) return 1;
    const std::shared_ptr<Upload>& upload = exchange->upload;
    if (!upload) return 0;
    if (upload->cancelled) return 1;
    if (exchange->request.fileLength < 0) return 0;
    const double progress =
        upload->size > 0
            ? std::min(1.0, double(exchange->request.fileOffset + sent) / double(upload->size))
            : 1.0;
    // A few dozen updates per upload are enough for a ring.
    if (progress - upload->lastReported >= 0.02 || (progress == 1.0 && upload->lastReported < 1)) {
        upload->lastReported = progress;
        postToUpload(upload, [upload, progress](const auto& client) {
            const SEL sel = selector<"restClient:uploadProgress:forFile:from:">();
            if (id delegate = client->delegate(); delegate && respondsToSelector(delegate, sel))
                msgSend(delegate, sel, id(client), progress, upload->remote, upload->local);
        });
    }
    return 0;
}

}  // namespace

Upload::~Upload() {
    if (fd >= 0) ::close(fd);
}

bool Upload::unchanged() const {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_size == size &&
           status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec;
}

std::string Upload::openedPath() const {
    std::string path(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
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
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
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

bool isProtocolToken(std::string_view text) {
    return !text.empty() && text.size() <= kLongestToken &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

HttpBounds httpBounds() {
    std::lock_guard lock(boundsMutex);
    return bounds;
}

void setHttpBounds(const HttpBounds& newBounds) {
    std::lock_guard lock(boundsMutex);
    bounds = newBounds;
}

HttpAnswer post(const HttpRequest& request, const std::shared_ptr<Upload>& upload) {
    HttpAnswer answer;
    const Destination destination = destinationOf(request.url);
    if (!destination.allowed ||
        std::any_of(request.headers.begin(), request.headers.end(),
                    [](const std::string& header) { return hasControlCharacter(header); }))
        return answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;
    const int64_t length =
        request.fileLength >= 0 ? request.fileLength : int64_t(request.body.size());
    Exchange exchange{request, upload, answer, httpBounds(), length, 0, std::nullopt};
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The bearer token of a loopback service is no proxy's business.
    if (destination.loopback) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // An answer that stops moving for a minute is a failed upload, not a stuck overlay.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!upload) curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    answer.transferred = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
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

void onUIThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
        body += (body.empty() ? "" : "&") + name + "=" + (escaped ? escaped : "");
        curl_free(escaped);
    }
    return body;
}

std::string tokenRequestBody(std::vector<std::pair<std::string, std::string>> grant,
                             const std::string& appKey, const std::string& appSecret) {
    grant.emplace_back("client_id", appKey);
    if (!appSecret.empty()) grant.emplace_back("client_secret", appSecret);
    return formBody(grant);
}

std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string remotePath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace cloud
