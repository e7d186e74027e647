#pragma once
// The pieces of the Dropbox authorisation flows that are plain text: the URLs the sessions open
// (version 1's two connect URLs, version 2's OAuth 2 authorize page with its PKCE challenge), the
// nonce they carry, the call-back URLs they claim, and the rule for which base addresses a
// deployment may give. No network, no state.

#include <string>
#include <string_view>

namespace cloud {

// The last 4 bytes of the SHA-1 of the app secret in lower-case hex: the service checks it
// against its copy, so the secret itself never travels in a URL.
std::string appSecretTag(std::string_view appSecret);

// A fresh nonce from the kernel's random source: 32 lower-case hex digits (128 bits).
std::string makeNonce();

// "dbapi-2://1/connect?k=<key>&s=<tag>&state=<nonce>", the Dropbox application's connect URL.
std::string appConnectURL(std::string_view appKey, std::string_view appSecret,
                          std::string_view nonce);

// "<web base>/1/connect_login?k=<key>&s=<tag>&state=<nonce>&easl=1", the service's sign-in
// page (a trailing "/" of the base is dropped).
std::string webConnectURL(std::string_view webBase, std::string_view appKey,
                          std::string_view appSecret, std::string_view nonce);

// Whether a deployment may use `url` as a base address: an https URL with a host, or an http
// URL whose host is a loopback address (127.0.0.0/8, [::1], "localhost").
bool isAcceptedBaseURL(std::string_view url);
// `base` without its trailing "/".
std::string trimmedBase(std::string_view base);

// What a URL delivered to the application is to the session of app key `appKey`.
struct LinkCallback {
    enum Kind { None, Connect, Cancel };
    Kind kind = None;
    // Of a Connect call-back, percent-decoded; empty when absent. Version 2 gives only a code.
    std::string code;
    std::string token;
    std::string tokenSecret;
    std::string userId;
    std::string state;
    bool hasState = false;
};
// Reads "db-<key>://1/connect?oauth_token=…&oauth_token_secret=…&uid=…&state=…" and
// "db-<key>://1/cancel"; anything else (another key, another version, another path) is None.
LinkCallback parseLinkCallback(std::string_view url, std::string_view appKey);

// Version 2's call-backs: "db-<key>://2/token?code=…&state=…" is Connect; one that carries
// "error" (the person declined) is Cancel; anything else is None.
LinkCallback parseTokenCallback(std::string_view url, std::string_view appKey);

// The same reading for any redirect URI: `url` is `redirectURI` followed by nothing, a query or
// a fragment (compared as text, so "…/token2" is not "…/token").
LinkCallback parseRedirect(std::string_view url, std::string_view redirectURI);

// A loopback redirect URI as an application listens on it: "http://127.0.0.1:<port>/<path>" or
// "http://[::1]:<port>/<path>", the port given, no user, query or fragment.
struct LoopbackRedirect {
    std::string host;  // "127.0.0.1" or "::1"
    int port = 0;
    std::string path;  // begins with "/"
};
// The parts of `uri`, or a port of 0 when it is not of that form (a host name such as
// "localhost" is refused: it may resolve elsewhere).
LoopbackRedirect loopbackRedirect(std::string_view uri);

// Where version 2's authorisation answers: "db-<key>://2/token", the scheme the application
// already receives.
std::string tokenRedirectURI(std::string_view appKey);

// A PKCE code verifier from the kernel's random source: 64 characters of [A-Za-z0-9-._~].
std::string makeCodeVerifier();

// Its S256 challenge: the SHA-256 of the verifier in unpadded base64url.
std::string codeChallenge(std::string_view verifier);

// "<web base>/oauth2/authorize?client_id=<key>&response_type=code&code_challenge=<challenge>
// &code_challenge_method=S256&token_access_type=offline&redirect_uri=<redirect>&state=<nonce>",
// the redirect being tokenRedirectURI(appKey) when `redirectURI` is empty.
std::string authorizeURL(std::string_view webBase, std::string_view appKey,
                         std::string_view challenge, std::string_view nonce,
                         std::string_view redirectURI = {});

}  // namespace cloud
