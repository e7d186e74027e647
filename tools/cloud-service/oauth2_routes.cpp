#include "tools/cloud-service/oauth2_routes.h"

#include <glib.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using Json = nlohmann::json;

// The S256 challenge of a verifier, computed with OpenSSL rather than GLib, which the client
// uses: the service checks the client's challenge instead of repeating its code.
std::string challengeOf(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr))
        return "";
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    base64.resize(size_t(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, int(length))));
    std::string challenge;
    for (char c : base64)
        if (c != '=') challenge += c == '+' ? '-' : c == '/' ? '_' : c;
    return challenge;
}

void answerJson(httplib::Response& response, int status, const Json& json) {
    response.status = status;
    response.set_content(json.dump(), "application/json");
}

// The summary serves twice: "path/conflict/file" becomes the summary "path/conflict/file/" and the
// tag "path/conflict/file".
void answerError(httplib::Response& response, int status, const std::string& summary) {
    answerJson(response, status,
               {{"error_summary", summary + "/"}, {"error", {{".tag", summary}}}});
}

// Whether `uri` is one of the app's registered redirect URIs, compared whole.
bool isRegistered(const Service& service, const std::string& uri) {
    return uri == "db-" + service.appKey + "://2/token" ||
           std::find(service.redirectURIs.begin(), service.redirectURIs.end(), uri) !=
               service.redirectURIs.end();
}

// Whether an authorize request names this app, a registered redirect URI and an S256
// challenge.
bool isValidAuthorize(const Service& service, const httplib::Request& request) {
    return request.get_param_value("client_id") == service.appKey &&
           request.get_param_value("response_type") == "code" &&
           request.get_param_value("code_challenge_method") == "S256" &&
           !request.get_param_value("code_challenge").empty() &&
           isRegistered(service, request.get_param_value("redirect_uri"));
}

// The URL must already contain a "?", as the state is added with "&". Both callers pass one with a
// first parameter in place.
std::string withState(std::string url, const httplib::Request& request) {
    return url + "&state=" + httplib::detail::encode_query_param(request.get_param_value("state"));
}

void authorize(Service& service, const httplib::Request& request, httplib::Response& response) {
    if (!isValidAuthorize(service, request)) {
        response.status = 400;
        response.set_content("Unknown application or redirect.", "text/plain");
        return;
    }
    std::string allow = "/oauth2/allow?";
    for (const auto& [name, value] : request.params)
        allow += name + "=" + httplib::detail::encode_query_param(value) + "&";
    const std::string cancel =
        withState(request.get_param_value("redirect_uri") + "?error=access_denied", request);
    response.set_content("<html><body><h1>Allow access to Dropbox?</h1><a id=\"allow\" href=\"" +
                             htmlEscaped(allow) + "\">Allow</a> <a id=\"cancel\" href=\"" +
                             htmlEscaped(cancel) + "\">Cancel</a></body></html>",
                         "text/html");
}

void allow(Service& service, const httplib::Request& request, httplib::Response& response) {
    if (!isValidAuthorize(service, request)) {
        response.status = 400;
        return;
    }
    const std::string code = randomHex();
    {
        std::lock_guard lock(service.mutex);
        service.grants[code] = {request.get_param_value("code_challenge"),
                                request.get_param_value("redirect_uri"),
                                "dbid:AA" + std::to_string(1000 + ++service.issued)};
    }
    response.set_redirect(
        withState(request.get_param_value("redirect_uri") + "?code=" + code, request));
}

