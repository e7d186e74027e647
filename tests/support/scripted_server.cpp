/*
 * Runs an HTTP server on its own thread that logs requests and answers each path from a list set
 * by script. Handlers run on the server's threads while the test calls the other methods, so
 * mutex_ guards the log, scripts and counters. changed_ wakes held answers and paced streams, on a
 * release or at shutdown.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>

ScriptedServer::ScriptedServer(const std::string& address, const std::string& host) {
    // Logging before routing records requests that end in a 404 too. Unhandled lets the normal
    // routing go on.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {request.target, request.headers, request.body, std::chrono::steady_clock::now()});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    server_.Post(".*", handler);
    server_.Get(".*", handler);
    const int port = server_.bind_to_any_port(address);
    // After a failed bind base_ stays empty and no thread starts, which is why the destructor
    // tests joinable.
    if (port <= 0) return;
    base_ = "http://" + (host.empty() ? address : host) + ":" + std::to_string(port);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections queue from the bind on; stop() needs the loop to have started.
    while (!server_.is_running()) std::this_thread::yield();
}

// Waiting handlers must be woken before the join, or the server thread could not finish. The flag
// is set under the lock so that no waiter misses it.
ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void ScriptedServer::script(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(answers);
    // A new script starts again from its first answer.
    served_[path] = 0;
}

void ScriptedServer::release() {
    {
        std::lock_guard lock(mutex_);
        // A counter instead of a flag frees the answers held now but not those that arrive later.
        ++releases_;
    }
    changed_.notify_all();
}

std::vector<ScriptedServer::Request> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedServer::heldAnswers() const {
    std::lock_guard lock(mutex_);
    return held_;
}

size_t ScriptedServer::requestsFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(requests_.begin(), requests_.end(), [&](const Request& request) {
        // The query is cut off, so "/a?x=1" counts for "/a"; without a '?' the whole target is
        // compared.
        return request.target.substr(0, request.target.find('?')) == path;
    }));
}

// True when the period passed without a shutdown. A period of zero only checks the flag.
bool ScriptedServer::wait(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, period, [this] { return stopping_; });
}

void ScriptedServer::answer(const httplib::Request& request, httplib::Response& response) {
    Answer answer;
    {
        std::unique_lock lock(mutex_);
        const auto found = scripts_.find(request.path);
        if (found == scripts_.end() || found->second.empty()) {
            response.status = 404;
            return;
        }
        size_t& served = served_[request.path];
        // The last answer repeats once the list is used up: with two answers and served at 5,
        // index 1 is taken. It is copied because script may replace the list during a hold.
        answer = found->second[std::min(served, found->second.size() - 1)];
        ++served;
        if (answer.kind == Answer::Kind::Held) {
            const size_t release = releases_;
            ++held_;
            // Waiting gives up the mutex, so release and other requests can proceed. If releases_
            // was 2 on arrival, the change to 3 ends the hold.
            changed_.wait(lock, [&] { return releases_ != release || stopping_; });
            --held_;
        }
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    switch (answer.kind) {
        case Answer::Kind::Whole:
        case Answer::Kind::Held:
            response.set_content(answer.body, "application/json");
            return;
        case Answer::Kind::Endless:
            // The provider runs after this method has returned, so it keeps its own copy of the
            // body.
            response.set_chunked_content_provider(
                "application/json", [this, body = answer.body](size_t, httplib::DataSink& sink) {
                    // Until the peer hangs up (a failed write) or the server stops.
                    return wait(std::chrono::milliseconds(0)) &&
                           sink.write(body.data(), body.size());
                });
            return;
        case Answer::Kind::Dripping:
            response.set_chunked_content_provider(
                "application/json", [this, body = answer.body, every = answer.dripEvery](
                                        size_t offset, httplib::DataSink& sink) {
                    // The offset counts the bytes already sent, so the body repeats: with three
                    // bytes, offset 4 sends body[1].
                    return wait(every) && sink.write(&body[offset % body.size()], 1);
                });
            return;
    }
}
