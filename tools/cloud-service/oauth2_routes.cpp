#include "tools/cloud-service/oauth2_routes.h"

#include <glib.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Json = nlohmann::json;

// Written apart from the client's own, so that the service checks the client's challenge.
std::string challengeOf(const std::string& verifier) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()),
                      static_cast<gssize>(verifier.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string challenge(base64);
    g_free(base64);
    for (char& c : challenge) c = c == '+' ? '-' : c == '/' ? '_' : c;
    challenge.erase(challenge.find_last_not_of('=') + 1);
    return challenge;
}

void answerJson(httplib::Response& response, int status, const Json& json) {
    response.status = status;
    response.set_content(json.dump(), "application/json");
}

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
    if (request.get_param_value("client_id") != service.appKey ||
        (request.has_param("client_secret") && secret != service.appSecret)) {
        answerJson(response, 400, {{"error", "invalid_client"}});
        return;
    }
    std::lock_guard lock(service.mutex);
    std::string accountId;
    std::string refreshToken = request.get_param_value("refresh_token");
    const std::string grantType = request.get_param_value("grant_type");
    if (grantType == "authorization_code") {
        const auto grant = service.grants.find(request.get_param_value("code"));
        if (grant == service.grants.end()) return answerJson(response, 400, refused);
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
        const auto known = service.refreshTokens.find(refreshToken);
        if (known == service.refreshTokens.end()) return answerJson(response, 400, refused);
        accountId = known->second;
    } else {
        return answerJson(response, 400, {{"error", "unsupported_grant_type"}});
    }
    const std::string access = randomHex();
    service.accessTokens[access] = {accountId, false};
    Json answer = {{"access_token", access},
                   {"token_type", "bearer"},
                   {"expires_in", 14400},
                   {"account_id", accountId}};
    if (grantType == "authorization_code") answer["refresh_token"] = refreshToken;
    answerJson(response, 200, answer);
}