void token(Service& service, const httplib::Request& request, httplib::Response& response) {
    const Json refused = {{"error", "invalid_grant"}};
    const std::string secret = request.get_param_value("client_secret");
    // The client secret may be left out, but one that is sent has to be right.
    if (request.get_param_value("client_id") != service.appKey ||
        (request.has_param("client_secret") && secret != service.appSecret)) {
        answerJson(response, 400, {{"error", "invalid_client"}});
        return;
    }
    // Held to the end, so that finding a code, erasing it and issuing its tokens are one step. Two
    // requests with the same code cannot both succeed.
    std::lock_guard lock(service.mutex);
    std::string accountId;
    std::string refreshToken = request.get_param_value("refresh_token");
    const std::string grantType = request.get_param_value("grant_type");
    if (grantType == "authorization_code") {
        const auto grant = service.grants.find(request.get_param_value("code"));
        if (grant == service.grants.end()) return answerJson(response, 400, refused);
        // Copied, because erasing the entry invalidates the iterator while its fields are still
        // needed.
        const Service::Grant granted = grant->second;
        // A code is used once, whether or not its exchange succeeds.
        service.grants.erase(grant);
        if (request.get_param_value("redirect_uri") != granted.redirect ||
            challengeOf(request.get_param_value("code_verifier")) != granted.challenge)
            return answerJson(response, 400, refused);
        accountId = granted.accountId;
        refreshToken = randomHex();
        service.refreshTokens[refreshToken] = accountId;
    } else if (grantType == "refresh_token") {
        // A refresh token stays in the table after use, so it can be traded again and again until
        // the table is cleared.
        const auto known = service.refreshTokens.find(refreshToken);
        if (known == service.refreshTokens.end()) return answerJson(response, 400, refused);
        accountId = known->second;
    } else {
        return answerJson(response, 400, {{"error", "unsupported_grant_type"}});
    }
    const std::string access = randomHex();
    // A new access token starts out unexpired; only the test route below changes that.
    service.accessTokens[access] = {accountId, false};
    Json answer = {{"access_token", access},
                   {"token_type", "bearer"},
                   {"expires_in", 14400},
                   {"account_id", accountId}};
    // Only the exchange of a code hands out a refresh token. On a refresh the client goes on with
    // the one it has.
    if (grantType == "authorization_code") answer["refresh_token"] = refreshToken;
    answerJson(response, 200, answer);
}

