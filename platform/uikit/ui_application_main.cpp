#include "platform/uikit/ui_application_main.h"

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
#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"

namespace {

// Lines of the hand-over: "open URL" for each URL or "activate" when there is none, then
// "end"; the running instance answers "ok" once it has taken them.
constexpr char kOpen[] = "open ";
constexpr char kActivate[] = "activate";
constexpr char kEnd[] = "end";
constexpr char kTaken[] = "ok\n";
constexpr size_t kLongestLine = 1 << 20;
constexpr int kAnswerWaitMs = 5000;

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
bool handOver(const std::string& socketPath, const std::vector<std::string>& urls) {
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
    std::string lines;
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

// Takes the hand-overs of later starts, from this user only.
class InstanceServer {
  public:
    bool listen(const std::string& path) {
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket that nobody answered on is a crashed instance's.
        QLocalServer::removeServer(uikit::toQString(path));
        if (!server_.listen(uikit::toQString(path))) return false;
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
        return true;
    }

  private:
    void accept() {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(int(socket->socketDescriptor()))) {
                socket->abort();
                continue;
            }
            auto urls = std::make_shared<std::vector<std::string>>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket, urls] { read(*socket, *urls); });
        }
    }

    static void read(QLocalSocket& socket, std::vector<std::string>& urls) {
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine(kLongestLine).chopped(1);
            const std::string text(line.constData(), size_t(line.size()));
            if (text.rfind(kOpen, 0) == 0) {
                urls.push_back(text.substr(std::strlen(kOpen)));
            } else if (text == kActivate) {
                bringForward();
            } else if (text == kEnd) {
                for (const std::string& url : urls) UIApplicationDeliverURL(url);
                urls.clear();
                socket.write(kTaken);
                socket.flush();
                socket.disconnectFromServer();
                return;
            }
        }
        if (socket.bytesAvailable() > qint64(kLongestLine)) socket.abort();
    }

    QLocalServer server_;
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

std::string UIApplicationInstanceSocketPath(const std::string& program) {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && privateFolder(std::string(runtime) + "/quarvel"))
        folder = std::string(runtime) + "/quarvel";
    else if (privateFolder("/tmp/quarvel-" + std::to_string(::geteuid())))
        folder = "/tmp/quarvel-" + std::to_string(::geteuid());
    if (folder.empty() || program.empty()) return "";
    const std::string path = folder + "/" + program + ".socket";
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : "";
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
