#include "platform/uikit/ui_application_main.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/random_source.h"
#include "platform/uikit/application_startup.h"
#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"

namespace {

// Lines of the hand-over: "from SENDER TOKEN" when the sender proves who it is, "open URL" for
// each URL or "activate" when there is none, then "end"; the running instance answers "ok" once
// it has taken them.
constexpr char kFrom[] = "from ";
constexpr char kOpen[] = "open ";
constexpr char kActivate[] = "activate";
constexpr char kEnd[] = "end";
constexpr char kTaken[] = "ok\n";
constexpr size_t kLongestLine = 1 << 20;
constexpr int kAnswerWaitMs = 5000;
constexpr char kTokenFile[] = "sender.token";
constexpr size_t kTokenDigits = 32;

struct Options {
    int64_t idiom = UIUserInterfaceIdiomPhone;
    std::string screenshot;
    int afterMs = 500;
    std::vector<std::string> urls;
};

int usageError(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return 2;
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--idiom") {
            const char* kind = value();
            if (kind && std::string(kind) == "phone") {
                options.idiom = UIUserInterfaceIdiomPhone;
            } else if (kind && std::string(kind) == "pad") {
                options.idiom = UIUserInterfaceIdiomPad;
            } else {
                error = "--idiom needs phone or pad";
                return std::nullopt;
            }
        } else if (arg == "--screenshot") {
            const char* file = value();
            if (!file || !*file) {
                error = "--screenshot needs a file";
                return std::nullopt;
            }
            options.screenshot = file;
        } else if (arg == "--after-ms") {
            const char* number = value();
            char* end = nullptr;
            const long ms = number ? std::strtol(number, &end, 10) : -1;
            if (!number || *end || ms < 0 || ms > 600000) {
                error = "--after-ms needs a number of milliseconds up to 600000";
                return std::nullopt;
            }
            options.afterMs = int(ms);
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (arg.find('\n') != std::string::npos || arg.find('\r') != std::string::npos) {
            // A URL never holds a line break; one here would split the hand-over's lines.
            error = "a URL holds a line break";
            return std::nullopt;
        } else {
            options.urls.push_back(arg);
        }
    }
    return options;
}

// A folder of this user alone: made when missing, refused when it is a link, someone else's,
// or open to others.
bool privateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

// Hands the URLs to the running instance: true once it has taken them, false when none is
// listening (or it could not be trusted or did not answer).
bool handOver(const std::string& socketPath, const std::vector<std::string>& urls,
              const std::string& proof = "") {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (!peerIsThisUser(fd)) return false;
    std::string lines = proof.empty() ? "" : kFrom + proof + "\n";
    for (const std::string& url : urls) lines += kOpen + url + "\n";
    if (urls.empty()) lines += std::string(kActivate) + "\n";
    lines += std::string(kEnd) + "\n";
    if (!foundation::writeAllToDescriptor(fd, lines)) return false;
    std::string answer;
    pollfd waiting{fd, POLLIN, 0};
    while (answer.size() < std::strlen(kTaken) && ::poll(&waiting, 1, kAnswerWaitMs) > 0) {
        char buffer[16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, size_t(got));
    }
    return answer == kTaken;
}

void bringForward() {
    if (auto window = UIWindow::keyWindow()) {
        QWidget* widget = window->widget();
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

// Whether `a` and `b` are equal, in a time that does not depend on where they differ.
bool sameToken(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

// Takes the hand-overs of later starts and of senders, from this user only. A URL comes with
// the sender's name only when the hand-over carried this user's sender token.
class InstanceServer {
  public:
    bool listen(const std::string& path) {
        token_ = UIApplicationSenderToken();
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket that nobody answered on is a crashed instance's.
        QLocalServer::removeServer(uikit::toQString(path));
        if (!server_.listen(uikit::toQString(path))) return false;
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
        return true;
    }

  private:
    struct HandOver {
        std::string sender;
        std::vector<std::string> urls;
    };

    void accept() {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(int(socket->socketDescriptor()))) {
                socket->abort();
                continue;
            }
            auto pending = std::make_shared<HandOver>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket, pending] { read(*socket, *pending); });
        }
    }

    void read(QLocalSocket& socket, HandOver& pending) {
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine(kLongestLine).chopped(1);
            const std::string text(line.constData(), size_t(line.size()));
            if (text.rfind(kFrom, 0) == 0) {
                const std::string proof = text.substr(std::strlen(kFrom));
                const size_t blank = proof.find(' ');
                const bool proven = blank != std::string::npos && !token_.empty() &&
                                    sameToken(proof.substr(blank + 1), token_);
                pending.sender = proven ? proof.substr(0, blank) : "";
            } else if (text.rfind(kOpen, 0) == 0) {
                pending.urls.push_back(text.substr(std::strlen(kOpen)));
            } else if (text == kActivate) {
                bringForward();
            } else if (text == kEnd) {
                for (const std::string& url : pending.urls)
                    UIApplicationDeliverURL(url, pending.sender);
                pending.urls.clear();
                socket.write(kTaken);
                socket.flush();
                socket.disconnectFromServer();
                return;
            }
        }
        if (socket.bytesAvailable() > qint64(kLongestLine)) socket.abort();
    }

    QLocalServer server_;
    std::string token_;
};