// Checks what every content call needs: no refusal asked for, a live bearer token, and a JSON
// argument. False after answering otherwise.
bool admit(Service& service, const httplib::Request& request, httplib::Response& response,
           Json& arg) {
    // Released when this returns, so the handlers can lock again for their own work.
    std::lock_guard lock(service.mutex);
    // Comes before the token check, so a requested refusal hits calls with a bad token too. With a
    // count of 2 the next two calls are refused and the third is treated normally.
    if (service.refusal.count > 0) {
        --service.refusal.count;
        if (!service.refusal.retryAfter.empty())
            response.set_header("Retry-After", service.refusal.retryAfter);
        answerError(response, service.refusal.status, "too_many_requests");
        return false;
    }
    const std::string header = request.get_header_value("Authorization");
    // The scheme must stand at the very start, and the token begins after its seven characters.
    // Another scheme is treated like an unknown token.
    const auto found = header.rfind("Bearer ", 0) == 0 ? service.accessTokens.find(header.substr(7))
                                                       : service.accessTokens.end();
    if (found == service.accessTokens.end() || found->second.expired) {
        // The two tags let a client tell a token worth refreshing from one the service does not
        // know.
        answerError(
            response, 401,
            found == service.accessTokens.end() ? "invalid_access_token" : "expired_access_token");
        return false;
    }
    const std::string argument = request.get_header_value("Dropbox-API-Arg");
    // As the real service: the header is ASCII, anything else escaped inside the JSON.
    const bool ascii =
        std::all_of(argument.begin(), argument.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    // Parsing without exceptions turns bad or empty text into a discarded value, which is not an
    // object and so is refused below.
    arg = Json::parse(argument, nullptr, false);
    if (!ascii || !arg.is_object() ||
        request.get_header_value("Content-Type") != "application/octet-stream") {
        response.status = 400;
        response.set_content("Error in call: bad Dropbox-API-Arg or Content-Type.", "text/plain");
        return false;
    }
    return true;
}

// Admits a call that starts a new file (admit) and opens the nameless file its body goes to:
// the descriptor, or -1 after answering otherwise with the body discarded.
int admitNewFile(Service& service, const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& body, Json& arg) {
    if (!admit(service, request, response, arg)) {
        discardBody(body);
        return -1;
    }
    const int fd = openIncoming(service.store);
    if (fd < 0) {
        discardBody(body);
        answerError(response, 507, "insufficient_space");
    }
    return fd;
}

// Names the received file `fd` as the commit's path asks; answers its metadata.
void commitFile(Service& service, const Json& commit, int fd, httplib::Response& response) {
    const std::string path = commit.value("path", "");
    if (path.empty() || path[0] != '/' || !isFlatName(path.substr(1)))
        return answerError(response, 409, "path/malformed_path");
    if (commit.value("mode", "add") != "add") return answerError(response, 400, "unsupported_mode");
    std::lock_guard lock(service.mutex);
    const std::string name = path.substr(1);
    const bool autorename = commit.value("autorename", false);
    const std::string stored = autorename ? freeName(service.store, name) : name;
    if (stored.empty() || stored != freeName(service.store, stored))
        return answerError(response, 409, "path/conflict/file");
    if (!commitIncoming(service.store, fd, stored, false))
        return answerError(response, 507, "insufficient_space");
    answerJson(response, 200,
               {{"name", stored},
                {"path_display", "/" + stored},
                {"id", "id:" + randomHex()},
                {"size", std::filesystem::file_size(service.store + "/" + stored)},
                {"rev", randomHex().substr(0, 12)}});
}

void upload(Service& service, const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& body) {
    Json arg;
    const int fd = admitNewFile(service, request, response, body, arg);
    if (fd < 0) return;
    if (receiveBody(body, fd, 0) >= 0)
        commitFile(service, arg, fd, response);
    else
        answerError(response, 400, "incomplete_body");
    ::close(fd);
}

// Appends the body to the session of the argument's cursor at its offset, streaming it to the
// session's file without the lock; false after answering an error.
bool appendTo(Service& service, const Json& cursor, const httplib::ContentReader& body,
              httplib::Response& response) {
    const std::string id = cursor.value("session_id", "");
    int fd = -1;
    long long offset = 0;
    {
        std::lock_guard lock(service.mutex);
        const auto found = service.uploadSessions.find(id);
        if (found == service.uploadSessions.end() || found->second.busy) {
            discardBody(body);
            answerError(response, 409, "not_found");
            return false;
        }
        if (cursor.value("offset", -1LL) != found->second.length) {
            discardBody(body);
            answerJson(
                response, 409,
                {{"error_summary", "incorrect_offset/"},
                 {"error",
                  {{".tag", "incorrect_offset"}, {"correct_offset", found->second.length}}}});
            return false;
        }
        found->second.busy = true;
        fd = found->second.fd;
        offset = found->second.length;
    }
    const long long received = receiveBody(body, fd, offset);
    std::lock_guard lock(service.mutex);
    auto& session = service.uploadSessions.at(id);
    session.busy = false;
    session.lastUsed = Service::Clock::now();
    if (received < 0) {
        // What came of a broken body is not part of the session.
        if (::ftruncate(fd, off_t(offset)) != 0) {
            ::close(fd);
            service.uploadSessions.erase(id);
        }
        answerError(response, 400, "incomplete_body");
        return false;
    }
    session.length += received;
    return true;
}

void sessionStart(Service& service, const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& body) {
    Json arg;
    const int fd = admitNewFile(service, request, response, body, arg);
    if (fd < 0) return;
    const std::string id = randomHex();
    {
        std::lock_guard lock(service.mutex);
        expireUploadSessions(service, Service::Clock::now());
        service.uploadSessions[id] = {fd, 0};
    }
    if (appendTo(service, {{"session_id", id}, {"offset", 0}}, body, response))
        answerJson(response, 200, {{"session_id", id}});
}

void sessionAppend(Service& service, const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& body) {
    Json arg;
    if (!admit(service, request, response, arg)) return discardBody(body);
    if (appendTo(service, arg.value("cursor", Json::object()), body, response))
        answerJson(response, 200, nullptr);
}

void sessionFinish(Service& service, const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& body) {
    Json arg;
    if (!admit(service, request, response, arg)) return discardBody(body);
    const Json cursor = arg.value("cursor", Json::object());
    if (!appendTo(service, cursor, body, response)) return;
    int fd = -1;
    {
        std::lock_guard lock(service.mutex);
        const auto found = service.uploadSessions.find(cursor.value("session_id", ""));
        if (found == service.uploadSessions.end()) return answerError(response, 409, "not_found");
        fd = found->second.fd;
        service.uploadSessions.erase(found);
    }
    commitFile(service, arg.value("commit", Json::object()), fd, response);
    ::close(fd);
}

// A whole number in [low, high] written in decimal, or nothing.
std::optional<int> numberParameter(const httplib::Request& request, const char* name, int low,
                                   int high) {
    const std::string text = request.get_param_value(name);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

}  // namespace

void addOAuth2Routes(httplib::Server& server, Service& service) {
    const auto route = [&service](
                           void (*handler)(Service&, const httplib::Request&, httplib::Response&)) {
        return [&service, handler](const httplib::Request& request, httplib::Response& response) {
            handler(service, request, response);
        };
    };
    // Content calls take their bodies as they arrive, never whole in memory.
    const auto streamed = [&service](void (*handler)(Service&, const httplib::Request&,
                                                     httplib::Response&,
                                                     const httplib::ContentReader&)) {
        return [&service, handler](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& body) {
            handler(service, request, response, body);
        };
    };
    server.Get("/oauth2/authorize", route(&authorize));
    server.Get("/oauth2/allow", route(&allow));
    server.Post("/oauth2/token", route(&token));
    server.Post("/2/files/upload", streamed(&upload));
    server.Post("/2/files/upload_session/start", streamed(&sessionStart));
    server.Post("/2/files/upload_session/append_v2", streamed(&sessionAppend));
    server.Post("/2/files/upload_session/finish", streamed(&sessionFinish));
    if (!service.testControls) return;
    server.Post("/test/expire-access-tokens", [&service](const auto&, auto&) {
        std::lock_guard lock(service.mutex);
        for (auto& [name, token] : service.accessTokens) token.expired = true;
    });
    server.Post("/test/revoke-refresh-tokens", [&service](const auto&, auto&) {
        std::lock_guard lock(service.mutex);
        service.refreshTokens.clear();
    });
    server.Post("/test/refuse", [&service](const httplib::Request& request,
                                           httplib::Response& response) {
        const auto status = numberParameter(request, "status", 100, 599);
        const auto count = numberParameter(request, "count", 0, 1000000);
        if (!status || !count) {
            response.status = 400;
            response.set_content("status (100-599) and count (0 or more) are needed", "text/plain");
            return;
        }
        std::lock_guard lock(service.mutex);
        service.refusal = {*status, request.get_param_value("retry_after"), *count};
    });
    // Makes every upload session look unused for `seconds` more, so that expiry can be seen.
    server.Post("/test/age-upload-sessions",
                [&service](const httplib::Request& request, httplib::Response& response) {
                    const auto seconds = numberParameter(request, "seconds", 0, 1 << 30);
                    if (!seconds) {
                        response.status = 400;
                        return;
                    }
                    std::lock_guard lock(service.mutex);
                    for (auto& [id, session] : service.uploadSessions)
                        session.lastUsed -= std::chrono::seconds(*seconds);
                });
}
