/*
 * Runs the cloud service program as a child process on loopback and points a device folder at it.
 * The constructor lays out the scratch folder. start() launches the program on that folder, waits
 * for the line that names its port and derives base_ from it. deployTo() then writes base_, the
 * key, the secret and the redirect into the device's files, and followSignIn() checks pages
 * against the same base_. So start() has to succeed before either of them is used, and a redirect
 * registered later needs another start() and deployTo().
 */
#include "tests/support/cloud_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/property_list.h"

// Binding to port 0 (the zeroed sin_port) lets the kernel choose a free port, which getsockname()
// reads back. The result is 0 when any of the calls fails, and the port is no longer held once the
// socket is closed.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

std::string freeLoopbackRedirect(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + path;
}

// The parts add up to 1 + 8 + 6 = 15 characters: process 4321 gets "k00004321000001" from its
// first call. The process id separates processes running at the same time, the counter the calls
// within one.
std::string uniqueCloudAppKey() {
    static int counter = 0;
    auto padded = [](long number, size_t width) {
        const std::string digits = std::to_string(number);
        // A number longer than `width` keeps its last digits, so the length stays fixed: 1234567
        // in width 6 becomes "234567".
        const size_t kept = std::min(width, digits.size());
        std::string text(width - kept, '0');
        text.append(digits, digits.size() - kept, kept);
        return text;
    };
    std::string key = "k";
    key += padded(::getpid(), 8);
    key += padded(++counter, 6);
    return key;
}

// secretFile_ and store_ are built from the member scratch_, as the parameter has been moved from
// by then. This relies on scratch_ being declared before them in the class.
LocalCloudService::LocalCloudService(std::string program, std::string scratch, std::string appKey,
                                     std::string appSecret, bool testControls)
    : program_(std::move(program)),
      scratch_(std::move(scratch)),
      appKey_(std::move(appKey)),
      appSecret_(std::move(appSecret)),
      secretFile_(scratch_ + "/service-app-secret"),
      store_(scratch_ + "/store"),
      testControls_(testControls) {
    // Creates the scratch folder too, as the parent of the store, so the secret file below has a
    // folder to go into.
    std::filesystem::create_directories(store_);
    std::ofstream(secretFile_) << appSecret_ << "\n";
}

bool LocalCloudService::startFor(const std::string& deviceRoot, const std::string& protocol,
                                 std::string& problem) {
    // The service comes first because deployTo() writes base_, which is known once the port has
    // been read.
    if (!start(problem)) return false;
    if (deployTo(deviceRoot, protocol)) return true;
    problem = "cannot write the deployment settings under " + deviceRoot;
    return false;
}

bool LocalCloudService::deployTo(const std::string& deviceRoot, const std::string& protocol) const {
    using foundation::PlistValue;
    const std::string folder = deviceRoot + "/etc/quarvel";
    std::filesystem::create_directories(folder);
    const std::string settingsFile = folder + "/deployment.plist";
    // Starting from the settings already there keeps keys set by others; without a readable file
    // it starts from an empty dictionary.
    foundation::PlistDictionary settings = foundation::dictionaryWithContentsOfFile(settingsFile)
                                               .value_or(foundation::PlistDictionary{});
    settings["DropboxAppKey"] = PlistValue{appKey_};
    for (const char* key : {"CloudWebBaseURL", "CloudAPIBaseURL", "CloudContentBaseURL"})
        settings[key] = PlistValue{base_};
    // An empty protocol or redirect leaves the value an earlier deployment wrote in place; it does
    // not remove the key.
    if (!protocol.empty()) settings["CloudProtocol"] = PlistValue{protocol};
    if (!redirect_.empty()) settings["CloudRedirectURI"] = PlistValue{redirect_};
    const std::string secretFile = folder + "/dropbox-app-secret";
    std::ofstream(secretFile, std::ios::trunc) << appSecret_ << "\n";
    return foundation::writeDictionaryToFile(settings, settingsFile) &&
           ::chmod(secretFile.c_str(), 0600) == 0;
}

bool LocalCloudService::start(std::string& problem) {
    // Ends the previous process and waits for it before the new one starts, since both use the
    // same store and, on a restart, the same port.
    process_.reset();
    ChildProcess::Options options;
    options.environment = environmentWith({});
    options.log = scratch_ + "/service.log";
    options.endsWithUs = true;
    std::vector<std::string> argv = {program_, "--store",           store_,     "--app-key",
                                     appKey_,  "--app-secret-file", secretFile_};
    if (testControls_) argv.insert(argv.end(), {"--test-controls", "1"});
    if (!redirect_.empty()) argv.insert(argv.end(), {"--redirect-uri", redirect_});
    // A restart keeps the port, so that clients set up with its address reach it again.
    if (!port_.empty()) argv.insert(argv.end(), {"--port", port_});
    auto started = ChildProcess::start(argv, options);
    if (!started) {
        problem = "cannot start " + program_;
        return false;
    }
    // emplace() because ChildProcess can be moved into a new object but not assigned.
    process_.emplace(std::move(*started));
    const auto line = process_->readLine(std::chrono::seconds(20));
    if (!line || line->rfind("listening ", 0) != 0) {
        problem = "the service said " + line.value_or("nothing");
        return false;
    }
    port_ = line->substr(10);
    base_ = "http://127.0.0.1:" + port_;
    return true;
}

std::string LocalCloudService::stored(const std::string& name) const {
    std::ifstream in(store_ + "/" + name, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t LocalCloudService::storedCount() const {
    size_t count = 0;
    // Counts the direct entries of the store folder without descending into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(store_)) {
        (void)entry;
        ++count;
    }
    return count;
}

std::string LocalCloudService::followSignIn(const std::string& pageURL,
                                            const std::string& which) const {
    if (pageURL.rfind(base_, 0) != 0) return "<no page>";
    return followSignInLink(base_, pageURL, which);
}
