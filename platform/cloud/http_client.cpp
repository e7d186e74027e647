/*
 * Sends blocking HTTP POSTs through libcurl and returns the whole answer or the reason there is
 * none. post() checks the address and the headers before it opens a handle, then places an
 * Exchange on its stack that the body, answer and progress callbacks work on until the transfer
 * ends. Those callbacks supply the body from memory or a file region, cap the answer's size and
 * stop a cancelled or overdue call. The bounds are shared by the process under a mutex, and each
 * request works with its own copy.
 */
#include "platform/cloud/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/cloud/dropbox_link.h"
#include "platform/foundation/url_encoding.h"

namespace cloud {

namespace {

std::mutex boundsMutex;
HttpBounds bounds;

// One request as libcurl's callbacks see it.
struct Exchange {
    // References suffice because post() keeps what they name alive until curl_easy_perform
    // returns.
    const HttpRequest& request;
    const HttpTransfer* transfer;
    HttpAnswer& answer;
    HttpBounds bounds;
    int64_t length = 0;  // of the body
    // Counts the body bytes already handed to libcurl, from the start of the body and not of the
    // file.
    int64_t bodyAt = 0;
    // When the last byte of the body went out: the answer's wait starts.
    std::optional<std::chrono::steady_clock::time_point> bodySent;

    bool cancelled() const { return transfer && transfer->cancelled && transfer->cancelled(); }
};

// Where a request may go: an https address, or an http one on a loopback host; and whether its
// host is a loopback one.
struct Destination {
    bool allowed = false;
    bool loopback = false;
};

Destination destinationOf(const std::string& url) {
    // Both flags stay false when the address does not parse, so post() refuses it.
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
    // Both pointers start as null, which curl_free accepts, so a half-parsed address takes the
    // same way out.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return destination;
}

bool hasControlCharacter(std::string_view text) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and would
    // pass for a control character.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

size_t readBody(char* buffer, size_t size, size_t count, void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    const HttpRequest& request = exchange->request;
    if (exchange->cancelled()) return CURL_READFUNC_ABORT;
    if (request.fileLength < 0) {
        const size_t n = std::min(size * count, request.body.size() - size_t(exchange->bodyAt));
        std::copy_n(request.body.data() + exchange->bodyAt, n, buffer);
        exchange->bodyAt += int64_t(n);
        return n;
    }
    // Never reads past the region: with 100000 bytes and a 65536-byte buffer, the first read asks
    // for 65536 and the second for 34464.
    const int64_t left = request.fileLength - exchange->bodyAt;
    const size_t wanted = size_t(std::min<int64_t>(int64_t(size * count), left));
    // pread, so that a request sent again starts from its own region.
    const ssize_t got = ::pread(request.fileDescriptor, buffer, wanted,
                                off_t(request.fileOffset + exchange->bodyAt));
    if (got < 0) return CURL_READFUNC_ABORT;
    exchange->bodyAt += got;
    return size_t(got);
}

size_t keepAnswer(char* data, size_t size, size_t count, void* exchangeData) {
    auto* exchange = static_cast<Exchange*>(exchangeData);
    // The kept body never exceeds the cap, so the subtraction below cannot wrap. With a cap of
    // 262144 and 262000 bytes kept, 144 more fit and 145 fail the call.
    std::string& body = exchange->answer.body;
    // Past the cap the call fails (a short count is a write error to libcurl).
    if (size * count > exchange->bounds.answerBytes - body.size()) return 0;
    body.append(data, size * count);
    return size * count;
}

size_t readHeader(char* data, size_t size, size_t count, void* answer) {
    // libcurl's header data is not null-terminated; the copy gives strtol a string that ends.
    const std::string line(data, size * count);
    static constexpr std::string_view kRetryAfter = "retry-after:";
    if (line.size() > kRetryAfter.size() &&
        std::equal(kRetryAfter.begin(), kRetryAfter.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        char* end = nullptr;
        // "Retry-After: 12" gives 12. The date form begins with a weekday name, so no digits are
        // read, end stays at the start and retryAfter stays empty.
        const long seconds = std::strtol(line.c_str() + kRetryAfter.size(), &end, 10);
        if (end != line.c_str() + kRetryAfter.size() && seconds >= 0)
            static_cast<HttpAnswer*>(answer)->retryAfter = seconds;
    }
    // A header line that is not used must still be reported as taken in full, or libcurl fails the
    // transfer.
    return size * count;
}

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* exchange = static_cast<Exchange*>(data);
    // libcurl calls back at least once a second while it waits, so a dripping answer ends here.
    const auto now = std::chrono::steady_clock::now();
    // An empty body counts as sent at the first call-back, so the wait for its answer starts
    // there.
    if (!exchange->bodySent && sent >= exchange->length) exchange->bodySent = now;
    if (exchange->bodySent && now - *exchange->bodySent > exchange->bounds.answerWait) return 1;
    if (!exchange->transfer) return 0;
    // Checked here as well as in readBody, which is no longer called once the body is out. A
    // non-zero return aborts the transfer.
    if (exchange->cancelled()) return 1;
    if (exchange->request.fileLength >= 0 && exchange->transfer->sent)
        exchange->transfer->sent(int64_t(sent));
    return 0;
}

}  // namespace

HttpBounds httpBounds() {
    std::lock_guard lock(boundsMutex);
    return bounds;
}

void setHttpBounds(const HttpBounds& newBounds) {
    std::lock_guard lock(boundsMutex);
    bounds = newBounds;
}

HttpResult post(const HttpRequest& request, const HttpTransfer* transfer) {
    const Destination destination = destinationOf(request.url);
    if (!destination.allowed)
        return std::unexpected("not sent: " + request.url +
                               " is neither https nor http on a loopback host");
    if (std::any_of(request.headers.begin(), request.headers.end(),
                    [](const std::string& header) { return hasControlCharacter(header); }))
        return std::unexpected("not sent: a header holds a control character");
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected("not sent: libcurl could not start");
    HttpAnswer answer;
    const int64_t length =
        request.fileLength >= 0 ? request.fileLength : int64_t(request.body.size());
    // The bounds are copied here, so a later setHttpBounds does not affect this request.
    Exchange exchange{request, transfer, answer, httpBounds(), length, 0, std::nullopt};
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    // A name without a value removes the header, so libcurl does not hold a large body back for a
    // "100 Continue".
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
    // Progress call-backs are off by default; without this line onProgress would not run and the
    // answer's time bound would be lost.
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
    // An upload's duration depends on the file's size, so only calls without a transfer get a
    // limit on the whole exchange.
    if (!transfer) curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode code = curl_easy_perform(curl);
    // The status must be read before the handle is cleaned up, and the header list must outlive
    // the transfer because libcurl does not copy it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        return std::unexpected(std::string("no answer: ") + curl_easy_strerror(code));
    // An HTTP error such as 401 or 429 also arrives here as an answer; callers must look at its
    // status.
    return answer;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // The separator goes before each field but the first: a=1 and b=2 give "a=1&b=2", and no
        // fields give an empty string.
        body +=
            (body.empty() ? "" : "&") + name + "=" + foundation::percentEncodedQueryValue(value);
    }
    return body;
}

}  // namespace cloud
