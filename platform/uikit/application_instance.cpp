/*
 * Keeps one running instance of a program per user by means of a Unix socket in a folder of that
 * user. A start takes a lock, offers its URLs to whoever listens on the socket, and binds the
 * socket itself when nobody does. Once serve is called, Server reads hand-overs from Qt's event
 * loop and passes URLs and activations to the two callbacks. Both ends speak one line protocol,
 * closed by an "end" line and answered with "ok" or "refused" and a reason. A token file in the
 * same folder lets a URL carry its sender's name; without a matching token it still arrives, with
 * an empty sender.
 */
#include "platform/uikit/application_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <map>
#include <optional>
#include <utility>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/random_source.h"
#include "platform/uikit/window_activation.h"

namespace {

// The words of the protocol, used by handOver to write and by Server::read to parse, so both must
// change together. A hand-over reads "from NAME TOKEN", "open URL" for each URL or "activate" with
// an optional startup id, then "end".
constexpr char kFrom[] = "from ";
constexpr char kOpen[] = "open ";
constexpr char kActivate[] = "activate";
constexpr size_t kActivateBytes = sizeof kActivate - 1;
constexpr char kEnd[] = "end";
constexpr char kTaken[] = "ok\n";
constexpr char kRefused[] = "refused ";
constexpr char kTokenFile[] = "sender.token";
constexpr size_t kTokenDigits = 32;
constexpr int kBacklog = 64;
constexpr int kRetryAcceptMs = 1000;

// Owns one descriptor and closes it at the end of the scope, so early returns need no clean-up.
// After release the caller owns the number and the destructor finds -1.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() { return std::exchange(fd, -1); }
};

// A folder of this user alone: made when missing; why not, when it is a link, someone
// else's, or open to others.
std::expected<void, std::string> privateFolder(const std::string& path) {
    // An existing folder is no failure here; the checks below decide whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(path + " cannot be made: " + std::strerror(errno));
    struct stat info {};
    // lstat looks at a link itself, not at its target, so a link to a folder fails the S_ISDIR
    // test.
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(path + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(path + " is not a folder");
    if (info.st_uid != ::geteuid())
        return std::unexpected(path + " belongs to user " + std::to_string(info.st_uid));
    // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
    // & 077 leaves 0.
    if (info.st_mode & 077) return std::unexpected(path + " is open to other users");
    return {};
}

// This user's folder for the instances' sockets and the sender token, or why there is none.
std::expected<std::string, std::string> instanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string why;
    // Unset, empty or relative values go straight to the folder under /tmp. If the runtime folder
    // is turned down, its reason is kept in front of the second one, so the caller sees both.
    if (runtime && *runtime == '/') {
        const std::string folder = std::string(runtime) + "/quarvel";
        const auto safe = privateFolder(folder);
        if (safe) return folder;
        why = safe.error() + "; ";
    }
    const std::string folder = "/tmp/quarvel-" + std::to_string(::geteuid());
    const auto safe = privateFolder(folder);
    if (safe) return folder;
    return std::unexpected(why + safe.error());
}

std::expected<std::string, std::string> socketPathIn(const std::string& program) {
    const auto folder = instanceFolder();
    if (!folder) return folder;
    if (program.empty()) return std::unexpected("the program has no name");
    const std::string path = *folder + "/" + program + ".socket";
    // sun_path must also hold the closing zero byte, so a path of exactly its size is already too
    // long. addressOf relies on this check when it copies size() + 1 bytes.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::unexpected("the socket path " + path + " is too long");
    return path;
}

// Asks the kernel who is at the other end, so nothing the peer writes can affect the result. Used
// in both directions: by the sender on the listener and by Server on each new connection.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// What claim does next hangs on this: only NoInstance lets it take over the socket. Unanswered
// covers a local socket failure, a timeout and an explicit refusal alike.
enum class HandOver { Taken, NoInstance, Stranger, Unanswered };