void takeScreenshot(const std::string& file, int& status) {
    auto window = UIWindow::keyWindow();
    const QPixmap picture = window ? window->widget()->grab() : QPixmap();
    if (picture.isNull() || !picture.save(uikit::toQString(file), "PNG")) {
        std::fprintf(stderr, "cannot write the screenshot %s\n", file.c_str());
        status = 1;
    }
    QApplication::quit();
}

}  // namespace

namespace {

// This user's folder for the instances' sockets and the sender token, or empty.
std::string instanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && privateFolder(std::string(runtime) + "/quarvel"))
        return std::string(runtime) + "/quarvel";
    if (privateFolder("/tmp/quarvel-" + std::to_string(::geteuid())))
        return "/tmp/quarvel-" + std::to_string(::geteuid());
    return "";
}

bool isToken(const std::string& text) {
    return text.size() == kTokenDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The token in `path` when it is a regular file of this user that nobody else may read.
std::optional<std::string> readToken(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    char buffer[kTokenDigits + 1] = {};
    const bool safe = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    const ssize_t got = safe ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (got < 0) return "";
    return std::string(buffer, size_t(got));
}

}  // namespace

std::string UIApplicationSenderToken() {
    const std::string folder = instanceFolder();
    if (folder.empty()) return "";
    const std::string path = folder + "/" + kTokenFile;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto kept = readToken(path)) return isToken(*kept) ? *kept : "";
        if (errno != ENOENT) return "";
        // Written whole under another name, then linked in: a reader never sees half a token,
        // and of two programs making one at once, the first link wins.
        std::string token;
        for (size_t i = 0; i < kTokenDigits; ++i)
            token += "0123456789abcdef"[foundation::randomUniform(16)];
        const std::string draft = path + "." + std::to_string(::getpid());
        const int fd =
            ::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return "";
        const bool written = foundation::writeAllToDescriptor(fd, token);
        ::close(fd);
        const bool linked = written && ::link(draft.c_str(), path.c_str()) == 0;
        ::unlink(draft.c_str());
        if (linked) return token;
    }
    return "";
}

std::string UIApplicationInstanceSocketPath(const std::string& program) {
    const std::string folder = instanceFolder();
    if (folder.empty() || program.empty()) return "";
    const std::string path = folder + "/" + program + ".socket";
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : "";
}

bool UIApplicationHandOverURL(const std::string& program, const std::string& url,
                              const std::string& sourceApplication) {
    const std::string socketPath = UIApplicationInstanceSocketPath(program);
    const std::string token = UIApplicationSenderToken();
    if (socketPath.empty() || token.empty() || sourceApplication.empty() ||
        sourceApplication.find_first_of(" \r\n") != std::string::npos ||
        url.find_first_of("\r\n") != std::string::npos)
        return false;
    return handOver(socketPath, {url}, sourceApplication + " " + token);
}

void UIApplicationDeliverURL(const std::string& url, const std::string& sourceApplication) {
    uikit::runLater([url, sourceApplication] {
        auto application = UIApplication::sharedApplication();
        const SEL open = selector<"application:openURL:sourceApplication:annotation:">();
        id delegate = application->delegate();
        if (delegate && respondsToSelector(delegate, open))
            (void)msgSend<bool>(delegate, open, id(application), url, sourceApplication, id());
    });
}

int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName) {
    const std::string program = foundation::lastPathComponent(argc > 0 && argv[0] ? argv[0] : "");
    std::string error;
    const std::optional<Options> options = parseOptions(argc, argv, error);
    if (!options) return usageError(program, error);
    if (!principalClassName.empty() && principalClassName != "UIApplication")
        return usageError(program, "unknown application class " + principalClassName);
    Class* delegateClass = objc_getClass(delegateClassName);
    if (!delegateClass) return usageError(program, "unknown delegate class " + delegateClassName);

    // A later start hands its URLs to the running instance and is done.
    const std::string socketPath =
        options->screenshot.empty() ? UIApplicationInstanceSocketPath(program) : "";
    if (!socketPath.empty() && handOver(socketPath, options->urls)) return 0;

    QApplication qt(argc, argv);
    QApplication::setApplicationName(uikit::toQString(program));
    UIDevice::currentDevice()->setUserInterfaceIdiom(options->idiom);
    UIApplicationInstallDesktopServices();
    InstanceServer server;
    if (!socketPath.empty() && !server.listen(socketPath))
        std::fprintf(stderr, "%s: cannot listen on %s; URLs of later starts are not received\n",
                     program.c_str(), socketPath.c_str());

    auto application = UIApplication::sharedApplication();
    const id delegate = msgSend<id>(objc_getClassObject(delegateClass), selector<"new">());
    if (!delegate) return usageError(program, "cannot make the delegate " + delegateClassName);
    application->setDelegate(delegate);
    (void)msgSend<bool>(delegate, selector<"application:didFinishLaunchingWithOptions:">(),
                        id(application), id());
    for (const std::string& url : options->urls) UIApplicationDeliverURL(url);

    int status = 0;
    if (!options->screenshot.empty())
        QTimer::singleShot(options->afterMs, [&] { takeScreenshot(options->screenshot, status); });
    const int loopStatus = QApplication::exec();
    application->setDelegate(nullptr);
    return status ? status : loopStatus;
}
