// A stand-in of the Dropbox service for one app, speaking the subsets of versions 1 and 2 that
// the cloud client uses (version 2: oauth2_routes.h), on a loopback address only:
//   GET  /1/connect_login?k=&s=&state=   a page with Allow and Cancel; Allow issues a token and
//                                        redirects to db-<key>://1/connect?..., Cancel to
//                                        db-<key>://1/cancel
//   POST /1/files_put/sandbox/<name>     stores the body as <store>/<name> when the OAuth 1.0
//                                        PLAINTEXT signature is right (401 otherwise); with
//                                        overwrite=false a taken name becomes "name (1).ext", ...
// The stored files are the folder's plain files, which is how tests read them.
//
// cloud-service --store DIR --app-key KEY --app-secret-file FILE [--port N] [--token T:S:UID]
//               [--redirect-uri URI]... [--test-controls 1]
// (--redirect-uri registers one more of version 2's redirect URIs besides db-<key>://2/token)
// prints "listening <port>" once it accepts connections (port 0 or none: a free one).
#include <glib.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "tools/cloud-service/oauth2_routes.h"
#include "tools/cloud-service/service.h"

namespace {

// Written apart from the client's own, so that the service checks the client's tag.
std::string sha1Tag(const std::string& text) {
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA1, text.data(),
                                               static_cast<gssize>(text.size()));
    std::string digest(hex);
    g_free(hex);
    return digest.substr(digest.size() - 8);
}

std::string decoded(const std::string& text) {
    gchar* value = g_uri_unescape_string(text.c_str(), nullptr);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

// The quoted parameters of an "OAuth a="b", c="d"" header, undecoded.
std::map<std::string, std::string> oauthParameters(const std::string& header) {
    std::map<std::string, std::string> parameters;
    if (header.rfind("OAuth ", 0) != 0) return parameters;
    size_t at = 6;
    while (at < header.size()) {
        const size_t equals = header.find("=\"", at);
        if (equals == std::string::npos) break;
        const size_t end = header.find('"', equals + 2);
        if (end == std::string::npos) break;
        std::string name = header.substr(at, equals - at);
        name.erase(0, name.find_first_not_of(", "));
        parameters[name] = header.substr(equals + 2, end - equals - 2);
        at = end + 1;
    }
    return parameters;
}

bool signedCorrectly(Service& service, const std::string& header) {
    auto parameters = oauthParameters(header);
    if (parameters["oauth_signature_method"] != "PLAINTEXT" ||
        decoded(parameters["oauth_consumer_key"]) != service.appKey)
        return false;
    const std::string signature = parameters["oauth_signature"];
    const size_t amp = signature.find('&');
    if (amp == std::string::npos) return false;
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
        token.userId = std::to_string(1000 + ++service.issued);
        service.tokens[name] = token;
    }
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
    if (fd < 0) return refuse(507, "{\"error\": \"No space.\"}");
    const long long length = receiveBody(body, fd, 0);
    std::string stored;
    if (length >= 0) {
        std::lock_guard lock(service.mutex);
        const bool overwrite = request.get_param_value("overwrite") != "false";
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
    json << "{\"path\": \"/" << stored << "\", \"bytes\": " << length << ", \"rev\": \""
         << randomHex().substr(0, 12) << "\", \"is_dir\": false}";
    response.set_content(json.str(), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    Service service;
    int port = 0;
    std::string secretFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--store") service.store = value;
        if (option == "--app-key") service.appKey = value;
        if (option == "--app-secret-file") secretFile = value;
        if (option == "--port") port = std::stoi(value);
        if (option == "--test-controls") service.testControls = value == "1";
        if (option == "--redirect-uri") service.redirectURIs.push_back(value);
        if (option == "--token") {
            const size_t a = value.find(':');
            const size_t b = value.find(':', a + 1);
            if (a != std::string::npos && b != std::string::npos)
                service.tokens[value.substr(0, a)] = {value.substr(a + 1, b - a - 1),
                                                      value.substr(b + 1)};
        }
    }
    std::ifstream secret(secretFile);
    std::getline(secret, service.appSecret);
    if (service.store.empty() || service.appKey.empty() || service.appSecret.empty()) {
        std::fprintf(stderr,
                     "usage: cloud-service --store DIR --app-key KEY --app-secret-file FILE "
                     "[--port N] [--token TOKEN:SECRET:UID] [--redirect-uri URI]... "
                     "[--test-controls 1]\n");
        return 2;
    }
    httplib::Server server;
    server.Get("/1/connect_login", [&](const auto& request, auto& response) {
        connectLogin(service, request, response);
    });
    server.Get("/1/connect_allow", [&](const auto& request, auto& response) {
        connectAllow(service, request, response);
    });
    server.Post(
        R"(/1/files_put/sandbox/(.+))",
        [&](const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& body) { filesPut(service, request, response, body); });
    addOAuth2Routes(server, service);
    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "cloud-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening %d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
