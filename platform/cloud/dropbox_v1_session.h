#pragma once
// The session of version 1 of the Dropbox API. Linking opens the Dropbox application's connect
// URL when some application handles it, else the service's sign-in page in the desktop's
// browser; both carry a fresh nonce, kept in memory by this session and used once. A "connect"
// call-back is claimed only when its state equals that nonce (compared in constant time); its
// token, token secret and user id are then kept in the desktop's Secret Service, never in a
// file, when each has the form cloud::isProtocolToken accepts (else nothing is kept). With no
// Secret Service, linking says so in an alert and keeps nothing.

#include <optional>
#include <string>
#include <utility>

#include "platform/cloud/dropbox_linked_session.h"

// One linked account's OAuth 1.0 access token.
struct DropboxV1Account {
    std::string token;
    std::string tokenSecret;
};

template <>
struct cloud::AccountForm<DropboxV1Account> {
    static constexpr std::pair<const char*, std::string DropboxV1Account::*> fields[] = {
        {"token", &DropboxV1Account::token}, {"secret", &DropboxV1Account::tokenSecret}};
};

class DropboxV1Session : public DropboxLinkedSession {
  public:
    DropboxV1Session(std::string appKey, std::string appSecret, std::string root,
                     DropboxAddresses addresses);

    // The Secret Service schema the accounts are kept under, one item per app key.
    static constexpr const char* kSecretSchema = "com.orvandel.quarvel.Dropbox";

    bool handleOpenURL(const std::string& url) override;
    void linkUserIdFromController(const std::string& userId, const id& controller) override;
    // A DropboxV1RestClient for the linked account.
    std::shared_ptr<DBRestClient> makeRestClient() override;

    // The stored account of `userId`, or of any linked user when `userId` is empty.
    std::optional<std::pair<std::string, DropboxV1Account>> account(
        const std::string& userId = {}) {
        return storedAccount<DropboxV1Account>(userId);
    }

  private:
    // Signs its requests with the app secret.
    friend class DropboxV1RestClient;
};
