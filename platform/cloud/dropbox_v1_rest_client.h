#pragma once
// The transfer client of version 1 of the Dropbox API: uploads one file at a time by
// "POST <content base>/1/files_put/<root>/<path>?overwrite=false" with the file's bytes as the
// body, signed with OAuth 1.0 PLAINTEXT in the Authorization header. The transfer runs on a
// worker thread (libcurl); progress, the stored file's metadata or the failure come back to the
// delegate on the UI thread (the Qt application's). Releasing the client cancels its transfer
// and no callback comes after. What is not a regular file, an unlinked session and a base
// address that is not accepted fail at once, inside the upload call. A 401 answer sends the session
// delegate "sessionDidReceiveAuthorizationFailure:userId:" before the failure callback.

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/dropbox_session.h"
#include "platform/cloud/dropbox_transfer.h"

class DropboxV1Session;

class DropboxV1RestClient : public DBRestClient {
  public:
    explicit DropboxV1RestClient(std::shared_ptr<DropboxV1Session> session);
    ~DropboxV1RestClient() override;

    void uploadOpenedFile(const std::string& filename, const std::string& toPath,
                          const std::optional<std::string>& parentRevision,
                          std::shared_ptr<cloud::Upload> file) override;

  private:
    std::shared_ptr<DropboxV1Session> v1Session_;
    std::shared_ptr<cloud::Upload> upload_;
};
