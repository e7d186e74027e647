#pragma once
// What the sessions of both Dropbox protocols share: the deployment's base addresses, the
// accounts kept in the desktop's Secret Service (one item per schema and app key, read once on
// first need and kept in memory after), and the nonce of the link in flight, kept in memory only
// and spent by the first call-back that carries it. A protocol's session says which URL to
// open and how to read its call-backs; keeping an account that the Secret Service refuses shows
// "Dropbox Not Linked" and keeps nothing.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/cloud/dropbox_link.h"
#include "platform/cloud/dropbox_session.h"

// Where the service answers; each must pass cloud::isAcceptedBaseURL to be used.
struct DropboxAddresses {
    std::string web;      // sign-in pages
    std::string api;      // account and token calls
    std::string content;  // file transfers
};

// One account's credentials by name (each protocol names its own).
using DropboxCredentials = std::map<std::string, std::string>;

class DropboxLinkedSession : public DBSession {
  public:
    DropboxLinkedSession(std::string appKey, std::string appSecret, std::string root,
                         DropboxAddresses addresses, std::string secretSchema);

    bool isLinked() override;
    void linkFromController(const id& controller) override;
    void unlinkAll() override;

    const DropboxAddresses& addresses() const { return addresses_; }
    // The stored credentials of `userId`, or of any linked user when `userId` is empty.
    std::optional<std::pair<std::string, DropboxCredentials>> credentials(
        const std::string& userId = {});
    // Keeps `credentials` for `userId` in the Secret Service; when that fails, the earlier ones
    // stay, an alert says so (unless `quietly`) and the answer is false.
    bool keepCredentials(const std::string& userId, const DropboxCredentials& credentials,
                         bool quietly = false);

  protected:
    // A fresh nonce for a new link, replacing any earlier one.
    const std::string& startNonce();
    // Whether the call-back's state is the nonce in flight, compared in constant time.
    bool carriesNonce(const cloud::LinkCallback& callback) const;
    // The same; a match spends it.
    bool spendNonce(const cloud::LinkCallback& callback);
    // Whether a link waits for its answer.
    bool linkPending() const { return nonce_.has_value(); }
    // Opens `appURL` when some application handles it (none given: skipped), else `webURL` in
    // the desktop's browser when the web base address is safe; says in an alert why not and
    // forgets the nonce when neither opens.
    void openSignIn(const std::string& appURL, const std::string& webURL);

  private:
    std::map<std::string, DropboxCredentials>& accounts();

    DropboxAddresses addresses_;
    std::string secretSchema_;
    std::optional<std::map<std::string, DropboxCredentials>> accounts_;
    std::optional<std::string> nonce_;
};
