/*
 * Runs an aiosmtpd server as a child process for mail tests and reads back what it stored. start()
 * finds a Python interpreter, picks a port, launches the server and returns once the port accepts
 * connections. The server writes each message as a file under the object's own temporary folder;
 * messages() passes that folder to a Python script, which prints JSON that parseJson turns into a
 * Json tree. fromHex and textOf then recover the bytes and text of a part from that tree.
 */
#include "tests/support/mail_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Connects and closes at once, sending nothing; a refused connection means the server is not
// listening yet.
bool acceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Reads every message file of a folder with Python's own MIME parser.
constexpr const char* kDecoder = R"(
import email, email.policy, json, os, sys
out = []
for name in sorted(os.listdir(sys.argv[1])):
    with open(os.path.join(sys.argv[1], name), 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append({'type': part.get_content_type(),
                      'filename': part.get_filename() or '',
                      'disposition': part.get_content_disposition() or '',
                      'hex': part.get_payload(decode=True).hex()})
    out.append({'to': str(msg.get('To', '')), 'subject': str(msg.get('Subject', '')),
                'from': str(msg.get('From', '')), 'rcpt': str(msg.get('X-RcptTo', '')),
                'unsent': str(msg.get('X-Unsent', '')), 'parts': parts})
print(json.dumps(out))
)";

// The interpreter that runs the server, looked for once.
const std::string& serverPython() {
    // The search starts interpreters, which is slow, so its result is kept for the whole process,
    // including an empty one.
    static const std::string python = pythonWith("aiosmtpd");
    return python;
}

}  // namespace

bool LocalMailServer::available() { return !serverPython().empty(); }

std::unique_ptr<LocalMailServer> LocalMailServer::start(std::string* problem) {
    if (!available()) {
        *problem = "python3 with aiosmtpd is not installed";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. From here on each early
    // return destroys the object and whatever it holds so far.
    std::unique_ptr<LocalMailServer> server(new LocalMailServer);
    server->port_ = freeLocalPort();
    if (server->port_ == 0) {
        *problem = "no free local port";
        return nullptr;
    }
    std::vector<std::string> argv = {serverPython(),
                                     "-m",
                                     "aiosmtpd",
                                     "-n",
                                     "-l",
                                     "127.0.0.1:" + std::to_string(server->port_),
                                     "-c",
                                     "aiosmtpd.handlers.Mailbox",
                                     server->folder_.path("maildir")};
    ChildProcess::Options options;
    options.environment = environmentWith({});
    options.log = server->folder_.path("server.log");
    auto child = ChildProcess::start(argv, options);
    if (!child) {
        *problem = "the SMTP server cannot be started";
        return nullptr;
    }
    server->process_.emplace(std::move(*child));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The child exists well before it listens, so the port is tried every 50 ms for up to 20
    // seconds. Checking for an exited process first reports a crashed server at once instead of
    // after the full wait.
    while (!acceptsConnections(server->port_)) {
        if (server->process_->hasExited()) {
            *problem = "the SMTP server exited (see " + options.log + ")";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *problem = "the SMTP server is silent (see " + options.log + ")";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return server;
}

Json LocalMailServer::messages() const {
    std::error_code ec;
    const std::string received = folder_.path("maildir/new");
    // A missing folder counts as no messages, so callers get an empty array instead of a failed
    // test.
    if (!fs::exists(received, ec)) return parseJson("[]").value();
    return decodeMessages(received);
}

void LocalMailServer::clearMessages() const {
    // The server keeps its folders; only the message files go.
    std::error_code ec;
    // With an error code, a folder that does not exist gives an empty range rather than an
    // exception, so clearing before any message has arrived does nothing.
    for (const auto& entry : fs::directory_iterator(folder_.path("maildir/new"), ec))
        fs::remove(entry.path(), ec);
}

// Tries /usr/bin/python3 first, then each PATH folder in order. A candidate counts only if it
// really imports the module, as one interpreter may have it installed while another lacks it.
std::string pythonWith(const std::string& module) {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (!dir.empty()) candidates.push_back(dir + "/python3");
        }
    }
    for (const auto& python : candidates) {
        if (access(python.c_str(), X_OK) != 0) continue;
        if (runProgram({python, "-c", "import " + module}).exitStatus == 0) return python;
    }
    return "";
}

// Binding to port 0, left by the zeroed address, makes the kernel pick a free port, which
// getsockname then reads back. The socket is closed before returning so that the server can bind
// the same port. The result is 0 when either call fails.
int freeLocalPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Messages come in the order of their sorted file names. On failure the test is marked failed but
// goes on, with a null Json as the result.
Json decodeMessages(const std::string& folder) {
    static const std::string python = pythonWith("email");
    if (python.empty()) {
        ADD_FAILURE() << "python3 is not installed";
        return Json{};
    }
    ProgramResult decoded = runProgram({python, "-c", kDecoder, folder});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    std::string error;
    auto json = parseJson(decoded.out, &error);
    EXPECT_TRUE(json) << error << "\n" << decoded.out;
    return json ? *json : Json{};
}

// Two digits make one byte, so "4a6f" gives "Jo". An odd last digit is ignored, and std::stoi
// throws on a pair that does not start with a hex digit.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Drops every carriage return, then at most one final newline: "a\r\n\r\n" becomes "a\n".
std::string textOf(const Json& part) {
    std::string text;
    for (char c : fromHex(part["hex"].str())) {
        if (c != '\r') text += c;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
