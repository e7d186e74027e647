/*
 * Uploads one opened file to Dropbox on a detached worker thread and reports the outcome through
 * cloud::finishUpload. uploadOpenedFile copies what the thread needs into a Job, so the thread
 * reads neither the client nor the session. The thread picks a single content call or an upload
 * session by file size; both send through call(), which refreshes a refused token and waits out a
 * busy service. Client and worker share the cloud::Upload, whose cancelled flag the client sets
 * and the worker polls.
 */
#include "platform/cloud/dropbox_v2_rest_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/foundation/objects/run_loop.h"

namespace {

// Counted afresh in each call(), so one chunk may be sent four times on 429 or 503 answers and the
// next chunk starts again from zero.
constexpr int kMaxWaits = 3;

// What an upload's worker thread knows; the session is not touched off the UI thread.
struct Job {
    std::shared_ptr<cloud::Upload> upload;
    std::weak_ptr<DropboxV2Session> session;
    std::string content;
    cloud::OAuth2Client tokenClient;
    std::string userId;
    std::string accessToken;
    std::string refreshToken;
    long longestWait = 0;  // of a Retry-After, in seconds
    bool refreshed = false;
    bool refused = false;  // the service refuses this account
};

// The Dropbox-API-Arg header's value: JSON with everything outside printable ASCII escaped.
std::string apiArg(const nlohmann::json& arg) {
    std::string text = arg.dump(-1, ' ', true);
    // post() refuses a header that holds a DEL. The replacement contains none, so searching on
    // from the same position comes to an end.
    for (size_t at = text.find('\x7f'); at != std::string::npos; at = text.find('\x7f', at))
        text.replace(at, 1, "\\u007f");
    return text;
}

// Sleeps in 20 ms steps, so that a cancel during a long wait is noticed almost at once.
void pause(const cloud::Upload& upload, long seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!upload.cancelled && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A new access token from the refresh token; false when there is none (`job.refused` says
// whether the service refused it).
bool refresh(Job& job) {
    const cloud::TokenResult tokens = cloud::refreshAccessToken(job.tokenClient, job.refreshToken);
    if (!tokens) {
        job.refused = tokens.error().refused;
        return false;
    }
    job.accessToken = tokens->accessToken;
    // The closure holds copies because it may run after the worker's Job is gone. The upload goes
    // on with the new token without waiting for it to be stored.
    performOnMainThread([session = job.session, userId = job.userId, token = job.accessToken] {
        if (auto alive = session.lock()) alive->keepAccessToken(userId, token);
    });
    return true;
}

// One content call with the file region [offset, offset + length) as its body; its answer, if
// the upload was not cancelled and the account not refused.
cloud::HttpResult call(Job& job, const std::string& endpoint, const nlohmann::json& arg,
                       int64_t offset, int64_t length) {
    // At most one refresh and kMaxWaits waits lead back here, so the loop ends. The request is
    // rebuilt each time because a refresh changes the token in its header.
    for (int waits = 0;;) {
        cloud::HttpRequest request;
        request.url = job.content + endpoint;
        request.headers = {"Authorization: Bearer " + job.accessToken,
                           "Dropbox-API-Arg: " + apiArg(arg),
                           "Content-Type: application/octet-stream"};
        request.fileOffset = offset;
        request.fileLength = length;
        cloud::HttpResult answer = cloud::postUpload(request, job.upload);
        // A cancel outranks whatever answer came, so no refresh or resend follows it.
        if (job.upload->cancelled) return std::unexpected("cancelled");
        if (!answer) return answer;
        if (answer->status == 401) {
            // Once per upload: a token refused right after its refresh is the account's refusal.
            if (job.refreshed) {
                job.refused = true;
                return std::unexpected("the service refuses the account's fresh token");
            }
            job.refreshed = true;
            if (!refresh(job)) return std::unexpected("the access token could not be refreshed");
            continue;
        }
        if ((answer->status == 429 || answer->status == 503) && waits < kMaxWaits) {
            ++waits;
            // With a longest wait of 30, a Retry-After of 120 waits 30 seconds and a missing one
            // waits 1.
            pause(*job.upload, std::clamp(answer->retryAfter.value_or(1), 0L, job.longestWait));
            continue;
        }
        return answer;
    }
}

// The answer's body when it is a 200, else none.
std::optional<std::string> success(const cloud::HttpResult& answer) {
    if (!answer || answer->status != 200) return std::nullopt;
    return answer->body;
}

// Sends the file through an upload session; the finish call's answer.
std::optional<std::string> uploadInChunks(Job& job, const nlohmann::json& commit,
                                          int64_t chunkSize) {
    // The start call carries the first chunk, the appends the middle ones, and the finish call the
    // rest together with the commit. With 8 MiB chunks, a 155 MiB file sends 8, then 18 appends up
    // to offset 152, then the last 3.
    const int64_t size = job.upload->size;
    const auto startBody =
        success(call(job, "/2/files/upload_session/start", {{"close", false}}, 0, chunkSize));
    if (!startBody) return std::nullopt;
    // Parsing without exceptions turns malformed JSON into a value that is no object; an exception
    // leaving the detached thread would end the program.
    const nlohmann::json started = nlohmann::json::parse(*startBody, nullptr, false);
    if (!started.is_object() || !started.contains("session_id") ||
        !started["session_id"].is_string() ||
        !cloud::isProtocolToken(started["session_id"].get<std::string>()))
        return std::nullopt;
    const std::string sessionId = started["session_id"].get<std::string>();
    int64_t offset = chunkSize;
    for (; size - offset > chunkSize; offset += chunkSize) {
        const nlohmann::json cursor = {{"session_id", sessionId}, {"offset", offset}};
        if (!success(call(job, "/2/files/upload_session/append_v2",
                          {{"cursor", cursor}, {"close", false}}, offset, chunkSize)))
            return std::nullopt;
    }
    // A file that changed while it went is not committed.
    if (!job.upload->unchanged()) return std::nullopt;
    const nlohmann::json cursor = {{"session_id", sessionId}, {"offset", offset}};
    return success(call(job, "/2/files/upload_session/finish",
                        {{"cursor", cursor}, {"commit", commit}}, offset, size - offset));
}

}  // namespace

DropboxV2RestClient::DropboxV2RestClient(std::shared_ptr<DropboxV2Session> session)
    : DBRestClient(session), v2Session_(std::move(session)) {}

DropboxV2RestClient::~DropboxV2RestClient() {
    // Only raises the flag and does not wait: the worker shares ownership of the upload and can
    // outlive this client.
    if (upload_) upload_->cancelled = true;
}

void DropboxV2RestClient::setChunking(int64_t singleUploadLimit, int64_t chunkSize) {
    singleUploadLimit_ = singleUploadLimit;
    // A chunk of zero bytes would never advance the append loop. A running upload keeps the sizes
    // it started with.
    chunkSize_ = std::max<int64_t>(1, chunkSize);
}

void DropboxV2RestClient::uploadOpenedFile(const std::string& filename, const std::string& toPath,
                                           const std::optional<std::string>&,
                                           std::shared_ptr<cloud::Upload> upload) {
    if (upload_) upload_->cancelled = true;
    upload_.reset();
    const auto account = v2Session_->account();
    const DropboxAddresses& addresses = v2Session_->addresses();
    // The API base is checked as well as the content base, because a token refresh during the
    // upload sends the app's credentials there.
    if (!upload || !account || !cloud::isAcceptedBaseURL(addresses.content) ||
        !cloud::isAcceptedBaseURL(addresses.api) || filename.empty()) {
        reportFailure();
        return;
    }
    // Weak, since this client owns the upload through upload_ and a strong reference back would
    // keep both alive.
    upload->client = weak_from_this();
    upload->remote = cloud::remotePath(toPath, filename);
    upload_ = upload;
    Job job{upload,
            v2Session_,
            cloud::trimmedBase(addresses.content),
            v2Session_->tokenClient(),
            account->first,
            account->second.accessToken,
            account->second.refreshToken,
            longestRetryWait_};
    std::thread([job = std::move(job), singleLimit = singleUploadLimit_,
                 chunkSize = chunkSize_]() mutable {
        const nlohmann::json commit = {
            {"path", job.upload->remote}, {"mode", "add"}, {"autorename", true}};
        const auto stored =
            job.upload->size > singleLimit
                ? uploadInChunks(job, commit, chunkSize)
                : success(call(job, "/2/files/upload", commit, 0, job.upload->size));
        // The file is read while it is sent, so even a 200 counts as a failure when the file has
        // changed since. The user id goes along only when the service refused the account.
        cloud::finishUpload(job.upload,
                            stored && job.upload->unchanged()
                                ? cloud::metadataFromAnswer(*stored, "path_display", "size")
                                : nullptr,
                            job.refused ? std::optional(job.userId) : std::nullopt);
    }).detach();
}
