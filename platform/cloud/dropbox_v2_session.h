#pragma once
// The session of version 2 of the Dropbox API: the OAuth 2 authorisation code flow with PKCE.
// Linking opens "<web base>/oauth2/authorize?..." in the desktop's browser with a fresh nonce as
// its state and the S256 challenge of a fresh code verifier (both from the kernel's random
// source, kept in memory and used once), asking for a refresh token (token_access_type=offline).
// The answer comes back to the loopback redirect URI the deployment registered ("http://
// 127.0.0.1:<port>/<path>", cloud::loopbackRedirect), on which the session listens only while
// the link is pending (cloud::LoopbackListener: the answer that carries the nonce is handed to
// the application as "db-<key>://2/token?…", and the listening ends); without such a URI, or
// when another program holds its port (PKCE leaves it nothing to use), the answer comes as
// "db-<key>://2/token?code=…&state=…". Either is claimed only when its state equals the nonce
// (constant time). The code is then exchanged at "<api base>/oauth2/token" for
// an access token, a refresh token and the account id, kept in the desktop's Secret Service
// (never in a file) only when each has the form cloud::isProtocolToken accepts; the exchange runs
// on a worker thread while the UI thread keeps painting (user input waits), so that the session
// reports linked when handleOpenURL returns. A refused or failed exchange is claimed and links
// nothing; an "error" answer (the person declined) is claimed and changes nothing.

#include <optional>
#include <string>
#include <utility>

#include "platform/cloud/dropbox_linked_session.h"
#include "platform/cloud/loopback_listener.h"
#include "platform/cloud/oauth2_token.h"

// One linked account's OAuth 2 tokens.
struct DropboxV2Account {
    std::string accessToken;
    std::string refreshToken;
};

template <>
struct cloud::AccountForm<DropboxV2Account> {
    static constexpr std::pair<const char*, std::string DropboxV2Account::*> fields[] = {
        {"access", &DropboxV2Account::accessToken}, {"refresh", &DropboxV2Account::refreshToken}};
};

class DropboxV2Session : public DropboxLinkedSession {
  public:
    // `loopbackRedirect`: the deployment's registered loopback redirect URI, or empty.
    DropboxV2Session(std::string appKey, std::string appSecret, std::string root,
                     DropboxAddresses addresses, std::string loopbackRedirect = {});

    // How long the loopback redirect is listened on after a link starts.
    static constexpr std::chrono::minutes kSignInLimit{10};

    // The Secret Service schema the tokens are kept under, one item per app key.
    static constexpr const char* kSecretSchema = "com.orvandel.quarvel.DropboxOAuth2";

    bool handleOpenURL(const std::string& url) override;
    void linkUserIdFromController(const std::string& userId, const id& controller) override;
    void unlinkAll() override;
    // Whether the loopback redirect is listened on now.
    bool awaitsLoopbackAnswer() const { return listener_.listening(); }
    // A DropboxV2RestClient for the linked account.
    std::shared_ptr<DBRestClient> makeRestClient() override;

    // The stored account of `userId`, or of any linked user when `userId` is empty.
    std::optional<std::pair<std::string, DropboxV2Account>> account(
        const std::string& userId = {}) {
        return storedAccount<DropboxV2Account>(userId);
    }
    // Keeps a refreshed access token for `userId` (nothing when that account is gone).
    void keepAccessToken(const std::string& userId, const std::string& accessToken);

  private:
    // Refreshes tokens with the app key and secret.
    friend class DropboxV2RestClient;

    // The token endpoint's client: the API base address, the app key and its secret.
    cloud::OAuth2Client tokenClient() const;

    // Hands an answer that carries the nonce to the application; false for any other.
    bool acceptLoopbackAnswer(const std::string& url);
    void endLink();

    std::optional<std::string> verifier_;
    std::string loopbackRedirect_;
    std::string redirect_;  // the pending link's redirect URI
    cloud::LoopbackListener listener_;
};