// Hands the URLs to the running instance; `problem` says why it did not take them.
HandOver handOver(const std::string& socketPath, const std::vector<std::string>& urls,
                  const std::string& proof, std::string& problem) {
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        problem = std::strerror(errno);
        return HandOver::Unanswered;
    }
    // A full queue makes connect wait; an instance that never accepts must not hold us.
    const timeval wait{ApplicationInstance::kAnswerWaitMs / 1000, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const sockaddr_un address = addressOf(socketPath);
    // ENOENT means there is no socket file, ECONNREFUSED that the file is there but nobody
    // listens. Other errors, such as a timeout on a full queue, may come from a living instance,
    // so they must not count as NoInstance.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        problem = socketPath + ": " + std::strerror(errno);
        return errno == ENOENT || errno == ECONNREFUSED ? HandOver::NoInstance
                                                        : HandOver::Unanswered;
    }
    if (!peerIsThisUser(socket.fd)) {
        problem = socketPath + " is served by another user";
        return HandOver::Stranger;
    }
    // Without proof no "from" line is sent, and the receiver hands the URLs on with an empty
    // sender.
    std::string lines = proof.empty() ? "" : kFrom + proof + "\n";
    for (const std::string& url : urls) lines += kOpen + url + "\n";
    // A start without URLs asks the running instance to come forward instead, passing on its
    // startup id if it has one.
    if (urls.empty()) {
        const std::string startupId = UIApplicationStartupId();
        lines += kActivate + (startupId.empty() ? "" : " " + startupId) + "\n";
    }
    lines += std::string(kEnd) + "\n";
    std::string answer;
    if (foundation::writeAllToDescriptor(socket.fd, lines)) {
        pollfd waiting{socket.fd, POLLIN, 0};
        // The answer may come in pieces, so reading goes on until a newline. The wait applies to
        // each piece anew; a timeout, an error or a closed connection ends the loop with what has
        // arrived.
        while (answer.find('\n') == std::string::npos &&
               ::poll(&waiting, 1, ApplicationInstance::kAnswerWaitMs) > 0) {
            char buffer[256];
            const ssize_t got = ::read(socket.fd, buffer, sizeof buffer);
            if (got <= 0) break;
            answer.append(buffer, size_t(got));
        }
    }
    if (answer == kTaken) return HandOver::Taken;
    // "refused too many URLs\n" gives "too many URLs". If the newline never came, the length is
    // merely larger than the text and substr takes the rest.
    if (answer.rfind(kRefused, 0) == 0)
        problem = "the running instance refused the URLs: " +
                  answer.substr(std::strlen(kRefused), answer.find('\n') - std::strlen(kRefused));
    else
        problem = "the running instance did not answer";
    return HandOver::Unanswered;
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
    // One byte more than a token needs: a longer file yields 33 characters and so fails isToken,
    // rather than passing as its first 32.
    char buffer[kTokenDigits + 1] = {};
    const bool safe = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    const ssize_t got = safe ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    // An empty string means the file exists but cannot be used, whereas nullopt means open failed
    // and errno says why. UIApplicationSenderToken needs the difference, as it makes a new token
    // only when the file is missing.
    if (got < 0) return "";
    return std::string(buffer, size_t(got));
}

}  // namespace

// ---- The running instance's side

