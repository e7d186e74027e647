/*
 * Sends one file to the version 1 service. The calling thread checks the input and builds the
 * signed request, then a detached thread posts it and hands the outcome to finishUpload(). Client
 * and worker share the Upload, whose cancelled flag is how the client stops the transfer.
 */
#include "platform/cloud/dropbox_v1_rest_client.h"

#include <thread>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_v1_session.h"
#include "platform/foundation/url_encoding.h"

namespace {

// OAuth 1.0 encodes its parameters as query values are.
std::string escaped(const std::string& text) { return foundation::percentEncodedQueryValue(text); }

}  // namespace

// The base is initialised first and copies the pointer, so moving it into the member afterwards is
// in order.
DropboxV1RestClient::DropboxV1RestClient(std::shared_ptr<DropboxV1Session> session)
    : DBRestClient(session), v1Session_(std::move(session)) {}

DropboxV1RestClient::~DropboxV1RestClient() {
    if (upload_) upload_->cancelled = true;
}

void DropboxV1RestClient::uploadOpenedFile(const std::string& filename, const std::string& toPath,
                                           const std::optional<std::string>& parentRevision,
                                           std::shared_ptr<cloud::Upload> upload) {
    // Happens before the checks below, so even a call that then fails ends the previous upload.
    if (upload_) upload_->cancelled = true;
    upload_.reset();
    const auto account = v1Session_->account();
    const std::string& base = v1Session_->addresses().content;
    if (!upload || !account || !cloud::isAcceptedBaseURL(base) || filename.empty()) {
        reportFailure();
        return;
    }
    // Has to be set before the thread starts, since callbacks find the client through it.
    upload->client = weak_from_this();
    upload->remote = cloud::remotePath(toPath, filename);
    cloud::HttpRequest request;
    // The path follows the root directly, so a non-empty `toPath` must begin with "/".
    request.url = cloud::trimmedBase(base) + "/1/files_put/" + v1Session_->root() +
                  foundation::percentEncodedPath(upload->remote) + "?overwrite=false";
    if (parentRevision) request.url += "&parent_rev=" + escaped(*parentRevision);
    // A PLAINTEXT signature is the two secrets joined by "&"; each is escaped first so that its
    // own characters cannot be taken for the separator.
    request.headers = {
        "Authorization: OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", "
        "oauth_consumer_key=\"" +
            escaped(v1Session_->appKey()) + "\", oauth_token=\"" + escaped(account->second.token) +
            "\", oauth_signature=\"" + escaped(v1Session_->appSecret()) + "&" +
            escaped(account->second.tokenSecret) + "\"",
        "Content-Type: application/octet-stream"};
    request.fileLength = upload->size;
    upload_ = upload;
    // Captures copies and not `this`, because the client may be destroyed while the detached
    // thread runs.
    std::thread([upload, request, userId = account->first] {
        const cloud::HttpResult answer = cloud::postUpload(request, upload);
        // A 200 answer still ends as a failure if the file changed while it was being sent.
        auto metadata = answer && answer->status == 200 && upload->unchanged()
                            ? cloud::metadataFromAnswer(answer->body, "path", "bytes")
                            : nullptr;
        cloud::finishUpload(upload, metadata,
                            answer && answer->status == 401 ? std::optional(userId) : std::nullopt);
    }).detach();
}
