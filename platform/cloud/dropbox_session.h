#pragma once
// The cloud client as the settings application calls it: the session, which holds the linked
// Dropbox accounts and the authorisation flow, and the transfer client, which uploads a file
// for the linked account. Both report to their delegates by selector, on the UI thread:
//
// Session delegate: "sessionDidReceiveAuthorizationFailure:userId:" (id session,
// std::string userId), when the service refuses a linked user's credentials.
// Transfer delegate: "restClient:uploadedFile:from:metadata:" (id client, std::string remote,
// std::string local, id metadata), "restClient:uploadProgress:forFile:from:" (id client,
// double progress, std::string remote, std::string local) and
// "restClient:uploadFileFailedWithError:" (id client, id error).
//
// DBSession itself is never linked, claims no call-back URL, and says in an alert that linking is
// not available; DBRestClient fails every upload at once. session_factory.h makes the session
// of the deployment's protocol.

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime.h"

// The access root of an application that sees only its own folder in the user's Dropbox.
inline constexpr const char* kDBRootAppFolder = "sandbox";

class DBRestClient;
namespace cloud {
struct Upload;
}

class DBSession : public objc_object {
  public:
    static Class* objcClass();
    DBSession(std::string appKey, std::string appSecret, std::string root);
    ~DBSession() override;

    // The session every caller uses.
    static std::shared_ptr<DBSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DBSession> session);

    const std::string& appKey() const { return appKey_; }
    const std::string& root() const { return root_; }
    // Not kept alive.
    id delegate() const { return delegate_.lock(); }
    void setDelegate(const id& delegate) { delegate_ = delegate; }

    // Whether at least one account's credentials are stored.
    virtual bool isLinked();
    // Claims the client's own call-back URLs ("db-<app key>://1/..."): true for those it took.
    virtual bool handleOpenURL(const std::string& url);
    // Starts the authorisation flow over `controller`; the outcome comes back as a call-back
    // URL.
    virtual void linkFromController(const id& controller);
    // The same for one user.
    virtual void linkUserIdFromController(const std::string& userId, const id& controller);
    // Removes every stored account.
    virtual void unlinkAll();
    // A new transfer client bound to this session's linked account.
    virtual std::shared_ptr<DBRestClient> makeRestClient();

  protected:
    const std::string& appSecret() const { return appSecret_; }

    // Why a link cannot go on, as the person is told.
    enum class LinkProblem { UnknownProtocol, NoSecretStore, UnsafeSignInAddress, NoBrowser };
    // Says `problem` in an alert; every text the sessions show is there.
    static void showLinkProblem(LinkProblem problem);

  private:
    std::string appKey_;
    std::string appSecret_;
    std::string root_;
    std::weak_ptr<objc_object> delegate_;
};

class DBRestClient : public objc_object {
  public:
    static Class* objcClass();
    explicit DBRestClient(std::shared_ptr<DBSession> session);
    ~DBRestClient() override;

    // Not kept alive.
    id delegate() const { return delegate_.lock(); }
    void setDelegate(const id& delegate) { delegate_ = delegate; }
    std::shared_ptr<DBSession> session() const { return session_; }

    // Uploads the file at `localPath` as `filename` into the remote folder `toPath`, replacing
    // the revision `parentRevision` (none: never overwrite). Reports through the delegate;
    // a local path that names nothing or a folder fails at once, inside this call.
    void uploadFile(const std::string& filename, const std::string& toPath,
                    const std::optional<std::string>& parentRevision, const std::string& localPath);
    // The same for a file the caller has opened (cloud::openUpload), so that what is sent is
    // the very file the caller looked at; none fails at once. A file whose size or modification
    // time changed by the end of its upload fails.
    virtual void uploadOpenedFile(const std::string& filename, const std::string& toPath,
                                  const std::optional<std::string>& parentRevision,
                                  std::shared_ptr<cloud::Upload> file);

    // Sends the failure callback to the delegate.
    void reportFailure();

  private:
    std::shared_ptr<DBSession> session_;
    std::weak_ptr<objc_object> delegate_;
};
