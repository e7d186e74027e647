#pragma once
// Version 2's token request, the one call both OAuth 2 grants make: the code exchange when a
// link comes back, and the refresh when an access token has expired. A POST of the form
// "grant_type=…&…&client_id=<key>[&client_secret=<secret>]" to "<api base>/oauth2/token" through
// post() (http_client.h, with its bounds), its JSON answer read, and each token and id the
// answer gives checked with isProtocolToken, so that nothing outside the protocol's form is
// kept or sent. A public client (no secret) proves its sign-ins with PKCE.

#include <expected>
#include <string>

namespace cloud {

struct OAuth2Tokens {
    std::string accessToken;
    std::string refreshToken;  // the code exchange's only
    std::string accountId;     // the code exchange's only
};

// Why no tokens came; `refused` when the service answered that it will not give them (400 or
// 401), as for a revoked refresh token.
struct TokenFailure {
    bool refused = false;
    std::string reason;
};

using TokenResult = std::expected<OAuth2Tokens, TokenFailure>;

struct OAuth2Client {
    std::string apiBase;  // without its trailing "/"
    std::string appKey;
    std::string appSecret;  // empty for a public client
};

// Exchanges the authorisation `code` (with the PKCE `verifier` and the `redirect` URI the link
// used) for an access token, a refresh token and the account id.
TokenResult exchangeCode(const OAuth2Client& client, const std::string& code,
                         const std::string& verifier, const std::string& redirect);

// A fresh access token for `refreshToken`.
TokenResult refreshAccessToken(const OAuth2Client& client, const std::string& refreshToken);

}  // namespace cloud