// Checks what every content call needs: no refusal asked for, a live bearer token, and a JSON
// argument. False after answering otherwise.
bool admit(Service& service, const httplib::Request& request, httplib::Response& response,
           Json& arg) {
    std::lock_guard lock(service.mutex);
    if (service.refusal.count > 0) {
        --service.refusal.count;
        if (!service.refusal.retryAfter.empty())
            response.set_header("Retry-After", service.refusal.retryAfter);
        answerError(response, service.refusal.status, "too_many_requests");
        return false;
    }
    const std::string header = request.get_header_value("Authorization");
    const auto found = header.rfind("Bearer ", 0) == 0 ? service.accessTokens.find(header.substr(7))
                                                       : service.accessTokens.end();
    if (found == service.accessTokens.end() || found->second.expired) {
        answerError(
            response, 401,
            found == service.accessTokens.end() ? "invalid_access_token" : "expired_access_token");
        return false;
    }
    const std::string argument = request.get_header_value("Dropbox-API-Arg");
    // As the real service: the header is ASCII, anything else escaped inside the JSON.
    const bool ascii =
        std::all_of(argument.begin(), argument.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    arg = Json::parse(argument, nullptr, false);
    if (!ascii || !arg.is_object() ||
        request.get_header_value("Content-Type") != "application/octet-stream") {
        response.status = 400;
        response.set_content("Error in call: bad Dropbox-API-Arg or Content-Type.", "text/plain");
        return false;
    }
    return true;
}

// Stores the session file `from` (when not -1) or `bytes` under the commit's path; answers its
// metadata.
void commitFile(Service& service, const Json& commit, int from, const std::string& bytes,
                httplib::Response& response) {
    const std::string path = commit.value("path", "");
    if (path.empty() || path[0] != '/' || !isFlatName(path.substr(1)))
        return answerError(response, 409, "path/malformed_path");
    if (commit.value("mode", "add") != "add") return answerError(response, 400, "unsupported_mode");
    std::lock_guard lock(service.mutex);
    const std::string name = path.substr(1);
    const bool autorename = commit.value("autorename", false);
    const std::string stored = autorename ? freeName(service.store, name) : name;
    if (stored != freeName(service.store, stored))
        return answerError(response, 409, "path/conflict/file");
    const std::string target = service.store + "/" + stored;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (from < 0) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    char block[1 << 16];
    ssize_t got = 0;
    for (off_t at = 0; from >= 0 && (got = ::pread(from, block, sizeof block, at)) > 0; at += got)
        out.write(block, got);
    out.close();
    if (!out || got < 0) return answerError(response, 507, "insufficient_space");
    answerJson(response, 200,
               {{"name", stored},
                {"path_display", "/" + stored},
                {"id", "id:" + randomHex()},
                {"size", std::filesystem::file_size(target)},
                {"rev", randomHex().substr(0, 12)}});
}

void upload(Service& service, const httplib::Request& request, httplib::Response& response) {
    Json arg;
    if (admit(service, request, response, arg))
        commitFile(service, arg, -1, request.body, response);
}

// Appends the body to the session of the argument's cursor at its offset; the session, or
// null after answering an error.
Service::UploadSession* appendTo(Service& service, const Json& cursor,
                                 const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(service.mutex);
    const auto found = service.uploadSessions.find(cursor.value("session_id", ""));
    if (found == service.uploadSessions.end()) {
        answerError(response, 409, "not_found");
        return nullptr;
    }
    if (cursor.value("offset", -1LL) != found->second.length) {
        answerJson(
            response, 409,
            {{"error_summary", "incorrect_offset/"},
             {"error", {{".tag", "incorrect_offset"}, {"correct_offset", found->second.length}}}});
        return nullptr;
    }
    const std::string& body = request.body;
    for (size_t done = 0; done < body.size();) {
        const ssize_t wrote = ::write(found->second.fd, body.data() + done, body.size() - done);
        if (wrote <= 0) {
            answerError(response, 507, "insufficient_space");
            return nullptr;
        }
        done += size_t(wrote);
    }
    found->second.length += static_cast<long long>(body.size());
    return &found->second;
}

void sessionStart(Service& service, const httplib::Request& request, httplib::Response& response) {
    Json arg;
    if (!admit(service, request, response, arg)) return;
    gchar* file = nullptr;
    const int fd = g_file_open_tmp("cloud-service-upload-XXXXXX", &file, nullptr);
    if (fd < 0) return answerError(response, 507, "insufficient_space");
    ::unlink(file);
    g_free(file);
    const std::string id = randomHex();
    {
        std::lock_guard lock(service.mutex);
        service.uploadSessions[id] = {fd, 0};
    }
    if (appendTo(service, {{"session_id", id}, {"offset", 0}}, request, response))
        answerJson(response, 200, {{"session_id", id}});
}

void sessionAppend(Service& service, const httplib::Request& request, httplib::Response& response) {
    Json arg;
    if (admit(service, request, response, arg) &&
        appendTo(service, arg.value("cursor", Json::object()), request, response))
        answerJson(response, 200, nullptr);
}

void sessionFinish(Service& service, const httplib::Request& request, httplib::Response& response) {
    Json arg;
    if (!admit(service, request, response, arg)) return;
    const Json cursor = arg.value("cursor", Json::object());
    if (!appendTo(service, cursor, request, response)) return;
    int fd = -1;
    {
        std::lock_guard lock(service.mutex);
        const auto found = service.uploadSessions.find(cursor.value("session_id", ""));
        fd = found->second.fd;
        service.uploadSessions.erase(found);
    }
    commitFile(service, arg.value("commit", Json::object()), fd, {}, response);
    ::close(fd);
}

}  // namespace

void addOAuth2Routes(httplib::Server& server, Service& service) {
    const auto route = [&service](
                           void (*handler)(Service&, const httplib::Request&, httplib::Response&)) {
        return [&service, handler](const httplib::Request& request, httplib::Response& response) {
            handler(service, request, response);
        };
    };
    server.Get("/oauth2/authorize", route(&authorize));
    server.Get("/oauth2/allow", route(&allow));
    server.Post("/oauth2/token", route(&token));
    server.Post("/2/files/upload", route(&upload));
    server.Post("/2/files/upload_session/start", route(&sessionStart));
    server.Post("/2/files/upload_session/append_v2", route(&sessionAppend));
    server.Post("/2/files/upload_session/finish", route(&sessionFinish));
    if (!service.testControls) return;
    server.Post("/test/expire-access-tokens", [&service](const auto&, auto&) {
        std::lock_guard lock(service.mutex);
        for (auto& [name, token] : service.accessTokens) token.expired = true;
    });
    server.Post("/test/revoke-refresh-tokens", [&service](const auto&, auto&) {
        std::lock_guard lock(service.mutex);
        service.refreshTokens.clear();
    });
    server.Post("/test/refuse", [&service](const httplib::Request& request, auto&) {
        std::lock_guard lock(service.mutex);
        service.refusal = {std::stoi(request.get_param_value("status")),
                           request.get_param_value("retry_after"),
                           std::stoi(request.get_param_value("count"))};
    });
}
