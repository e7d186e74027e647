/*
 * Serves the version 1 sign-in and upload over HTTP. The login page checks the application's key
 * and tag and offers a link to the allow route, which issues a token and hands it over in a
 * redirect to the application's own scheme. An upload must then present that token, or one loaded
 * at start, in its Authorization header. The handlers share one Service, whose mutex guards the
 * token table, the user counter and the naming of stored files.
 */
#include "tools/cloud-service/oauth1_routes.h"

#include <glib.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The tag of the app secret (the last 4 bytes of its SHA-1 in hex), computed with OpenSSL rather
// than GLib, which the client uses: the service checks the client's tag instead of repeating its
// code.
std::string sha1Tag(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) || length < 4)
        return "";
    std::string hex;
    // SHA-1 gives 20 bytes, so the loop covers bytes 16 to 19 and yields eight hex digits, high
    // half first.
    for (unsigned int i = length - 4; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

std::string decoded(const std::string& text) {
    // GLib returns null for a malformed escape, which becomes an empty string here; g_free accepts
    // null.
    gchar* value = g_uri_unescape_string(text.c_str(), nullptr);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

// The quoted parameters of an "OAuth a="b", c="d"" header, undecoded.
std::map<std::string, std::string> oauthParameters(const std::string& header) {
    std::map<std::string, std::string> parameters;
    if (header.rfind("OAuth ", 0) != 0) return parameters;
    // Scanning starts after the six characters of "OAuth ". An unterminated value ends the scan
    // but keeps the pairs already read, and a repeated name keeps its last value.
    size_t at = 6;
    while (at < header.size()) {
        const size_t equals = header.find("=\"", at);
        if (equals == std::string::npos) break;
        const size_t end = header.find('"', equals + 2);
        if (end == std::string::npos) break;
        std::string name = header.substr(at, equals - at);
        // From the second pair on, the name still carries the separator: in a="1", b="2" the
        // second slice is ", b" and becomes "b".
        name.erase(0, name.find_first_not_of(", "));
        parameters[name] = header.substr(equals + 2, end - equals - 2);
        at = end + 1;
    }
    return parameters;
}

// With PLAINTEXT the signature is the application secret and the token secret joined by "&", so
// checking it means comparing both halves with the stored values. A parameter that is absent reads
// as empty.
bool signedCorrectly(Service& service, const std::string& header) {
    auto parameters = oauthParameters(header);
    if (parameters["oauth_signature_method"] != "PLAINTEXT" ||
        decoded(parameters["oauth_consumer_key"]) != service.appKey)
        return false;
    // The split comes before decoding, so that an escaped ampersand inside a secret is not taken
    // for the separator: "a%26b&c" gives "a&b" and "c".
    const std::string signature = parameters["oauth_signature"];
    const size_t amp = signature.find('&');
    if (amp == std::string::npos) return false;
    // The lock is held through the comparison because the iterator points into the table, which a
    // concurrent sign-in may change.
    std::lock_guard lock(service.mutex);
    const auto token = service.tokens.find(decoded(parameters["oauth_token"]));
    return token != service.tokens.end() &&
           decoded(signature.substr(0, amp)) == service.appSecret &&
           decoded(signature.substr(amp + 1)) == token->second.secret;
}

void connectLogin(Service& service, const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("k") != service.appKey ||
        request.get_param_value("s") != sha1Tag(service.appSecret)) {
        response.status = 403;
        response.set_content("Unknown application.", "text/plain");
        return;
    }
    const std::string callback = "db-" + service.appKey + "://1/";
    // The state arrives decoded, so it is encoded again for the query, and the whole link is then
    // escaped for the HTML attribute.
    const std::string allow = "/1/connect_allow?state=" +
                              httplib::detail::encode_query_param(request.get_param_value("state"));
    response.set_content("<html><body><h1>Allow access to Dropbox?</h1><a id=\"allow\" href=\"" +
                             htmlEscaped(allow) + "\">Allow</a> <a id=\"cancel\" href=\"" +
                             htmlEscaped(callback + "cancel") + "\">Cancel</a></body></html>",
                         "text/html");
}

void connectAllow(Service& service, const httplib::Request& request, httplib::Response& response) {
    Service::Token token{randomHex(), ""};
    const std::string name = randomHex();
    {
        std::lock_guard lock(service.mutex);
        // Counting and inserting under one lock gives concurrent sign-ins different ids; a counter
        // at 4 becomes 5 and the id "1005".
        token.userId = std::to_string(1000 + ++service.issued);
        service.tokens[name] = token;
    }
    // The redirect has httplib's default status 302, which followSignInLink expects, and returns
    // the caller's state with the new token.
    response.set_redirect(
        "db-" + service.appKey + "://1/connect?oauth_token=" + name +
        "&oauth_token_secret=" + token.secret + "&uid=" + token.userId +
        "&state=" + httplib::detail::encode_query_param(request.get_param_value("state")));
}

void filesPut(Service& service, const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& body) {
    const std::string name = request.matches[1];
    const auto refuse = [&](int status, const std::string& json) {
        discardBody(body);
        response.status = status;
        response.set_content(json, "application/json");
    };
    if (!signedCorrectly(service, request.get_header_value("Authorization")))
        return refuse(401, "{\"error\": \"Unauthorized\"}");
    if (!isFlatName(name))
        return refuse(400, "{\"error\": \"Only names at the top of the folder.\"}");
    // The body goes to the disk as it arrives; the lock is taken only to name the file.
    const int fd = openIncoming(service.store);
    // No descriptor was opened on this path, so there is none to close.
    if (fd < 0) return refuse(507, "{\"error\": \"No space.\"}");
    // A negative length marks a failed transfer; zero is a valid empty file.
    const long long length = receiveBody(body, fd, 0);
    std::string stored;
    if (length >= 0) {
        std::lock_guard lock(service.mutex);
        // A missing parameter reads as empty and so means overwrite; just the exact text "false"
        // asks for a free name.
        const bool overwrite = request.get_param_value("overwrite") != "false";
        // Choosing the free name and committing it happen under the same lock, so two uploads
        // handled here cannot settle on the same one. An empty name afterwards stands for failure.
        stored = overwrite ? name : freeName(service.store, name);
        if (!stored.empty() && !commitIncoming(service.store, fd, stored, overwrite))
            stored.clear();
    }
    ::close(fd);
    if (length < 0) {
        response.status = 400;
        return;
    }
    if (stored.empty()) return refuse(507, "{\"error\": \"Cannot store the file.\"}");
    std::ostringstream json;
    // The revision is twelve characters of a fresh random string, so storing the same content
    // twice gives unrelated revisions.
    json << "{\"path\": \"/" << stored << "\", \"bytes\": " << length << ", \"rev\": \""
         << randomHex().substr(0, 12) << "\", \"is_dir\": false}";
    response.set_content(json.str(), "application/json");
}

}  // namespace

// The handlers capture the service by reference, so it must outlive the server's use of them.
void addOAuth1Routes(httplib::Server& server, Service& service) {
    server.Get("/1/connect_login", [&service](const auto& request, auto& response) {
        connectLogin(service, request, response);
    });
    server.Get("/1/connect_allow", [&service](const auto& request, auto& response) {
        connectAllow(service, request, response);
    });
    // The pattern also matches slashes, so "a/b" reaches filesPut and is left to isFlatName.
    // Taking a content reader lets the handler stream the body instead of receiving it whole in
    // memory.
    server.Post(R"(/1/files_put/sandbox/(.+))",
                [&service](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& body) {
                    filesPut(service, request, response, body);
                });
}