// Takes the hand-overs of later starts and of senders, from this user only, within the bounds.
class ApplicationInstance::Server {
  public:
    // The token is read once, here; if there is none, no sender can be proven for the life of this
    // server. The listening descriptor is borrowed and stays the ApplicationInstance's to close.
    Server(int listening, std::function<void(const std::string&, const std::string&)> deliver,
           std::function<void(const std::string&)> activate)
        : listening_(listening),
          deliver_(std::move(deliver)),
          activate_(std::move(activate)),
          token_(UIApplicationSenderToken()),
          notifier_(listening, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { accept(); });
        retry_.setSingleShot(true);
        retry_.setInterval(kRetryAcceptMs);
        QObject::connect(&retry_, &QTimer::timeout, [this] { resume(); });
    }

  private:
    // State of one hand-over between reads. The buffer keeps only the unfinished last line, while
    // received counts all bytes since the start, so the total bound holds even though finished
    // lines are erased.
    struct Connection {
        std::unique_ptr<QSocketNotifier> readable;
        QTimer deadline;
        std::string buffer;
        size_t received = 0;
        std::string sender;
        std::vector<std::string> urls;
    };

    // Takes every connection in the queue until accept4 reports EAGAIN. At the connection limit
    // the notifier is switched off, since a queue that stays readable would otherwise fire it over
    // and over; close switches it on again through resume.
    void accept() {
        while (connections_.size() < kMostConnections) {
            const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                open(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // No descriptor left (or another failure): stop accepting, keep the socket, and
            // go on once a connection has ended (or a while later, when none is open).
            notifier_.setEnabled(false);
            // With no connection open, no close will come to call resume, so the timer has to.
            if (connections_.empty()) retry_.start();
            return;
        }
        notifier_.setEnabled(false);
    }

    // An enabled notifier means accepting was never stopped. Otherwise the queue is tried at once,
    // and accept may switch the notifier off again.
    void resume() {
        if (notifier_.isEnabled()) return;
        notifier_.setEnabled(true);
        accept();
    }

    void open(int fd) {
        // There is no entry in connections_ yet, so the descriptor is closed directly; the member
        // close would ignore it.
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            return;
        }
        auto& connection = connections_[fd];
        connection = std::make_unique<Connection>();
        connection->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(connection->readable.get(), &QSocketNotifier::activated,
                         [this, fd] { read(fd); });
        connection->deadline.setSingleShot(true);
        QObject::connect(&connection->deadline, &QTimer::timeout,
                         [this, fd] { refuse(fd, "the hand-over took too long"); });
        // Runs once for the whole hand-over and is not restarted by reads, so a peer that sends a
        // byte now and then still runs out of time.
        connection->deadline.start(kHandOverMs);
    }

    void close(int fd) {
        const auto found = connections_.find(fd);
        if (found == connections_.end()) return;
        // Called from the connection's own notifier or timer: they are stopped now and go
        // once the event loop is back.
        std::shared_ptr<Connection> gone(std::move(found->second));
        // The entry must go before the descriptor is closed and resume accepts more, because the
        // next connection may be given the same number.
        connections_.erase(found);
        gone->readable->setEnabled(false);
        gone->deadline.stop();
        performOnMainThread([gone] {});
        ::close(fd);
        resume();
    }

    // Sends once without waiting and ignores the result, so a peer that is gone or not reading
    // cannot block the event loop or raise SIGPIPE. It ends the connection: callers must return,
    // or use only what they copied out before.
    void answer(int fd, const std::string& text) {
        (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
    }

    // The reason has to be a single line, as handOver stops at the first newline.
    void refuse(int fd, const std::string& why) { answer(fd, kRefused + why + "\n"); }

    // Reads one chunk per notification and handles the complete lines in it. URLs are only
    // collected until "end" arrives, so a hand-over that is refused, times out or breaks off
    // delivers none of them. Lines that match no known word are skipped.
    void read(int fd) {
        Connection& connection = *connections_.at(fd);
        char chunk[16384];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) return close(fd);
        connection.received += size_t(got);
        if (connection.received > kMostBytes) return refuse(fd, "too many bytes");
        connection.buffer.append(chunk, size_t(got));
        size_t start = 0;
        for (size_t end; (end = connection.buffer.find('\n', start)) != std::string::npos;
             start = end + 1) {
            // The newline counts towards the length, so "end" measures 4.
            if (end - start + 1 > kLongestLine) return refuse(fd, "a line is too long");
            const std::string line = connection.buffer.substr(start, end - start);
            if (line.rfind(kFrom, 0) == 0) {
                const std::string proof = line.substr(std::strlen(kFrom));
                // The name ends at the first blank and the rest must equal the token. The
                // comparison takes the same time wherever the two differ. A later "from" line
                // replaces the sender for all URLs of the hand-over, since it is looked up at
                // "end".
                const size_t blank = proof.find(' ');
                const bool proven =
                    blank != std::string::npos && !token_.empty() &&
                    foundation::equalInConstantTime(proof.substr(blank + 1), token_);
                connection.sender = proven ? proof.substr(0, blank) : "";
            } else if (line.rfind(kOpen, 0) == 0) {
                if (connection.urls.size() == kMostURLs) return refuse(fd, "too many URLs");
                connection.urls.push_back(line.substr(std::strlen(kOpen)));
            } else if (line == kActivate || line.starts_with(kActivate + std::string(" "))) {
                // "activate abc" has 12 characters, more than 8, so the id starts at 9, after the
                // blank. A bare "activate" gives an empty id. Unlike URLs, activation takes effect
                // at once, without waiting for "end".
                const std::string startupId =
                    line.size() > kActivateBytes ? line.substr(kActivateBytes + 1) : "";
                activate_(UIApplicationIsStartupId(startupId) ? startupId : "");
            } else if (line == kEnd) {
                // Taken out before answer closes the connection. The "ok" goes first, so the
                // sender does not wait for the delivery; it means received, not opened.
                const std::vector<std::string> urls = std::move(connection.urls);
                const std::string sender = connection.sender;
                answer(fd, kTaken);
                for (const std::string& url : urls) deliver_(url, sender);
                return;
            }
        }
        // Keeps the unfinished tail for the next read: after "open a\nope", start is 7 and "ope"
        // remains. The bound is checked again because a line without a newline never reaches the
        // check in the loop.
        connection.buffer.erase(0, start);
        if (connection.buffer.size() > kLongestLine) return refuse(fd, "a line is too long");
    }

    int listening_;
    std::function<void(const std::string&, const std::string&)> deliver_;
    std::function<void(const std::string&)> activate_;
    std::string token_;
    QSocketNotifier notifier_;
    QTimer retry_;
    std::map<int, std::unique_ptr<Connection>> connections_;
};

