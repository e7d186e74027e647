#pragma once
// One running instance per user and program receives every URL. The first start listens on a
// local socket, "<program>.socket" in $XDG_RUNTIME_DIR/quarvel (else in /tmp/quarvel-<uid>),
// which must be a folder of this user that nobody else may enter. A later start sends its URLs
// there (none: it asks the running one to come forward) and exits. Either side talks only to a
// peer of its own user id, checked on the connection itself. When no safe folder can be had
// (another user made it, it is a link, others may enter it, the path is too long), the
// application runs alone and says so, and why, on standard error.
//
// Starting is race-free: a start holds the lock file "<program>.lock" beside the socket while
// it looks for a running instance and, finding none, binds the socket; of two starts at the
// same moment one becomes the instance and the other hands its URLs to it. A later start that
// reaches an instance which does not take its URLs (it refuses them or does not answer within
// 10 s) says so and exits with status 1; it never starts a second instance.
//
// The running instance keeps to these bounds, so that no program of the user can make it deaf
// or make it grow: at most 32 connections at once (more wait in the socket's queue); a line of
// at most 64 KiB; at most 64 URLs in one hand-over; at most 1 MiB on one connection; a hand-over
// finished within 5 s of the connection. A hand-over that breaks a bound gets the answer
// "refused <why>", nothing of it is delivered, and the connection is closed. When the process
// has no descriptor left to accept with, it stops accepting until a connection ends; the socket
// is never closed or removed while the instance runs.
//
// A URL arrives with a sourceApplication only when its sender proved who it is with this
// user's sender token: a random secret in "sender.token" in that same folder, which only this
// user can read. It never travels on a command line (which other users can see); a program
// hands it over the socket with UIApplicationHandOverURL. URLs given as arguments (as the
// desktop's URL handlers give them, for any program or web page) arrive with an empty one.
//
// The lines of a hand-over: "from SENDER TOKEN" when the sender proves who it is, "open URL"
// for each URL or, when there is none, "activate" followed by the start's startup ID when it
// has one (see window_activation.h), then "end"; the running instance answers "ok" once it has
// taken them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Hands `url` to the running instance of `program` as sent by `sourceApplication` (no blanks),
// proven with this user's sender token; false when no instance took it (none is running).
bool UIApplicationHandOverURL(const std::string& program, const std::string& url,
                              const std::string& sourceApplication);

// This user's sender token (32 lower-case hex digits), made from the kernel's random source
// when there is none yet; empty when no safe folder or file can be had.
std::string UIApplicationSenderToken();

// The socket on which the running instance of `program` listens for this user, or empty when
// no safe folder for it can be had.
std::string UIApplicationInstanceSocketPath(const std::string& program);

// The single instance as the main loop uses it.
class ApplicationInstance {
  public:
    static constexpr size_t kMostConnections = 32;
    static constexpr size_t kLongestLine = 64 * 1024;
    static constexpr size_t kMostURLs = 64;
    static constexpr size_t kMostBytes = 1024 * 1024;
    static constexpr int kHandOverMs = 5000;
    static constexpr int kAnswerWaitMs = 10000;

    enum class Role {
        Running,     // this start is the instance: serve() takes the hand-overs
        HandedOver,  // the running instance took the URLs: this start is done
        Alone,       // no single instance can be had: run alone (told on standard error)
        Refused,     // an instance runs but did not take the URLs (told on standard error)
    };

    // Looks for the running instance of `program` and hands it `urls`, or becomes it.
    static std::unique_ptr<ApplicationInstance> claim(const std::string& program,
                                                      const std::vector<std::string>& urls);
    ~ApplicationInstance();

    Role role() const { return role_; }

    // Starts taking hand-overs from the event loop (the Qt application must exist): each URL
    // goes to `deliver(url, sender)` ("" unless proven), a hand-over without URLs to
    // `activate(startupId)` (empty when the start had none, or none that can be one).
    void serve(std::function<void(const std::string&, const std::string&)> deliver,
               std::function<void(const std::string&)> activate);

  private:
    class Server;
    explicit ApplicationInstance(Role role);
    Role role_;
    int listening_ = -1;
    std::unique_ptr<Server> server_;
};
