/*
 * Turns an OAuth 2 grant into tokens with one blocking-style call: the two public functions supply
 * the fields that differ, and requestToken adds the client's identity, posts the form and judges
 * the answer. Failures come back as a TokenFailure whose `refused` flag separates a grant the
 * service rejects from trouble in transport or in the answer.
 */
#include "platform/cloud/oauth2_token.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/http_client.h"

namespace cloud {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Posts the grant's `fields`; the tokens when the answer gives the access token, and for a
// `linking` grant the refresh token and the account id too, in the protocol's form.
TokenResult requestToken(const OAuth2Client& client, Fields fields, bool linking) {
    fields.emplace_back("client_id", client.appKey);
    // A public client leaves the field out altogether rather than sending it empty.
    if (!client.appSecret.empty()) fields.emplace_back("client_secret", client.appSecret);
    HttpRequest request;
    request.url = client.apiBase + "/oauth2/token";
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = formBody(fields);
    const HttpResult answer = post(request);
    if (!answer) return std::unexpected(TokenFailure{false, answer.error()});
    // A 400 or 401 sets `refused`; a 503, say, fails with it false, so the caller can tell a dead
    // grant from a passing fault.
    const bool refused = answer->status == 400 || answer->status == 401;
    if (answer->status != 200)
        return std::unexpected(
            TokenFailure{refused, "the token endpoint answered " + std::to_string(answer->status)});
    // With exceptions off, malformed JSON yields a discarded value, which is no object; `text`
    // then gives empty strings and the check below decides.
    const nlohmann::json json = nlohmann::json::parse(answer->body, nullptr, false);
    const auto text = [&](const char* name) {
        return json.is_object() && json.contains(name) && json[name].is_string()
                   ? json[name].get<std::string>()
                   : std::string();
    };
    OAuth2Tokens tokens{text("access_token"), text("refresh_token"), text("account_id")};
    // A refresh needs just the access token, so its result may hold an empty refresh token and
    // account id; the caller keeps the ones it has.
    if (!isProtocolToken(tokens.accessToken) ||
        (linking && (!isProtocolToken(tokens.refreshToken) || !isProtocolToken(tokens.accountId))))
        return std::unexpected(TokenFailure{
            false, "the token endpoint's answer holds no token of the protocol's form"});
    return tokens;
}

}  // namespace

TokenResult exchangeCode(const OAuth2Client& client, const std::string& code,
                         const std::string& verifier, const std::string& redirect) {
    return requestToken(client,
                        {{"grant_type", "authorization_code"},
                         {"code", code},
                         {"code_verifier", verifier},
                         {"redirect_uri", redirect}},
                        true);
}

TokenResult refreshAccessToken(const OAuth2Client& client, const std::string& refreshToken) {
    return requestToken(client, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}},
                        false);
}

}  // namespace cloud
