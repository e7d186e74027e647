// A stand-in of the Dropbox service for one app, speaking the subsets of versions 1 and 2 that
// the cloud client uses (oauth1_routes.h, oauth2_routes.h), on a loopback address only.
// The stored files are the folder's plain files, which is how tests read them.
//
// cloud-service --store DIR --app-key KEY --app-secret-file FILE [--port N] [--token T:S:UID]
//               [--redirect-uri URI]... [--test-controls 1]
// (--redirect-uri registers one more of version 2's redirect URIs besides db-<key>://2/token)
// prints "listening <port>" once it accepts connections (port 0 or none: a free one).
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/cloud-service/oauth1_routes.h"
#include "tools/cloud-service/oauth2_routes.h"
#include "tools/cloud-service/service.h"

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
    addOAuth1Routes(server, service);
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
