#pragma once
// A hostile HTTP peer for the cloud client's tests: a server on a free port whose answers the
// test scripts path by path (a whole answer, an endless body, a body dripped one byte at a
// time, or an answer held until the test lets it go), and which notes every request that
// reaches it, proxied ones included. It listens on loopback unless told an address; stopping
// it ends every answer still running.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ScriptedServer {
  public:
    struct Answer {
        enum class Kind {
            Whole,     // `body` at once
            Endless,   // `body` repeated until the peer hangs up
            Dripping,  // one byte of `body` every `dripEvery`, repeated until the peer hangs up
            Held,      // `body` once release() is next called
        };
        Answer(int status = 200, std::string body = {}, Kind kind = Kind::Whole,
               std::vector<std::pair<std::string, std::string>> headers = {})
            : status(status), body(std::move(body)), kind(kind), headers(std::move(headers)) {}
        int status;
        std::string body;
        Kind kind;
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds dripEvery{900};
    };
    struct Request {
        std::string target;  // the request line's target, absolute when it came as to a proxy
        httplib::Headers headers;
        std::string body;
        std::chrono::steady_clock::time_point at;
    };

    // `address` is where it listens; base() names it by `host` (the address itself when empty).
    explicit ScriptedServer(const std::string& address = "127.0.0.1", const std::string& host = "");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "http://<host>:<port>"; empty when it could not listen.
    const std::string& base() const { return base_; }
    // Requests for `path` get `answers` in turn, the last one ever after; an unscripted path
    // gets a 404.
    void script(const std::string& path, std::vector<Answer> answers);
    // Lets the answers held now go; later ones wait for the next call.
    void release();
    // How many answers are held now.
    size_t heldAnswers() const;
    // What reached it so far, in order.
    std::vector<Request> requests() const;
    // How many requests for `path` reached it.
    size_t requestsFor(const std::string& path) const;

  private:
    void answer(const httplib::Request& request, httplib::Response& response);
    // Waits `period`; false when the server stops meanwhile.
    bool wait(std::chrono::milliseconds period);

    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Answer>> scripts_;
    std::map<std::string, size_t> served_;
    std::vector<Request> requests_;
    size_t releases_ = 0;
    size_t held_ = 0;
    bool stopping_ = false;
};