// Returns an instance in one of four roles: HandedOver when another one took the URLs, Refused
// when one is there but did not take them, Alone when the socket cannot be used, and Running when
// this start now listens.
std::unique_ptr<ApplicationInstance> ApplicationInstance::claim(
    const std::string& program, const std::vector<std::string>& urls) {
    auto alone = [&](const std::string& why) {
        std::fprintf(stderr,
                     "%s: runs alone (URLs of later starts do not reach this one, they start "
                     "their own): %s\n",
                     program.c_str(), why.c_str());
        return std::unique_ptr<ApplicationInstance>(new ApplicationInstance(Role::Alone));
    };
    const auto socketPath = socketPathIn(program);
    if (!socketPath) return alone(socketPath.error());
    // Held while looking for the instance and binding: a second start waits here, then finds
    // the first one listening.
    const std::string lockPath = socketPath->substr(0, socketPath->size() - 7) + ".lock";
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.fd < 0) return alone(lockPath + ": " + std::strerror(errno));
    while (::flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR) return alone(lockPath + ": " + std::strerror(errno));

    std::string problem;
    switch (handOver(*socketPath, urls, "", problem)) {
        case HandOver::Taken:
            return std::unique_ptr<ApplicationInstance>(new ApplicationInstance(Role::HandedOver));
        case HandOver::Stranger:
            return alone(problem);
        case HandOver::Unanswered:
            std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
            return std::unique_ptr<ApplicationInstance>(new ApplicationInstance(Role::Refused));
        case HandOver::NoInstance:
            break;
    }
    // Nobody answers on a socket left by an instance that ended without removing it.
    ::unlink(socketPath->c_str());
    // Non-blocking, because Server::accept calls accept4 until nothing is left and would otherwise
    // hang on the last call.
    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(*socketPath);
    if (listening.fd < 0 ||
        ::bind(listening.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        // Inside a folder of ours already; the socket itself is ours alone too.
        ::chmod(socketPath->c_str(), 0600) != 0 || ::listen(listening.fd, kBacklog) != 0)
        return alone("cannot listen on " + *socketPath + ": " + std::strerror(errno));
    std::unique_ptr<ApplicationInstance> instance(new ApplicationInstance(Role::Running));
    // From here the instance's destructor closes the socket. Later starts can already connect and
    // queue, but get no answer until serve is called.
    instance->listening_ = listening.release();
    return instance;
}

ApplicationInstance::ApplicationInstance(Role role) : role_(role) {}

// The server goes first, as its notifier watches the descriptor closed next. The socket file stays
// behind; the next claim gets ECONNREFUSED from it and removes it.
ApplicationInstance::~ApplicationInstance() {
    server_.reset();
    if (listening_ >= 0) ::close(listening_);
}

void ApplicationInstance::serve(std::function<void(const std::string&, const std::string&)> deliver,
                                std::function<void(const std::string&)> activate) {
    // Does nothing in the other roles, which have no listening socket, or when already serving.
    if (role_ != Role::Running || server_) return;
    server_ = std::make_unique<Server>(listening_, std::move(deliver), std::move(activate));
}

// ---- Senders

std::string UIApplicationSenderToken() {
    const auto folder = instanceFolder();
    if (!folder) return "";
    const std::string path = *folder + "/" + kTokenFile;
    // The second round is for losing the race: link fails when another program has put its token
    // there first, and the next read finds that one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A file that is there but unusable or malformed gives no token and is not replaced.
        if (const auto kept = readToken(path)) return isToken(*kept) ? *kept : "";
        if (errno != ENOENT) return "";
        // Written whole under another name, then linked in: a reader never sees half a token,
        // and of two programs making one at once, the first link wins.
        const std::string token = foundation::randomHexDigits(kTokenDigits);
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

// Empty when there is no usable folder, the program name is empty or the path would not fit a
// socket address.
std::string UIApplicationInstanceSocketPath(const std::string& program) {
    return socketPathIn(program).value_or("");
}

// Sends one URL with this program's proof to a running instance. True only when that instance
// answered "ok"; if none is running it returns false and starts nothing.
bool UIApplicationHandOverURL(const std::string& program, const std::string& url,
                              const std::string& sourceApplication) {
    const std::string socketPath = UIApplicationInstanceSocketPath(program);
    const std::string token = UIApplicationSenderToken();
    // Blanks and line breaks would change the protocol lines: "my app" would be read as the name
    // "my" with a token beginning "app", and a line break in a URL would begin a new line of its
    // own.
    if (socketPath.empty() || token.empty() || sourceApplication.empty() ||
        sourceApplication.find_first_of(" \r\n") != std::string::npos ||
        url.find_first_of("\r\n") != std::string::npos)
        return false;
    std::string problem;
    return handOver(socketPath, {url}, sourceApplication + " " + token, problem) == HandOver::Taken;
}
