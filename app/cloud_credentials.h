#pragma once
// The Dropbox app key and app secret of this installation. The key is the "DropboxAppKey" of
// the deployment settings file; the secret is kept apart, in /etc/quarvel/dropbox-app-secret
// under the device root: it is used only when it belongs to the user running the application
// (or root), others may neither read nor write it, its group may at most read it (the group of
// the users a deployment lets link), and never through a symbolic link. Both are 15 lower-case
// letters and digits. With the "CloudProtocol" v2, a public client that proves its sign-ins with
// PKCE, no secret file is needed: without one the key alone is given.

#include <expected>
#include <string>

// The secret's file as the device names it.
inline constexpr const char* kDropboxAppSecretPath = "/etc/quarvel/dropbox-app-secret";

struct CloudCredentials {
    std::string appKey;
    std::string appSecret;  // empty for a public client without a secret file
};

// Whether `text` is 15 lower-case ASCII letters and digits.
bool isWellFormedAppToken(const std::string& text);

// Reads the key and the secret afresh; when the two cannot be used, why, said to the person who
// taps the Dropbox button.
std::expected<CloudCredentials, std::string> readCloudCredentials();
