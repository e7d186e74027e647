#pragma once
// The transfer client of version 2 of the Dropbox API: uploads one file at a time, on a worker
// thread, into "/<name>" with mode "add" and autorename (a taken name is kept and the new file
// stored beside it). A file up to the single-upload limit (150 MiB) goes in one
// "POST <content base>/2/files/upload"; a larger one through an upload session (start, append,
// finish) in chunks read from the file as they are sent, so memory does not grow with the file.
// The call's arguments travel as JSON in the Dropbox-API-Arg header, non-ASCII escaped.
//
// An access token the service refuses (401) is refreshed once with the refresh token, kept, and
// the call sent again, with no callback; a refused refresh (or a fresh token refused) sends the
// session delegate "sessionDidReceiveAuthorizationFailure:userId:" before the failure callback.
// A 429 or 503 is sent again after its Retry-After (1 second without one, kLongestRetryWait at
// most), up to 3 times. Any other error answer (JSON with an "error_summary") ends in the failure
// callback. Callbacks, cancelling and what fails at once are as in DropboxV1RestClient.

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/dropbox_session.h"
#include "platform/cloud/dropbox_transfer.h"

class DropboxV2Session;

class DropboxV2RestClient : public DBRestClient {
  public:
    explicit DropboxV2RestClient(std::shared_ptr<DropboxV2Session> session);
    ~DropboxV2RestClient() override;

    static constexpr int64_t kSingleUploadLimit = 150 * 1024 * 1024;
    static constexpr int64_t kChunkSize = 8 * 1024 * 1024;

    void uploadOpenedFile(const std::string& filename, const std::string& toPath,
                          const std::optional<std::string>& parentRevision,
                          std::shared_ptr<cloud::Upload> file) override;

    static constexpr long kLongestRetryWait = 30;  // seconds

    // Files larger than `singleUploadLimit` go through a session in chunks of `chunkSize`.
    void setChunking(int64_t singleUploadLimit, int64_t chunkSize);
    // A Retry-After is waited `seconds` at most.
    void setLongestRetryWait(long seconds) { longestRetryWait_ = seconds; }

  private:
    std::shared_ptr<DropboxV2Session> v2Session_;
    std::shared_ptr<cloud::Upload> upload_;
    int64_t singleUploadLimit_ = kSingleUploadLimit;
    int64_t chunkSize_ = kChunkSize;
    long longestRetryWait_ = kLongestRetryWait;
};
